// Taking a projector calibration file: only a whole record is one, and the log says which.

#include "irisk/depth/depth_calibration.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "irisk/depth/tests/depth_fixture.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

TEST(DepthCalibration, AWholeRecordIsTakenAndNamed) {
  vrm::CNativeRig rig;
  sCIspCmdChDrusaCalibration record = testing::SyntheticCalibration();
  vrm::CNativeRig::LogTake();
  EXPECT_EQ(DrusaCalibrationAccept(&record, sizeof record, 10), &record);
  EXPECT_NE(vrm::CNativeRig::LogTake().find("[PDE] PCE Calibration v3 loaded! (UUID: "
                                            "10111213-1415-1617-1819-1A1B1C1D1E1F HWType:2)"),
            std::string::npos);
}

TEST(DepthCalibration, OtherLengthsAreRefused) {
  vrm::CNativeRig rig;
  std::vector<uint8_t> file(13129, 0);
  file[0] = 0x34;
  file[1] = 0x12;
  vrm::CNativeRig::LogTake();
  EXPECT_EQ(DrusaCalibrationAccept(file.data(), 13127, 10), nullptr);
  EXPECT_NE(
      vrm::CNativeRig::LogTake().find("PCE Calibration loading failed! (1234, 13127 != 13128)"),
      std::string::npos);
  EXPECT_EQ(DrusaCalibrationAccept(file.data(), 13129, 10), nullptr);
  // A file too short for its first word, and a quiet filter.
  EXPECT_EQ(DrusaCalibrationAccept(file.data(), 2, 10), nullptr);
  EXPECT_NE(vrm::CNativeRig::LogTake().find("(0, 2 != 13128)"), std::string::npos);
  EXPECT_EQ(DrusaCalibrationAccept(file.data(), 0, 9), nullptr);
  EXPECT_EQ(vrm::CNativeRig::LogTake().find("loading failed"), std::string::npos);
}

}  // namespace
}  // namespace irisk
