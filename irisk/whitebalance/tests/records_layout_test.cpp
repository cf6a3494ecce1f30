// The shared white-balance and lens-shading records: their sizes are asserted where they are
// declared, so this holds what depends on them.

#include <gtest/gtest.h>

#include "irisk/records/awb_engine.h"
#include "irisk/records/lens_shading.h"
#include "irisk/whitebalance/CAWBAFE.h"
#include "irisk/whitebalance/awb_orvak_commands.h"

namespace irisk {
namespace {

TEST(LensShadingRecords, BlockTablePitchAndWhatTheMetadataTablesHold) {
  EXPECT_EQ(LSBlockTablePitch(17), 128u);
  EXPECT_EQ(LSBlockTablePitch(16), 64u);
  EXPECT_EQ(LSBlockTablePitch(64), 256u);
  // 72 rows of 64 points fill a metadata table exactly; 64 rows of 72, the same number of points,
  // do not fit, so a grid is judged by its bytes and not by its points.
  EXPECT_EQ(72u * 2 * LSBlockTablePitch(64), kLSBlockTableBytes);
  EXPECT_GT(64u * 2 * LSBlockTablePitch(72), kLSBlockTableBytes);
}

}  // namespace
}  // namespace irisk
