// How fast the exposure moves towards its target, and the context switch between the normal and
// the low-light (binned) sensor configuration.

#include <algorithm>
#include <cmath>

#include "base/arithmetic.h"
#include "irisk/exposure/CAEAFE.h"
#include "vrm/log/report.h"

namespace irisk {

namespace {

using base::DivideOrZero;

/// The gain-convergence speed while the low-light configuration settles.
constexpr uint8_t kLowLightSpeed = 40;
/// The target brightness of the low-light configuration.
constexpr uint32_t kLowLightTarget = 100;

}  // namespace

uint32_t CAEAFE::CalculateNextTargetGain(uint32_t gain, uint8_t speed, bool damped) {
  float n = 1.0f;
  if (gainConvNormalization != 0) {
    n = linesPerThirtieth == 0
            ? 0.0f
            : static_cast<float>(currentUpdate.vFrameSize) / static_cast<float>(linesPerThirtieth);
  }
  const float g = static_cast<float>(gain) / 256.0f;
  const bool rising = g >= 1.0f;
  const float m = rising ? g : 1.0f / g;
  // Large steps are taken faster than small ones, up to four times.
  float k = 0.5f;
  if (m > 1.2f) {
    k = std::min(4.0f, (m - 1.2f) * (m - 1.2f) + 1.0f);
  }
  const float a = damped ? n * k * static_cast<float>(speed) : static_cast<float>(speed);
  const float share = std::min(1.0f, static_cast<float>(exposureLatency) * 0.5f * a / 256.0f);
  float step = m * share + (1.0f - share);
  // Beyond 3x a step grows only with the root of the excess.
  if (step > 3.0f) {
    step = 3.0f + std::min(step - 3.0f, std::sqrt(step - 3.0f));
  }
  const float value = rising ? step : 1.0f / step;
  const uint32_t r = base::SaturatingCast<uint32_t>(value * 256.0f);
  if (r >= 255 && r <= 257) {
    // A small step still moves by 2/256, unless the requested gain itself is nearer.
    if (value < 1.0f) {
      return std::max(gain, r - 2);
    }
    if (value > 1.0f) {
      return std::min(gain, r + 2);
    }
  }
  return r;
}

uint64_t CAEAFE::AdjustTargetEIT(uint64_t eit, bool noContextSwitch) {
  contextSwitch.decision = -1;
  const sEITParams& normal = sensorConfigs[0];
  const sEITParams& lowLight = sensorConfigs[1];
  const uint64_t binning0 = normal.binningFactor & 0xFFFF;
  const uint64_t binning1 = lowLight.binningFactor & 0xFFFF;
  const uint64_t k = DivideOrZero(uint64_t{lowLight.maxHighAGC}, uint64_t{normal.maxHighAGC}) *
                     DivideOrZero(binning0, binning1);
  const uint64_t b = DivideOrZero(binning0, binning1);

  if (contextSwitchMode == kContextSwitchOff) {
    // Binning: a quarter or a half of the EIT when the sensor bins 2 or 4 pixels, and back.
    const uint16_t bin = configBinningFactor;
    if (eit >= maxEIT && binningFactor != bin) {
      binningFactor = bin;
      return bin == 0x40 ? eit / 4 : bin == 0x80 ? eit / 2 : eit;
    }
    if (eit < DivideOrZero(maxEIT, DivideOrZero(256u, uint32_t{bin}) + 1) && binningFactor != 256) {
      binningFactor = 256;
      return bin == 0x80 ? eit * 2 : bin == 0x40 ? eit * 4 : eit;
    }
    return eit;
  }
  if (holdTarget != 0 || noContextSwitch) {
    return eit;
  }

  const uint64_t h = contextSwitch.threshold;
  const auto restoreSpeeds = [this] {
    gainConvSpeedL2S = static_cast<uint8_t>(savedGainConvSpeeds);
    gainConvSpeedS2L = static_cast<uint8_t>(savedGainConvSpeeds >> 8);
  };
  const auto lowLightSpeeds = [this] {
    gainConvSpeedL2S = gainConvSpeedS2L = kLowLightSpeed;
    fdAETargets[0] = fdAETargets[1] = kLowLightTarget;
  };
  const auto settle = [&](uint32_t settledState) {
    if (contextSwitch.state != 2) {
      return;
    }
    contextSwitch.settleCount++;
    if (contextSwitch.settleCount > 4) {
      contextSwitch.settleFlag = 0;
    }
    if (isStable != 0 || atMaxGain != 0) {
      contextSwitch.settleFlag = 0;
      contextSwitch.state = settledState;
      restoreSpeeds();
    }
  };

  if (currentSensorConfig == 1) {
    EstimateBrightnessForCS(currentUpdate.eit);
    const uint64_t predicted = predictedCSBrightness;
    settle(1);
    bool toNormal = false;
    if (h == 0xFFFFFFFF) {
      toNormal = eit < DivideOrZero(maxEIT, k + 1);
    } else if (h + h / 2 + h * k < predicted) {
      restoreSpeeds();
      toNormal =
          !(maxTileLumaChange > 30 && exposureRangesChanged == 0 && flashOffParamsStored == 0);
    } else {
      lowLightSpeeds();
      inputTargetBrightness = kLowLightTarget;
    }
    // A configuration that cannot become current is no switch: the EIT stays in this one.
    if ((contextSwitchMode == 2 || (contextSwitchMode == kContextSwitchAutomatic && toNormal)) &&
        UpdateEITBoundaries(0)) {
      restoreSpeeds();
      eit = currentUpdate.eit * b;
      fdAETargets[0] = savedFdAETargets[0];
      fdAETargets[1] = savedFdAETargets[1];
      inputTargetBrightness = savedTargetBrightness;
      contextSwitch.decision = 0;
      if (eit > maxEIT) {
        const uint64_t allowance = DivideOrZero(eit * 256, maxEIT);
        digitalGainAllowance = static_cast<uint32_t>(std::min(allowance, maxDigitalGain * k));
      }
    } else {
      digitalGainAllowance = maxDigitalGain;
    }
  } else if (currentSensorConfig == 0) {
    EstimateBrightnessForCS(maxEIT);
    const uint64_t predicted = predictedCSBrightness;
    settle(0);
    const bool toLowLight =
        eit >= maxEIT && atMaxGain != 0 && h * k >= predicted && maxTileLumaChange < 31;
    if ((contextSwitchMode == 3 || (contextSwitchMode == kContextSwitchAutomatic && toLowLight)) &&
        UpdateEITBoundaries(1)) {
      lowLightSpeeds();
      eit = DivideOrZero(currentUpdate.eit, b);
      inputTargetBrightness = kLowLightTarget;
      contextSwitch.decision = 1;
      digitalGainAllowance = maxDigitalGain;
    } else {
      digitalGainAllowance = (maxDigitalGain * 96 + digitalGainAllowance * 159) / 255;
    }
  }
  if (contextSwitch.decision != -1 && contextSwitchMode == kContextSwitchAutomatic) {
    atMaxGain = 0;
    contextSwitch.settleCount = 0;
    contextSwitch.settleFlag = 1;
    contextSwitch.state = 2;
    forceUpdate = 1;
  }
  return eit;
}

bool CAEAFE::UpdateEITBoundaries(uint32_t k) {
  // A configuration that cannot become current, or one never set (no pixel clock), would zero
  // every limit and send the sensor exposure 0: the current one stays.
  if (k >= kAECurrentConfigs || sensorConfigs[k].pixelClock == 0) {
    VRM_ERROR("%s: sensor configuration %u is not set, %u stays\n", Name(), k, currentSensorConfig);
    return false;
  }
  const sEITParams& c = sensorConfigs[k];
  const sEITParams& current = sensorConfigs[currentSensorConfig];
  normalFrameHeight = c.frameLength;
  normalMaxFrameHeight = c.maxFrameLength;
  if (c.splitPD != 0) {
    splitPDFrameHeight = static_cast<uint32_t>(
        DivideOrZero(uint64_t{c.lineLength} * c.frameLength, uint64_t{c.splitPDLineLength}));
    splitPDMaxFrameHeight = static_cast<uint32_t>(
        DivideOrZero(uint64_t{c.lineLength} * c.maxFrameLength, uint64_t{c.splitPDLineLength}));
  }
  virtFrmWidth = c.lineLength;
  virtFrmHeight = c.frameLength;
  maxVirtFrmHeight = c.maxFrameLength;
  currentUpdate.splitPD = 0;
  inFlightUpdateValid = 0;
  sifrTurnoffDirty = sifrState != 0;
  minExposure = c.minIntegrationTime;
  maxAGC = c.maxAGC;
  if (k == 2 || k == 3) {
    // These configurations keep the current one's longest exposure product.
    maxHighAGC = static_cast<uint32_t>(DivideOrZero(
        uint64_t{current.maxFrameLength} * current.maxHighAGC, uint64_t{c.maxFrameLength}));
  } else {
    maxHighAGC = c.maxHighAGC;
  }
  maxFrameClocks = c.lineLength * c.maxFrameLength;
  maxEITOfOneFrame = minExposure + uint64_t{c.lineLength} * c.frameLength;
  maxExposureLongFrame = minExposure + uint64_t{c.lineLength} * c.maxFrameLength;
  pixelClock = c.pixelClock;
  pixelClockMHz = c.pixelClock / 1'000'000;
  binningFactor = configBinningFactor = static_cast<uint16_t>(c.binningFactor);
  LogLowFlicker(flickerFreq);
  flickerPeriod = FlickerPeriodOf(flickerFreq);
  InitExposureModeRanges(&exposureModeRanges);
  currentSensorConfig = k;
  linesPerThirtieth = DivideOrZero(pixelClock, virtFrmWidth * 30) + 1;
  forceUpdate = 1;
  return true;
}

}  // namespace irisk
