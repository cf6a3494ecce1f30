// The IMX343's exposure, gains, frame timing and flash strobe. Exposures are in clocks of the
// mode's timing clock (line length x lines); gains in 8.8 fixed point.

#include <algorithm>

#include "base/arithmetic.h"
#include "irisk/abi/sensor_imx343.h"
#include "irisk/bases/CSMBusController.h"
#include "irisk/bases/CStrobeDriver.h"
#include "irisk/drivers/sensors/CImageSensorIMX343.h"
#include "irisk/drivers/sensors/sensor_gain.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"

namespace irisk {
namespace {

// Turns exposure, gain, frame-length and flash requests into sensor register writes. Apart from
// the frame-rate path, which writes its register directly, a method queues its registers and then
// calls Trigger to send them as one batch, where a result of 0 means the batch was accepted. The
// exposure methods share one conversion from clocks to lines, capped by a frame length. That
// length and the last gain codes are cached in members, and the batch methods update them after
// acceptance, because later calls base caps and skipped writes on them.
constexpr uint32_t kTimeout = CIOController::kDefaultTimeout;
constexpr int64_t kExposureLinesMin = 3;  // below it the sensor gets kExposureLinesShort
constexpr uint32_t kExposureLinesShort = 2;
constexpr uint32_t kSecondExposureMask = 0x3FFFE;
constexpr uint32_t kFrameLengthMask = 0x7FFFE;
constexpr uint32_t kSifrOffsetMask = 0x3FFFE;
constexpr uint32_t kDigitalGainMax = 2047;
constexpr uint32_t kDigitalGainShift = 3;
constexpr uint32_t kDigitalGainSecondMin = 7;  // the short exposure takes larger gains only
constexpr uint32_t kFieldMax = 0xFFFFFF;       // a 3-byte register
constexpr uint32_t kFlashDelayMask = 0x3FFFF;
constexpr double kFlashFrameShare = 1.2;
constexpr float kFlashLinesMin = 2.0f;
constexpr uint32_t kBracketingRate = 12800;  // 50 fps in 8.8

}  // namespace

// Takes off the fine offset, divides by the line length, then applies cap, floor and mask in that
// order. With no offset, 1000-clock lines, a high cap and kSecondExposureMask, 11500 clocks become
// 11 lines and then 10, as the mask clears bit 0.
uint32_t CImageSensorIMX343::IntegrationLines(uint32_t exposure, int64_t cap, uint32_t mask) const {
  // The mode's fine integration: none on the IMX343 itself, a part of each line on its members.
  const uint32_t offset = FineIntegrationGet(CurrentMode());
  // The values are unsigned, so an exposure shorter than the offset is taken as 0 rather than
  // wrapping to a huge one.
  const uint32_t clocks = exposure > offset ? exposure - offset : 0;
  // Signed: a frame length below the margin must not lift the cap.
  int64_t lines = base::DivideOrZero(clocks, uint32_t{lineLength});
  lines = std::min(lines, cap);
  // The floor comes after the cap, so a cap of 2 or less, even a negative one, still gives 2 lines
  // and the unsigned cast below never sees a negative number.
  if (lines < kExposureLinesMin) {
    lines = kExposureLinesShort;
  }
  return static_cast<uint32_t>(lines) & mask;
}

int CImageSensorIMX343::ExposureUpdate(uint32_t exposure) {
  // This update sends no frame length, so the cap rests on the one cached by the last frame-length
  // change.
  const int64_t cap = int64_t{frameLength / 2} - exposureMarginLines;
  Queue(imx343::kCoarseIntegration, 3, IntegrationLines(exposure, cap, exposureMask));
  return static_cast<int>(Trigger(true, kI2CUpdateExposure));
}

int CImageSensorIMX343::ExposureUpdate(uint32_t exposure, uint32_t secondExposure) {
  const int64_t cap = int64_t{frameLength / 2} - exposureMarginLines;
  Queue(imx343::kCoarseIntegration, 3, IntegrationLines(exposure, cap, exposureMask));
  // A second exposure of 0 means there is none, and its register keeps what it holds.
  if (secondExposure != 0) {
    Queue(imx343::kSecondIntegration, 3,
          IntegrationLines(secondExposure, cap, kSecondExposureMask));
  }
  return static_cast<int>(Trigger(true, kI2CUpdateExposure));
}

int CImageSensorIMX343::ExposureWithTotalVUpdate(uint32_t frameLines, uint32_t exposure) {
  // The cap uses the new frame length, not the cached one, because both values travel in the same
  // batch.
  const int64_t cap = int64_t{frameLines} - exposureMarginLines;
  Queue(imx343::kCoarseIntegration, 3, IntegrationLines(exposure, cap, exposureMask));
  Queue(imx343::kFrameLength, 3, frameLines & kFrameLengthMask);
  const uint32_t result = Trigger(true, kI2CUpdateExposureAndFrameLength);
  // ExposureUpdate derives its cap from this member, so after a refused batch it must go on
  // describing the frame length the sensor still has.
  if (result == 0) {
    frameLength = frameLines;
  }
  return static_cast<int>(result);
}

int CImageSensorIMX343::ExposureWithTotalVUpdate(uint32_t frameLines, uint32_t sifrOffset,
                                                 uint32_t exposure, uint32_t secondExposure) {
  const int64_t cap = int64_t{frameLines} - exposureMarginLines;
  Queue(imx343::kCoarseIntegration, 3, IntegrationLines(exposure, cap, exposureMask));
  // The second exposure and its readout offset are sent as a pair; if either is 0, neither
  // register is queued.
  if (secondExposure != 0 && sifrOffset != 0) {
    Queue(imx343::kSecondIntegration, 3,
          IntegrationLines(secondExposure, cap, kSecondExposureMask));
    Queue(imx343::kSifrReadoutOffset, 3, sifrOffset & kSifrOffsetMask);
    UpdateSifrQuietTime();
  }
  Queue(imx343::kFrameLength, 3, FrameSizeQuery(frameLines, false));
  const uint32_t result = Trigger(true, kI2CUpdateExposureAndFrameLength);
  if (result == 0) {
    if (sifrOffset != 0) {
      sifrReadoutOffset = sifrOffset;
    }
    frameLength = frameLines;
  }
  return static_cast<int>(result);
}

// Gives the exposure, in clocks, that a request comes to once lines are cut to a multiple of 4 and
// raised to the minimum. With no offset and 1000-clock lines, 11500 clocks are 11 lines, cut to 8,
// so the answer is 8000 if the minimum is not higher. No frame-length cap is applied.
uint32_t CImageSensorIMX343::SensorShutterValueQuery(uint32_t exposure) {
  const uint32_t offset = FineIntegrationGet(CurrentMode());
  const uint32_t clocks = exposure > offset ? exposure - offset : 0;
  uint32_t lines = base::DivideOrZero(clocks, uint32_t{lineLength}) & ~3u;
  lines = std::max(lines, kCoarseLinesMin);
  return offset + lines * lineLength;
}

// The result is in clocks, whereas MaxIntegrationTimeGet answers in microseconds. A mode without a
// record gives 0.
uint32_t CImageSensorIMX343::MinEITGet(uint32_t mode) {
  const sCImageSensorConfig* record = ConfigGet(mode);
  return record != nullptr ? kCoarseLinesMin * record->lineLength : 0;
}

uint32_t CImageSensorIMX343::MaxIntegrationTimeGet(uint32_t mode) {
  const sCImageSensorConfig* record = ConfigGet(mode);
  if (record == nullptr) {
    return 0;
  }
  // Scaling to microseconds before the division keeps the precision, and needs 64 bits: 1000 lines
  // of 5000 clocks make 5,000,000,000,000 here, which at 500,000,000 clocks a second is 10000 µs.
  const uint64_t clocks = uint64_t{kIntegrationLinesMax} * record->lineLength * 1000000;
  return static_cast<uint32_t>(base::DivideOrZero(clocks, uint64_t{record->pixelRate}));
}

uint32_t CImageSensorIMX343::FrameSizeQuery(uint32_t lines, bool roundUp) {
  // The sensor is given even frame lengths: 3001 becomes 3002 when rounding up and 3000 otherwise.
  // Only the downward path also limits the value to the register's bits.
  return roundUp ? (lines + 1) & ~1u : lines & kFrameLengthMask;
}

uint32_t CImageSensorIMX343::GetMinVSizeForBracketing() {
  const sCImageSensorConfig* record = CurrentModeGet();
  if (record == nullptr) {
    return 0;
  }
  // The factor 256 cancels the 8.8 format of the rate: 480,000,000 clocks a second with 4000-clock
  // lines give 2400 lines. Other modes answer with their own frame length.
  if (currentConfig == 0 || currentConfig == 1) {
    // The frame length at 50 fps.
    return static_cast<uint32_t>(base::DivideOrZero(
        uint64_t{record->pixelRate} * 256, uint64_t{record->lineLength} * kBracketingRate));
  }
  return record->frameLength;
}

// Gains.

int CImageSensorIMX343::SensorAnalogGainQuery(uint16_t& gain) {
  // A request below 1x gives code 0: the code's 16-bit wrap would otherwise turn it into 8x.
  return static_cast<int>(AnalogGainCodeQuery(gain, kGainCodeLimit));
}

namespace {

uint16_t CodeOf(CImageSensor& sensor, uBTColorEntry16 entry) {
  // The query takes its gain by reference, so it gets a local copy. Only the red channel decides
  // the code.
  uint16_t gain = entry.channel.r;
  return static_cast<uint16_t>(sensor.SensorAnalogGainQuery(gain));
}

}  // namespace

int CImageSensorIMX343::AnalogGainUpdate(uBTColorEntry16 gain) {
  const uint16_t code = CodeOf(*this, gain);
  // An unchanged code costs no bus traffic and reports success.
  if (code == lastGainCode) {
    return 0;
  }
  Queue(imx343::kAnalogGain, 1, code);
  if (sifrEnabled != 0) {
    Queue(imx343::kSecondAnalogGain, 1, code);
  }
  const uint32_t result = Trigger(true, kI2CUpdateAnalogGain);
  // A refused batch never reached the sensor: the same request must be written next time.
  if (result == 0) {
    lastGainCode = code;
  }
  return static_cast<int>(result);
}

int CImageSensorIMX343::AnalogGainUpdate(uBTColorEntry16 gain, uBTColorEntry16 second) {
  const uint16_t code = CodeOf(*this, gain);
  // Remembers whether the first code is part of this batch, so that the cache is updated below
  // just for what was sent.
  const bool first = code != lastGainCode;
  if (first) {
    Queue(imx343::kAnalogGain, 1, code);
  }
  uint16_t secondCode = 0;
  bool secondQueued = false;
  if (second.channel.r != 0) {
    secondCode = CodeOf(*this, second);
    if (secondCode != lastSecondGainCode) {
      Queue(imx343::kSecondAnalogGain, 1, secondCode);
      secondQueued = true;
    }
  }
  // Queued whether or not a gain changed, so this overload triggers a batch on every call.
  Queue(imx343::kSifrSkip, 1, sifrSkipRatio & 0xFF);
  const uint32_t result = Trigger(true, kI2CUpdateAnalogGain);
  if (result == 0) {
    if (first) {
      lastGainCode = code;
    }
    if (secondQueued) {
      lastSecondGainCode = secondCode;
    }
  }
  return static_cast<int>(result);
}

namespace {

uint32_t DigitalValue(uBTColorEntry16 entry) {
  // The limit makes the shifted value fit its one-byte register: 2047 >> 3 is 255. A gain of 1x,
  // 256, becomes 32.
  return std::min<uint32_t>(entry.channel.r, kDigitalGainMax);
}

}  // namespace

int CImageSensorIMX343::DigitalGainUpdate(uBTColorEntry16 gain) {
  const uint32_t value = DigitalValue(gain);
  Queue(imx343::kDigitalGain, 1, value >> kDigitalGainShift);
  // Values up to 7 would shift down to 0, so the second register is left alone for them; 8 is the
  // first that gives 1.
  if (sifrEnabled != 0 && value > kDigitalGainSecondMin) {
    Queue(imx343::kSecondDigitalGain, 1, value >> kDigitalGainShift);
  }
  return static_cast<int>(Trigger(true, kI2CUpdateDigitalGain));
}

int CImageSensorIMX343::DigitalGainUpdate(uBTColorEntry16 gain, uBTColorEntry16 second) {
  Queue(imx343::kDigitalGain, 1, DigitalValue(gain) >> kDigitalGainShift);
  if (second.channel.r != 0) {
    Queue(imx343::kSecondDigitalGain, 1, DigitalValue(second) >> kDigitalGainShift);
  }
  return static_cast<int>(Trigger(true, kI2CUpdateDigitalGain));
}

// Frame timing.

int CImageSensorIMX343::FrameRateSet(uint16_t rate) {
  const sCImageSensorConfig* record = CurrentModeGet();
  if (record == nullptr) {
    return 0;
  }
  // The caller gets this clamped rate back, not the requested one, and 0 if there is no current
  // mode.
  const uint16_t clamped = std::clamp(rate, record->minFrameRate, record->maxFrameRate);
  const auto lines =
      static_cast<uint32_t>(base::DivideOrZero(timingClock * 256, uint64_t{clamped} * lineLength));
  // The 3-byte register is written as a top byte and a low word, whose masks together equal
  // kFrameLengthMask. 70001 lines, 0x11171, go out as 0x01 and 0x1170.
  RegOneByteUpdate(imx343::kFrameLength, static_cast<uint8_t>(lines >> 16 & 0x7F), kTimeout);
  RegOneWordUpdate(imx343::kFrameLength + 1, static_cast<uint16_t>(lines & 0xFFFE), kTimeout);
  frameLength = lines;
  return clamped;
}

int CImageSensorIMX343::TotalVSizeSet(uint32_t lines) {
  Queue(imx343::kFrameLength, 3, lines & kFrameLengthMask);
  const uint32_t result = Trigger(true, kI2CUpdateFrameLength);
  // The exposure cap and the flash width both read this member, so it follows accepted batches
  // only.
  if (result == 0) {
    frameLength = lines;
  }
  return static_cast<int>(result);
}

int CImageSensorIMX343::TotalVSizeSet(uint32_t lines, uint32_t sifrOffset) {
  Queue(imx343::kFrameLength, 3, lines & kFrameLengthMask);
  if (sifrOffset != 0) {
    Queue(imx343::kSifrReadoutOffset, 3, sifrOffset & 0xFFFFFF);
    UpdateSifrQuietTime();
  }
  const uint32_t result = Trigger(true, kI2CUpdateFrameLength);
  if (result == 0) {
    sifrReadoutOffset = sifrOffset;
    frameLength = lines;
  }
  return static_cast<int>(result);
}

// Flash strobe. Every write is queued, then sent without the timing check.

namespace {

constexpr uint16_t kFlashDelay = 0x0365;  // 3 bytes, lines
constexpr uint16_t kFlashWidth = 0x0359;  // 3 bytes, lines
constexpr uint16_t kFlashOut = 0x0340;
constexpr uint16_t kFlashArm = 0x0348;
constexpr uint16_t kFlashModeLater = 0x034C;
constexpr uint16_t kFlashModeFirst = 0x0360;
constexpr uint16_t kFlashPulse = 0x5211;
constexpr uint16_t kFlashFirstRevA = 0x034F;
constexpr uint16_t kFlashFirstRevB = 0x034D;

}  // namespace

int CImageSensorIMX343::FlashOutRequest(bool on) {
  if (on) {
    // Starts the strobe at once, without FlashOutTrigger: no delay, and a width of 1.2 frames
    // times the strobe period. 3000 lines with a period of 1 give 3600.
    Queue(kFlashDelay, 3, 0);
    Queue(imx343::kFlashLine, 1, 0);
    // The strobe drivers' setting is signed: a negative one is no width at all.
    const double width = frameLength * kFlashFrameShare * CStrobeDriver::strobe_hi_period_frames;
    Queue(kFlashWidth, 3, base::ClampedCast<uint32_t>(width, 0, kFieldMax, 0));
    Queue(imx343::kFlashEnable, 1, 1);
    if (chipRevision < kSecondRevision) {
      Queue(kFlashModeFirst, 1, 1);
    } else {
      Queue(kFlashModeLater, 1, 1);
    }
    Queue(kFlashArm, 1, 1);
    Queue(kFlashOut, 1, 1);
  } else {
    // Switching off clears the enable, output and arm registers; delay, width and mode stay as
    // they were.
    Queue(imx343::kFlashEnable, 1, 0);
    Queue(kFlashOut, 1, 0);
    Queue(kFlashArm, 1, 0);
  }
  return static_cast<int>(Trigger(false, kI2CUpdateNone));
}

int CImageSensorIMX343::FlashOutPulseConfig(float delay, float width) {
  // The times come from the host's flash commands: a line time of 0 or a huge value must not
  // reach a register as an undefined conversion.
  const float lines = std::max(width / lineTime, kFlashLinesMin);
  // Prepares a pulse without firing it, as kFlashOut is left to FlashOutTrigger. The times share
  // the unit of lineTime: a width of 100 with a line time of 10 is 10 lines, and a width of 5 is
  // raised to the 2-line minimum.
  Queue(imx343::kFlashLine, 1, 0);
  Queue(kFlashWidth, 3, base::ClampedCast<uint32_t>(lines, 0, kFieldMax, 0));
  const auto delayLines = base::SaturatingCast<int32_t>(delay / lineTime);
  Queue(kFlashPulse, 1, 1);
  // Both sides are widened to signed 64 bits, since a negative delay compared as unsigned would
  // look enormous. The check only logs; the batch goes on.
  if (int64_t{delayLines} >= int64_t{frameLength}) {
    vrm::CLogger::Print("%s: Delay time too long %d > %d", Name(), delayLines,
                        static_cast<int>(frameLength));
  }
  Queue(kFlashArm, 1, 1);
  Queue(imx343::kFlashEnable, 1, 1);
  Queue(kFlashDelay, 3, static_cast<uint32_t>(delayLines) & kFlashDelayMask);
  if (chipRevision < kSecondRevision) {
    Queue(kFlashModeLater, 1, 0);
    Queue(kFlashFirstRevA, 1, 0);
    Queue(kFlashFirstRevB, 1, 1);
  } else {
    Queue(kFlashModeLater, 1, 2);
  }
  Queue(kFlashModeFirst, 1, 1);
  return static_cast<int>(Trigger(false, kI2CUpdateNone));
}

int CImageSensorIMX343::FlashOutTrigger() {
  // Fires the pulse that FlashOutPulseConfig set up, so that call has to come first.
  Queue(kFlashOut, 1, 1);
  return static_cast<int>(Trigger(false, kI2CUpdateNone));
}

}  // namespace irisk
