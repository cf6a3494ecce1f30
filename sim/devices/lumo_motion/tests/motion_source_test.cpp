/*
 * Checks MotionSource through its scenario reader: what At() returns inside and outside the rows,
 * and which message each kind of bad text earns.
 */
#include "sim/devices/lumo_motion/motion_source.h"

#include <gtest/gtest.h>

namespace sim {
namespace {

constexpr const char* kHeader = "t,gx,gy,gz,ax,ay,az,mx,my,mz,p\n";

// The first row ends in CRLF and the second in LF, so both line ends are read here.
TEST(MotionSource, RowsAreInterpolatedAndTheEndsHold) {
  MotionSource source;
  std::string error;
  ASSERT_TRUE(MotionSource::FromCsv(std::string(kHeader) + "1,0,0,0,0,0,9.8,20,0,-40,101000\r\n"
                                                           "3,0,0,2,0,9.8,0,40,0,-40,100000\n",
                                    source, error))
      << error;
  // 2 s lies half way between the rows at 1 s and 3 s, so each value is the mean of its two ends:
  // a pressure of (101000 + 100000) / 2 = 100500.
  const Motion middle = source.At(2 * kSecond);
  EXPECT_DOUBLE_EQ(middle.rotation[2], 1);
  EXPECT_DOUBLE_EQ(middle.force[1], 4.9);
  EXPECT_DOUBLE_EQ(middle.force[2], 4.9);
  EXPECT_DOUBLE_EQ(middle.magnetic[0], 30);
  EXPECT_DOUBLE_EQ(middle.pressure, 100500);
  EXPECT_DOUBLE_EQ(source.At(0).pressure, 101000);
  EXPECT_DOUBLE_EQ(source.At(10 * kSecond).pressure, 100000);
}

TEST(MotionSource, ABadFileIsRefusedWithItsLine) {
  const struct {
    std::string text;
    std::string message;
  } cases[] = {
      {"", "line 1: the header is missing"},
      {"t,gx\n0,0\n", "line 1: the header must be t,gx,gy,gz,ax,ay,az,mx,my,mz,p"},
      {std::string(kHeader), "the file holds no rows"},
      {std::string(kHeader) + "0,0,0,0,0,0,9.8,20,0,-40\n", "line 2: expected 11 numbers"},
      {std::string(kHeader) + "0,0,0,0,0,0,9.8,20,0,-40,1,2\n", "line 2: expected 11 numbers"},
      {std::string(kHeader) + "0,0,0,0,0,0,9.8,20,0,-40,1\n\n0,0,0,x,0,0,9.8,20,0,-40,1\n",
       "line 4: expected 11 numbers"},
      {std::string(kHeader) + "0,0,0,0,0,0,nan,20,0,-40,1\n", "line 2: expected 11 numbers"},
      {std::string(kHeader) + "1,0,0,0,0,0,9.8,20,0,-40,1\n1,0,0,0,0,0,9.8,20,0,-40,1\n",
       "line 3: the time must rise"},
      {std::string(kHeader) + "-1,0,0,0,0,0,9.8,20,0,-40,1\n",
       "line 2: the time must not be negative"},
  };
  for (const auto& [text, message] : cases) {
    // Fresh for each case, so the force checked below can only come from the default flat row.
    MotionSource source;
    std::string error;
    EXPECT_FALSE(MotionSource::FromCsv(text, source, error)) << text;
    EXPECT_EQ(error, message) << text;
    // A refused file leaves the source as it was: lying still.
    EXPECT_DOUBLE_EQ(source.At(0).force[2], kStandardGravity);
  }
}

}  // namespace
}  // namespace sim
