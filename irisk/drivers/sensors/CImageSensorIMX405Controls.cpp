// The family's per-frame controls (exposure, gain, frame length and rate), the second readout and
// its thumbnails, link frequency and output swing, flash output, temperature, test patterns, black
// level and the small answers.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/arithmetic.h"
#include "irisk/abi/sensor_imx405.h"
#include "irisk/bases/CSMBusController.h"
#include "irisk/bases/CStrobeDriver.h"
#include "irisk/drivers/sensors/CImageSensorIMX405Family.h"
#include "irisk/drivers/sensors/lpdp_link.h"
#include "irisk/drivers/sensors/sensor_gain.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"
#include "vrm/port/kernel.h"

namespace irisk {
namespace {

using namespace imx405;

// Turns requests given in clocks, microseconds, gain units and mode numbers into sensor register
// writes. Most setters convert and clamp a value, collect the writes with Queue and send them as
// one batch with Trigger; the test patterns instead write register by register, with pauses
// between some steps. currentConfig selects the mode row behind most of the timing and size
// answers, so a mode has to be set first. The frame length, line length, line time, gain caches
// and streaming flag are shared with the mode and streaming code, which refreshes them on a mode
// change or a stop.
constexpr uint32_t kMaxGainCode = 224;  // 8x
constexpr uint32_t kDigitalGainMax = 0x7FF;
constexpr uint32_t kSifrMinFrameLength = 6384;
constexpr uint32_t kOverrideFloor = 4096;  // codes above it are raw link rates
constexpr uint64_t kLinkUnitHz = 200000;
constexpr uint64_t kMipiUnitHz = 100000;
constexpr uint32_t kField24 = 0xFFFFFF;
constexpr uint32_t kFlashDelayMask = 0x1FFFFF;

// Keeps bits 1 to 18: 1001 lines become 1000, and the largest result is 524286.
uint32_t Even(uint32_t lines) { return lines & 0x7FFFE; }

/// A time in lines of `lineTime` microseconds, within 0 ... `limit`; 0 without a line time.
uint32_t Lines(float microseconds, float lineTime, uint32_t limit) {
  // Written as a negated comparison so that a NaN line time is turned away together with zero and
  // negative ones.
  if (!(lineTime > 0.0f)) {
    return 0;
  }
  const float lines = microseconds / lineTime;
  if (!(lines > 0.0f)) {
    return 0;
  }
  // The limit is tested before the cast because converting a float outside the integer's range is
  // undefined. With 8 us lines, 100 us gives 12.5 and is cut to 12.
  return lines >= static_cast<float>(limit) ? limit : static_cast<uint32_t>(lines);
}

}  // namespace

// Exposure. The ceiling is counted in signed lines: a frame shorter than the margin leaves the
// minimum, not the whole 24-bit range.
uint32_t CImageSensorIMX405Family::ExposureLines(uint32_t exposure, int64_t ceiling) const {
  // currentConfig is signed; going through int32_t turns a negative value into a huge index, which
  // FineIntegrationGet answers with 0 instead of reading outside its table.
  const uint32_t fine = FineIntegrationGet(static_cast<uint32_t>(int32_t{currentConfig}));
  // The test against `fine` keeps the unsigned subtraction from wrapping. With a fine part of 500
  // clocks and 6000-clock lines, an exposure of 612000 gives 611500 / 6000 = 101 whole lines.
  const int64_t lines =
      exposure < fine ? 0 : base::DivideOrZero(exposure - fine, uint32_t{lineLength});
  // The ceiling is applied first and the floor of 2 last, so the floor wins when the ceiling is
  // negative. The 101 lines of the example above leave here as 100.
  return Even(static_cast<uint32_t>(std::max<int64_t>(std::min(lines, ceiling), 2)));
}

// Changes the exposure within the frame length already in force; an exposure too long for it is
// cut to the frame less the margin, and the frame is not stretched.
int CImageSensorIMX405Family::ExposureUpdate(uint32_t exposure) {
  Queue(kCoarseIntegration, 3, ExposureLines(exposure, int64_t{frameLength} - exposureMarginLines));
  return static_cast<int>(Trigger(true, kI2CUpdateExposure));
}

int CImageSensorIMX405Family::ExposureUpdate(uint32_t exposure, uint32_t exposure2) {
  // Each of the two exposures gets half of the frame less the margin. With a frame of 6384 lines
  // and a margin of 48, for example, neither may pass 3192 - 48 = 3144 lines.
  const int64_t ceiling = int64_t{frameLength / 2} - exposureMarginLines;
  Queue(kCoarseIntegration, 3, ExposureLines(exposure, ceiling));
  // A second exposure of 0 means no change: its register keeps the previous value.
  if (exposure2 != 0) {
    Queue(kCoarseIntegration2, 3, ExposureLines(exposure2, ceiling));
  }
  return static_cast<int>(Trigger(true, kI2CUpdateExposure));
}

// Sets exposure and frame length in one batch. The exposure is limited by the new frame, not by
// frameLength, so a longer frame and the longer exposure it permits can be asked for together.
int CImageSensorIMX405Family::ExposureWithTotalVUpdate(uint32_t lines, uint32_t exposure) {
  const uint32_t frame = std::min(lines, kField24);
  Queue(kCoarseIntegration, 3, ExposureLines(exposure, int64_t{frame} - exposureMarginLines));
  Queue(kFrameLength, 3, Even(frame));
  const uint32_t result = Trigger(true, kI2CUpdateExposureAndFrameLength);
  // frameLength follows only after the batch was accepted; a failed transfer leaves later exposure
  // limits on the old frame. The member holds the count before Even, so 3001 is kept while 3000 is
  // written.
  if (result == 0) {
    frameLength = frame;
  }
  return static_cast<int>(result);
}

int CImageSensorIMX405Family::ExposureWithTotalVUpdate(uint32_t lines, uint32_t lines2,
                                                       uint32_t exposure, uint32_t exposure2) {
  const uint32_t frame = std::min(lines, kField24);
  // Unlike the two-exposure ExposureUpdate, both exposures are measured here against the whole
  // frame less the margin, not against half of it.
  const int64_t ceiling = int64_t{frame} - exposureMarginLines;
  Queue(kCoarseIntegration, 3, ExposureLines(exposure, ceiling));
  if (exposure2 != 0) {
    // The second exposure goes through its own method, which also receives lines2, so its limit
    // can differ from the first one's without changing this sequence.
    Queue(kCoarseIntegration2, 3, SecondExposureLines(exposure2, ceiling, lines2));
    Queue(kSifrFrameLength, 3, lines2 & 0x3FFFF);
  }
  Queue(kFrameLength, 3, FrameSizeQuery(frame, false));
  const uint32_t result = Trigger(true, kI2CUpdateExposureAndFrameLength);
  if (result == 0) {
    if (lines2 != 0) {
      sifrFrameLength = lines2;
    }
    frameLength = frame;
  }
  return static_cast<int>(result);
}

// Applies the same limit as the first exposure and leaves the second frame length unused.
uint32_t CImageSensorIMX405Family::SecondExposureLines(uint32_t exposure, int64_t ceiling,
                                                       uint32_t) {
  return ExposureLines(exposure, ceiling);
}

// Answers which exposure, in pixel clocks, a request is rounded to, without touching the bus. It
// counts in steps of 4 lines, coarser than the 2-line steps of ExposureLines.
uint32_t CImageSensorIMX405Family::SensorShutterValueQuery(uint32_t exposure) {
  const uint32_t fine = FineIntegrationGet(static_cast<uint32_t>(int32_t{currentConfig}));
  const uint32_t lines =
      exposure < fine ? 0 : base::DivideOrZero(exposure - fine, uint32_t{lineLength}) & ~3u;
  // With a fine part of 500 and 6000-clock lines, 45000 gives 7 lines, rounded down to 4, so the
  // answer is 500 + 24000 = 24500. Requests under 4 lines are raised to 4.
  return fine + (lines != 0 ? lines : 4u) * lineLength;
}

// The shortest exposure of any given mode, current or not: the fine part plus the same 4 lines
// that SensorShutterValueQuery uses as its floor. An unknown mode gives 0.
uint32_t CImageSensorIMX405Family::MinEITGet(uint32_t mode) {
  const sCImageSensorConfig* config = Mode(mode);
  return config != nullptr ? FineIntegrationGet(mode) + 4u * config->lineLength : 0;
}

// Frame length and rate.
int CImageSensorIMX405Family::TotalVSizeSet(uint32_t lines) {
  // The register takes 3 bytes, so larger requests are held at 0xFFFFFF rather than losing their
  // upper bits.
  const uint32_t frame = std::min(lines, kField24);
  Queue(kFrameLength, 3, frame);
  const uint32_t result = Trigger(true, kI2CUpdateFrameLength);
  if (result == 0) {
    frameLength = frame;
  }
  return static_cast<int>(result);
}

int CImageSensorIMX405Family::TotalVSizeSet(uint32_t lines, uint32_t lines2) {
  const uint32_t frame = std::min(lines, kField24);
  Queue(kFrameLength, 3, Even(frame));
  // Zero stands for no second frame length to write, so the batch then carries the main frame
  // length alone.
  if (lines2 != 0) {
    Queue(kSifrFrameLength, 3, lines2 & kField24);
  }
  const uint32_t result = Trigger(true, kI2CUpdateFrameLength);
  if (result == 0) {
    sifrFrameLength = lines2;
    frameLength = frame;
  }
  return static_cast<int>(result);
}

// Takes a rate in 1/256 frames per second and returns the rate after clamping to the mode's range,
// not a bus status; 0 means the current mode is unknown. The frame length is only queued here and
// goes out with a later Trigger.
int CImageSensorIMX405Family::FrameRateSet(uint16_t rate) {
  const auto mode = static_cast<uint32_t>(int32_t{currentConfig});
  const sCImageSensorConfig* config = Mode(mode);
  if (config == nullptr) {
    return 0;
  }
  const uint16_t clamped = std::clamp(rate, config->minFrameRate, config->maxFrameRate);
  uint32_t lines = 0;
  // With the second readout the rate does not shape the frame: the present length stays, raised to
  // at least 6384 lines.
  if (IsSifrMode(mode)) {
    lines = std::max(frameLength, kSifrMinFrameLength);
  } else {
    // The factor 256 cancels the scale of the rate. At 720000000 pixels per second, 6000 per line
    // and 30 fps (7680), the result is 4000 lines. The products are 64-bit because 720000000 * 256
    // does not fit in 32 bits.
    lines = static_cast<uint32_t>(std::min<uint64_t>(
        base::DivideOrZero(uint64_t{pixelRate} * 256, uint64_t{lineLength} * clamped), kField24));
  }
  Queue(kFrameLength, 3, Even(lines));
  frameLength = lines;
  return clamped;
}

// Rounds to an even count in either direction: 1001 becomes 1002 when `even` is set and 1000
// otherwise.
uint32_t CImageSensorIMX405Family::FrameSizeQuery(uint32_t value, bool even) {
  return even ? (value + 1) & ~1u : Even(value);
}

// Gain.
int CImageSensorIMX405Family::SensorAnalogGainQuery(uint16_t& gain) {
  // Returns the gain code, not a status. The gain travels by reference, which is why the update
  // methods hand in a local copy and not the caller's entry.
  return static_cast<int>(AnalogGainCodeQuery(gain, kMaxGainCode));
}

int CImageSensorIMX405Family::AnalogGainUpdate(uBTColorEntry16 gain) {
  uint16_t value = gain.channel.r;
  const auto code = static_cast<uint16_t>(SensorAnalogGainQuery(value));
  // An unchanged code costs no bus traffic. ConfigUpdate and StreamingStop set the cache to
  // 0xFFFF, far above the 224 maximum, so the first gain after either is written.
  if (code == cachedAnalogGainCode) {
    return 0;
  }
  Queue(kAnalogGain, 1, code);
  // While the second readout runs it gets the same gain, which keeps the two images equally bright
  // under a single-gain request.
  if (sifrActive) {
    Queue(kAnalogGain2, 1, code);
  }
  const uint32_t result = Trigger(true, kI2CUpdateAnalogGain);
  cachedAnalogGainCode = code;
  return static_cast<int>(result);
}

// Each readout has its own gain and its own cached code, and a gain register is queued just when
// its code changed. A second gain of 0 leaves that readout as it is.
int CImageSensorIMX405Family::AnalogGainUpdate(uBTColorEntry16 gain, uBTColorEntry16 gain2) {
  uint16_t value = gain.channel.r;
  const auto code = static_cast<uint16_t>(SensorAnalogGainQuery(value));
  if (code != cachedAnalogGainCode) {
    Queue(kAnalogGain, 1, code);
    cachedAnalogGainCode = code;
  }
  if (gain2.channel.r != 0) {
    uint16_t value2 = gain2.channel.r;
    const auto code2 = static_cast<uint16_t>(SensorAnalogGainQuery(value2));
    if (code2 != cachedAnalogGainCode2) {
      Queue(kAnalogGain2, 1, code2);
      cachedAnalogGainCode2 = code2;
    }
  }
  // Queued on each call, whether or not a gain changed. This is where the ratio stored by
  // SifrSkipRatioSet reaches the sensor.
  Queue(kSifrSkip, 1, static_cast<uint32_t>(sifrSkipRatio) & 0xFF);
  return static_cast<int>(Trigger(true, kI2CUpdateAnalogGain));
}

int CImageSensorIMX405Family::DigitalGainUpdate(uBTColorEntry16 gain) {
  // Limiting to 0x7FF before dropping 3 bits makes the result fit the one-byte register: 2047
  // becomes 255, and 256 becomes 32.
  const uint32_t value = std::min<uint32_t>(gain.channel.r, kDigitalGainMax) >> 3;
  Queue(kDigitalGain, 1, value);
  if (sifrActive) {
    Queue(kDigitalGain2, 1, value);
  }
  return static_cast<int>(Trigger(true, kI2CUpdateDigitalGain));
}

int CImageSensorIMX405Family::DigitalGainUpdate(uBTColorEntry16 gain, uBTColorEntry16 gain2) {
  Queue(kDigitalGain, 1, std::min<uint32_t>(gain.channel.r, kDigitalGainMax) >> 3);
  // As with the analog gains, 0 for the second readout means keep its present value.
  if (gain2.channel.r != 0) {
    Queue(kDigitalGain2, 1, std::min<uint32_t>(gain2.channel.r, kDigitalGainMax) >> 3);
  }
  return static_cast<int>(Trigger(true, kI2CUpdateDigitalGain));
}

int CImageSensorIMX405Family::InverseBinningGainFactorSet(uint16_t factor) {
  if (factor == 256) {
    inverseBinningGain = 256;
    binningFactor = 1;
  } else if (factor == 64) {
    // The stored gain is the inverse of the factor on a scale where 256 is one: 65536 / 64 = 1024,
    // a gain of 4.
    inverseBinningGain = 1024;
    binningFactor = 2;
  } else {
    binningFactor = 1;
  }
  return 0;
}

// The second readout and its thumbnails.
int CImageSensorIMX405Family::SifrSkipRatioSet(uint32_t ratio) {
  sifrSkipRatio = static_cast<int32_t>(ratio);
  // Both conditions are needed: a mode with a second readout and a ratio other than 0. The flag
  // decides whether single-gain updates are copied to the second readout.
  sifrActive = IsSifrMode(static_cast<uint32_t>(int32_t{currentConfig})) && ratio != 0;
  return 0;
}

void CImageSensorIMX405Family::ThumbnailSet(uint64_t h, uint64_t v) {
  const sCImageSensorConfig* config = Mode(static_cast<uint32_t>(int32_t{currentConfig}));
  if (config == nullptr) {
    return;
  }
  // The factors are cut to 8 bits here, and the sizes below use the stored values, so the stream
  // sizes agree with what is sent to the sensor.
  thumbnailFactorH = static_cast<uint8_t>(h);
  thumbnailFactorV = static_cast<uint8_t>(v);
  // A factor of 0 gives a size of 0 instead of a division fault.
  const uint64_t columns = base::DivideOrZero(uint64_t{config->width}, uint64_t{thumbnailFactorH});
  const uint64_t rows = base::DivideOrZero(uint64_t{config->height}, uint64_t{thumbnailFactorV});
  // A 4032 x 3024 mode with both factors at 4 has 1008 columns and 756 rows, so 2016 * 756 =
  // 1524096 bytes. The stream is described as 504 x 378, half of each count.
  const uint64_t bytes = (columns * 2 & ~uint64_t{1}) * (rows & ~uint64_t{1});
  for (auto type : {kSensorDataThumbnail, kSensorDataEmbedded}) {
    streamInfo[type].width = static_cast<uint32_t>(columns / 2);
    streamInfo[type].height = static_cast<uint32_t>(rows / 2);
    streamInfo[type].bytes = bytes;
  }
  // The horizontal factor is the high byte, so 4 and 2 are sent as 0x0402. Both thumbnail outputs
  // share the same factors.
  const uint32_t factors = uint32_t{thumbnailFactorH} << 8 | thumbnailFactorV;
  Queue(kThumbnailFactors, 2, factors);
  Queue(kThumbnail2Factors, 2, factors);
  Trigger(true, kI2CUpdateNone);
}

void CImageSensorIMX405Family::ThumbnailEnable(eImageSensorDataType type, bool on) {
  // Keeps the index inside streamInfo. Types other than the two thumbnail outputs change their
  // flag there but queue no register.
  if (type >= kSensorDataTypes) {
    return;
  }
  streamInfo[type].enabled = on ? 1 : 0;
  if (type == kSensorDataThumbnail) {
    Queue(kThumbnailEnable, 1, on ? 1 : 0);
  } else if (type == kSensorDataEmbedded) {
    Queue(kThumbnail2Enable, 1, on ? 1 : 0);
  }
  Trigger(true, kI2CUpdateNone);
}

// Each output pointer may be null and is then skipped. The factors are the stored ones; the size
// is that of the given mode divided by them, or 0 for an unknown mode or a zero factor.
void CImageSensorIMX405Family::ThumbnailGet(uint32_t mode, uint32_t* h, uint32_t* v,
                                            uint64_t* width, uint64_t* height) {
  const sCImageSensorConfig* config = Mode(mode);
  const uint64_t w = config != nullptr ? config->width : 0;
  const uint64_t l = config != nullptr ? config->height : 0;
  if (h != nullptr) {
    *h = thumbnailFactorH;
  }
  if (v != nullptr) {
    *v = thumbnailFactorV;
  }
  if (width != nullptr) {
    *width = base::DivideOrZero(w, uint64_t{thumbnailFactorH});
  }
  if (height != nullptr) {
    *height = base::DivideOrZero(l, uint64_t{thumbnailFactorV});
  }
}

uint64_t CImageSensorIMX405Family::NonImageDataMaxSizeGet(uint32_t mode) {
  const sCImageSensorConfig* config = Mode(static_cast<uint32_t>(int32_t{currentConfig}));
  if (!IsSifrMode(mode) || config == nullptr) {
    return 0;
  }
  const uint64_t columns = base::DivideOrZero(uint64_t{config->width}, uint64_t{thumbnailFactorH});
  const uint64_t rows = base::DivideOrZero(uint64_t{config->height}, uint64_t{thumbnailFactorV});
  // Covers two thumbnail streams at 2 bytes per pixel: 1008 x 756 gives 1008 * 756 * 4 = 3048192
  // bytes, twice what ThumbnailSet records for one stream.
  return (columns & 0xFFFE) * (rows & 0xFFFE) * 4;
}

void CImageSensorIMX405Family::FrameSkipIntervalSet(uint32_t interval) {
  Queue(kFrameSkip, 1, interval & 0xFF);
  Trigger(true, kI2CUpdateNone);
}

// Link frequency and output swing.
uint32_t CImageSensorIMX405Family::MipiFreqGet(uint32_t entry) {
  // A raw override outranks the table, so `entry` has no effect while one is set.
  if (linkFreqOverride != 0) {
    return static_cast<uint32_t>(linkFreqOverride * kMipiUnitHz);
  }
  return entry < tables_.linkFrequencyCount
             ? static_cast<uint32_t>(tables_.linkFrequencies[entry] * kMipiUnitHz)
             : 0;
}

uint64_t CImageSensorIMX405Family::LpdpFreqGet(uint32_t entry) {
  // Same codes and same precedence as MipiFreqGet, but in units of 200 kHz instead of 100 kHz:
  // code 15000 is 3 GHz here and 1.5 GHz there. The result is 64-bit, so large codes do not wrap.
  if (linkFreqOverride != 0) {
    return linkFreqOverride * kLinkUnitHz;
  }
  return entry < tables_.linkFrequencyCount ? tables_.linkFrequencies[entry] * kLinkUnitHz : 0;
}

uint32_t CImageSensorIMX405Family::PixFreqGet(uint32_t) {
  const sCImageSensorConfig* config = Mode(static_cast<uint32_t>(int32_t{currentConfig}));
  return config != nullptr ? config->pixelRate : 0;
}

// One number carries three kinds of request, tested in this order: an index into the frequency
// table, a low half of 0xFFFF to switch the feature off and drop the override, and a raw link rate
// above 4096. Whatever lies between the table and that floor is refused with 1. While not
// streaming, the choice is recorded without any bus write.
int CImageSensorIMX405Family::MipiFreqConfigSet(uint32_t selection) {
  int result = 0;
  if (selection < mipiFreqCount && selection < tables_.linkFrequencyCount) {
    linkFreqAgile = 1;
    if (selection != mipiFreqIndex) {
      if (streaming != 0) {
        // The rate has to be queued ahead of the apply bit, because the batch is sent in order and
        // the bit acts on the rate already written.
        Queue(kLinkRate, 2, tables_.linkFrequencies[selection]);
        Queue(kLinkRateApply, 1, 1);
      }
      mipiFreqIndex = selection;
      linkFreqOverride = 0;
    }
  } else if ((selection & 0xFFFF) == 0xFFFF) {
    linkFreqAgile = 0;
    linkFreqOverride = 0;
  } else if (selection <= kOverrideFloor) {
    return 1;
  } else {
    vrm::CLogger::Print("%s: DEBUG Override: frequency (Hz): %lld\n", "MipiFreqConfigSet",
                        static_cast<long long>(selection * kLinkUnitHz));
    linkFreqAgile = 1;
    if (streaming != 0) {
      const uint32_t entry =
          mipiFreqIndex < tables_.linkFrequencyCount ? tables_.linkFrequencies[mipiFreqIndex] : 0u;
      // A raw rate is checked against the present override and the current table entry before
      // anything is queued. A refusal leaves the registers and linkFreqOverride as they were.
      if (LinkRateOverrideCheck(selection, linkFreqOverride, entry, selection, false) != 0) {
        return 1;
      }
      Queue(kLinkRate, 2, selection);
      Queue(kLinkRateApply, 1, 1);
    }
    linkFreqOverride = selection;
  }
  if (streaming != 0) {
    Queue(kLinkAgile, 1, linkFreqAgile);
    result = static_cast<int>(Trigger(false, kI2CUpdateNone));
  }
  return result;
}

int CImageSensorIMX405Family::SensorHsOutputLevelSet(uint16_t millivolts) {
  // Stores the level without writing it; SetHSOutputReg is the register side. A level off the
  // permitted steps returns 1 and keeps the old one, while 0xFFFF asks for the board's default.
  if (HsOutputLevelOnStep(millivolts)) {
    outputLevel = millivolts;
    return 0;
  }
  if (millivolts == 0xFFFF) {
    outputLevel = DefaultOutputLevel();
    vrm::CLogger::Print("LPDP output level == 0xFFFF: using default: %d mV.\n", outputLevel);
    return 0;
  }
  vrm::CLogger::Print("ERROR: LPDP Illegal Set Output Level: %d mV\n", millivolts);
  return 1;
}

// The default comes from the board's connectivity record of this camera channel, and is 0 when
// there is no such record.
uint16_t CImageSensorIMX405Family::DefaultOutputLevel() const { return ConnectivityOutputLevel(); }

void CImageSensorIMX405Family::SetHSOutputReg(uint16_t millivolts) {
  HsOutputLevelWrite(*this, millivolts, kHsOutputLevel, 1, true);
}

// Flash output.
int CImageSensorIMX405Family::FlashOutPulseConfig(float delayUs, float widthUs) {
  // The pulse is at least 2 lines wide, even for a zero width or when no mode has set the line
  // time yet.
  const uint32_t width = std::max<uint32_t>(Lines(widthUs, lineTime, kField24), 2);
  const uint32_t delay = Lines(delayUs, lineTime, kFlashDelayMask);
  Queue(kFlashLineLength, 1, 0);
  Queue(kFlashWidth, 3, width);
  Queue(kFlashPulse, 1, 1);
  // A delay beyond the frame is reported but still programmed; the call does not fail because of
  // it.
  if (delay >= frameLength) {
    VRM_ERROR("%s: Delay time too long %d > %d", Name(), delay, frameLength);
  }
  Queue(kFlashMode, 1, 1);
  Queue(kFlashEnable, 1, 1);
  Queue(kFlashDelay, 3, delay & kFlashDelayMask);
  return static_cast<int>(Trigger(false, kI2CUpdateNone));
}

// Switches a repeating strobe, unlike FlashOutPulseConfig, which describes a pulse by delay and
// width. Switching off clears enable, trigger and mode and leaves the width in place.
int CImageSensorIMX405Family::FlashOutRequest(bool on) {
  if (on) {
    // A negative or huge strobe period holds at the register's range.
    const double width = static_cast<double>(frameLength) * 1.2 *
                         static_cast<double>(CStrobeDriver::strobe_hi_period_frames);
    // With 4000 lines and a period of one frame, the width is 4800 lines. The range is checked on
    // the double because casting a value outside uint32_t is undefined.
    const uint32_t lines = width <= 0.0        ? 0u
                           : width >= kField24 ? kField24
                                               : static_cast<uint32_t>(width);
    Queue(kFlashLineLength, 1, 0);
    Queue(kFlashWidth, 3, lines);
    Queue(kFlashEnable, 1, 1);
    Queue(kFlashRepeat, 1, 1);
    Queue(kFlashStrobe, 1, 1);
    Queue(kFlashMode, 1, 1);
    Queue(kFlashTrigger, 1, 1);
  } else {
    Queue(kFlashEnable, 1, 0);
    Queue(kFlashTrigger, 1, 0);
    Queue(kFlashMode, 1, 0);
  }
  return static_cast<int>(Trigger(false, kI2CUpdateNone));
}

int CImageSensorIMX405Family::FlashOutTrigger() {
  Queue(kFlashTrigger, 1, 1);
  return static_cast<int>(Trigger(false, kI2CUpdateNone));
}

// Temperature.
float CImageSensorIMX405Family::SensorTemperatureReadGet() {
  // Without streaming, the bus is left alone unless idleTemperatureRead permits it, and the last
  // known temperature is returned. A failed read returns that value too.
  if (streaming != 0 || idleTemperatureRead) {
    uint8_t bytes[2] = {};
    if (Read(kTemperature, bytes, sizeof bytes) == 0) {
      const uint32_t code = uint32_t{bytes[0]} << 8 | bytes[1];
      // A code of 700 gives 73500 / 2047 - 9, about 26.9 degrees.
      temperatureC = static_cast<float>(static_cast<double>(code * 105) / 2047.0 - 9.0);
    }
    // The start bit is written after the read, so it serves the next call and not this one.
    RegOneByteUpdate(kTemperatureStart, 1);
  }
  return temperatureC;
}

// Black level.
int CImageSensorIMX405Family::BlackLevelClampEnable(bool on) {
  // The control byte goes in ahead of the enable bit, for switching off as well as on.
  Queue(kClampControl, 1, 0x76);
  Queue(kClampEnable, 1, on ? 1 : 0);
  return static_cast<int>(Trigger(false, kI2CUpdateNone));
}

// Fills up to two arrays of kBlackLevels values, and either pointer may be null. Entries 0 to 3
// come from the group reads and entry 4 from the single read. The arrays are cleared first, so a
// value that was not requested or could not be read is 0.
void CImageSensorIMX405Family::ReadBlackLevel(int* levels, int* levels2, bool readOne,
                                              bool readFour, bool readAux) {
  // The same values sit at different register addresses on chip version 1, hence the pair of
  // addresses in each read.
  const bool first = chipVersion == 1;
  const auto at = static_cast<uint8_t>(tables_.busAddress);
  // Two bytes, high byte first, in two's complement: FF C0 is -64.
  const auto word = [](const uint8_t* b) { return int{static_cast<int16_t>(b[0] << 8 | b[1])}; };
  // Three bytes, a sign flag followed by a magnitude: 01 00 40 is -64.
  const auto flagged = [](const uint8_t* b) {
    const int magnitude = b[1] << 8 | b[2];
    return b[0] != 0 ? -magnitude : magnitude;
  };
  // The sensor's order swaps the members of each pair: its first value belongs in entry 1 and its
  // second in entry 0, and likewise for entries 3 and 2.
  constexpr int kOrder[4] = {1, 0, 3, 2};
  if (levels != nullptr) {
    std::fill(levels, levels + kBlackLevels, 0);
    uint8_t bytes[8] = {};
    if (readOne && ReadAt(at, first ? 0x0418 : 0x0400, bytes, 2) == 0) {
      levels[4] = word(bytes);
    }
    if (readFour && ReadAt(at, first ? 0x041C : 0x0404, bytes, 8) == 0) {
      for (int i = 0; i < 4; ++i) {
        levels[kOrder[i]] = word(bytes + 2 * i);
      }
    }
  }
  if (levels2 != nullptr) {
    std::fill(levels2, levels2 + kBlackLevels, 0);
    uint8_t bytes[12] = {};
    if (readAux && ReadAt(at, first ? 0x0471 : 0x04B5, bytes, 3) == 0) {
      levels2[4] = flagged(bytes);
    }
    if (readAux && ReadAt(at, first ? 0x0479 : 0x04BD, bytes, 12) == 0) {
      for (int i = 0; i < 4; ++i) {
        levels2[kOrder[i]] = flagged(bytes + 3 * i);
      }
    }
  }
}

// Test patterns.
int CImageSensorIMX405Family::TestPatternSet(uint32_t type, bool enable) {
  // The old pattern is kept because undoing depends on it: patterns 6, 7 and 8 also changed link
  // registers, which need their own way back while streaming.
  const uint32_t previous = testPattern;
  if (!enable) {
    testPattern = type;
    RegOneWordUpdate(kTestPattern, 0);
    if ((previous == 7 || previous == 8) && streaming != 0) {
      LinkPatternPrbsOff();
    } else if (previous == 6 && streaming != 0) {
      LinkPatternPn31(false);
    }
    return 0;
  }
  // Pattern 6 is taken off the link and given 60 ticks to settle before another one is set. The
  // nested call takes the disable branch, so the recursion ends there.
  if (previous == 6 && type != 6) {
    TestPatternSet(0, false);
    vrm::os::TaskDelay(60);
  }
  testPattern = type;
  // Loads the four colour registers before selecting the solid pattern, so it does not appear with
  // old colours. 0x3FF is the full 10-bit value and 0x200 about half of it.
  const auto colours = [this](uint16_t r, uint16_t gr, uint16_t b, uint16_t gb) {
    RegOneWordUpdate(kTestRed, r);
    RegOneWordUpdate(kTestGreenR, gr);
    RegOneWordUpdate(kTestBlue, b);
    RegOneWordUpdate(kTestGreenB, gb);
    RegOneWordUpdate(kTestPattern, 1);
  };
  switch (type) {
    case 0:
      RegOneWordUpdate(kTestPattern, 2);
      break;
    case 1:
      colours(0x200, 0x200, 0x200, 0x200);
      break;
    case 2:
      colours(0x3FF, 0, 0, 0);
      break;
    case 3:
      colours(0, 0x3FF, 0, 0x3FF);
      break;
    case 4:
      colours(0, 0, 0x3FF, 0);
      break;
    case 5:
      RegOneWordUpdate(kTestPattern, 0x100);
      break;
    case 6:
      // Link patterns need a running link. Without one the request is logged, and the call still
      // returns 0 with testPattern set.
      if (streaming == 0) {
        vrm::CLogger::Print("PN31 Test Pattern not available unless streaming started.\n");
      } else {
        LinkPatternPn31(true);
      }
      break;
    case 7:
    case 8:
      if (streaming == 0) {
        vrm::CLogger::Print(type == 7
                                ? "PRBS7 Test Pattern not available unless streaming started.\n"
                                : "D10.2 Test Pattern not available unless streaming started.\n");
      } else {
        LinkPatternPrbs(type == 7);
      }
      break;
    default:
      // Other numbers are passed to the pattern register as they are, cut to 16 bits.
      RegOneWordUpdate(kTestPattern, static_cast<uint16_t>(type));
      break;
  }
  return 0;
}

// Used for both directions. Most registers take 1 or 0, but the first takes 2 to select the
// pattern and 0xB93F is set to 1 either way.
void CImageSensorIMX405Family::LinkPatternPn31(bool on) {
  vrm::CLogger::Print(on ? "PN31 selected.\n" : "PN31 deselected.\n");
  vrm::os::TaskDelay(300);
  const uint8_t v = on ? 1 : 0;
  RegOneByteUpdate(0xB910, on ? 2 : 0);
  RegOneByteUpdate(0xB911, v);
  RegOneByteUpdate(0xB913, v);
  RegOneByteUpdate(0xB93B, v);
  RegOneByteUpdate(0xB93F, 1);
  RegOneByteUpdate(0xB903, v);
}

void CImageSensorIMX405Family::LinkPatternPrbs(bool prbs7) {
  vrm::CLogger::Print(prbs7 ? "PRBS7 selected. Issue propertywrite (ch) 0x500 0\n"
                            : "D10.2 selected. Issue propertywrite (ch) 0x500 0\n");
  // Frequency agility is switched off and applied first, so the link rate stays put under the
  // pattern.
  RegOneByteUpdate(kLinkAgile, 0);
  RegOneByteUpdate(kLinkRateApply, 1);
  RegOneWordUpdate(kTestPattern, 0x100);
  RegOneByteUpdate(0xA594, 1);
  RegOneByteUpdate(0xA707, 0);
  RegOneByteUpdate(0xA71F, 0);
  RegOneByteUpdate(0xA0E2, 7);
  RegOneByteUpdate(0xA0E3, 0xE0);
  RegOneByteUpdate(0xA509, prbs7 ? 0x0F : 0);
  const uint8_t kind = prbs7 ? 6 : 1;
  // These four are written in list order with 100 ticks after each one, and the final write below
  // comes after the last pause.
  for (const auto& [reg, value] :
       {std::pair<uint16_t, uint8_t>{0xA543, kind}, {0xA553, kind}, {0xA703, 0}, {0xA544, 1}}) {
    RegOneByteUpdate(reg, value);
    vrm::os::TaskDelay(100);
  }
  RegOneByteUpdate(0xA554, 1);
}

// Walks the same registers in the same order as LinkPatternPrbs and puts back their normal values,
// with agility on again. Keep the two lists in step when either changes.
void CImageSensorIMX405Family::LinkPatternPrbsOff() {
  vrm::CLogger::Print("PRBS7/10.2 deselected.\n");
  RegOneByteUpdate(kLinkAgile, 1);
  RegOneByteUpdate(kLinkRateApply, 1);
  RegOneByteUpdate(kTestPattern, 0);
  RegOneByteUpdate(0xA594, 0);
  RegOneByteUpdate(0xA707, 0x0F);
  RegOneByteUpdate(0xA71F, 0x0F);
  RegOneByteUpdate(0xA0E2, 0);
  RegOneByteUpdate(0xA0E3, 0);
  RegOneByteUpdate(0xA509, 0);
  for (const auto& [reg, value] :
       {std::pair<uint16_t, uint8_t>{0xA543, 0}, {0xA553, 0}, {0xA703, 0x0F}, {0xA544, 0}}) {
    RegOneByteUpdate(reg, value);
    vrm::os::TaskDelay(100);
  }
  RegOneByteUpdate(0xA554, 0);
}

// Small answers.
void CImageSensorIMX405Family::HDRConfigGet(uint32_t mode, uint32_t, sSensorHDRInfo* info) {
  const sCImageSensorConfig* config = Mode(mode);
  if (info == nullptr) {
    return;
  }
  // Reports a single-exposure image: a ratio of one and the same white level twice. An unknown
  // mode gives a black level of 0.
  const uint32_t white = PixelMaxValueGet(mode);
  *info = {.reserved = 0,
           .ratio = kUnityRatio,
           .hdrInfo = config != nullptr ? config->blackLevel : uint16_t{0},
           .whiteLevel = {white, white}};
}

// Answers whether a binning type is accepted, 0 for types 1 and 2 and 1 for others, and changes
// nothing: binning itself comes with the mode.
int CImageSensorIMX405Family::SetBinningMode(eImageSensorBinningType type) {
  return type == 1 || type == 2 ? 0 : 1;
}

void CImageSensorIMX405Family::BinningModeSupportGet(uint32_t mode, uint32_t* out) {
  if (out != nullptr) {
    *out = IsBinnedMode(mode) ? 3 : 0;
  }
}

void CImageSensorIMX405Family::SensorDigitalCropGet(uint16_t* x, uint16_t* y) {
  const auto mode = static_cast<uint32_t>(int32_t{currentConfig});
  // Guards the crop table. A negative currentConfig becomes a huge index and fails this test, and
  // both crops are then reported as 0.
  const bool known = mode < tables_.modeCount;
  if (!known) {
    VRM_ERROR("Sensor readout info not available (confg = %d)!", int{currentConfig});
  }
  if (x != nullptr) {
    *x = known ? tables_.crops[mode].digitalX : 0;
  }
  if (y != nullptr) {
    *y = known ? tables_.crops[mode].digitalY : 0;
  }
}

uint16_t CImageSensorIMX405Family::GetFrameCntRegAddr() { return kFrameCounter; }

}  // namespace irisk
