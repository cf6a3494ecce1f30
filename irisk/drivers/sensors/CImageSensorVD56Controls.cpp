// The VD56G0 family's per-frame controls: exposure, frame length and gain, which follow the same
// laws on both sensors, and the check of what the sensor holds.

#include <algorithm>

#include "base/arithmetic.h"
#include "irisk/bases/CSMBusController.h"
#include "irisk/drivers/sensors/CImageSensorVD56.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"

namespace irisk {
namespace {

constexpr uint32_t kFrameLengthMax = 0xFFFF;  // the register's 16 bits
constexpr uint32_t kGainUnit = 256;           // 8.8
/// The gain register: gain = 32 / (32 - code).
constexpr uint32_t kGainSteps = 32;

uint32_t FirstFailure(uint32_t sofar, uint32_t status) { return sofar != 0 ? sofar : status; }

}  // namespace

uint32_t CImageSensorVD56::ExposureLines(uint32_t exposure, uint32_t frameLines) const {
  const uint32_t ll = lineLength;
  const auto lines =
      static_cast<uint16_t>(base::DivideOrZero(uint64_t{exposure} + ll / 2, uint64_t{ll}));
  // A frame shorter than the margin still leaves one line.
  const int64_t longest = std::max<int64_t>(int64_t{frameLines} - exposureMarginLines, 1);
  const int64_t limited = std::min<int64_t>(lines, longest);
  return static_cast<uint32_t>(std::max<int64_t>(limited, 1));
}

int CImageSensorVD56::ExposureTimeUpdate(uint32_t microseconds) {
  if (currentConfig < 0) {
    pendingExposureUs = microseconds;
    return 0;
  }
  return ExposureUpdate(static_cast<uint32_t>(uint64_t{pixelRate} * microseconds / 1000000));
}

int CImageSensorVD56::ExposureUpdate(uint32_t exposure) {
  exposureLines = static_cast<uint16_t>(ExposureLines(exposure, frameLength));
  if (streaming == 0) {
    return 0;
  }
  const uint32_t queued = Queue(registers_.exposure, 2, exposureLines);
  return static_cast<int>(FirstFailure(queued, Trigger(true, kI2CUpdateExposure)));
}

uint32_t CImageSensorVD56::FrameLengthWrite(uint32_t lines, eDeviceI2CUpdateType type,
                                            uint32_t queued) {
  queued = FirstFailure(queued, Queue(registers_.frameLength, 2, lines));
  const uint32_t status = FirstFailure(queued, Trigger(true, type));
  if (status == 0) {
    frameLength = lines;
    frameTimeUs = lineTime * static_cast<float>(lines);
  } else {
    VRM_ERROR("Frame VSize update FAILED.\n");
  }
  return status;
}

int CImageSensorVD56::ExposureWithTotalVUpdate(uint32_t newFrameLength, uint32_t exposure) {
  const uint32_t lines = std::min(newFrameLength, kFrameLengthMax);
  exposureLines = static_cast<uint16_t>(ExposureLines(exposure, lines));
  uint32_t queued = 0;
  if (streaming != 0) {
    queued = Queue(registers_.exposure, 2, exposureLines);
  }
  return static_cast<int>(FrameLengthWrite(lines, kI2CUpdateExposureAndFrameLength, queued));
}

int CImageSensorVD56::TotalVSizeSet(uint32_t requested) {
  const uint32_t lines = std::min(requested, kFrameLengthMax);
  if (lines == frameLength) {
    return 0;
  }
  return static_cast<int>(FrameLengthWrite(lines, kI2CUpdateFrameLength, 0));
}

uint32_t CImageSensorVD56::SensorShutterValueQuery(uint32_t exposure) {
  const uint32_t ll = lineLength;
  const int64_t longest = int64_t{static_cast<int32_t>(frameLength)} - exposureMarginLines;
  int64_t lines =
      std::min<int64_t>(base::DivideOrZero(uint64_t{exposure} + ll / 2, uint64_t{ll}), longest);
  lines = lines <= 2 ? 2 : lines & ~int64_t{1};
  return static_cast<uint32_t>(lines * ll);
}

int CImageSensorVD56::FrameRateSet(uint16_t rate) {
  const sCImageSensorConfig* config = CurrentConfigDescriptor();
  if (config == nullptr) {
    return 0;
  }
  const uint16_t clamped = std::max(std::min(rate, config->maxFrameRate), config->minFrameRate);
  const uint64_t lines =
      base::DivideOrZero(uint64_t{pixelRate} * 256, uint64_t{clamped} * uint64_t{lineLength});
  frameLength = static_cast<uint32_t>(std::min<uint64_t>(lines, kFrameLengthMax));
  Queue(registers_.frameLength, 2, frameLength);
  frameTimeUs = lineTime * static_cast<float>(frameLength);
  return clamped;
}

int CImageSensorVD56::SensorAnalogGainQuery(uint16_t& gain) {
  // code = trunc(32 x (1 - 256 / gain)), worked in integers; below 1x (0 included) the sensor
  // can do no better than code 0.
  if (gain < kGainUnit) {
    gain = static_cast<uint16_t>(kGainUnit);
    return 0;
  }
  const uint32_t code = kGainSteps - (kGainSteps * kGainUnit + gain - 1) / gain;
  // The achieved gain goes back rounded up, so that asked again it gives the same code: rounded
  // down, it falls below the code's own gain and asks for the code beneath.
  const uint32_t steps = kGainSteps - code;
  gain = static_cast<uint16_t>((kGainSteps * kGainUnit + steps - 1) / steps);
  return static_cast<int>(code);
}

int CImageSensorVD56::AnalogGainUpdate(uBTColorEntry16 gain) {
  uint16_t value = gain.channel.r;
  const auto code = static_cast<uint32_t>(SensorAnalogGainQuery(value));
  const uint32_t queued = Queue(registers_.analogGain, 1, code);
  return static_cast<int>(FirstFailure(queued, Trigger(true, kI2CUpdateAnalogGain)));
}

int CImageSensorVD56::DigitalGainUpdate(uBTColorEntry16 gain) {
  const uint32_t queued = Queue(registers_.digitalGain, 2, gain.channel.r);
  return static_cast<int>(FirstFailure(queued, Trigger(true, kI2CUpdateDigitalGain)));
}

int CImageSensorVD56::ValidateConfig() {
  uint8_t held[2] = {};
  Read(registers_.frameLength, held, sizeof held);
  const uint32_t lines = uint32_t{held[0]} << 8 | held[1];
  if (lines != frameLength) {
    vrm::CLogger::Print(registers_.texts.validateFrame, static_cast<unsigned>(frameLength),
                        static_cast<unsigned>(lines));
    return 1;
  }
  held[0] = held[1] = 0;
  Read(registers_.exposure, held, sizeof held);
  const uint32_t exposure = uint32_t{held[0]} << 8 | held[1];
  if (exposure != exposureLines) {
    vrm::CLogger::Print(registers_.texts.validateExposure, static_cast<unsigned>(exposureLines),
                        static_cast<unsigned>(exposure));
    return 2;
  }
  return 0;
}

}  // namespace irisk
