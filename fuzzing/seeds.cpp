// fuzz-seeds OUT: writes the seed corpus of every fuzz target into OUT/<target>/, made afresh
// from the test site's page builders and the browser's message forms, so no page is committed.
// The captured real pages are not written here: the fuzzing and the replays read them where
// they are.
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/utf.h"
#include "links/cdp/cbor.h"
#include "scrape/embedded.h"
#include "tests/site/pages.h"

namespace {

namespace fs = std::filesystem;
using pelmora::testsite::BuildResultPage;
using pelmora::testsite::ResultKind;
using pelmora::testsite::ResultPage;
using Json = nlohmann::json;

// Small pages: a page of the site is a head, one or a few items and a footer at any size, and
// the fuzzer works faster on small inputs.
constexpr size_t kPageBytes = 3000;

// Every page the site serves in place of results or with results, in each layout and variant.
constexpr std::string_view kVariants[] = {"",
                                          "[none]",
                                          "[newlayout]",
                                          "[nofield]",
                                          "[blocked]",
                                          "[verify]",
                                          "[region]",
                                          "[http503]",
                                          "[http429][blocked]",
                                          "[http404][none]",
                                          "[hang]",
                                          "[drop]",
                                          "[fills]",
                                          "[refresh]",
                                          "[redirect]",
                                          "[onload]",
                                          "[noshow]",
                                          "[current]",
                                          "[current][none]",
                                          "[current][hidden]",
                                          "[current][nbsp]",
                                          "[current][nbspchar]",
                                          "[current][ideospace]",
                                          "[current][thinspace]",
                                          "[current][renametab]",
                                          "[current][renamelabel]",
                                          "[current][renamekey]",
                                          "[current][notfoundtitle]",
                                          "[current][notfounddata]",
                                          "[current][fills]",
                                          "[current][refresh]"};

// Keywords of different kinds: plain, one holding 約 (shown only after the count), one of the
// characters that markup escapes, one holding a marker of the readers.
constexpr std::string_view kKeywords[] = {"腕時計 自動巻き", "約束 手帳", "<a&b> \"'",
                                          "見つかりませんでした"};

class Corpus {
 public:
  explicit Corpus(fs::path root) : root_(std::move(root)) {}

  // Empties the target's folder, so that no seed of an earlier build stays.
  void Begin(const std::string& target) {
    target_ = root_ / target;
    fs::remove_all(target_);
    fs::create_directories(target_);
  }
  void Write(const std::string& name, std::string_view bytes) {
    std::ofstream out(target_ / name, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + (target_ / name).string());
    ++written_;
  }
  size_t written() const { return written_; }

 private:
  fs::path root_, target_;
  size_t written_ = 0;
};

std::string NameOf(std::string_view variant) {
  std::string name;
  for (char c : variant) {
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) name += c;
    if (c == ']') name += '-';
  }
  return name.empty() ? "plain" : name.substr(0, name.size() - 1);
}

// The page as the browser would have it: one that the site cuts short is read as far as it came.
std::string Markup(ResultKind kind, std::string_view variant, std::string_view keyword) {
  const std::string text = std::string(keyword) + std::string(variant);
  const ResultPage page = BuildResultPage(kind, text, kPageBytes, "/closedsearch/closedsearch?n=1");
  const bool cut = variant == "[hang]" || variant == "[drop]";
  return cut ? page.html.substr(0, page.cutAt) : page.html;
}

