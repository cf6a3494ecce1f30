// The engine's exposure snapshots: stored when the exposure is locked or a sequence begins, and
// put back when it is resumed or the sequence ends.

#include <algorithm>

#include "base/arithmetic.h"
#include "irisk/exposure/CAEAFE.h"

namespace irisk {

void CAEAFE::StoreAEParams(sFlashAEParams* out) {
  const EITUpdateParams& u = currentUpdate;
  out->luxLevel = luxLevel;
  out->luxLevelP25 = luxLevelP25;
  out->luxLevelP75 = luxLevelP75;
  out->weightedBrightness = weightedBrightness;
  out->virtFrmHeight = virtFrmHeight;
  out->maxVirtFrmHeight = maxVirtFrmHeight;
  out->vFrameSize = u.vFrameSize;
  out->exposure = u.exposure;
  out->analogGain = u.analogGain;
  out->digitalGain = u.digitalGain;
  out->evMinusFactor = static_cast<uint16_t>(evMinusFactor);
  out->eit = u.eit;
  out->frameStartEit = u.frameStartEit;
  out->sifrExposure = u.sifrExposure;
  out->sifrAnalogGain = u.sifrAnalogGain;
  out->sifrDigitalGain = u.sifrDigitalGain;
  out->sifrLines = u.sifrLines;
  out->sifrSkip = u.sifrSkip;
  out->sifrLowLight = u.sifrLowLight;
  out->extraGain = u.extraGain;
  out->binningFactor = binningFactor;
  out->currentSensorConfig = currentSensorConfig;
  out->inputTargetBrightness = inputTargetBrightness;
  out->luxEstimate = luxEstimate;
  out->nonF = nonF;
  out->hiTiles = fdAEDebugParam[11];
  out->restore = 0;
}

void CAEAFE::StoreAEParamsAmbient() {
  StoreAEParams(&ambientParams);
  ambientParamsStored = 1;
}

void CAEAFE::RestoreAEParams(const sFlashAEParams* p) {
  if (p == nullptr) {
    return;
  }
  EITUpdateParams& u = currentUpdate;
  if (p->currentSensorConfig == currentSensorConfig) {
    u.exposure = p->exposure;
    u.analogGain = p->analogGain;
    u.digitalGain = p->digitalGain;
    u.sifrExposure = p->sifrExposure;
    u.sifrAnalogGain = p->sifrAnalogGain;
    u.sifrDigitalGain = p->sifrDigitalGain;
    u.sifrLines = p->sifrLines;
    u.sifrSkip = p->sifrSkip;
    u.sifrLowLight = p->sifrLowLight;
    u.vFrameSize = p->vFrameSize;
    u.extraGain = p->extraGain;
    u.eit = p->eit;
    u.frameStartEit = p->frameStartEit;
    if (p->restore != 0) {
      // The frame size changed while the exposure was held: set it again through the
      // configuration, which scales it for the split-PD line length.
      SetVirtualFrameSize(0, p->virtFrmHeight, p->maxVirtFrmHeight, 0);
    } else {
      virtFrmHeight = p->virtFrmHeight;
      maxVirtFrmHeight = p->maxVirtFrmHeight;
    }
  } else if (p->currentSensorConfig < kAESensorConfigs && currentSensorConfig < kAESensorConfigs) {
    // Another configuration: the exposure is rebuilt from the stored EIT, scaled by the two
    // configurations' clocks and by the light that binning gathers, as whole flicker periods
    // within the limit, the rest as gain.
    const sEITParams& from = sensorConfigs[p->currentSensorConfig];
    const sEITParams& to = sensorConfigs[currentSensorConfig];
    const double clocks = from.pixelClock != 0 ? double(to.pixelClock) / from.pixelClock : 1.0;
    const double binning = from.binningFactor != 0 && to.binningFactor != 0
                               ? static_cast<double>(to.binningFactor) / from.binningFactor
                               : 1.0;
    const double scale = clocks * binning;
    const uint64_t eit = static_cast<uint64_t>(double(p->eit) * scale);
    uint64_t exposure =
        std::min<uint64_t>(eit, maxExposureLongFrame != 0 ? maxExposureLongFrame : eit);
    if (flickerPeriod != 0 && exposure >= flickerPeriod) {
      exposure -= exposure % flickerPeriod;
    }
    if (exposure == 0) {
      exposure = 1;
    }
    const uint64_t gain = base::DivideOrZero(eit * 256, exposure);  // exposure >= 1
    u.exposure = static_cast<uint32_t>(exposure);
    u.analogGain =
        static_cast<uint16_t>(std::clamp<uint64_t>(gain, 256, maxHighAGC != 0 ? maxHighAGC : 256));
    u.digitalGain = 256;
    u.extraGain = 256;
    u.eit = eit;
    u.frameStartEit = eit;
    if (p->sifrExposure != 0 && p->eit != 0) {
      uint64_t sifr = static_cast<uint64_t>(double(p->sifrExposure) * double(eit) / p->eit);
      if (flickerPeriod != 0 && sifr >= flickerPeriod) {
        sifr -= sifr % flickerPeriod;
      }
      u.sifrExposure = static_cast<uint32_t>(sifr);
      u.sifrLines = virtFrmHeight / 2;
    }
  }
  evMinusFactor = p->evMinusFactor;
  isStable = 0;
}

}  // namespace irisk
