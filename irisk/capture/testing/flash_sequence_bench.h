// A flash sequence run frame by frame on the flash bench, for any capture code whose flash machine
// takes the events below: the test gives the machine its frame events as the sensor's frames pass
// on the virtual clock, and each frame's results a millisecond after the frame is done, and judges
// the sequence by the light that the chip's model gave each frame's exposure.
//
// A derived fixture connects its capture object through the hooks. Each frame has its own
// metadata record, carried on from the one before as the capture code's running record is.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <iterator>
#include <vector>

#include "irisk/bases/CAutoFocusDevice.h"
#include "irisk/capture/testing/flash_bench.h"
#include "irisk/records/capture_params.h"
#include "irisk/records/flash_metadata.h"
#include "irisk/records/frame_metadata.h"

namespace irisk {

class FlashSequenceBench : public FlashBench {
 protected:
  // The flash machines' events.
  enum : int {
    kFlashReadoutSync = 2,
    kFlashFrameDone = 3,
    kFlashAEResult = 5,
    kFlashApplied = 8,
    kFlashTimer = 10,
    kFlashStop = 12,
    kFlashReady = 13,
  };
  static constexpr uint32_t kFrames = 160;

  /// A focus actuator that is always where it is sent, so that a pre-flash can focus.
  class CFocus final : public CAutoFocusDevice {
   public:
    explicit CFocus(CSMBusController* bus) : CAutoFocusDevice("Focus", nullptr, bus, 0x0C) {}
    int MoveToPosition(uint16_t) override { return 0; }
  };

  FlashSequenceBench() {
    for (sMetaData& record : records_) {
      record.captureCore.colourTemperature[0] = 4000;
      record.captureCore.colourTemperature[1] = 4000;
      record.captureCore.readoutTime = kReadoutUs;
      record.ae.exposureTimeUs = kExposureUs;
    }
  }

  /// A flash request that leaves the pre-flash to the capture code and the main flash's level to
  /// the strobe, with a delay of 20 ms between them.
  static sCICFlashParam FlashParam(bool focus) {
    sCICFlashParam param{};
    param.option = 3;
    param.focusWithPreflash = focus ? 1 : 0;
    param.kind = 2;
    param.preflashToMainDelay = 20;
    param.mainStrobeLevel = 0xFFFF;
    param.mainFlash = 0x55;
    return param;
  }

  // The capture object's side.
  virtual int State() const = 0;
  virtual void Event(int event) = 0;
  /// The host's flash request: 0 when accepted.
  virtual int Request(bool focus) = 0;
  virtual void FocusResult() = 0;
  virtual void WhiteBalanceResult() = 0;
  /// The main-flash exposure waits for its ready event, so that it can be applied first.
  virtual void MainExposureWaits(bool wait) = 0;
  /// As the capture stop does it.
  virtual void Stop() = 0;
  virtual void Record(sMetaData* record) = 0;
  virtual void FocusAttach(CAutoFocusDevice* focus) = 0;

  /// The frame under way reaches its readout.
  void ReadoutStart() {
    WaitUntil(VSync(frame_));
    Event(kFlashReadoutSync);
  }
  /// It is done, the next frame's record carries on from it, and its results come a millisecond
  /// later.
  void Done() {
    WaitUntil(FrameDone(frame_));
    Event(kFlashFrameDone);
    records_[frame_ + 1] = records_[frame_];
    Record(&records_[++frame_]);
    WaitUntil(Now() + sim::kMillisecond);
  }
  void Frame() {
    ReadoutStart();
    Done();
  }

  /// The sequence step by step, the state after each in its comment; the focus pre-flash only
  /// with `focus`, and with `late` the main-flash exposure is applied before it is ready.
  std::vector<std::function<void()>> Steps(bool focus, bool late) {
    return {
        [=, this] { ASSERT_EQ(Request(focus), 0); },  // 1
        [this] { Frame(); },                          // 4: the pre-flash lights
        [this] { Frame(); },
        [this] { Event(kFlashAEResult); },  // the pre-flash frame's results
        [this] { WhiteBalanceResult(); },   // 5 with focus, else 6
        [=, this] {
          if (focus) {
            Event(kFlashAEResult);
            FocusResult();
            WhiteBalanceResult();  // 6
          }
        },
        [this] { Frame(); },
        [this] { Event(kFlashTimer); },  // 7: the delay is over
        [=, this] {
          MainExposureWaits(late);
          Event(kFlashAEResult);  // 8 late, else ready at once: 10
        },
        [this] { Event(kFlashApplied); },  // 9 late, else 11: armed
        [=, this] {
          if (late) {
            Event(kFlashReady);  // 11
          }
        },
        [this] { ReadoutStart(); },                // 12
        [this] { Done(); },                        // 13
        [this] { Frame(); },                       // 2: cooling off
        [this] { ASSERT_EQ(Request(false), 0); },  // 3
    };
  }

