// The IMX303's per-frame controls: exposure, gains, frame timing, thumbnails, the second exposure's
// white clip, black level, temperature and flash output.
//
// Exposures are in clocks of the timing clock (line length x lines); gains are 8.8 (256 = 1.0).
// In mode 7 of the later revisions the frame-length register holds twice the lines and is never
// set below 6384.

#include <algorithm>
#include <cmath>

#include "base/arithmetic.h"
#include "irisk/abi/sensor_imx303.h"
#include "irisk/bases/CSMBusController.h"
#include "irisk/bases/CStrobeDriver.h"
#include "irisk/drivers/sensors/CImageSensorIMX303.h"
#include "vrm/log/report.h"

namespace irisk {

using namespace imx303;

namespace {

/// Lines of a frame that the integration cannot use.
constexpr int64_t kIntegrationMargin = 14;
// The floor is even, so the rounding to an even line count in QueueExposure leaves it unchanged.
constexpr uint32_t kMinLines = 2;
constexpr uint32_t kLongestSecondExposure = 408;  // lines
constexpr uint32_t kDoubledFrameMin = 6384;       // register value in mode 7, later revisions
constexpr uint32_t kRegisterMax = 0xFFFF;
// A code c stands for a gain of 256 / (256 - c), so 224 gives 256 / 32. A higher code would go
// past the 8x limit, and 256 would divide by zero in SensorAnalogGainQuery.
constexpr uint32_t kMaxGainCode = 224;  // 8x
// DigitalGainUpdate drops the low three bits, and 2047 >> 3 is 255, the largest code that its
// one-byte register write can hold.
constexpr uint32_t kDigitalGainMax = 2047;
constexpr uint32_t kFlashLengthMax = 0xFFFFFF;  // 3 bytes
constexpr uint32_t kPixelMax10Bit = 1023;

}  // namespace

// Returns the exposure rounded down to a line count the mode can use, again in clocks: multiples
// of 4 lines in mode 3, of 2 lines elsewhere, and never below one such step. With a line length of
// 1000, a request of 7500 is 7 whole lines, which gives 4000 in mode 3 and 6000 in the other
// modes.
uint32_t CImageSensorIMX303::SensorShutterValueQuery(uint32_t exposure) {
  uint32_t lines = base::DivideOrZero(exposure, uint32_t{lineLength});
  if (currentConfig == 3) {
    lines = std::max<uint32_t>(lines & ~3u, 4);
  } else {
    lines = std::max<uint32_t>(lines & ~1u, 2);
  }
  return lines * lineLength;
}

// Only queues the integration registers; the caller must call Trigger to send them. The cap is the
// frame length in real lines, so callers have to undo the doubling of the frame-length register
// first.
void CImageSensorIMX303::QueueExposure(uint32_t exposure, uint32_t cap) {
  // Signed, so that a frame shorter than the margin leaves the shortest exposure, not no limit.
  int64_t lines = base::DivideOrZero(exposure, uint32_t{lineLength});
  lines = std::min<int64_t>(lines, int64_t{cap} - kIntegrationMargin);
  if (lines < 3) {
    lines = kMinLines;
  }
  const auto even = static_cast<uint32_t>(lines) & ~1u;
  Queue(kCoarseIntegration, 2, even);
  if (secondExposure_ != 0) {
    // The short exposure is the long one divided by the 8.8 hdrRatio, rounded up so that it does
    // not fall below the requested share. With 1001 lines and a ratio of 1024 (4.0), 256256 / 1024
    // rounds up to 251 lines.
    const uint64_t scaled = uint64_t{static_cast<uint32_t>(lines)} * 256;
    const auto second = static_cast<uint32_t>(std::min<uint64_t>(
        base::DivideOrZero(scaled + hdrRatio - 1, uint64_t{hdrRatio}), kLongestSecondExposure));
    // The ratio is worked out again from the lines really used, because rounding and the 408-line
    // limit both move it. For 3000 lines at 1024 the second exposure is cut from 750 to 408 lines,
    // and the ratio becomes 768000 / 408 = 1882. SIFRRatioGet hands out this value.
    sifrRatio_ = static_cast<uint16_t>(base::DivideOrZero(scaled, uint64_t{second}));
    Queue(kCoarseIntegrationSecond, 2, second);
  }
}

int CImageSensorIMX303::ExposureUpdate(uint32_t exposure) {
  const uint32_t cap = DoubledFrameLength() ? frameLength / 2 : frameLength;
  QueueExposure(exposure, cap);
  return static_cast<int>(Trigger(true, kI2CUpdateExposure));
}

// Changes exposure and frame length under one trigger, with the exposure limited by the new frame
// length and not by the one still stored in frameLength.
int CImageSensorIMX303::ExposureWithTotalVUpdate(uint32_t lines, uint32_t exposure) {
  // The register is 16 bits: a longer frame is asked for as the longest one it holds.
  const uint32_t requested = std::min(lines, kRegisterMax);
  uint32_t value = requested;
  uint32_t cap = requested;
  if (DoubledFrameLength()) {
    // A request of 3000 lines doubles to 6000, is raised to 6384 and leaves a cap of 3192 lines;
    // 40000 doubles past 16 bits, is held at 65535 and leaves 32767. The cap comes from the final
    // register value, so the exposure fits the frame that is really set.
    value = std::min(std::max(2 * requested, kDoubledFrameMin), kRegisterMax);
    cap = value / 2;
  }
  QueueExposure(exposure, cap);
  Queue(kFrameLength, 2, value);
  const uint32_t sent = Trigger(true, kI2CUpdateExposureAndFrameLength);
  // Trigger returns 0 on success. After a failure frameLength keeps its earlier value, which later
  // exposure updates use as their limit.
  if (sent == 0) {
    frameLength = requested;
  }
  return static_cast<int>(sent);
}

// Without a second exposure the ratio is 1.0, whatever sifrRatio_ still holds from earlier.
uint16_t CImageSensorIMX303::SIFRRatioGet() { return secondExposure_ != 0 ? sifrRatio_ : 256; }

// Returns the register code and replaces gain with the gain that code really gives, so the caller
// can make up the difference elsewhere.
int CImageSensorIMX303::SensorAnalogGainQuery(uint16_t& gain) {
  // The sensor cannot go below 1x: a smaller request takes code 0 rather than wrapping to 8x.
  const uint32_t request = std::max<uint32_t>(gain, 256);
  uint32_t code = std::min<uint32_t>(256 - 65536 / request, kMaxGainCode);
  uint32_t realised = 65536 / (256 - code);
  // The integer division can land on a code above the request, so one step down keeps the result
  // at or below it. A request of 1000 first gives code 191 and a gain of 1008; code 190 gives 992.
  if (realised > request && code != 1) {
    --code;
    realised = 65536 / (256 - code);
  }
  gain = static_cast<uint16_t>(realised);
  return static_cast<int>(code);
}

// The red channel alone sets the gain for the whole sensor. An unchanged code returns 0 with
// nothing queued or triggered, and the second exposure, when in use, takes the same code as the
// first.
int CImageSensorIMX303::AnalogGainUpdate(uBTColorEntry16 gain) {
  uint16_t value = gain.channel.r;
  const auto code = static_cast<uint16_t>(SensorAnalogGainQuery(value));
  if (code == lastGainCode_) {
    return 0;
  }
  Queue(kAnalogGain, 1, code);
  if (secondExposure_ != 0) {
    Queue(kAnalogGainSecond, 1, code);
  }
  const uint32_t sent = Trigger(true, kI2CUpdateAnalogGain);
  lastGainCode_ = code;
  return static_cast<int>(sent);
}

int CImageSensorIMX303::DigitalGainUpdate(uBTColorEntry16 gain) {
  // The register counts in steps of 1/32, so a gain of 256 (1.0) becomes code 32.
  const uint32_t value = std::min<uint32_t>(gain.channel.r, kDigitalGainMax) >> 3;
  Queue(kDigitalGain, 1, value);
  if (secondExposure_ != 0) {
    Queue(kDigitalGainSecond, 1, value);
  }
  return static_cast<int>(Trigger(true, kI2CUpdateDigitalGain));
}

// Limits the rate to the range of the current mode and returns the rate after that limit, or 0
// when the mode has no record.
int CImageSensorIMX303::FrameRateSet(uint16_t rate) {
  const sCImageSensorConfig* record = ModeRecord(static_cast<uint32_t>(currentConfig));
  if (record == nullptr) {
    return 0;
  }
  rate = std::min(rate, record->maxFrameRate);
  rate = std::max(rate, record->minFrameRate);
  // The factor 256 cancels the 8.8 format of the rate. A clock of 480 MHz, a line length of 4000
  // and a rate of 7680 (30 frames per second) give 4000 lines.
  uint64_t lines = base::DivideOrZero(timingClock_ * 256, uint64_t{rate} * lineLength);
  if (DoubledFrameLength()) {
    lines = std::max<uint64_t>(frameLength, kDoubledFrameMin);
  }
  const auto value = static_cast<uint16_t>(std::min<uint64_t>(lines, kRegisterMax));
  RegOneWordUpdate(kFrameLength, value);
  frameLength = value;
  return rate;
}

int CImageSensorIMX303::TotalVSizeSet(uint32_t lines) {
  const uint32_t requested = std::min(lines, kRegisterMax);
  const uint32_t value = DoubledFrameLength()
                             ? std::min(std::max(requested, kDoubledFrameMin), kRegisterMax)
                             : requested;
  Queue(kFrameLength, 2, value);
  const uint32_t sent = Trigger(true, kI2CUpdateFrameLength);
  if (sent == 0) {
    frameLength = requested;
  }
  return static_cast<int>(sent);
}

// Reports a neutral set-up: a ratio of 1.0, the same white level for both exposures, and the
// mode's black level in hdrInfo.
void CImageSensorIMX303::HDRConfigGet(uint32_t mode, uint32_t, sSensorHDRInfo* info) {
  const sCImageSensorConfig* record = ModeRecord(mode);
  const uint32_t white = PixelMaxValueGet(mode);
  info->reserved = 0;
  info->ratio = 256;
  info->hdrInfo = record != nullptr ? record->blackLevel : 0;
  info->whiteLevel[0] = white;
  info->whiteLevel[1] = white;
}

void CImageSensorIMX303::UpdateHdrWB(uint16_t red, uint16_t blue) {
  const sCImageSensorConfig* record = ModeRecord(static_cast<uint32_t>(currentConfig));
  // A zero gain has no clip level: nothing is written for it.
  if (secondExposure_ == 0 || record == nullptr || red == 0 || blue == 0) {
    return;
  }
  const double pedestal = record->blackLevel;
  // The gains are in units of 1/4096. The clip level is the range above the pedestal divided by
  // the gain, with the pedestal added back: for a pedestal of 64 and a gain of 8192 (2.0) it is
  // 479.5 + 0.5 + 64 = 544.
  const double span = (kPixelMax10Bit - pedestal) * 4096;
  Queue(kWhiteClipRed, 2, static_cast<uint32_t>(span / red + 0.5 + pedestal));
  Queue(kWhiteClipBlue, 2, static_cast<uint32_t>(span / blue + 0.5 + pedestal));
  if (Trigger(false, kI2CUpdateNone) != 0) {
    VRM_ERROR("%s: WBClip update failred", Name());
  }
}

// ---- Thumbnails and non-image data ----

void CImageSensorIMX303::ThumbnailSet(uint64_t horizontal, uint64_t vertical) {
  thumbnailH_ = static_cast<uint8_t>(horizontal);
  thumbnailV_ = static_cast<uint8_t>(vertical);
  const sCImageSensorConfig* record = ModeRecord(static_cast<uint32_t>(currentConfig));
  const uint32_t w = record != nullptr ? record->width : 0;
  const uint32_t h = record != nullptr ? record->height : 0;
  // A divisor of 0 must not reach a plain division, and the same goes for a value such as 256,
  // which the narrowing to 8 bits above turns into 0.
  const uint32_t across = base::DivideOrZero(w, uint32_t{thumbnailH_});
  const uint32_t down = base::DivideOrZero(h, uint32_t{thumbnailV_});
  for (eImageSensorDataType type : {kSensorDataThumbnail, kSensorDataEmbedded}) {
    sSensorStreamInfo& stream = streamInfo[type];
    stream.width = across >> 1;
    stream.height = down >> 1;
    // Rows are cut to a multiple of 4 bytes and the row count to an even number. A 4032 x 3024
    // mode with divisors of 8 gives 504 x 378, so 1008 bytes x 378 rows = 381024.
    stream.bytes = uint64_t{(across * 2) & ~3u & 0x1FFFF} * (down & ~1u);
  }
  const uint32_t divisors = uint32_t{thumbnailH_} << 8 | thumbnailV_;
  Queue(kThumbnailADivisors, 2, divisors);
  Queue(kThumbnailBDivisors, 2, divisors);
  Trigger(true, kI2CUpdateNone);
}

// Answers for the current mode, whatever mode is passed in. Each output pointer may be null when
// the caller does not need that value.
void CImageSensorIMX303::ThumbnailGet(uint32_t, uint32_t* horizontal, uint32_t* vertical,
                                      uint64_t* width, uint64_t* height) {
  const sCImageSensorConfig* record = ModeRecord(static_cast<uint32_t>(currentConfig));
  const uint32_t w = record != nullptr ? record->width : 0;
  const uint32_t h = record != nullptr ? record->height : 0;
  if (horizontal != nullptr) {
    *horizontal = thumbnailH_;
  }
  if (vertical != nullptr) {
    *vertical = thumbnailV_;
  }
  if (width != nullptr) {
    *width = base::DivideOrZero(w, uint32_t{thumbnailH_}) >> 1;
  }
  if (height != nullptr) {
    *height = base::DivideOrZero(h, uint32_t{thumbnailV_}) >> 1;
  }
}

void CImageSensorIMX303::ThumbnailEnable(eImageSensorDataType type, bool on) {
  // The type indexes streamInfo, so a value outside the array has to be turned away before the
  // write below.
  if (type >= kSensorDataTypes) {
    return;
  }
  streamInfo[type].enabled = on ? 1 : 0;
  if (type == kSensorDataThumbnail) {
    Queue(kThumbnailAEnable, 1, on ? 1 : 0);
  } else if (type == kSensorDataEmbedded) {
    Queue(kThumbnailBEnable, 1, on ? 1 : 0);
  }
  Trigger(true, kI2CUpdateNone);
}

// For the same mode and divisors this is twice the byte count that ThumbnailSet stores: 504 x 378
// x 4 = 762048. It is 0 for other data types, and for the second thumbnail on the first revision.
uint64_t CImageSensorIMX303::NonImageDataMaxSizeGet(uint32_t type) {
  constexpr uint32_t kThumbnailData = 4;
  constexpr uint32_t kSecondThumbnailData = 7;
  if (type != kThumbnailData && (type != kSecondThumbnailData || IsFirstRevision())) {
    return 0;
  }
  const sCImageSensorConfig* record = ModeRecord(static_cast<uint32_t>(currentConfig));
  if (record == nullptr) {
    return 0;
  }
  const uint32_t across = base::DivideOrZero(uint32_t{record->width}, uint32_t{thumbnailH_});
  const uint32_t down = base::DivideOrZero(uint32_t{record->height}, uint32_t{thumbnailV_});
  return uint64_t{across & ~1u} * (down & ~1u) * 4;
}

// ---- Black level, temperature and flash ----

int CImageSensorIMX303::BlackLevelClampEnable(bool on) {
  constexpr uint8_t kClampMode = 0x76;
  Queue(kBlackLevelClampMode, 1, kClampMode);
  Queue(kBlackLevelClamp, 1, on ? 1 : 0);
  return static_cast<int>(Trigger(false, kI2CUpdateNone));
}

// Both arrays need room for five values, even when a part is not asked for, because skipped parts
// are filled with zeros. Index 4 is the average and 0 to 3 are the colours.
void CImageSensorIMX303::ReadBlackLevel(int* first, int* second, bool average, bool colours,
                                        bool secondRead) {
  const int which = IsFirstRevision() ? 0 : 1;
  if (average) {
    uint8_t bytes[2] = {};
    ReadRegisters(kBlackAverage[which], bytes, sizeof bytes);
    first[4] = static_cast<int16_t>(bytes[0] << 8 | bytes[1]);
  } else {
    first[4] = 0;
  }
  if (colours) {
    uint8_t bytes[8] = {};
    ReadRegisters(kBlackColours[which], bytes, sizeof bytes);
    const auto at = [&](int i) {
      return int{static_cast<int16_t>(bytes[2 * i] << 8 | bytes[2 * i + 1])};
    };
    // The sensor sends the colours with each pair swapped compared with the caller's order, hence
    // the indexes 1, 0, 3, 2. The second read below follows the same order.
    first[1] = at(0);
    first[0] = at(1);
    first[3] = at(2);
    first[2] = at(3);
  } else {
    first[0] = first[1] = first[2] = first[3] = 0;
  }
  if (secondRead) {
    // Each value is a sign byte and a 16-bit magnitude; a set sign fills the upper half.
    const auto triple = [](const uint8_t* b) {
      // Bytes 01 FF F0 become 0xFFFFFFF0, which is -16, while 00 FF F0 stay 65520.
      const uint32_t value = uint32_t{b[1]} << 8 | b[2];
      return static_cast<int>(b[0] != 0 ? value | 0xFFFF0000u : value);
    };
    uint8_t level[3] = {};
    ReadRegisters(kBlackSecondAverage[which], level, sizeof level);
    second[4] = triple(level);
    uint8_t levels[12] = {};
    ReadRegisters(kBlackSecondColours[which], levels, sizeof levels);
    second[1] = triple(&levels[0]);
    second[0] = triple(&levels[3]);
    second[3] = triple(&levels[6]);
    second[2] = triple(&levels[9]);
  } else {
    second[0] = second[1] = second[2] = second[3] = second[4] = 0;
  }
}

// When the sensor is neither streaming nor forced, no register is touched and the last temperature
// is returned again.
float CImageSensorIMX303::SensorTemperatureReadGet() {
  if (streaming != 0 || temperatureForceRead_ != 0) {
    const uint8_t reading = ReadByte(kTemperature);
    // A reading of 127 gives 52.5 - 9 = 43.5. The next measurement is started only after this
    // read, so the value belongs to an earlier start.
    lastTemperature_ = static_cast<float>(reading * 105 / 254.0) - 9.0f;
    RegOneByteUpdate(kTemperatureStart, 1);
  }
  return lastTemperature_;
}

int CImageSensorIMX303::FlashOutRequest(bool on) {
  if (on) {
    // A negative strobe period asks for no flash time rather than a wrapped one.
    const double length = frameLength * 1.2 * CStrobeDriver::strobe_hi_period_frames;
    Queue(kFlashHighPeriod, 1, 0);
    Queue(kFlashLength, 3, base::ClampedCast<uint32_t>(length, 0u, kFlashLengthMax, 0u));
    Queue(kFlashEnable, 1, 1);
    Queue(kFlashMode, 1, 1);
    Queue(kFlashTrigger, 1, 1);
    Queue(kFlashStart, 1, 1);
    Queue(kFlashOutput, 1, 1);
  } else {
    // Length, mode and trigger keep their values when the flash is turned off; the on branch
    // writes them all again before the start bit.
    Queue(kFlashEnable, 1, 0);
    Queue(kFlashOutput, 1, 0);
    Queue(kFlashStart, 1, 0);
  }
  return static_cast<int>(Trigger(false, kI2CUpdateNone));
}

}  // namespace irisk
