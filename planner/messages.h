// What Hisabot says about a command, in the command's own language: a command
// written in Devanagari gets Hindi, any other English (messages.txt).
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "base/err.h"

namespace hisabot::planner {

enum class Lang { en, hi };

// Hindi when the command holds a Devanagari letter.
Lang commandLang(std::string_view command);

// The message `key` in `lang`, with {1}, {2}, ... replaced by `args` in order.
// An unknown key is a fault of the program and gives the key itself.
std::string say(Lang lang, std::string_view key, std::initializer_list<std::string_view> args = {});

// Names listed in a message: "a, b, c".
std::string joined(const std::vector<std::string>& items);

// The key of the message that tells the user in plain words why an AI call
// failed (the provider's raw reply stays in log.txt).
std::string_view aiFailureKey(const Err& err);

}  // namespace hisabot::planner
