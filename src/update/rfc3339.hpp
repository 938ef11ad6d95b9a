#pragma once
// RFC 3339 date-times ("2023-09-26T08:30:00Z", "2023-09-26T16:30:00.5+08:00"), as
// update manifests give their publication date. Strict: a full date, a full time and
// an offset are all required; a date alone is refused.

#include <cstdint>
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace kestav::update {

struct DateTime {
  int year = 0;
  int month = 0;   // 1-12
  int day = 0;     // 1-31, valid for the month
  int hour = 0;    // 0-23
  int minute = 0;  // 0-59
  int second = 0;  // 0-60 (60 only as a leap second, at minute 59)
  std::uint32_t nanosecond = 0;
  int offsetMinutes = 0;  // east of UTC; "Z" is 0

  bool operator==(const DateTime&) const = default;
};

Result<DateTime> parseRfc3339(std::string_view text);

}  // namespace kestav::update