void WritePages(Corpus& corpus) {
  corpus.Begin("readers_listing");
  for (std::string_view variant : kVariants) {
    for (size_t k = 0; k < std::size(kKeywords); ++k) {
      const std::string keyword = std::string(kKeywords[k]) + std::string(variant);
      corpus.Write("listing-" + NameOf(variant) + "-" + std::to_string(k),
                   Markup(ResultKind::Listing, variant, kKeywords[k]) + '\0' + keyword);
    }
  }
  corpus.Begin("readers_sold");
  for (std::string_view variant : kVariants) {
    for (size_t k = 0; k < std::size(kKeywords); ++k) {
      corpus.Write("sold-" + NameOf(variant) + "-" + std::to_string(k),
                   Markup(ResultKind::Sold, variant, kKeywords[k]));
    }
    // A second fetch that shows other figures than the first.
    corpus.Write("sold-" + NameOf(variant) + "-second",
                 Markup(ResultKind::Sold, variant, kKeywords[0]) + '\0' +
                     Markup(ResultKind::Sold, variant, kKeywords[2]));
  }
  corpus.Begin("markup_scanner");
  for (std::string_view variant : kVariants) {
    corpus.Write("listing-" + NameOf(variant), Markup(ResultKind::Listing, variant, kKeywords[0]));
    corpus.Write("sold-" + NameOf(variant), Markup(ResultKind::Sold, variant, kKeywords[2]));
  }
  using namespace pelmora::testsite;
  corpus.Write("top", TopPage());
  corpus.Write("advanced", AdvancedSearchPage());
  corpus.Write("maker", MakerPage());
  corpus.Write("missing", MissingPage());
  // What pages rarely hold: nested templates, a raw text element closed late, odd comments,
  // references of every form, attributes of every quoting.
  corpus.Write("corners",
               "<!DOCTYPE html><?xml x?><!--->x<!---->y<!-- - -->"
               "<template><p><template>a</template>b</p></template>"
               "<script>if (a</scriptx) b</script ><style>p{}</STYLE>"
               "<p class=\"A  B\tC\" id='i' data-x=y hidden/>&#x1F600;&#0;&#xD800;&nbsp;&amp"
               "<br/><img src=a.png><a href=/x>1,234<!-- -->件</a></p><");
}

void WriteEmbeddedData(Corpus& corpus) {
  corpus.Begin("embedded_data");
  for (std::string_view variant : kVariants) {
    if (variant.find("[current]") == std::string_view::npos) continue;
    for (size_t k = 0; k < std::size(kKeywords); ++k) {
      const std::u16string page =
          pelmora::Utf8ToUtf16(Markup(ResultKind::Sold, variant, kKeywords[k]));
      if (const auto data = pelmora::EmbeddedPageData(page)) {
        corpus.Write("data-" + NameOf(variant) + "-" + std::to_string(k),
                     pelmora::Utf16ToUtf8(*data));
      }
    }
  }
  corpus.Write("page-current", Markup(ResultKind::Sold, "[current]", kKeywords[0]));
  // Shapes that the site's data has rarely or never: keys given twice, the result inside an
  // array, figures as grouped text and as numbers too long for 64 bits, escapes of every kind.
  const char* kDocuments[] = {
      R"({"props":{"pageProps":{"search":{"totalResultsAvailable":5,"statistics":)"
      R"({"minPrice":1,"avgPrice":"2,000","maxPrice":3},"totalResultsAvailable":"7"}}}})",
      R"([{"a":[{"totalResultsAvailable":1,"x":{"statistics":{"minPrice":4}}}]},)"
      R"({"totalResultsAvailable":2,"statistics":{"avgPrice":123456789012345678901234567890}}])",
      R"({"statistics":{"minPrice":1},"statistics":2,"totalResultsAvailable":0,)"
      R"("s":{"statistics":{"minPrice":-1,"avgPrice":1.5,"maxPrice":"1e3"}}})",
      R"({"k\u0065y":"\ud83d\ude00\n\t\\\/\"","totalResultsAvailable":null,)"
      R"("statistics":{"minPrice":true,"avgPrice":false,"maxPrice":[1]}})",
      R"(  {"totalResultsAvailable" : 12 , "statistics" : { "minPrice" : "1,2" } }  )"};
  for (size_t i = 0; i < std::size(kDocuments); ++i) {
    corpus.Write("json-" + std::to_string(i), kDocuments[i]);
  }
}

// The browser's form by hand, where the product's own encoder writes no such thing: texts as
// UTF-16 byte strings (as the browser sends any text outside ASCII) and binary data.
class BrowserForm {
 public:
  std::string out;

