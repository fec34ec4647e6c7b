/*
 * Tests that after caps any span at a century, including inf and NaN, and that secondsText uses
 * only the digits needed.
 */
#include "tools/report.h"

#include <gtest/gtest.h>

#include <cmath>

namespace orvandale::simulate {
namespace {

using namespace std::chrono_literals;

TEST(TimelineClockTest, AnySpanEndsInTheFutureAtMostACentury) {
  const Clock::time_point now = Clock::now();
  EXPECT_EQ(after(now, 2.5), now + 2500ms);
  EXPECT_EQ(after(now, 0), now);
  // A century of 365-day years, the same span report.cpp gets from 100 × 365 × 24 × 3600 seconds.
  const auto century = std::chrono::duration_cast<Clock::duration>(std::chrono::hours(24) * 365 * 100);
  for (const double seconds : {1e300, HUGE_VAL, std::nan("")}) {
    EXPECT_EQ(after(now, seconds), now + century) << seconds;
  }
}

TEST(TimelineClockTest, SaysSecondsWithTheDigitsTheyTake) {
  EXPECT_EQ(secondsText(10), "10 s");
  EXPECT_EQ(secondsText(0.5), "0.5 s");
  EXPECT_EQ(secondsText(600), "600 s");
}

}  // namespace
}  // namespace orvandale::simulate
