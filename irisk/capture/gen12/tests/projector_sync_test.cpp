// The generation-12 filter's rising vsync with a depth projector: it keeps the sensor's read-out
// time, and while an infrared bracket sets the sensor's exposures the projector's control table
// waits, but its eye-safety checks and its fault poll run on every frame.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "irisk/bases/CSMBusController.h"
#include "irisk/capture/gen12/CImageCaptureWexa.h"
#include "irisk/capture/gen6/tests/time_code.h"
#include "irisk/capture/tests/projector_doubles.h"
#include "irisk/records/frame_metadata.h"
#include "vrm/core/CRoot.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

using testing::CErrorChannel;
using testing::CExposureSensor;
using testing::CProjectorModel;
using testing::TwoModePattern;

class CProjectorSyncRig final : public CImageCaptureWexa {
 public:
  CProjectorSyncRig(CStrobeDriver* projector, CImageSensor* sensor, sMetaData* record)
      : CImageCaptureWexa("IC", vrm::CRoot::Instance(), 60, 3, false) {
    AttachDevice(kDeviceImageSensor, sensor);
    AttachDevice(kDeviceStrobe, projector);
    Initialization();
    meta_ = record;
  }
  ~CProjectorSyncRig() override {
    meta_ = nullptr;
    if (initialised_) {
      DeInitialization();
    }
    AttachDevice(kDeviceStrobe, nullptr);
    AttachDevice(kDeviceImageSensor, nullptr);
  }
  int RisingVsync() { return SignalProcessor(signals_[kQuilSignalRisingVsync]); }
  using CImageCaptureQuil::irBracket_;
  using CImageCaptureQuil::PDESafetyUpdate;
  using CImageCaptureQuil::projectorErrorHandling_;
  using CImageCaptureQuil::ProjectorLUTUpdate;
  using CImageCaptureQuil::ProjectorPatternSet;
  using CImageCaptureQuil::ProjectorSeqCreate;
  using CImageCaptureQuil::ProjectorStart;
  using CImageCaptureWexa::sensorModeValue_;
};

class WexaProjectorSync : public ::testing::Test {
 protected:
  void SetUp() override {
    sensor_.readOutUs = 8333.7f;
    filter_ = std::make_unique<CProjectorSyncRig>(&projector_, &sensor_, &record_);
    TwoModePattern(*filter_);
    filter_->ProjectorStart();
    projector_.currents.clear();
    sensor_.exposures.clear();
  }
  void TearDown() override { filter_.reset(); }

  vrm::CNativeRig rig_{{.channels = true}};
  CKernelTimeCode timeCode_;
  CErrorChannel host_;
  CSMBusControllerDummy bus_{"ProjectorBus", nullptr};
  CProjectorModel projector_{&bus_};
  CExposureSensor sensor_;
  sMetaData record_ = {};
  std::unique_ptr<CProjectorSyncRig> filter_;
};

TEST_F(WexaProjectorSync, AnInfraredBracketHoldsTheControlTableAndTheReadoutTimeIsKept) {
  EXPECT_EQ(filter_->RisingVsync(), 0);
  EXPECT_EQ(filter_->sensorModeValue_, 8333u) << "truncated";
  EXPECT_EQ(projector_.currents, std::vector<uint32_t>{100}) << "the table's first entry";

  // The bracket's frames: the table neither programs the projector nor moves the exposure.
  const std::vector<uint32_t> exposures = sensor_.exposures;
  filter_->irBracket_ = true;
  for (int frame = 0; frame < 3; ++frame) {
    EXPECT_EQ(filter_->RisingVsync(), 0);
  }
  EXPECT_EQ(projector_.currents, std::vector<uint32_t>{100});
  EXPECT_EQ(sensor_.exposures, exposures);

  // After it the table goes on where it stood: the rest of the pattern, then round again.
  filter_->irBracket_ = false;
  for (int frame = 0; frame < 4; ++frame) {
    EXPECT_EQ(filter_->RisingVsync(), 0);
  }
  EXPECT_EQ(projector_.currents, (std::vector<uint32_t>{100, 100, 100, 400, 100}));
  EXPECT_GT(sensor_.exposures.size(), exposures.size()) << "the exposure follows the table again";
}

TEST_F(WexaProjectorSync, TheSafetyChecksAndTheFaultPollRunWhileTheTableIsHeld) {
  EXPECT_EQ(filter_->RisingVsync(), 0);
  ASSERT_TRUE(projector_.Lit());
  filter_->irBracket_ = true;
  // Something too close to the projector, and a fault in its driver.
  filter_->PDESafetyUpdate(1u << 16, 7, 0);
  filter_->projectorErrorHandling_ = 1;
  projector_.fault = 0x7C01;
  EXPECT_EQ(filter_->RisingVsync(), 0);
  EXPECT_EQ(projector_.fault, 0u) << "polled in a held frame";
  EXPECT_EQ(host_.Notification().kind, 3u);
  filter_->projectorErrorHandling_ = 0;
  for (int frame = 0; frame < 2; ++frame) {
    EXPECT_EQ(filter_->RisingVsync(), 0);
  }
  EXPECT_TRUE(projector_.protection) << "off on the third frame of the hazard, bracket or not";
  EXPECT_FALSE(projector_.Lit());
}

}  // namespace
}  // namespace irisk
