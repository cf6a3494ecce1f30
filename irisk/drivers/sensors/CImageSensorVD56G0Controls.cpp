// The VD56G0's per-frame controls and streaming: exposure, frame length and gain, the streaming
// commands, test patterns, the temperature and the check of what the sensor holds.

#include <algorithm>

#include "base/arithmetic.h"
#include "irisk/abi/sensor_vd56g0.h"
#include "irisk/drivers/buses/CSMBusController.h"
#include "irisk/drivers/sensors/CImageSensorVD56G0.h"
#include "irisk/drivers/sensors/vd56g0_time.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"

namespace irisk {
namespace {

constexpr uint32_t kFrameLengthMax = 0xFFFF;  // the register's 16 bits
constexpr uint32_t kGainUnit = 256;           // 8.8
/// The gain register: gain = 32 / (32 - code).
constexpr uint32_t kGainSteps = 32;
/// B2 revisions with all of these bits set drive a second test-pattern register.
constexpr uint32_t kSecondPatternChips = 0xB2000000;
constexpr uint8_t kTemperatureStart = 2;
constexpr uint32_t kTemperatureTimeout = 5;

uint32_t FirstFailure(uint32_t sofar, uint32_t status) { return sofar != 0 ? sofar : status; }

}  // namespace

uint32_t CImageSensorVD56G0::ExposureLines(uint32_t exposure, uint32_t frameLines) const {
  const uint32_t ll = lineLength;
  const auto lines =
      static_cast<uint16_t>(base::DivideOrZero(uint64_t{exposure} + ll / 2, uint64_t{ll}));
  // A frame shorter than the margin still leaves one line.
  const int64_t longest = std::max<int64_t>(int64_t{frameLines} - exposureMarginLines, 1);
  const int64_t limited = std::min<int64_t>(lines, longest);
  return static_cast<uint32_t>(std::max<int64_t>(limited, 1));
}

int CImageSensorVD56G0::ExposureTimeUpdate(uint32_t microseconds) {
  if (currentConfig < 0) {
    pendingExposureUs = microseconds;
    return 0;
  }
  return ExposureUpdate(static_cast<uint32_t>(uint64_t{pixelRate} * microseconds / 1000000));
}

int CImageSensorVD56G0::ExposureUpdate(uint32_t exposure) {
  exposureLines = static_cast<uint16_t>(ExposureLines(exposure, frameLength));
  if (streaming == 0) {
    return 0;
  }
  const uint32_t queued = Queue(vd56g0::kExposure, 2, exposureLines);
  return static_cast<int>(FirstFailure(queued, Trigger(true, kI2CUpdateExposure)));
}

uint32_t CImageSensorVD56G0::FrameLengthWrite(uint32_t lines, eDeviceI2CUpdateType type,
                                              uint32_t queued) {
  queued = FirstFailure(queued, Queue(vd56g0::kFrameLength, 2, lines));
  const uint32_t status = FirstFailure(queued, Trigger(true, type));
  if (status == 0) {
    frameLength = lines;
    frameTimeUs = lineTime * static_cast<float>(lines);
  } else {
    VRM_ERROR("Frame VSize update FAILED.\n");
  }
  return status;
}

int CImageSensorVD56G0::ExposureWithTotalVUpdate(uint32_t newFrameLength, uint32_t exposure) {
  const uint32_t lines = std::min(newFrameLength, kFrameLengthMax);
  exposureLines = static_cast<uint16_t>(ExposureLines(exposure, lines));
  uint32_t queued = 0;
  if (streaming != 0) {
    queued = Queue(vd56g0::kExposure, 2, exposureLines);
  }
  return static_cast<int>(FrameLengthWrite(lines, kI2CUpdateExposureAndFrameLength, queued));
}

int CImageSensorVD56G0::TotalVSizeSet(uint32_t requested) {
  const uint32_t lines = std::min(requested, kFrameLengthMax);
  if (lines == frameLength) {
    return 0;
  }
  return static_cast<int>(FrameLengthWrite(lines, kI2CUpdateFrameLength, 0));
}

uint32_t CImageSensorVD56G0::SensorShutterValueQuery(uint32_t exposure) {
  const uint32_t ll = lineLength;
  const int64_t longest = int64_t{static_cast<int32_t>(frameLength)} - exposureMarginLines;
  int64_t lines =
      std::min<int64_t>(base::DivideOrZero(uint64_t{exposure} + ll / 2, uint64_t{ll}), longest);
  lines = lines <= 2 ? 2 : lines & ~int64_t{1};
  return static_cast<uint32_t>(lines * ll);
}

int CImageSensorVD56G0::FrameRateSet(uint16_t rate) {
  const sCImageSensorConfig* config = CurrentConfigDescriptor();
  if (config == nullptr) {
    return 0;
  }
  const uint16_t clamped = std::max(std::min(rate, config->maxFrameRate), config->minFrameRate);
  const uint64_t lines =
      base::DivideOrZero(uint64_t{pixelRate} * 256, uint64_t{clamped} * uint64_t{lineLength});
  frameLength = static_cast<uint32_t>(std::min<uint64_t>(lines, kFrameLengthMax));
  Queue(vd56g0::kFrameLength, 2, frameLength);
  frameTimeUs = lineTime * static_cast<float>(frameLength);
  return clamped;
}

int CImageSensorVD56G0::SensorAnalogGainQuery(uint16_t& gain) {
  // code = trunc(32 x (1 - 256 / gain)), worked in integers; below 1x (0 included) the sensor
  // can do no better than code 0.
  if (gain < kGainUnit) {
    gain = static_cast<uint16_t>(kGainUnit);
    return 0;
  }
  const uint32_t code = kGainSteps - (kGainSteps * kGainUnit + gain - 1) / gain;
  gain = static_cast<uint16_t>(kGainSteps * kGainUnit / (kGainSteps - code));
  return static_cast<int>(code);
}

int CImageSensorVD56G0::AnalogGainUpdate(uBTColorEntry16 gain) {
  uint16_t value = gain.channel.r;
  const auto code = static_cast<uint32_t>(SensorAnalogGainQuery(value));
  const uint32_t queued = Queue(vd56g0::kAnalogGain, 1, code);
  return static_cast<int>(FirstFailure(queued, Trigger(true, kI2CUpdateAnalogGain)));
}

int CImageSensorVD56G0::DigitalGainUpdate(uBTColorEntry16 gain) {
  const uint32_t queued = Queue(vd56g0::kDigitalGain, 2, gain.channel.r);
  return static_cast<int>(FirstFailure(queued, Trigger(true, kI2CUpdateDigitalGain)));
}

uint32_t CImageSensorVD56G0::PlainStreamingStart() {
  const sCImageSensorConfig* config = CurrentConfigDescriptor();
  vrm::CLogger::Print("VD56G0 %c streaming %d on @%llu\n", 'N',
                      config != nullptr ? config->height : 0,
                      static_cast<unsigned long long>(vd56g0_time::NowUs()));
  isSecureStreaming = 0;
  return Write8(vd56g0::kStreamCommand, vd56g0::kStreamPlain);
}

int CImageSensorVD56G0::StreamingStartAny(bool withUpdates, uint32_t lines, uint32_t exposure,
                                          uint32_t gain) {
  if (isBooted == 0 || currentConfig < 0) {
    return 1;
  }
  streaming = 1;
  if (pendingExposureUs != 0) {
    ExposureTimeUpdate(pendingExposureUs);
    pendingExposureUs = 0;
  }
  if (withUpdates) {
    ExposureWithTotalVUpdate(lines, exposure);
    uBTColorEntry16 analog{};
    analog.channel.r = static_cast<uint16_t>(std::min<uint32_t>(gain, 0xFFFF));
    AnalogGainUpdate(analog);
  } else if (exposureLines != 0) {
    Write16(vd56g0::kExposure, exposureLines);
  }
  Write8(vd56g0::kOutputControl, outputControl);
  return StreamingStartFinish();
}

int CImageSensorVD56G0::StreamingStartFinish() {
  uint32_t result = 0;
  if (static_cast<uint32_t>(currentConfig) == kSecureMode && isSecureArmed != 0) {
    result = SecureStreamingStart();
  } else {
    result = PlainStreamingStart();
  }
  if (result != 0) {
    streaming = 0;
  }
  return static_cast<int>(result);
}

int CImageSensorVD56G0::StreamingStart() { return StreamingStartAny(false, 0, 0, 0); }

int CImageSensorVD56G0::StreamingStart(uint32_t lines, uint32_t exposure, uint32_t gain) {
  return StreamingStartAny(true, lines, exposure, gain);
}

int CImageSensorVD56G0::Standby(bool enter) {
  if (enter) {
    if (streaming == 0) {
      return 1;
    }
    vrm::CLogger::Print("VD56G0 streaming off @%llu\n",
                        static_cast<unsigned long long>(vd56g0_time::NowUs()));
    return static_cast<int>(Write8(vd56g0::kStreamCommand, vd56g0::kStreamStop));
  }
  if (streaming == 0 || currentConfig < 0) {
    return 1;
  }
  if (isBooted != 0) {
    return static_cast<int>(static_cast<uint32_t>(currentConfig) == kSecureMode &&
                                    isSecureArmed != 0
                                ? SecureStreamingStart()
                                : PlainStreamingStart());
  }
  uint8_t state = 0;
  GetSysModeStatus(&state);
  vrm::CLogger::Print("Not booted, sysMode %d\n", state);
  return 1;
}

int CImageSensorVD56G0::StreamingStop() {
  // A sensor that was not streaming is already stopped.
  const int result = streaming != 0 ? Standby(true) : 0;
  streaming = 0;
  exposureLines = 0;
  syncMode = eImageSensorMultiSync{};
  return result;
}

int CImageSensorVD56G0::TestPatternSet(uint32_t index, bool on) {
  const bool secondRegister = (chipStatus & kSecondPatternChips) == kSecondPatternChips;
  if (on) {
    if (index >= kTestPatterns) {
      return 1;
    }
    Queue(vd56g0::kTestPattern, 2, 0x0100u | vd56g0_lists::kTestPatternCodes[index]);
    if (secondRegister) {
      Queue(vd56g0::kTestPatternExtra, 1, 1);
    }
  } else if (streaming != 0) {
    Queue(vd56g0::kTestPattern, 1, 0);
    if (secondRegister) {
      Queue(vd56g0::kTestPatternExtra, 1, 0);
    }
  }
  return static_cast<int>(Trigger(false, kI2CUpdateNone));
}

float CImageSensorVD56G0::SensorTemperatureReadGet() {
  if (streaming == 0) {
    Write8(vd56g0::kTemperatureEnable, kTemperatureStart);
  }
  uint8_t raw[2] = {};
  if (Read(vd56g0::kTemperature, raw, sizeof raw, kTemperatureTimeout) != 0) {
    return static_cast<float>(temperature);
  }
  // Ten bits of two's complement in half degrees; bit 9 is the sign.
  int32_t code = (raw[0] & 0x03) << 8 | raw[1];
  if ((code & 0x200) != 0) {
    code -= 0x400;
  }
  const float celsius = static_cast<float>(code) * 0.5f;
  temperature = static_cast<int16_t>(celsius);
  return celsius;
}

int CImageSensorVD56G0::ValidateConfig() {
  uint8_t held[2] = {};
  Read(vd56g0::kFrameLength, held, sizeof held);
  const uint32_t lines = uint32_t{held[0]} << 8 | held[1];
  if (lines != frameLength) {
    vrm::CLogger::Print(
        "VD56G0 ValidateConfig - Failed frame rate validation! (Expected:%x Actual:%x)\n",
        static_cast<unsigned>(frameLength), static_cast<unsigned>(lines));
    return 1;
  }
  held[0] = held[1] = 0;
  Read(vd56g0::kExposure, held, sizeof held);
  const uint32_t exposure = uint32_t{held[0]} << 8 | held[1];
  if (exposure != exposureLines) {
    vrm::CLogger::Print(
        "VD56G0 ValidateConfig - Failed exposure validation! (Expected:%x Actual:%x)\n",
        static_cast<unsigned>(exposureLines), static_cast<unsigned>(exposure));
    return 2;
  }
  return 0;
}

uint32_t CImageSensorVD56G0::GetSysModeStatus(uint8_t* out) {
  uint8_t state = 0;
  const uint32_t status = Read(vd56g0::kSystemState, &state, 1);
  if (out != nullptr) {
    *out = state;
  }
  return status;
}

}  // namespace irisk
