// The capture core's flash sequence with the LM3566 test driver on the flash chip's model, judged
// by the light that the model gave each frame's exposure: the pre-flash lights the pre-flash
// frame at the pre-flash current, the main flash (fired by the sensor's strobe output) lights the
// frame that the metadata marks as its own, and a stop from any state leaves the LEDs dark.

#include <gtest/gtest.h>

#include <memory>
#include <utility>

#include "irisk/bases/proxies/ic_commands.h"
#include "irisk/capture/testing/flash_sequence_bench.h"
#include "irisk/capture/tests/flash_core.h"

namespace irisk {
namespace {

class CoreFlashOnTheModels : public FlashSequenceBench {
 protected:
  CoreFlashOnTheModels() {
    core_ = std::make_unique<CFlashCore>();
    core_->AttachDevice(kDeviceImageSensor, &sensor_);
    core_->AttachDevice(kDeviceStrobe, strobe_.get());
    core_->FlashMachineCreate();
    core_->maxFrameRate_ = kFrameRate;
    core_->flashBlock_.exposure = kExposureUs;
    Record(&records_[0]);
  }
  ~CoreFlashOnTheModels() override {
    Record(nullptr);
    FocusAttach(nullptr);
    core_->AttachDevice(kDeviceStrobe, nullptr);
    core_->AttachDevice(kDeviceImageSensor, nullptr);
    core_.reset();
  }

  int State() const override { return core_->FlashState(); }
  void Event(int event) override { core_->FlashEvent(event); }
  int Request(bool focus) override { return core_->FlashRequest(FlashParam(focus)); }
  void FocusResult() override { core_->SignalFlashAFDone(true); }
  void WhiteBalanceResult() override { core_->SignalFlashAWBDone(true); }
  void MainExposureWaits(bool wait) override { core_->mainFlashAESkip_ = wait; }
  void Stop() override {
    core_->FlashEvent(kFlashStop);
    core_->flashSequence_ = false;
  }
  void Record(sMetaData* record) override { core_->meta_ = record; }
  void FocusAttach(CAutoFocusDevice* focus) override {
    core_->AttachDevice(kDeviceFocusActuator, focus);
  }

  std::unique_ptr<CFlashCore> core_;
};

TEST_F(CoreFlashOnTheModels, PreflashAndMainFlashLightTheirFramesAndTheMetadataSaysWhich) {
  ExpectEachFrameLitAsItsRecordSays();
}

// The sequence's other roads: the focus pre-flash, and the main-flash exposure applied before it
// is ready, alone and together.
class CoreFlashRoadsOnTheModels : public CoreFlashOnTheModels,
                                  public ::testing::WithParamInterface<std::pair<bool, bool>> {};

TEST_P(CoreFlashRoadsOnTheModels, LightTheSameFramesAsThePlainSequence) {
  ExpectEachFrameLitAsItsRecordSays(GetParam().first, GetParam().second);
}

INSTANTIATE_TEST_SUITE_P(FocusAndLate, CoreFlashRoadsOnTheModels,
                         ::testing::Values(std::pair{true, false}, std::pair{false, true},
                                           std::pair{true, true}));

TEST_F(CoreFlashOnTheModels, AStopFromEveryStateLeavesTheLedsDarkAndTheNextFlashWelcome) {
  ExpectAStopFromEveryStateToLeaveTheLedsDark();
}

TEST_F(CoreFlashOnTheModels, AThermalFaultReachesTheStatusQueryAndClearsAsItIsRead) {
  tChannelRecord<ic_cmd::StrobeNTCStatusGet> query{};
  ExpectAThermalFaultToReachTheStatusQuery([&] {
    query.args.value = 0xEE;
    core_->StrobeCommand(ic_cmd::StrobeNTCStatusGet::code, sizeof query,
                         reinterpret_cast<uint8_t*>(&query));
    return query.args.value;
  });
}

}  // namespace
}  // namespace irisk