  void Head(int major, uint64_t value) {
    const auto m = static_cast<char>(major << 5);
    if (value < 24) {
      out += static_cast<char>(m | static_cast<char>(value));
    } else if (value <= 0xff) {
      out += static_cast<char>(m | 24);
      out += static_cast<char>(value);
    } else {
      out += static_cast<char>(m | 26);
      for (int k = 3; k >= 0; --k) out += static_cast<char>(value >> (8 * k));
    }
  }
  void Text(std::string_view ascii) {
    Head(3, ascii.size());
    out += ascii;
  }
  void Utf16(std::u16string_view text) {
    Head(2, 2 * text.size());
    for (char16_t c : text) {
      out += static_cast<char>(c & 0xff);
      out += static_cast<char>(c >> 8);
    }
  }
  void Binary(std::string_view bytes) {
    out += static_cast<char>(0xd6);
    Head(2, bytes.size());
    out += bytes;
  }
  // An enveloped map whose members the caller writes in between.
  size_t OpenMap() {
    out += "\xd8\x18\x5a";
    const size_t at = out.size();
    out += std::string(4, '\0');
    out += static_cast<char>(0xbf);
    return at;
  }
  void Close(size_t at) {
    out += static_cast<char>(0xff);
    const uint64_t length = out.size() - at - 4;
    for (int k = 0; k < 4; ++k) out[at + k] = static_cast<char>(length >> (8 * (3 - k)));
  }
};

void WriteMessages(Corpus& corpus) {
  namespace cbor = pelmora::cdp::cbor;
  corpus.Begin("cbor_decoder");
  const std::string page = Markup(ResultKind::Listing, "[current]", kKeywords[0]);
  const Json messages[] = {
      {{"id", 7},
       {"result",
        {{"result", {{"type", "object"}, {"value", {{"html", page}, {"status", 200}}}}}}}},
      {{"id", 3},
       {"error", {{"code", -32000}, {"message", "Cannot find context with specified id"}}}},
      {{"method", "Page.lifecycleEvent"},
       {"params", {{"frameId", "F1"}, {"loaderId", "L2"}, {"name", "load"}, {"timestamp", 1234.5}}},
       {"sessionId", "S3"}},
      {{"method", "Target.targetCreated"},
       {"params",
        {{"targetInfo",
          {{"targetId", "T"},
           {"type", "page"},
           {"url", "about:blank"},
           {"attached", false},
           {"canAccessOpener", true}}}}}},
      {{"method", "Fetch.requestPaused"},
       {"params",
        {{"requestId", "interception-job-1.0"},
         {"resourceType", "Image"},
         {"request",
          {{"url", "http://127.0.0.1:8080/img/a0.jpg"},
           {"headers", Json::object()},
           {"initialPriority", "Low"}}}}},
       {"sessionId", "S3"}},
      {{"id", 2147483647},
       {"result",
        {{"targetInfos",
          Json::array({Json::object(), nullptr, -1, 4294967296LL, 0.25, 1e300, "ü"})}}}}};
  size_t n = 0;
  std::string stream;
  for (const Json& message : messages) {
    const std::string bytes = cbor::Encode(message);
    corpus.Write("message-" + std::to_string(n++), bytes);
    stream += bytes;
  }
  corpus.Write("stream", stream);

  // The page's markup as the browser sends it, UTF-16 with a lone surrogate, and binary data.
  BrowserForm form;
  const size_t top = form.OpenMap();
  form.Text("id");
  form.Head(0, 9);
  form.Text("result");
  const size_t result = form.OpenMap();
  form.Text("result");
  const size_t inner = form.OpenMap();
  form.Text("value");
  const size_t value = form.OpenMap();
  form.Text("html");
  std::u16string markup = pelmora::Utf8ToUtf16(page);
  markup.insert(markup.size() / 2, 1, u'\xD800');
  form.Utf16(markup);
  form.Text("status");
  form.Head(0, 200);
  form.Close(value);
  form.Close(inner);
  form.Close(result);
  form.Text("sessionId");
  form.Utf16(u"セッション");
  form.Text("body");
  form.Binary(std::string("\x00\x01\xfe\xff", 4));
  form.Close(top);
  corpus.Write("utf16", form.out);

  // A message in plain CBOR, without the browser's envelopes: to be refused.
  const std::vector<uint8_t> plain = Json::to_cbor(messages[1]);
  corpus.Write("plain-cbor", std::string(plain.begin(), plain.end()));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzz-seeds OUT\n");
    return 2;
  }
  try {
    Corpus corpus{fs::path(argv[1])};
    WritePages(corpus);
    WriteEmbeddedData(corpus);
    WriteMessages(corpus);
    std::printf("%zu seeds written to %s\n", corpus.written(), argv[1]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "fuzz-seeds: %s\n", e.what());
    return 1;
  }
  return 0;
}
