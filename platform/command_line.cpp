// The Windows command-line quoting rules, kept portable so they are tested on every build.
#include "platform/command_line.h"

namespace hisabot::platform {

std::string quoteArg(std::string_view arg) {
  if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string_view::npos) return std::string(arg);
  std::string out = "\"";
  size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes count double only before a quote, the argument's own or the closing one.
    out.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
    backslashes = 0;
    out += c;
  }
  out.append(2 * backslashes, '\\');
  out += '"';
  return out;
}

std::string commandLine(std::string_view program, const std::vector<std::string>& args, std::string_view rawTail) {
  std::string out = quoteArg(program);
  for (const std::string& arg : args) out += ' ' + quoteArg(arg);
  if (!rawTail.empty()) out += ' ' + std::string(rawTail);
  return out;
}

}  // namespace hisabot::platform
