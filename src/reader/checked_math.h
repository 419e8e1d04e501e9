// Arithmetic on values that come from the file. Granule positions, rates and byte counts are
// whatever a file says, so the sums, scalings and conversions of them use these helpers, which
// cannot overflow: a result that would leave its type stops at the type's limit instead.
#pragma once

#include <cstdint>
#include <limits>

namespace speexflt {

// a + b, held within the 64-bit range.
inline int64_t SaturatingAdd(int64_t a, int64_t b) {
  if (b > 0 && a > std::numeric_limits<int64_t>::max() - b) return std::numeric_limits<int64_t>::max();
  if (b < 0 && a < std::numeric_limits<int64_t>::min() - b) return std::numeric_limits<int64_t>::min();
  return a + b;
}

// a - b, held within the 64-bit range.
inline int64_t SaturatingSubtract(int64_t a, int64_t b) {
  if (b < 0 && a > std::numeric_limits<int64_t>::max() + b) return std::numeric_limits<int64_t>::max();
  if (b > 0 && a < std::numeric_limits<int64_t>::min() + b) return std::numeric_limits<int64_t>::min();
  return a - b;
}

// a * b for values that are not negative, held below the 64-bit limit.
inline int64_t SaturatingMultiply(int64_t a, int64_t b) {
  if (a != 0 && b > std::numeric_limits<int64_t>::max() / a) return std::numeric_limits<int64_t>::max();
  return a * b;
}

// value * 1000 / divisor, truncated toward zero, as if computed without overflow and then held
// within the 64-bit range. 0 when the divisor is 0.
inline int64_t ScaleByThousand(int64_t value, int32_t divisor) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  if (divisor == 0) return 0;
  if (value == kMin && divisor == -1) return kMax;  // the one quotient that does not fit
  // value = q * divisor + r, where r has value's sign and |r| < |divisor|; the exact result is
  // then q * 1000 + r * 1000 / divisor, both terms of the same sign, neither overflowing here.
  const int64_t q = value / divisor;
  const int64_t r = value % divisor;
  if (q > kMax / 1000) return kMax;
  if (q < kMin / 1000) return kMin;
  return SaturatingAdd(q * 1000, r * 1000 / divisor);
}

// A double truncated toward zero into 32 bits; values outside the range stop at its limits and
// NaN reads as 0 (converting them directly would be undefined).
inline int32_t TruncateToInt32(double value) {
  if (!(value == value)) return 0;
  if (value >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (value <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(value);
}

}  // namespace speexflt
