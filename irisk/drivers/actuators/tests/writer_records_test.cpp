// Stabilisation records that the image writer encodes from the bench's lens, read back by the
// module's parser and handed to a driver on the same chip model and plant: the driver takes the
// record, and the position it reports is where the lens stands.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "irisk/drivers/actuators/CAutoFocusAD5844.h"
#include "irisk/drivers/actuators/tests/delta_model_bench.h"
#include "irisk/drivers/nvm/CNVMParserDualCamera.h"
#include "irisk/drivers/nvm/tests/section_parent.h"
#include "irisk/drivers/nvm/tests/writer_run.h"

namespace irisk {
namespace {

class WriterRecordAD5844 : public DeltaModelOnTheModel {
 protected:
  WriterRecordAD5844()
      : DeltaModelOnTheModel(sim::StabiliserChip::kAd5844, 0x17, CAutoFocusAD5844::IsAttached) {}
};

// A wide module of project 44 in the sectioned layout, whose reader divides the project's gain
// out of the stored sensitivities. The Kq8x wide camera's sensor hands its actuator the
// whole-image parser's record whenever it makes one, and the whole-image stabilisation layouts
// give no Hall scaling, which this chip's closed loop needs: the sectioned layout is the one whose
// record the chip takes, so it is shown here rather than on a board.
TEST_F(WriterRecordAD5844, TheSectionedRecordOfTheLensIsTakenAndReportsThePlantsPosition) {
  if (!testing::HaveWriter()) {
    GTEST_SKIP() << "no python3";
  }
  std::string record;
  std::vector<uint8_t> made = testing::WriterFixture("wide-sectioned", &record);
  ASSERT_FALSE(made.empty());
  testing::CSectionParent sensor;
  std::unique_ptr<CNVMParserDualCamera> parser(CNVMParserDualCamera::IsSupported(
      "IMX403NVMV2", &sensor, made.data(), 0x403, 0, static_cast<uint32_t>(made.size())));
  ASSERT_NE(parser, nullptr);
  sOisCalData cal{};
  ASSERT_EQ(parser->GetOISCalData(&cal), 0);
  ASSERT_NE(Attach(CAutoFocusAD5844::IsAttached), nullptr);
  ASSERT_EQ(device_->OisCalibrationDataSet(&cal), 0);
  StabilisationRoundTrip();
}

}  // namespace
}  // namespace irisk
