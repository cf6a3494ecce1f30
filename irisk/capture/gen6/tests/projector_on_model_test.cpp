// The IR projector of channel 3 on the generation-6 filter, driving the projector's emitter on the
// simulator's model through the projector's driver and the SMBus controller: the mode table and
// pattern firing one mode a frame, a proximity report switching the emission off and its clearing
// back on, each fault that the chip latches reaching the host on "IO_T2H" with the frame number,
// and a stop in every run state leaving the emitter dark. Judged by the pulses the model fired.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "irisk/abi/back_channel.h"
#include "irisk/capture/gen6/tests/quil_rig.h"
#include "irisk/capture/gen6/tests/time_code.h"
#include "irisk/capture/testing/projector_on_the_model.h"
#include "irisk/records/frame_metadata.h"

namespace irisk {
namespace {

class CProjectorFilter : public CQuilRig {
 public:
  explicit CProjectorFilter(CStrobeDriver* projector, CImageSensor* sensor) : CQuilRig(3, 60) {
    Attach(kDeviceImageSensor, sensor);
    Attach(kDeviceStrobe, projector);
    Initialization();
  }
  void Record(sMetaData* record) { meta_ = record; }
  void Frame(uint32_t number) { outputFrames_ = number; }
  using CImageCaptureQuil::frameRate_;
  using CImageCaptureQuil::motionLink_;
  using CImageCaptureQuil::PDESafetyUpdate;
  using CImageCaptureQuil::ProjectorConfigCheck;
  using CImageCaptureQuil::ProjectorControl;
  using CImageCaptureQuil::projectorErrorHandling_;
  using CImageCaptureQuil::ProjectorLUTUpdate;
  using CImageCaptureQuil::ProjectorPatternSet;
  using CImageCaptureQuil::ProjectorPowerOff;
  using CImageCaptureQuil::projectorRunState_;
  using CImageCaptureQuil::ProjectorSeqCreate;
  using CImageCaptureQuil::ProjectorStart;
  using CImageCaptureQuil::ProjectorStop;
};

/// A mode of the table: iout1 and iout0 in mA and the pulse width in µs.
ProjectorMode Mode(uint32_t iout1, uint32_t iout0, uint32_t width) {
  ProjectorMode mode = {};
  mode.control = 0x10000000;
  mode.groups[0] = {iout1, 0, width};
  mode.groups[1] = {iout0, 0, iout0 != 0 ? width : 0};
  return mode;
}

class QuilProjectorOnTheModel : public testing::ProjectorOnTheModel {
 protected:
  QuilProjectorOnTheModel() {
    filter_ = std::make_unique<CProjectorFilter>(driver_.get(), &sensor_);
    filter_->Record(&record_);
  }
  ~QuilProjectorOnTheModel() override {
    filter_->Record(nullptr);
    filter_->Attach(kDeviceStrobe, nullptr);
    filter_->Attach(kDeviceImageSensor, nullptr);
    filter_.reset();
  }

  void SequenceAndStart(std::initializer_list<sSlot> slots) override {
    std::vector<uint16_t> indexes;
    std::vector<uint16_t> counts;
    for (const sSlot& slot : slots) {
      filter_->ProjectorLUTUpdate(&slot.mode, slot.index, 0);
      indexes.push_back(slot.index);
      counts.push_back(slot.count);
    }
    indexes.push_back(64);
    counts.push_back(0);
    filter_->ProjectorPatternSet(indexes.data(), counts.data(), static_cast<int>(indexes.size()));
    ASSERT_EQ(filter_->ProjectorSeqCreate(true), 0);
    driver_->AllowOn();
    filter_->ProjectorStart();
  }
  /// Mode 2 three times, then mode 5 once.
  void SequenceAndStart() override { SequenceAndStart({{2, kModeTwo, 3}, {5, kModeFive, 1}}); }
  /// Frames numbered on from the filter's count.
  void Frames(int count) override {
    ProjectorOnTheModel::Frames(count, [this] {
      filter_->Frame(++frame_);
      filter_->ProjectorControl();
    });
  }
  void ProjectorStop(bool hard) override { filter_->ProjectorStop(hard); }
  void Link(CMotionCaptureBase* link) override { filter_->motionLink_ = link; }

  static inline const ProjectorMode kModeTwo = Mode(1000, 0, 1000);
  static inline const ProjectorMode kModeFive = Mode(1200, 800, 2000);

