// Position operations on UTF-16 text. Positions are 1-based code unit indexes; 0 means not found.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace pelmora {

// Index of the first occurrence of pattern at or after index from, npos when there is none:
// what std::u16string_view::find gives, found by the C library's byte search, since most of a
// reader's time on a large page goes to searching.
size_t FindUnits(std::u16string_view text, std::u16string_view pattern, size_t from = 0);

// First occurrence of pattern beginning at or after start; 0 when there is none.
// start >= 1, pattern non-empty.
int32_t FindFrom(int32_t start, std::u16string_view text, std::u16string_view pattern);

// The code units at positions start .. start + length - 1, shorter where the text ends.
// start >= 1, length >= 0.
std::u16string TakeWindow(std::u16string_view text, int32_t start, int32_t length);

// The last n code units of text (all of it when n reaches its length). n >= 0.
std::u16string TakeRight(std::u16string_view text, int32_t n);

// The code units U+0030..U+0039 of text, in order; every other unit dropped.
std::u16string DigitsOnly(std::u16string_view text);

}  // namespace pelmora
