// Reads a saved result page the way a run does and prints the figures as one JSON object, so a
// change of the site's markup can be checked without a run.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "scrape/readers.h"
#include "scrape/utf.h"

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

bool ReadFile(const char* path, std::u16string& text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  if (in.bad()) return false;
  text = pelmora::Utf8ToUtf16(bytes.str());
  return true;
}

int Usage() {
  std::cerr << "usage: pelmora-inspect listing PAGE KEYWORD | pelmora-inspect sold PAGE "
               "[SECOND_PAGE]\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return Usage();
  const std::string kind = argv[1];
  const bool listing = kind == "listing" && argc == 4;
  const bool sold = kind == "sold" && (argc == 3 || argc == 4);
  if (!listing && !sold) return Usage();

  std::u16string page, second;
  if (!ReadFile(argv[2], page)) {
    std::cerr << "pelmora-inspect: cannot read " << argv[2] << "\n";
    return 2;
  }
  if (sold && argc == 4 && !ReadFile(argv[3], second)) {
    std::cerr << "pelmora-inspect: cannot read " << argv[3] << "\n";
    return 2;
  }

  try {
    if (listing) {
      const auto f = pelmora::ReadListingPage(page, pelmora::Utf8ToUtf16(argv[3]));
      std::cout << "{\"count\": " << JsonCell(f.count) << ", \"price\": " << JsonCell(f.price)
                << ", \"buyNow\": " << JsonCell(f.buyNow) << "}\n";
    } else {
      const auto f = pelmora::ReadSoldPage(page);
      const auto row = pelmora::SoldRow(f, argc == 4 ? second : page);
      std::cout << "{\"noResults\": " << (f.noResults ? "true" : "false")
                << ", \"count\": " << JsonCell(row.count) << ", \"lowest\": "
                << JsonCell(row.lowest) << ", \"average\": " << JsonCell(row.average)
                << ", \"highest\": " << JsonCell(row.highest) << "}\n";
    }
  } catch (const pelmora::MarkerMissing& e) {
    std::cout << "{\"missingMarker\": " << JsonString(e.marker()) << "}\n";
    return 3;
  }
  return 0;
}
