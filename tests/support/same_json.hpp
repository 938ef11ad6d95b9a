#pragma once
// Whether two JSON values are equal and of the same kinds all the way down. The
// library's own == takes integer 0 and unsigned 0, or 0.0 and -0.0, for the same value;
// modules that check a value's kind do not.

#include <algorithm>
#include <cmath>

#include "support/json.hpp"

namespace kestav::json {

inline bool sameTree(const Value& a, const Value& b) {
  if (a.type() != b.type()) return false;
  if (a.is_object()) {
    const auto& x = a.get_ref<const Value::object_t&>();
    const auto& y = b.get_ref<const Value::object_t&>();
    return std::equal(x.begin(), x.end(), y.begin(), y.end(),
                      [](const auto& m, const auto& n) { return m.first == n.first && sameTree(m.second, n.second); });
  }
  if (a.is_array()) return std::equal(a.begin(), a.end(), b.begin(), b.end(), sameTree);
  if (a.is_number_float()) return std::signbit(a.get<double>()) == std::signbit(b.get<double>()) && a == b;
  return a == b;
}

}  // namespace kestav::json
