// The VD56G0's per-frame controls and streaming: exposure, frame length and gain, the streaming
// commands, test patterns, the temperature and the check of what the sensor holds.

#include <algorithm>

#include "base/arithmetic.h"
#include "irisk/abi/sensor_vd56g0.h"
#include "irisk/bases/CSMBusController.h"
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

}  // namespace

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

uint32_t CImageSensorVD56G0::GetSysModeStatus(uint8_t* out) {
  uint8_t state = 0;
  const uint32_t status = Read(vd56g0::kSystemState, &state, 1);
  if (out != nullptr) {
    *out = state;
  }
  return status;
}

}  // namespace irisk
