// Calendar days as text.
#pragma once

#include <chrono>
#include <string>

// The day as YYYY-MM-DD.
std::string isoDate(std::chrono::sys_days day);
