// The shared numeric laws at their tie-breaks, bounds and IEEE corners.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/numeric_laws.h"

namespace quorlen::testing {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The band includes its edges: 0.25 against a width of 0.25 gives 0. With a negative width both
// tests can hold, and the upper one wins: 0 > -1 gives 1, although 0 < 1 holds as well. NaN fails
// both comparisons and gives 0.
TEST(NumericLaws, SignWithDeadBand) {
  struct Case {
    double x, w;
    std::int32_t sign;
  };
  const Case cases[] = {
      {0.25, 0.25, 0}, {-0.25, 0.25, 0}, {0.3, 0.25, 1}, {-0.3, 0.25, -1}, {0, 0, 0},
      {0, -1, 1},      {-2, -1, -1},     {kNaN, 1, 0},   {5, kNaN, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(SignWithDeadBand(c.x, c.w), c.sign) << c.x << " " << c.w;
}

// With crossed bounds the row {2, 3, 1} settles the order: 2 < 3 gives 3, whereas testing the
// upper bound first would give 1. NaN fails both tests and passes through; it needs isnan because
// NaN compares unequal even to itself.
TEST(NumericLaws, ClampTestsTheLowerBoundFirst) {
  struct Case {
    double x, lo, hi, result;
  };
  const Case cases[] = {
      {5, 3, 1, 1}, {0, 3, 1, 3}, {2, 3, 1, 3}, {2, 0, 1, 1}, {-3, -1e16, 1e16, -3}, {1e20, -1e16, 1e16, 1e16},
      {-1e20, -1e16, 1e16, -1e16},
  };
  for (const Case& c : cases) EXPECT_EQ(Clamp(c.x, c.lo, c.hi), c.result) << c.x << " " << c.lo << " " << c.hi;
  EXPECT_TRUE(std::isnan(Clamp(kNaN, 0, 1)));
}

// A pair's change is |x - xRef| / |xRef|, and one pair above 1.2 is enough: 23 against 10 gives
// 1.3, 21 gives 1.1. When all the references are zero, any value that is not equal to zero
// exceeds, and that includes NaN.
TEST(NumericLaws, RelativeChangeExceeds) {
  struct Case {
    double x, xRef, y, yRef, z, zRef;
    bool exceeds;
  };
  const Case cases[] = {
      {23, 10, 0, 0, 0, 0, true},
      {21, 10, 0, 0, 0, 0, false},
      {-2, 10, 0, 0, 0, 0, false}, // exactly 1.2 is not more
      {-2.0000001, 10, 0, 0, 0, 0, true},
      {5, 0, 0, 0, 0, 0, true},
      {0, 0, 0, 0, 0, 0, false},
      {0, 0, 0, 0, 3, 1, true},    // third pair, change 2
      {0, 0, 1e9, 10, 0, 0, true}, // second pair
      {1e9, 0, 11, 10, 0, 0, false}, // a change from zero counts for nothing beside a non-zero reference
      {kNaN, 10, 0, 0, 0, 0, false},
      {0, kNaN, 0, 0, 0, 0, false},
      {kNaN, 0, 0, 0, 0, 0, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RelativeChangeExceeds(c.x, c.xRef, c.y, c.yRef, c.z, c.zRef), c.exceeds)
        << c.x << " " << c.xRef << " " << c.y << " " << c.yRef << " " << c.z << " " << c.zRef;
  }
}

// A zero base gives 1 for exponent 0 and otherwise 0, even for -2, where std::pow would return
// infinity. A negative base with a fractional exponent is not guarded and stays NaN.
TEST(NumericLaws, GuardedPower) {
  struct Case {
    double base, exponent, result;
  };
  const Case cases[] = {
      {0, 0, 1}, {0, 2, 0}, {0, -2, 0}, {2, -1, 0.5}, {2, 0, 1}, {-2, 2, 4}, {3, kNaN, 1}, {0, kNaN, 0}, {4, 0.5, 2},
  };
  for (const Case& c : cases) EXPECT_EQ(GuardedPower(c.base, c.exponent), c.result) << c.base << " " << c.exponent;
  EXPECT_TRUE(std::isnan(GuardedPower(-2, 0.5)));
}

TEST(NumericLaws, PolynomialLaw) {
  struct Case {
    double w, b, c, d, e, f, g;
    bool isSigned;
    double result;
  };
  // The first two rows share the magnitude 2 * 3^2 = 18, and isSigned decides whether the sign of
  // w is put back. In the last row 2^30 is about 1.07e9, below the bound, but times 1e9 it passes
  // 1e16, so the product needs its own bound.
  const Case cases[] = {
      {-3, 0, 0, 2, 2, 0, 0, true, -18},
      {-3, 0, 0, 2, 2, 0, 0, false, 18},
      {0, 0, 0, 1, 0.5, 0, 0, true, 0},
      {0, 0, 0, 1, -1, 0, 0, false, 0},
      {0, 0, 0, 1, 0, 0, 0, false, 1}, // 0^0
      {1000, 0, 0, 1, 20, 0, 0, true, 1e16},
      {-1000, 0, 0, 1, 20, 0, 0, true, -1e16},
      {1, 0, 0, 1, 2, 3, 0, true, 4}, // D = -2: its magnitude is raised
      {-1, 5, 2, 1, 2, 3, 4, true, 7},
      {2, 0, 0, 1e9, 30, 0, 0, false, 1e16}, // bounded power times a large factor, bounded again
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PolynomialLaw(c.w, c.b, c.c, c.d, c.e, c.f, c.g, c.isSigned), c.result)
        << c.w << " " << c.d << " " << c.e << " " << c.f << " " << c.isSigned;
  }
}

} // namespace
} // namespace quorlen::testing
