// The generation-6 capture filter's values that the host's device commands set and the frame flow
// reads: the high-frame-rate focus flags, the host's dynamic black-level switches, the noise model
// of each configuration kind, the frame properties of a bracketed capture, the torch, and the
// focus device's soft-landing configuration.

#pragma once

#include <cstdint>

#include "irisk/bases/proxies/ic_commands.h"
#include "irisk/records/capture_params.h"
#include "irisk/records/sensor_noise_model.h"

namespace irisk {

/// The soft-landing configuration as the host sets it key by key.
struct sQuilSoftLanding {
  static constexpr uint16_t kFirstProfileKey = 300;
  static constexpr int kProfiles = 4;
  struct sProfile {
    uint16_t value;
    uint32_t word;
  };
  sProfile profiles[kProfiles];
  bool enables[2];        // keys 304 and 305
  uint8_t parameters[4];  // keys 306 to 309
  uint32_t words[2];      // keys 310 and 311
  uint8_t switches[2];    // keys 511 and 512
  // The default entry, of keys below 256: the key, its value and two words.
  uint32_t defaultKey;
  uint16_t defaultValue;
  uint32_t defaultWords[2];
};

/// What the device commands keep.
struct sQuilDeviceCommandState {
  // High-frame-rate focus.
  uint16_t highFpsAfConfigured_ = 0;
  bool highFpsAfRestoreAe_ = false;

  // The host's dynamic black-level correction; the history itself is the frame output's.
  static constexpr uint8_t kMaxBlcFrames = 64;
  bool dynamicBlcEnable_ = false;
  bool dynamicBlcMode_ = false;
  uint8_t dynamicBlcFrames_ = 1;
  bool blcReadEnable_ = false;

  // The noise model and ISO values of each configuration kind.
  static constexpr uint32_t kNoiseModels = 13;
  struct sNoiseEntry {
    sSensorNoiseModel model;
    uint32_t isoBase;
    uint32_t isoSecond;
  };
  sNoiseEntry noiseModels_[kNoiseModels] = {};

  // The frame properties of a bracketed capture.
  float miscOutput_ = 0.0f;  // what the service command set the power supply's output to
  bool miscOutputSet_ = false;
  uint8_t ubValues_[kUBCaptureFrames] = {};
  sAWBReflowParam ubParams_[kUBCaptureFrames] = {};
  uint8_t ubCount_ = 0;

  // The torch, ISP time code.
  bool torchOn_ = false;
  uint64_t torchOnTime_ = 0;
  uint64_t torchOffTime_ = 0;
  bool ntcReadEnable_ = false;

  sQuilSoftLanding softLanding_ = {};
};

}  // namespace irisk
