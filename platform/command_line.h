// The Windows command-line form of a program and its arguments.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace hisabot::platform {

// One argument as CommandLineToArgvW reads it back: unchanged unless it is
// empty or holds a blank, tab or double quote; then in double quotes, with
// backslashes doubled before a quote and the quote escaped.
std::string quoteArg(std::string_view arg);

// The program and its arguments, each quoted, separated by blanks; rawTail,
// when not empty, follows unchanged after one more blank.
std::string commandLine(std::string_view program, const std::vector<std::string>& args, std::string_view rawTail);

}  // namespace hisabot::platform
