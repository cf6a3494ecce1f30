// The records of a module's sectioned image that the image writer encodes from the bench's lens,
// as the dual-camera parser reads them back, for the actuator tests that hand them to a driver.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "irisk/drivers/nvm/CNVMParserDualCamera.h"
#include "irisk/drivers/nvm/tests/section_parent.h"
#include "irisk/drivers/nvm/tests/writer_run.h"
#include "irisk/records/aps_calibration.h"
#include "irisk/records/lens_calibration.h"

namespace irisk {

/// The dual-camera parser's focus record of the writer's `fixture`, or a failure.
inline void FocusRecord(const std::string& fixture, sApsCalData* aps, sOisCalData* ois = nullptr) {
  std::string record;
  std::vector<uint8_t> made = testing::WriterFixture(fixture, &record);
  ASSERT_FALSE(made.empty());
  testing::CSectionParent sensor;
  std::unique_ptr<CNVMParserDualCamera> parser(CNVMParserDualCamera::IsSupported(
      "IMX403NVMV2", &sensor, made.data(), 0x403, 0, static_cast<uint32_t>(made.size())));
  ASSERT_NE(parser, nullptr);
  if (ois != nullptr) {
    ASSERT_EQ(parser->GetOISCalData(ois), 0);
  }
  ASSERT_EQ(parser->GetAPSCalData(aps, eLensApsCalibrationSource{0}), 0);
}

}  // namespace irisk
