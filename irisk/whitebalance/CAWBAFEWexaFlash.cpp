// A frame lit by the LED flash: the module's LED calibration carried over to this camera, the
// dual-LED projection of the white point and matrix, and the gains it installs.

#include <algorithm>
#include <cmath>

#include "base/arithmetic.h"
#include "irisk/whitebalance/CAWBAFEWexa.h"

namespace irisk {
namespace {

constexpr uint32_t kGainMin = 2048;
constexpr uint32_t kGainMax = 65535;
constexpr int32_t kMatrixMax = 0x3FFF;

uint32_t FlashGain(float v, uint32_t previous) {
  return base::ClampedCast<uint32_t>(4096.0f * v + 0.5f, kGainMin, kGainMax, previous);
}

/// The last of the first `count` keys that equals `key`; 0 when none does.
template <typename Entry, typename KeyOf>
unsigned EntryForKey(const Entry* entries, uint32_t count, uint32_t key, KeyOf keyOf) {
  unsigned chosen = 0;
  const uint32_t n = std::min<uint32_t>(count, kAWBColorMatchingEntries);
  for (unsigned e = 0; e < n; ++e) {
    if ((keyOf(entries[e]) & 0xFFFFF) == key) {
      chosen = e;
    }
  }
  return chosen;
}

/// The wide camera's LED colour (r, b) in another camera, through the inverse of the linear model
/// u = a0 + a1 r' + a2 b', v = b0 + b1 r' + b2 b' on reciprocal ratios. A divisor of 0 or a result
/// that is not a finite number keeps the colour as it was.
void InverseModel(const float a[3], const float b[3], float sR, float sB, float* r, float* bg) {
  if (*r == 0.0f || *bg == 0.0f || sR == 0.0f || sB == 0.0f) {
    return;
  }
  float det = a[1] * b[2] - a[2] * b[1];
  if (std::fabs(det) < 0.001f) {
    det = 1.0f;
  }
  const float u = 1.0f / *r / sR - a[0];
  const float v = 1.0f / *bg / sB - b[0];
  const float r2 = 1.0f / ((b[2] / det) * u - (a[2] / det) * v);
  const float b2 = 1.0f / (-(b[1] / det) * u + (a[1] / det) * v);
  if (std::isfinite(r2) && std::isfinite(b2) && r2 != 0.0f && b2 != 0.0f) {
    *r = r2;
    *bg = b2;
  }
}

}  // namespace

void CAWBAFEWexa::calculateSTRBkeyFromWideCamera(sPerModuleLEDCalibData* calib) const {
  const sCIspCmdOrvakChAWBSlaveCameraColorMatchingModelSetEntry& m = slaveColorModel;
  const unsigned e = EntryForKey(m.entry, m.count, fileVersion[0][0] & 0xFFFFF,
                                 [](const sAWBColorMatchingScale& s) { return s.key; });
  const float a[3] = {m.a[0] / 65536.0f, m.a[1] / 65536.0f, m.a[2] / 65536.0f};
  const float b[3] = {m.b[0] / 65536.0f, m.b[1] / 65536.0f, m.b[2] / 65536.0f};
  const float sR = m.entry[e].scaleR / 65536.0f;
  const float sB = m.entry[e].scaleB / 65536.0f;
  InverseModel(a, b, sR, sB, &calib->led1RG, &calib->led1BG);
  InverseModel(a, b, sR, sB, &calib->led2RG, &calib->led2BG);
}

void CAWBAFEWexa::calculateSTRBkeyFromWideCameraNew(sPerModuleLEDCalibData* calib) const {
  const unsigned e = EntryForKey(
      slaveColorModelList, slaveColorModelListCount, fileVersion[0][0] & 0xFFFFF,
      [](const sCIspCmdOrvakChAWBSlaveCameraListColorMatchingModelSetEntry& s) { return s.key; });
  const auto& m = slaveColorModelList[e];
  const float c[3] = {m.c[0] / 65536.0f, m.c[1] / 65536.0f, m.c[2] / 65536.0f};
  const float d[3] = {m.d[0] / 65536.0f, m.d[1] / 65536.0f, m.d[2] / 65536.0f};
  InverseModel(c, d, 1.0f, 1.0f, &calib->led1RG, &calib->led1BG);
  InverseModel(c, d, 1.0f, 1.0f, &calib->led2RG, &calib->led2BG);
}

void CAWBAFEWexa::ProjectFlashWP(float mixRatio, float strength, eFlashLEDType type,
                                 sPerModuleLEDCalibData calib) {
  float m[9];
  for (unsigned i = 0; i < 9; ++i) {
    m[i] = static_cast<float>(ccm[i]) / 4096.0f;
  }
  // A valid calibration was measured on the wide camera: carry it over to this camera, then
  // apply this camera's own calibration bias. The same byte tells the projector to use it.
  if (calib.valid != 0) {
    if (camera == 4 || camera == 1) {
      if (slaveColorModelListSet != 0) {
        calculateSTRBkeyFromWideCameraNew(&calib);
      } else {
        calculateSTRBkeyFromWideCamera(&calib);
      }
    }
    calib.led1RG *= sensorCalBias[2] / 16384.0f;
    calib.led1BG *= sensorCalBias[3] / 16384.0f;
    calib.led2RG *= sensorCalBias[0] / 16384.0f;
    calib.led2BG *= sensorCalBias[1] / 16384.0f;
  }

  // The frame carries the mix ratio first and the strength second; the projector takes them by
  // what they are.
  projector->ParamInit(strength, mixRatio, type, &calib, &flashProjectionConfig);
  float projR = gainRatioR;
  float projB = gainRatioB;
  projector->WhitePointProject(flashLevel[0], flashLevel[1], flashLevel[2], sceneLux[0],
                               sceneLux[1], sceneLux[2], &gainRatioR, &gainRatioB, &projR, &projB,
                               m, &flashWeight);
  if (syncedFrame == 0) {
    wbGain[0] = FlashGain(gainRatioR, wbGain[0]);
    wbGain[1] = 4096;
    wbGain[2] = FlashGain(gainRatioB, wbGain[2]);
    if (type != kFlashLEDHostGainsOnly) {
      for (unsigned i = 0; i < 9; ++i) {
        ccm[i] = base::ClampedCast<int32_t>(4096.0f * m[i] + 0.5f, INT32_MIN, kMatrixMax, ccm[i]);
      }
    }
  }
  flashWPGain[0] = FlashGain(projR, flashWPGain[0]);
  flashWPGain[1] = 4096;
  flashWPGain[2] = FlashGain(projB, flashWPGain[2]);
  if (type == kFlashLEDDisplay) {
    stable = 1;
  }
}

}  // namespace irisk
