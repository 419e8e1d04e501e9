// The arithmetic on values from files: exact where the result fits, held at the limits where
// it does not, never undefined.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "reader/checked_math.h"

using namespace speexflt;

namespace {

// Calls three arithmetic helpers directly, with literal inputs and exact expected results, so
// neither a file nor a reader takes part. The cases gather around the points where plain C++
// arithmetic would overflow or a cast would be undefined, and the two constants here serve both as
// inputs and as the limits that results are held at.
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

// Reaching the limit exactly (kMax - 1 + 1) and passing it give the same answer. Operands of
// opposite sign cannot overflow, so kMax + kMin must come out as a plain -1.
TEST(CheckedMath, SaturatingAdd) {
  EXPECT_EQ(SaturatingAdd(2, 3), 5);
  EXPECT_EQ(SaturatingAdd(kMax, 1), kMax);
  EXPECT_EQ(SaturatingAdd(kMax - 1, 1), kMax);
  EXPECT_EQ(SaturatingAdd(kMin, -1), kMin);
  EXPECT_EQ(SaturatingAdd(kMax, kMin), -1);
  EXPECT_EQ(SaturatingAdd(int64_t{1} << 62, int64_t{1} << 62), kMax);
}

struct ScaleCase {
  int64_t value;
  int32_t divisor;
  int64_t want;
};

// A zero divisor gives 0. Only the final quotient may be held at a limit: kMax x 1000 does not fit
// 64 bits, yet kMax over 48000 still has to equal kMax / 48, so clamping the product first would
// fail here.
TEST(CheckedMath, ScaleByThousandTruncatesTowardZero) {
  const ScaleCase cases[] = {
      {8001, 8000, 1000},      {8000, 8000, 1000},         {7999, 8000, 999},
      {-8001, 8000, -1000},    {8001, -8000, -1000},       {-8001, -8000, 1000},
      {7, 3, 2333},            {-7, 3, -2333},             {123, 0, 0},
      {0, 44100, 0},           {kMax / 1000, 1, kMax / 1000 * 1000},
      {kMax, 1, kMax},         {kMin, 1, kMin},            {kMin, -1, kMax},
      {kMax, 1000, kMax},      {kMax, 48000, kMax / 48},  // x 1000 / 48000 = / 48, exactly
      {kMax, INT32_MIN, -4294967295999},  // (2^63 - 1) x 1000 / 2^31 = 4294967295999.9999...
  };
  for (const ScaleCase& c : cases) EXPECT_EQ(ScaleByThousand(c.value, c.divisor), c.want) << c.value << " / " << c.divisor;
}

// The fraction is dropped, not rounded: 2147483646.9 stays one below INT32_MAX. NaN has no nearest
// limit and becomes 0.
TEST(CheckedMath, TruncateToInt32) {
  EXPECT_EQ(TruncateToInt32(2.9), 2);
  EXPECT_EQ(TruncateToInt32(-2.9), -2);
  EXPECT_EQ(TruncateToInt32(0.999), 0);
  EXPECT_EQ(TruncateToInt32(2147483646.9), 2147483646);
  EXPECT_EQ(TruncateToInt32(1e10), INT32_MAX);
  EXPECT_EQ(TruncateToInt32(-1e10), INT32_MIN);
  EXPECT_EQ(TruncateToInt32(std::nan("")), 0);
  EXPECT_EQ(TruncateToInt32(INFINITY), INT32_MAX);
}

}  // namespace
