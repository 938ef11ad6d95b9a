// Semantic versions and RFC 3339 time stamps, as update manifests carry them.
//
// Input: two texts separated by a NUL.
//
// Properties: an accepted version's canonical text is itself and reads back as the
// same version; precedence is a total order consistent with equality (antisymmetric,
// and equal exactly when the texts are equal); an accepted time stamp has every
// field in its range, with the day valid for its month.
#include "fuzz_support.hpp"
#include "support/semver.hpp"
#include "update/rfc3339.hpp"

namespace {

bool leapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int daysIn(int year, int month) {
  constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && leapYear(year) ? 29 : kDays[month - 1];
}

void checkTime(std::string_view text) {
  using kestav::fuzz::require;
  auto time = kestav::update::parseRfc3339(text);
  if (!time) return;
  const auto& t = *time;
  require(t.month >= 1 && t.month <= 12, "month out of range");
  require(t.day >= 1 && t.day <= daysIn(t.year, t.month), "day out of range for its month");
  require(t.hour >= 0 && t.hour <= 23 && t.minute >= 0 && t.minute <= 59, "hour or minute out of range");
  require(t.second >= 0 && t.second <= 60 && (t.second < 60 || t.minute == 59), "second out of range");
  require(t.nanosecond < 1'000'000'000u, "fraction out of range");
  require(t.offsetMinutes > -24 * 60 && t.offsetMinutes < 24 * 60, "offset out of range");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kestav;
  using fuzz::require;
  const auto parts = fuzz::splitInput(fuzz::asText(data, size), 2);
  for (const auto part : parts) checkTime(part);

  auto a = SemVer::parse(parts[0]);
  auto b = SemVer::parse(parts[1]);
  for (const auto* version : {&a, &b}) {
    if (!*version) continue;
    const std::string text = (*version)->text();
    auto again = SemVer::parse(text);
    require(again && *again == **version && again->text() == text, "version does not read back: " + text);
  }
  if (a) require(std::string_view(a->text()) == parts[0], "canonical text differs from an accepted text");
  if (a && b) {
    const auto forward = *a <=> *b;
    const auto backward = *b <=> *a;
    require((forward < 0) == (backward > 0) && (forward == 0) == (backward == 0), "precedence is not antisymmetric");
    require((forward == 0) == (a->text() == b->text()), "equal precedence for different versions");
  }
  return 0;
}
