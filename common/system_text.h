// Text where it crosses into the system: a program's arguments, file names and its standard
// output. Inside, text is UTF-8 or UTF-16; on Windows the narrow calls would pass it through the
// ANSI code page, which has no 時計, so none is used (posix/ and win/ system_text.cpp).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace pelmora {

// The program's arguments, argv[0] first, as UTF-8: on POSIX argv as it is, on Windows from the
// command line in UTF-16.
std::vector<std::string> ProgramArguments(int argc, char** argv);

// A file name given as UTF-8, and a path as UTF-8, whatever the system's own form of names.
std::filesystem::path PathFromUtf8(std::string_view utf8);
std::string PathToUtf8(const std::filesystem::path& path);

// The standard output and error take the bytes written as they are: UTF-8 lines ending in \n,
// where Windows' text mode would make each \r\n.
void WriteStandardOutputAsIs();

}  // namespace pelmora
