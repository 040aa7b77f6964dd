// Reads a saved result page the way a run does and prints the figures as one JSON object, so a
// change of the site's markup can be checked without a run.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <limits>
#include <string>
#include <vector>

#include "scrape/readers.h"
#include "common/system_text.h"
#include "common/utf.h"

namespace {

using pelmora::CellValue;

std::string JsonString(std::u16string_view text) {
  const std::string utf8 = pelmora::Utf16ToUtf8(text);
  std::string out = "\"";
  for (unsigned char c : utf8) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

std::string JsonCell(const CellValue& value) {
  if (value.isText()) return JsonString(value.text());
  if (value.isNumber()) return pelmora::Utf16ToUtf8(pelmora::NumberText(value.number()));
  return "null";
}

// The readers take pages of fewer than 2^31 - 1 code units; UTF-8 never gives more code units
// than it has bytes, so a page within this many bytes is always within that.
constexpr std::uintmax_t kMaxPageBytes = std::numeric_limits<int32_t>::max() - 1;

// A page as text; false, with the reason on stderr, for what cannot be read or is too large.
// The size is checked before anything is read, and again while reading what has no size.
bool ReadPage(const std::string& name, std::u16string& text) {
  const std::filesystem::path path = pelmora::PathFromUtf8(name);
  const auto cannotRead = [&name] {
    std::cerr << "pelmora-inspect: cannot read " << name << "\n";
    return false;
  };
  const auto tooLarge = [&name] {
    std::cerr << "pelmora-inspect: " << name << " is too large (more than " << kMaxPageBytes
              << " bytes)\n";
    return false;
  };
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(path, error);
  if (error || std::filesystem::is_directory(status)) return cannotRead();
  if (std::filesystem::is_regular_file(status)) {
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    if (error) return cannotRead();
    if (size > kMaxPageBytes) return tooLarge();
  }
  std::ifstream in(path, std::ios::binary);
  if (!in.is_open()) return cannotRead();
  std::string bytes;
  std::vector<char> chunk(1 << 16);
  while (in.read(chunk.data(), static_cast<std::streamsize>(chunk.size())) || in.gcount() > 0) {
    bytes.append(chunk.data(), static_cast<size_t>(in.gcount()));
    if (bytes.size() > kMaxPageBytes) return tooLarge();
  }
  if (in.bad()) return cannotRead();
  text = pelmora::Utf8ToUtf16(bytes);
  return true;
}

std::string LayoutField(pelmora::PageLayout layout) {
  return std::string(", \"layout\": \"") +
         (layout == pelmora::PageLayout::Current ? "current" : "original") + "\"";
}

int Usage() {
  std::cerr << "usage: pelmora-inspect listing PAGE KEYWORD | pelmora-inspect sold PAGE "
               "[SECOND_PAGE]\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  pelmora::WriteStandardOutputAsIs();
  const std::vector<std::string> args = pelmora::ProgramArguments(argc, argv);
  argc = static_cast<int>(args.size());
  if (argc < 3) return Usage();
  const std::string kind = args[1];
  const bool listing = kind == "listing" && argc == 4;
  const bool sold = kind == "sold" && (argc == 3 || argc == 4);
  if (!listing && !sold) return Usage();

  std::u16string page, second;
  if (!ReadPage(args[2], page)) return 2;
  if (sold && argc == 4 && !ReadPage(args[3], second)) return 2;

  // "layout" names the layout that PAGE was read by.
  std::string out;
  int code = 0;
  const std::string layout =
      LayoutField(listing ? pelmora::ListingLayoutOf(page) : pelmora::SoldLayoutOf(page));
  try {
    if (listing) {
      const auto f = pelmora::ReadListingPage(page, pelmora::Utf8ToUtf16(args[3]));
      out = "{\"count\": " + JsonCell(f.count) + ", \"price\": " + JsonCell(f.price) +
            ", \"buyNow\": " + JsonCell(f.buyNow) + layout + "}\n";
    } else {
      const auto f = pelmora::ReadSoldPage(page);
      const auto row = pelmora::SoldRow(f, argc == 4 ? second : page);
      out = std::string("{\"noResults\": ") + (f.noResults ? "true" : "false") +
            ", \"count\": " + JsonCell(row.count) + ", \"lowest\": " + JsonCell(row.lowest) +
            ", \"average\": " + JsonCell(row.average) + ", \"highest\": " + JsonCell(row.highest) +
            layout + "}\n";
    }
  } catch (const pelmora::MarkerMissing& e) {
    out = "{\"missingMarker\": " + JsonString(e.marker()) + layout + "}\n";
    code = 3;
  }
  // A full disk or a closed pipe must not pass for a result.
  if (std::fwrite(out.data(), 1, out.size(), stdout) != out.size() || std::fflush(stdout) != 0 ||
      std::ferror(stdout)) {
    std::cerr << "pelmora-inspect: cannot write the result\n";
    return 1;
  }
  return code;
}
