// The two parsers of what comes from outside, each beside the other way of reading the same
// bytes, side by side in one run:
//   the browser's messages (links/cdp/cbor): the reply that carries a page's markup, read as a
//     connection reads it (its head, then its values with the markup taken as UTF-16), by the
//     project's own decoder and by nlohmann-json's CBOR reader through its SAX interface
//     (bench/cbor_by_library);
//   the page's embedded data (scrape/embedded): FindSearchStatistics on the page's
//     __NEXT_DATA__, by the walker the readers use and by nlohmann-json's SAX parser in its
//     place (bench/walker_by_library); a sold row reads it twice
// on sold result pages of the local test site in the site's current layout at 50 KB and 800
// KB, and on the pages captured from the real site where they are. Every round reads every
// page every way, in turn; the figures are medians of one read. Both ways of each pair must
// give the same result on every page.
//
// usage: parsers_bench [--rounds N]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "bench/cbor_by_library.h"
#include "bench/stats.h"
#include "bench/support.h"
#include "bench/walker_by_library.h"
#include "common/utf.h"
#include "links/cdp/cbor.h"
#include "scrape/embedded.h"
#include "tests/site/pages.h"

namespace pelmora::bench {
namespace {

using Clock = std::chrono::steady_clock;
using cdp::cbor::Json;

// CBOR as the browser writes it: every map in an envelope, a text that is not all ASCII as
// UTF-16 little-endian bytes. Arguments take four bytes here, where the browser writes short
// ones in fewer: both read the same.
std::string Initial(int major, uint32_t argument) {
  std::string out(1, static_cast<char>(major << 5 | 26));
  for (int k = 3; k >= 0; --k) out.push_back(static_cast<char>(argument >> (8 * k)));
  return out;
}

std::string BrowserText(std::u16string_view text) {
  const bool ascii = std::all_of(text.begin(), text.end(), [](char16_t c) { return c < 0x80; });
  const auto units = static_cast<uint32_t>(text.size());
  if (ascii) return Initial(3, units) + std::string(text.begin(), text.end());
  std::string out = Initial(2, 2 * units);
  for (const char16_t c : text) {
    out.push_back(static_cast<char>(c & 0xff));
    out.push_back(static_cast<char>(c >> 8));
  }
  return out;
}

// Members: their keys and values as bytes already. legacy: without the tag's number, as older
// browsers wrote an envelope.
std::string BrowserMap(const std::vector<std::pair<std::string, std::string>>& members,
                       bool legacy = false) {
  std::string body = "\xbf";
  for (const auto& [key, value] : members) body += key + value;
  body += '\xff';
  return (legacy ? "\xd8" : "\xd8\x18") + Initial(2, static_cast<uint32_t>(body.size())) + body;
}

std::string Key(const char* name) { return BrowserText(Utf8ToUtf16(name)); }

// The browser's reply to Runtime.evaluate of document.documentElement.outerHTML.
std::string MarkupReply(std::u16string_view markup) {
  return BrowserMap(
      {{Key("id"), Initial(0, 41)},
       {Key("result"),
        BrowserMap({{Key("result"), BrowserMap({{Key("type"), BrowserText(u"string")},
                                                {Key("value"), BrowserText(markup)}})}})},
       {Key("sessionId"), BrowserText(u"8E5B7A0C1F2D3E4F5A6B7C8D9E0F1A2B")}});
}

const std::vector<std::string> kMarkupPath = {"result", "result", "value"};

// One read as a connection reads the reply: its head, then its values.
struct Read {
  Json values;
  std::optional<std::u16string> markup;
  std::optional<int64_t> id;
  bool operator==(const Read&) const = default;
};

using DecodeFn = Json (*)(std::string_view, const std::vector<std::string>&,
                          std::optional<std::u16string>&);
struct Decoder {
  cdp::cbor::Head (*head)(std::string_view);
  DecodeFn decode;
};
constexpr Decoder kOwn{cdp::cbor::ReadHead, cdp::cbor::Decode};
constexpr Decoder kLibrary{library_cbor::ReadHead, library_cbor::Decode};

Read ReadReply(const std::string& message, const Decoder& decoder) {
  Read read;
  read.id = decoder.head(message).id;
  read.values = decoder.decode(message, kMarkupPath, read.markup);
  return read;
}

bool SameStatistics(const SearchStatistics& a, const SearchStatistics& b) {
  const auto missing = [](const SearchStatistics& s) {
    return s.missing ? std::u16string(s.missing) : std::u16string();
  };
  return a.found == b.found && missing(a) == missing(b) && a.total == b.total &&
         a.minPrice == b.minPrice && a.avgPrice == b.avgPrice && a.maxPrice == b.maxPrice;
}

struct Page {
  std::string name;
  std::u16string markup;
  std::string message;
  std::optional<std::u16string_view> data;  // into markup
  std::vector<double> ownCbor, libraryCbor, saxData, handData;
};

double MsOf(const std::function<void()>& read) {
  const auto start = Clock::now();
  read();
  return Ms(Clock::now() - start);
}

std::optional<std::u16string> Captured(const char* name) {
  std::ifstream in(std::filesystem::path(PELMORA_REAL_PAGES) / name, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return Utf8ToUtf16(bytes.str());
}

std::vector<Page> Pages() {
  std::vector<Page> pages;
  for (const size_t kb : {50, 800}) {
    const std::string html =
        testsite::BuildResultPage(testsite::ResultKind::Sold, "[current]腕時計 セイコー", kb * 1024)
            .html;
    Page& page = pages.emplace_back();
    page.name = "test site, current layout's closed search, " + std::to_string(kb) + " KB";
    page.markup = Utf8ToUtf16(html);
  }
  const std::pair<const char*, const char*> captured[] = {
      {"yahoo_closed_ok.html", "real closed search, with results"},
      {"yahoo_closed_empty.html", "real closed search, none found"},
      {"yahoo_search_ok.html", "real listing search, with results"},
      {"yahoo_search_empty.html", "real listing search, none found"},
  };
  for (const auto& [file, name] : captured) {
    if (std::optional<std::u16string> markup = Captured(file)) {
      Page& page = pages.emplace_back();
      page.name = name;
      page.markup = std::move(*markup);
    } else {
      std::printf("captured page %s not found in %s: left out\n", file, PELMORA_REAL_PAGES);
    }
  }
  for (Page& page : pages) {
    page.message = MarkupReply(page.markup);
    page.data = EmbeddedPageData(page.markup);
  }
  return pages;
}

// The forms of the browser's that only its own reader needs: whether the library reads them.
void PrintForms() {
  const std::pair<const char*, std::string> forms[] = {
      {"a key in UTF-16", BrowserMap({{BrowserText(u"キー"), Initial(0, 1)}})},
      {"an envelope without the tag's number", BrowserMap({{Key("a"), Initial(0, 1)}}, true)},
      {"binary data (tag 22)", BrowserMap({{Key("bin"), "\xd6" + Initial(2, 4) + "abcd"}})},
  };
  std::printf("the browser's forms:%44s %16s\n", "links/cdp/cbor", "nlohmann SAX");
  for (const auto& [what, message] : forms) {
    const auto reads = [&message](DecodeFn decode) {
      std::optional<std::u16string> text;
      try {
        decode(message, {}, text);
        return "read";
      } catch (const std::invalid_argument&) {
        return "refused";
      }
    };
    std::printf("  %-48s %14s %16s\n", what, reads(kOwn.decode), reads(kLibrary.decode));
  }
}

int Run(int argc, char** argv) {
  int rounds = 100;
  Start(argc, argv, CommandLine("usage: parsers_bench [--rounds N]").Number("--rounds", rounds, 3));
  std::vector<Page> pages = Pages();
  bool same = true;
  for (int round = 0; round < rounds + 2; ++round) {  // two rounds to warm up
    for (Page& page : pages) {
      Read own, library;
      const double ownMs = MsOf([&] { own = ReadReply(page.message, kOwn); });
      const double libraryMs = MsOf([&] { library = ReadReply(page.message, kLibrary); });
      same = same && own == library && own.markup == page.markup;
      std::optional<double> saxMs, handMs;
      if (page.data) {
        SearchStatistics sax, hand;
        // The order turns round by round, so that neither way always comes first.
        if (round % 2 == 0) saxMs = MsOf([&] { sax = FindSearchStatisticsByLibrary(*page.data); });
        handMs = MsOf([&] { hand = FindSearchStatistics(*page.data); });
        if (round % 2 == 1) saxMs = MsOf([&] { sax = FindSearchStatisticsByLibrary(*page.data); });
        same = same && SameStatistics(sax, hand);
      }
      if (round < 2) continue;
      page.ownCbor.push_back(ownMs);
      page.libraryCbor.push_back(libraryMs);
      if (saxMs) page.saxData.push_back(*saxMs);
      if (handMs) page.handData.push_back(*handMs);
    }
  }

  std::printf(
      "\nthe reply that carries a page's markup: its head, then its values with the markup as\n"
      "UTF-16; median of %d reads (ms)\n",
      rounds);
  std::printf("%-40s %9s %14s %14s %11s\n", "page", "message", "links/cdp/cbor", "nlohmann SAX",
              "difference");
  for (const Page& page : pages) {
    const double own = Median(page.ownCbor), library = Median(page.libraryCbor);
    std::printf("%-40s %6zu KB %14.3f %14.3f %+11.3f\n", page.name.c_str(),
                page.message.size() / 1024, own, library, library - own);
  }
  PrintForms();

  std::printf(
      "\nFindSearchStatistics on the page's embedded data (a sold row reads it twice); median of "
      "%d\nreads (ms)\n",
      rounds);
  std::printf("%-40s %11s %13s %13s %11s %13s %s\n", "page", "data", "nlohmann SAX", "own walker",
              "difference", "a sold row", "result");
  std::printf("%-40s %11s %13s %13s %11s %13s\n", "", "(units)", "", "(readers)", "(SAX - own)",
              "(2 reads)");
  for (const Page& page : pages) {
    if (!page.data) {
      std::printf("%-40s %11s\n", page.name.c_str(), "none");
      continue;
    }
    const double sax = Median(page.saxData), hand = Median(page.handData);
    const SearchStatistics stats = FindSearchStatistics(*page.data);
    const std::string result = stats.found
                                   ? "total " + Utf16ToUtf8(stats.total.value_or(u"-"))
                                   : "none, no " + Utf16ToUtf8(stats.missing ? stats.missing : u"");
    std::printf("%-40s %11zu %13.3f %13.3f %+11.3f %+13.3f %s\n", page.name.c_str(),
                page.data->size(), sax, hand, sax - hand, 2 * (sax - hand), result.c_str());
  }
  std::printf("\nboth ways of each pair gave the same result on every page: %s\n",
              same ? "yes" : "NO");
  return same ? 0 : 1;
}

}  // namespace
}  // namespace pelmora::bench

int main(int argc, char** argv) { return pelmora::bench::Run(argc, argv); }
