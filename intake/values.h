// Tally's numbers, amounts and dates read from text; dates written back in Tally's form.
#pragma once

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "intake/rows.h"

namespace hisabot::intake {

// The first number in the text (commas and blanks ignored), negative after
// "-" or with "(-)" anywhere; 0 when there is none.
double num(std::string_view text);

// The first of `tags` whose value is a non-zero number: its raw text and value;
// ("", 0) when there is none. The span form takes the values themselves.
std::pair<std::string_view, double> firstNum(const Row& row, std::initializer_list<std::string_view> tags);
std::pair<std::string_view, double> firstNum(std::span<const std::string_view> values);

// The signed amount (debit positive) from the forms `tags` and the Dr/Cr field
// `dcTag`, or a Dr/Cr suffix of the text when that field is empty.
double amount(const Row& row, std::string_view dcTag, std::initializer_list<std::string_view> tags);
double amount(std::string_view dc, std::span<const std::string_view> forms);

struct DrCr {
  double dr = 0;
  double cr = 0;
};
// The non-negative debit and credit parts of a signed amount.
DrCr drcr(double amount);

// YYYYMMDD, Y-M-D and D-M-Y (month as name or number) as YYYY-MM-DD; other
// texts trimmed but otherwise unchanged.
std::string isoDate(std::string_view text);

// A real calendar date written YYYY-MM-DD, years 1950 to 2100.
bool validDate(std::string_view text);

// isoDate of the first of `tags` whose value gives a valid date, or "".
std::string firstDate(const Row& row, std::initializer_list<std::string_view> tags);
std::string firstDate(std::span<const std::string_view> values);

// YYYY-MM-DD as Tally's D-Mon-YYYY (2024-04-01 -> 1-Apr-2024); anything else unchanged.
std::string tallyDate(std::string_view text);

}  // namespace hisabot::intake
