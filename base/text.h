// Small text helpers shared by every layer: Unicode white space, trimming, ASCII case, percent-decoding.
#pragma once

#include <string>
#include <string_view>

// Unicode white space (the White_Space property: tab to carriage return,
// blank, U+0085, U+00A0, U+1680, U+2000-U+200A, U+2028, U+2029, U+202F, U+205F, U+3000).
bool isUnicodeSpace(char32_t cp);

// The text without leading and trailing Unicode white space.
std::string_view trimSpace(std::string_view text);

// The text without leading and trailing ASCII white space (blank, tab, line breaks, \v, \f).
std::string_view trimAsciiSpace(std::string_view text);

// Every run of Unicode white space made one blank, and the ends trimmed.
std::string collapseSpace(std::string_view text);

std::string upperAscii(std::string_view text);
std::string lowerAscii(std::string_view text);
bool equalFoldAscii(std::string_view a, std::string_view b);

// The value of a hexadecimal digit, or -1.
int hexDigitValue(char c);

// Percent-decoding of a URL component, "+" read as a blank; false on a malformed escape.
// The decoded bytes are returned as they are, valid UTF-8 or not.
bool percentDecode(std::string_view in, std::string& out);