  /// The whole sequence and the frames after it: frame 1 is lit by the pre-flash, frame 3 by the
  /// main flash, and the metadata says so; with `focus` the focus pre-flash runs between them, and
  /// with `late` the main-flash exposure is applied before it is ready.
  void ExpectEachFrameLitAsItsRecordSays(bool focus = false, bool late = false) {
    FocusAttach(focus ? &focus_ : nullptr);
    for (const auto& step : Steps(focus, late)) {
      step();
      if (State() == 2) {
        break;
      }
    }
    Event(kFlashTimer);
    EXPECT_EQ(State(), 0) << "cooled off";
    Frame();
    Frame();

    const sim::LedMode expected[] = {sim::LedMode::kOff, sim::LedMode::kTorch,
                                     sim::LedMode::kOff, sim::LedMode::kFlash,
                                     sim::LedMode::kOff, sim::LedMode::kOff};
    for (uint32_t frame = 0; frame < std::size(expected); ++frame) {
      SCOPED_TRACE(testing::Message() << "frame " << frame);
      EXPECT_EQ(LightOf(frame), expected[frame]);
      EXPECT_EQ(records_[frame].flash.mainFlashFrame, frame == 3 ? 1 : 0);
    }
    // The pre-flash frame's exposure phase, then the main flash's, then the end of the sequence.
    EXPECT_EQ(records_[1].flash.aePhase, kFlashPhasePreflash1);
    EXPECT_EQ(records_[1].flash.preflashOn, 1);
    // With focus the focus result, the last before the pre-flash ends, leaves the second phase.
    EXPECT_EQ(records_[2].flash.aePhase, focus ? kFlashPhasePreflash2 : kFlashPhaseAfterPreflash1);
    EXPECT_EQ(records_[3].flash.aePhase, kFlashPhaseMainFlash);
    EXPECT_EQ(records_[4].flash.aePhase, kFlashPhaseNone);

    // The pre-flash ran at its maximum of 50 mA, less what the codes' steps cut off.
    const sim::Time preflash = ExposureStart(1) + kExposureTime;
    EXPECT_LE(Total(preflash), 50.0);
    EXPECT_GE(Total(preflash), 50.0 - 2 * 1.4 - 1.0);

    // One flash, started by the sensor's strobe output, over the whole of frame 3's exposure, at
    // the current that the capture code recorded for the frame.
    ASSERT_EQ(chip_.flashes().size(), 1u);
    const sim::FlashChip::Flash& flash = chip_.flashes()[0];
    EXPECT_TRUE(flash.by_strobe);
    EXPECT_FALSE(flash.timed_out);
    EXPECT_LE(flash.start, ExposureStart(3));
    EXPECT_GE(flash.end, FrameDone(3));
    EXPECT_LT(flash.end, ExposureStart(4));
    uint16_t recorded[2] = {};
    strobe_->StrobeCurrentGet(&recorded[0], &recorded[1]);
    EXPECT_NEAR(Total(VSync(3)), recorded[0], 1.0);
    EXPECT_GT(recorded[0], 500u) << "a main flash, not a torch";
    EXPECT_EQ(LitSince(FrameDone(3) + 3 * sim::kMillisecond), "");
  }

  /// Every state that a stop can meet: the first frame, the pre-flashes, the delay, each order of
  /// the main-flash exposure's two events, the armed and the firing main flash, and the cool-off
  /// with and without a request waiting. After the stop the machine is idle, the LEDs stay dark
  /// through the frames that follow (an armed strobe output still pulses), and the next flash is
  /// accepted.
  void ExpectAStopFromEveryStateToLeaveTheLedsDark() {
    for (const int target : {1, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 2, 3}) {
      SCOPED_TRACE(testing::Message() << "stopped in state " << target);
      const bool focus = target == 5;
      FocusAttach(focus ? &focus_ : nullptr);
      bool reached = false;
      for (const auto& step : Steps(focus, target == 8 || target == 9)) {
        step();
        if (State() == target) {
          reached = true;
          break;
        }
      }
      ASSERT_TRUE(reached);
      Stop();
      EXPECT_EQ(State(), 0);
      const sim::Time stopped = Now() + sim::kMillisecond;  // the standby's write is on the bus
      WaitUntil(stopped);
      Frame();
      Frame();
      Frame();
      EXPECT_EQ(State(), 0);
      EXPECT_EQ(LitSince(stopped), "");
      EXPECT_EQ(Request(false), 0);
      Stop();
      MainExposureWaits(false);
      Frame();
    }
  }

  /// A thermal fault that the chip raises while the pre-flash burns reaches the host's query of
  /// the strobe's status (`ask`), once: the read clears it.
  void ExpectAThermalFaultToReachTheStatusQuery(const std::function<uint8_t()>& ask) {
    strobe_->SetPreFlash(strobe_->GetCPreMax());
    WaitUntil(Now() + sim::kMillisecond);
    chip_.InjectFault(sim::FlashFault::kOverTemperature);
    EXPECT_TRUE(Dark(Now()));
    EXPECT_EQ(ask(), 0x01) << "the thermal flag";
    EXPECT_EQ(ask(), 0x00);
  }

  std::vector<sMetaData> records_ = std::vector<sMetaData>(kFrames + 1);
  uint32_t frame_ = 0;
  CSMBusControllerDummy focusBus_{"FocusBus", nullptr};
  CFocus focus_{&focusBus_};
};

}  // namespace irisk
