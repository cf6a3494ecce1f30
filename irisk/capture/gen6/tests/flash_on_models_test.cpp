// The generation-6 filter's flash sequence with the LM3566 test driver on the flash chip's model,
// judged by the light that the model gave each frame's exposure: the pre-flash lights the
// pre-flash frame at the pre-flash current, the main flash (fired by the sensor's strobe output)
// lights the frame that the record marks as its own, and a stop from any state leaves the LEDs
// dark.

#include <gtest/gtest.h>

#include <memory>

#include "irisk/bases/proxies/ic_commands.h"
#include "irisk/capture/gen6/tests/quil_flash_rig.h"
#include "irisk/capture/gen6/tests/time_code.h"
#include "irisk/capture/testing/flash_sequence_bench.h"

namespace irisk {
namespace {

class QuilFlashOnTheModels : public FlashSequenceBench {
 protected:
  // The filter's results, as its buffer processor posts them.
  static constexpr int kFocusResult = 6;
  static constexpr int kWhiteBalanceResult = 7;

  QuilFlashOnTheModels() {
    filter_ = std::make_unique<CFlashRig>();
    filter_->Attach(kDeviceImageSensor, &sensor_);
    filter_->Attach(kDeviceStrobe, strobe_.get());
    Record(&records_[0]);
  }
  ~QuilFlashOnTheModels() override {
    Record(nullptr);
    // The filter owns the devices that discovery found; these are the test's.
    FocusAttach(nullptr);
    filter_->Attach(kDeviceStrobe, nullptr);
    filter_->Attach(kDeviceImageSensor, nullptr);
    filter_.reset();
  }

  int State() const override { return filter_->FlashState(); }
  void Event(int event) override { filter_->Post(event); }
  int Request(bool focus) override { return filter_->FlashRequest(FlashParam(focus)); }
  void FocusResult() override { filter_->Post(kFocusResult); }
  void WhiteBalanceResult() override { filter_->Post(kWhiteBalanceResult); }
  void MainExposureWaits(bool wait) override { filter_->mainFlashAEWait_ = wait; }
  void Stop() override { filter_->Post(kFlashStop); }
  void Record(sMetaData* record) override { filter_->Record(record); }
  void FocusAttach(CAutoFocusDevice* focus) override {
    filter_->Attach(kDeviceFocusActuator, focus);
  }

  CKernelTimeCode timeCode_;
  std::unique_ptr<CFlashRig> filter_;
};

TEST_F(QuilFlashOnTheModels, PreflashAndMainFlashLightTheirFramesAndTheRecordSaysWhich) {
  ExpectEachFrameLitAsItsRecordSays();
}

TEST_F(QuilFlashOnTheModels, AStopFromEveryStateLeavesTheLedsDarkAndTheNextFlashWelcome) {
  ExpectAStopFromEveryStateToLeaveTheLedsDark();
}

TEST_F(QuilFlashOnTheModels, AThermalFaultReachesTheStatusQueryAndClearsAsItIsRead) {
  tChannelRecord<ic_cmd::StrobeNTCStatusGet> query{};
  ExpectAThermalFaultToReachTheStatusQuery([&] {
    query.args.value = 0xEE;
    int status = 0;
    EXPECT_TRUE(
        filter_->CmdStrobeDevice(ic_cmd::StrobeNTCStatusGet::code, sizeof query, &query, &status));
    EXPECT_EQ(status, 0);
    return query.args.value;
  });
}

}  // namespace
}  // namespace irisk
