// The site's words: the fuzz dictionary of markup holds every marker and refusal sign, so that a
// word the readers or the refusal rules come to look for is one the fuzzing tries.
#include "scrape/site_words.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace pelmora {
namespace {

std::string ReadSource(const char* path) {
  std::ifstream in(std::filesystem::path(PELMORA_SOURCE_DIR) / path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The entries of a libFuzzer dictionary, their \xNN, \\ and \" escapes undone.
std::set<std::string> DictionaryEntries(const std::string& dict) {
  std::set<std::string> entries;
  std::istringstream lines(dict);
  for (std::string line; std::getline(lines, line);) {
    const size_t open = line.find('"');
    if (line.empty() || line[0] == '#' || open == std::string::npos) continue;
    std::string entry;
    for (size_t i = open + 1; i < line.size() && line[i] != '"'; ++i) {
      if (line[i] != '\\' || i + 1 >= line.size()) {
        entry += line[i];
      } else if (line[i + 1] == 'x' && i + 3 < line.size()) {
        entry += static_cast<char>(std::stoi(line.substr(i + 2, 2), nullptr, 16));
        i += 3;
      } else {
        entry += line[++i];
      }
    }
    entries.insert(entry);
  }
  return entries;
}

// The u"..." literals of the header from the markers on: the words that pages are read by.
std::set<std::string> PageWords(const std::string& header) {
  std::set<std::string> words;
  for (size_t at = header.find("namespace markers");
       (at = header.find("u\"", at)) != header.npos;) {
    const size_t end = header.find('"', at + 2);
    words.insert(header.substr(at + 2, end - at - 2));
    at = end + 1;
  }
  return words;
}

TEST(SiteWords, TheMarkupDictionaryHoldsEveryMarkerAndSign) {
  const std::set<std::string> dict = DictionaryEntries(ReadSource("fuzzing/dict/markup.dict"));
  const std::set<std::string> words = PageWords(ReadSource("scrape/site_words.h"));
  ASSERT_GT(words.size(), 40u);
  ASSERT_TRUE(words.count("Tab__item--current") && words.count("ログインしてください"));
  for (const std::string& word : words) EXPECT_TRUE(dict.count(word)) << word;
}

}  // namespace
}  // namespace pelmora
