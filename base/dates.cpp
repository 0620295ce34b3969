/*
 * Formats a calendar day as zero-padded year-month-day text through a fixed buffer and snprintf.
 */
#include "base/dates.h"

#include <cstdio>

std::string isoDate(std::chrono::sys_days day) {
  std::chrono::year_month_day ymd{day};
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                static_cast<unsigned>(ymd.day()));
  return buf;
}
