// The engine's matched-point word, and the host-visible depth records' layouts.

#include "irisk/depth/depth_records.h"

#include <gtest/gtest.h>

#include "irisk/abi/depth_host.h"
#include "irisk/depth/CPCEAlgoProcessor.h"
#include "irisk/depth/CPDEDrv.h"
#include "irisk/depth/CPDEProc.h"
#include "irisk/depth/depth_types.h"

namespace irisk {
namespace {

TEST(DepthRecords, MatchedPointWordSplitsIntoItsFields) {
  // x 1000, y 300, dx 56.5 px (1808 / 32), dy raw 8160 (-1 px).
  const uint64_t word = uint64_t{1000} | uint64_t{300} << 16 | uint64_t{1808} << 28 |
                        uint64_t{8160} << 42 | uint64_t{0xAB} << 56;
  const sCIspGMSPoint point{word};
  EXPECT_EQ(point.x(), 1000u);
  EXPECT_EQ(point.y(), 300u);
  EXPECT_EQ(point.dx(), 1808u);
  EXPECT_EQ(point.dy(), 8160u);
}

TEST(DepthRecords, SharedBlockHoldsTheCalibrationAndTheRequest) {
  // The filter's shared block: the calibration copy, then the request record.
  EXPECT_EQ(sizeof(sCIspCmdChDrusaCalibration) + sizeof(sPDECalibFitRequest), 14164u);
}

}  // namespace
}  // namespace irisk