  CKernelTimeCode timeCode_;
  sMetaData record_ = {};
  std::unique_ptr<CProjectorFilter> filter_;
  uint32_t frame_ = 100;
};

TEST_F(QuilProjectorOnTheModel, ThePatternFiresOneModeAFrameWithItsCurrentsAndWidth) {
  ExpectThePatternFiresOneModeAFrame({kModeFive, kModeTwo, kModeTwo, kModeTwo});
}

// Either cause, the depth proximity report or the Doppler state of a pocket, lets the budget's
// pulses through and then switches the emission off; its clearing brings it back on.
TEST_F(QuilProjectorOnTheModel, AHazardSwitchesTheEmissionOffAndItsClearingBackOn) {
  filter_->frameRate_ = 30 * 256;
  const struct {
    const char* what;
    std::function<void(bool)> cause;
  } causes[] = {
      {"too close", [this](bool on) { filter_->PDESafetyUpdate(on ? 1u << 16 : 0, 7, 0); }},
      {"in a pocket", [this](bool on) { Pocket(on); }},
  };
  for (const auto& c : causes) {
    ExpectAHazardSwitchesTheEmissionOff(Mode(1500, 0, 9000), filter_->frameRate_, c.cause);

    c.cause(false);
    Frames(10);
    const auto after = PulsesFrom(PulseCount() - 8);
    for (const sim::Fenn::Pulse& pulse : after) {
      EXPECT_NEAR(MilliAmps(pulse, 1), 1500, 10) << c.what << ": back on at its own current";
    }
    filter_->ProjectorStop(false);
  }
}

// With error polling on, the frame after a fault reads the chip's latches and reports them with
// the frame's number, word 2 ending in the chip's state; the chip has shut itself down.
TEST_F(QuilProjectorOnTheModel, EachLatchedFaultReachesTheHostWithTheFrameNumber) {
  filter_->projectorErrorHandling_ = 1;
  ExpectEachLatchedFaultReachesTheHost([this] { return frame_; });
}

// Without a motion link to take the Doppler signals, the per-frame control has the module's
// thermistor read every frame: once its mean of three readings reaches 70 degrees the emitter goes
// dark but for a safe dot every eleventh frame, and back below 60 the pattern fires again.
TEST_F(QuilProjectorOnTheModel, AnOverheatedModuleGoesDarkUntilItCools) {
  SequenceAndStart({{2, Mode(1500, 0, 1000), 1}});
  Frames(3);
  Heat(80);
  const size_t heated = PulseCount();
  Frames(25);
  const auto during = PulsesFrom(heated);
  ASSERT_GE(during.size(), 24u);
  size_t full = 0;
  while (full < during.size() && std::abs(MilliAmps(during[full], 1) - 1500) < 10) {
    ++full;
  }
  EXPECT_LE(full, 4u) << "full pulses until the mean is hot";
  size_t safe = 0;
  for (size_t i = full; i < during.size(); ++i) {
    if (during[i].Lit()) {
      EXPECT_NEAR(MilliAmps(during[i], 1), 394, 10) << "pulse " << i << ": only safe dots";
      ++safe;
    }
  }
  EXPECT_GE(safe, 1u) << "the safe dots go on while it is hot";
  EXPECT_LE(safe, (during.size() - full) / 11 + 1) << "at most one frame in eleven";

  ExpectBackOnOnceCool([this](int count) { Frames(count); }, 1500);
  filter_->ProjectorStop(false);
}

TEST_F(QuilProjectorOnTheModel, AHotModuleIsPacedAlsoWithTheLinkToTheAlwaysOnProcessor) {
  ExpectAHotModuleIsPacedWithTheLink(Mode(1500, 0, 1000));
}

TEST_F(QuilProjectorOnTheModel, AStopInEveryRunStateLeavesTheEmitterDark) {
  enum class eHow { kStop, kStopRequested, kPowerOffRequested, kEmergencyStop };
  for (eHow how :
       {eHow::kStop, eHow::kStopRequested, eHow::kPowerOffRequested, eHow::kEmergencyStop}) {
    SequenceAndStart();
    const size_t started = PulseCount();
    Frames(2);
    ASSERT_FALSE(Dark(PulsesFrom(started))) << static_cast<int>(how);
    switch (how) {
      case eHow::kStop:
        filter_->ProjectorStop(false);
        break;
      case eHow::kStopRequested:
        // The next readout's configuration check completes the request.
        filter_->projectorRunState_ = 2;
        filter_->ProjectorConfigCheck(0);
        break;
      case eHow::kPowerOffRequested:
        filter_->ProjectorPowerOff();
        filter_->ProjectorConfigCheck(0);
        break;
      case eHow::kEmergencyStop:
        filter_->ProjectorStop(true);
        break;
    }
    const size_t stopped = PulseCount();
    Frames(4);
    EXPECT_TRUE(Dark(PulsesFrom(stopped))) << static_cast<int>(how);
    filter_->ProjectorStop(true);
    driver_->DenyOn();
  }
}

}  // namespace
}  // namespace irisk
