/*
 * Parses in two passes: `Reader` first takes the text apart by shape, then the numbers are checked
 * for range. A shape fault anywhere is therefore reported ahead of an impossible date:
 * "2023-13-01" gives `kTooShort`, not `kOutOfRange`. The reading functions return the fault, or
 * none on success, and hand values out through references.
 */
#include "update/rfc3339.hpp"

#include <optional>

namespace kestav::update {
namespace {

constexpr const char* kTooShort = "premature end of input";
constexpr const char* kInvalid = "input contains invalid characters";
constexpr const char* kOutOfRange = "input is out of range";
constexpr const char* kTrailing = "trailing input";

// 2000 and 2024 are leap years, 1900 is not.
bool isLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// `month` must already be 1 to 12, as it indexes the table.
int daysInMonth(int year, int month) {
  static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && isLeapYear(year) ? 29 : days[month - 1];
}

// Reads the text from left to right; the first fault found is the one reported.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  // Takes exactly `count` digits, with no sign or space allowed. Callers ask for at most four, so
  // `out` cannot overflow.
  std::optional<const char*> digits(std::size_t count, int& out) {
    out = 0;
    for (std::size_t i = 0; i < count; ++i) {
      if (pos_ >= text_.size()) return kTooShort;
      const char c = text_[pos_++];
      if (c < '0' || c > '9') return kInvalid;
      out = out * 10 + (c - '0');
    }
    return std::nullopt;
  }

  // Takes one character out of the set `accepted`; "Tt " thus allows a "T", a "t" or a space
  // between date and time.
  std::optional<const char*> literal(std::string_view accepted) {
    if (pos_ >= text_.size()) return kTooShort;
    if (accepted.find(text_[pos_]) == std::string_view::npos) return kInvalid;
    ++pos_;
    return std::nullopt;
  }

  bool peek(char c) const { return pos_ < text_.size() && text_[pos_] == c; }
  bool atEnd() const { return pos_ == text_.size(); }
  // Has no bounds check; call it only after `atEnd` has returned false.
  char next() { return text_[pos_++]; }

  // "." followed by one or more digits; digits beyond nanoseconds are dropped.
  std::optional<const char*> fraction(std::uint32_t& nanosecond) {
    ++pos_;  // the "."
    std::size_t count = 0;
    nanosecond = 0;
    while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') {
      // Stopping at nine digits keeps the value at 999999999 or less, which fits 32 bits.
      if (count < 9) nanosecond = nanosecond * 10 + static_cast<std::uint32_t>(text_[pos_] - '0');
      ++count;
      ++pos_;
    }
    if (count == 0) return pos_ >= text_.size() ? kTooShort : kInvalid;
    // Scales short fractions up to nanoseconds: ".5" reads 5 with a count of 1, and eight
    // multiplications make it 500000000.
    for (; count < 9; ++count) nanosecond *= 10;
    return std::nullopt;
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

}  // namespace

Result<DateTime> parseRfc3339(std::string_view text) {
  Reader in(text);
  DateTime t;
  int offsetHours = 0, offsetMinutes = 0;
  int sign = 1;
  auto parse = [&]() -> std::optional<const char*> {
    if (auto e = in.digits(4, t.year)) return e;
    if (auto e = in.literal("-")) return e;
    if (auto e = in.digits(2, t.month)) return e;
    if (auto e = in.literal("-")) return e;
    if (auto e = in.digits(2, t.day)) return e;
    if (auto e = in.literal("Tt ")) return e;
    if (auto e = in.digits(2, t.hour)) return e;
    if (auto e = in.literal(":")) return e;
    if (auto e = in.digits(2, t.minute)) return e;
    if (auto e = in.literal(":")) return e;
    if (auto e = in.digits(2, t.second)) return e;
    if (in.peek('.')) {
      if (auto e = in.fraction(t.nanosecond)) return e;
    }
    // An offset is required, so a text that stops after the seconds is too short.
    if (in.atEnd()) return kTooShort;
    const char zone = in.next();
    if (zone == '+' || zone == '-') {
      sign = zone == '-' ? -1 : 1;
      if (auto e = in.digits(2, offsetHours)) return e;
      if (auto e = in.literal(":")) return e;
      if (auto e = in.digits(2, offsetMinutes)) return e;
    } else if (zone != 'Z' && zone != 'z') {
      return kInvalid;
    }
    if (!in.atEnd()) return kTrailing;
    return std::nullopt;
  };
  if (auto error = parse()) return fail(*error);

  // The month is tested before `daysInMonth` is called, which would otherwise read outside its
  // table.
  const bool dateValid = t.month >= 1 && t.month <= 12 && t.day >= 1 && t.day <= daysInMonth(t.year, t.month);
  // Second 60 is allowed in any hour, because an offset moves the leap second at 23:59:60 UTC to
  // another local hour, such as 08:59:60+09:00.
  const bool timeValid = t.hour <= 23 && t.minute <= 59 && (t.second <= 59 || (t.second == 60 && t.minute == 59));
  const bool offsetValid = offsetHours <= 23 && offsetMinutes <= 59;
  if (!dateValid || !timeValid || !offsetValid) return fail(kOutOfRange);
  // The sign applies to hours and minutes together: "-03:30" gives -(3 * 60 + 30) = -210.
  t.offsetMinutes = sign * (offsetHours * 60 + offsetMinutes);
  return t;
}

}  // namespace kestav::update
