// A bench for flash sequences on the simulator's models: the LM3566 driver on the ISP's SMBus
// master with the flash chip's model, and a sensor whose strobe output drives the chip's STROBE
// input, with its frames on the virtual clock.
//
// Frame k's readout starts at its V-sync, V(k) = start + k x kFramePeriod, and ends kReadoutTime
// later, when the frame is done. Its exposure (rolling, line by line) runs from kExposureTime
// before the V-sync to the end of the readout. The strobe pulse that the capture code programs is
// placed, as the sensor places it, relative to the start of the first exposure that begins after
// the trigger: `start` µs from there (negative: before it) for `width` µs. A raised request line
// holds STROBE high from the next exposure's start until it is lowered.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "irisk/bases/CImageSensorDummy.h"
#include "irisk/drivers/buses/tests/on_the_models.h"
#include "irisk/drivers/strobes/CStrobeLM3566.h"
#include "sim/devices/strobe/flash_chip.h"
#include "vrm/core/CRoot.h"

namespace irisk {

class FlashBench : public SmbOnTheModel {
 protected:
  static constexpr sim::Time kFramePeriod = 40 * sim::kMillisecond;  // 25 frames a second
  static constexpr sim::Time kExposureTime = 10 * sim::kMillisecond;
  static constexpr sim::Time kReadoutTime = 8 * sim::kMillisecond;
  static constexpr uint32_t kExposureUs = 10000;
  static constexpr uint32_t kReadoutUs = 8000;
  static constexpr uint32_t kFrameRate = 25 * 256;  // 8.8

  /// The sensor's driver: its strobe output is the bench's.
  class CStrobeOutSensor final : public CImageSensorDummy {
   public:
    explicit CStrobeOutSensor(FlashBench& bench)
        : CImageSensorDummy("StrobeOutSensor", nullptr), bench_(bench) {}
    int FlashOutPulseConfig(float start, float width) override {
      start_ = start;
      width_ = width;
      return 0;
    }
    int FlashOutTrigger() override {
      bench_.PulseArm(start_, width_);
      return 0;
    }
    int FlashOutRequest(bool on) override {
      bench_.RequestLine(on);
      return 0;
    }

   private:
    FlashBench& bench_;
    float start_ = 0;
    float width_ = 0;
  };

  FlashBench() {
    master_.Attach(CStrobeLM3566::kAddress, chip_);
    strobe_.reset(CStrobeLM3566::IsAttached(smb_, "Strobe", vrm::CRoot::Instance()));
    start_ = Now() + kFramePeriod;
  }

  sim::Time Now() const { return machine_.clock.Now(); }
  sim::Time VSync(uint32_t frame) const { return start_ + frame * kFramePeriod; }
  sim::Time ExposureStart(uint32_t frame) const { return VSync(frame) - kExposureTime; }
  sim::Time FrameDone(uint32_t frame) const { return VSync(frame) + kReadoutTime; }

  /// Lets the virtual time run to `moment`, a kernel tick at a time, so that the bus and the
  /// firmware's tasks keep going.
  void WaitUntil(sim::Time moment) {
    while (Now() < moment) {
      vrm::os::TaskDelay(1);
    }
  }

  /// The light of both LEDs together at a moment, in mA.
  double Total(sim::Time at) const {
    return chip_.CurrentAt(at, sim::Led::kCool) + chip_.CurrentAt(at, sim::Led::kWarm);
  }
  bool Dark(sim::Time at) const {
    return chip_.ModeAt(at, sim::Led::kCool) == sim::LedMode::kOff &&
           chip_.ModeAt(at, sim::Led::kWarm) == sim::LedMode::kOff;
  }
  /// What lit an exposure: its brightest mode anywhere inside it, from the model's timeline.
  sim::LedMode LightOf(uint32_t frame) const {
    const sim::Time from = ExposureStart(frame);
    const sim::Time to = FrameDone(frame);
    sim::LedMode brightest =
        std::max(chip_.ModeAt(from, sim::Led::kCool), chip_.ModeAt(from, sim::Led::kWarm));
    for (const sim::FlashChip::Level& level : chip_.timeline()) {
      if (level.time >= from && level.time < to) {
        brightest = std::max(brightest, level.mode);
      }
    }
    return brightest;
  }
  /// Whether the chip stays dark, and starts no flash, from `from` to now.
  std::string LitSince(sim::Time from) const {
    std::string texts;
    if (!Dark(from)) {
      texts += "lit at the moment given\n";
    }
    for (const sim::FlashChip::Level& level : chip_.timeline()) {
      if (level.time >= from && level.mode != sim::LedMode::kOff) {
        texts += "lit at " + std::to_string(level.time - from) + " cycles after\n";
      }
    }
    for (const sim::FlashChip::Flash& flash : chip_.flashes()) {
      if (flash.start >= from) {
        texts += "a flash at " + std::to_string(flash.start - from) + " cycles after\n";
      }
    }
    return texts;
  }

  sim::FlashChip chip_{machine_.clock, sim::FlashChip::kLm3566};
  std::unique_ptr<CStrobeLM3566> strobe_;
  CStrobeOutSensor sensor_{*this};

 private:
  void PulseArm(float startUs, float widthUs) {
    // The first exposure that the pulse, placed from its start, does not precede now.
    const auto lead = static_cast<int64_t>(startUs * static_cast<float>(sim::kMicrosecond));
    uint32_t frame = 0;
    while (static_cast<int64_t>(ExposureStart(frame)) + lead < static_cast<int64_t>(Now())) {
      ++frame;
    }
    rise_.StartAt(static_cast<sim::Time>(static_cast<int64_t>(ExposureStart(frame)) + lead));
    fallAfter_ = static_cast<sim::Time>(widthUs * static_cast<float>(sim::kMicrosecond));
  }
  void RequestLine(bool on) {
    if (!on) {
      rise_.Cancel();
      fall_.Cancel();
      chip_.strobe().Lower();
      return;
    }
    uint32_t frame = 0;
    while (ExposureStart(frame) < Now()) {
      ++frame;
    }
    fallAfter_ = sim::kNever;
    rise_.StartAt(ExposureStart(frame));
  }

  sim::Time start_ = 0;
  sim::Time fallAfter_ = 0;
  sim::Timer fall_{machine_.clock, [this] { chip_.strobe().Lower(); }};
  sim::Timer rise_{machine_.clock, [this] {
                     chip_.strobe().Raise();
                     if (fallAfter_ != sim::kNever) {
                       fall_.Start(fallAfter_);
                     }
                   }};
};

}  // namespace irisk
