// Small text helpers of the intake: Unicode white space, trimming, ASCII case.
#pragma once

#include <string>
#include <string_view>

// Unicode white space (the White_Space property: tab to carriage return,
// blank, U+0085, U+00A0, U+1680, U+2000-U+200A, U+2028, U+2029, U+202F, U+205F, U+3000).
bool isUnicodeSpace(char32_t cp);

// The text without leading and trailing Unicode white space.
std::string_view trimSpace(std::string_view text);

// Every run of Unicode white space made one blank, and the ends trimmed.
std::string collapseSpace(std::string_view text);

std::string upperAscii(std::string_view text);
std::string lowerAscii(std::string_view text);
bool equalFoldAscii(std::string_view a, std::string_view b);
