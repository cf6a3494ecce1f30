// The exposure filter's handlers of its metering commands: scene-dynamic and tile metering, the
// metering mode and windows, the host's and the photometer's flicker reports and the detector's
// tuning, the pseudo-luma weights, and the face-weighted metering's parameters.

#include <algorithm>
#include <cmath>

#include "irisk/drivers/board/board_identity.h"
#include "irisk/exposure/CAEAFE.h"
#include "irisk/exposure/CAEOrvak.h"
#include "irisk/exposure/CFlickerDetection.h"
#include "irisk/exposure/ae_orvak_handlers.h"
#include "irisk/exposure/ae_results.h"
#include "vrm/log/CLogger.h"

namespace irisk {
namespace {

using ae_handlers::Args;
using ae_handlers::kRefused;

constexpr uint32_t kFlicker50 = 0x320000;
constexpr uint32_t kFlicker60 = 0x3C0000;

}  // namespace

HANDLER(DynamicSceneMeteringConfigSet) {
  ENGINE_OR_REFUSE;
  e.SetSceneDynamicMeteringParams(&Args<ae_cmd::DynamicSceneMeteringConfigSet>(record));
  return 0;
}

HANDLER(DynamicSceneMeteringStart) {
  ENGINE_OR_REFUSE;
  e.StartSceneDynamicMetering();
  return 0;
}

HANDLER(DynamicSceneMeteringStop) {
  ENGINE_OR_REFUSE;
  e.StopSceneDynamicMetering();
  return 0;
}

HANDLER(TileWeightsSet) {
  ENGINE_OR_REFUSE;
  const sAETileWeightsArgs& a = Args<ae_cmd::TileWeightsSet>(record);
  if (a.weights == nullptr) {
    return kRefused;
  }
  return e.SetTileWeights(a.across, a.down, a.weights) ? 0 : kRefused;
}

HANDLER(MeteringModeSet) {
  ENGINE_OR_REFUSE;
  e.SetMeteringMode(Args<ae_cmd::MeteringModeSet>(record).value);
  return 0;
}

HANDLER(WindowWeightSet) {
  vrm::CLogger::Log("CmdWindowWeightSet receuved \n");
  return 0;
}

HANDLER(FlickerFreqSet) {
  sAEFlickerFreqArgs& a = Args<ae_cmd::FlickerFreqSet>(record);
  sCAEDesc& d = DESC;
  sCAERec& r = REC;
  if (a.count > kAEFlickerReports) {
    return kRefused;
  }
  if (r.pEngine != nullptr) {
    r.pEngine->StoreFlickerMetaData(a.status, a.count, a.frequencies, a.first, a.second);
  }
  // The lux level of the channel's last result, kept rather than read from a posted buffer.
  if (r.hasOutput != 0 && r.pEngine != nullptr) {
    const uint32_t level = r.pEngine->luxLevel;
    const uint32_t limit = channel == 2 ? 60 : 30;
    const uint32_t f = a.frequencies[0];
    auto near = [](uint32_t x, uint32_t target) {
      return (x > target ? x - target : target - x) <= 0x8000;
    };
    if (level < limit && f < (70u << 16) && !near(f, kFlicker50) && !near(f, kFlicker60)) {
      a.status = kAEPhotometerInvalid;
    }
    const uint32_t p = r.prevLuxLevel;
    r.prevLuxLevel = level;
    const uint32_t lo = std::min(p, level);
    const uint32_t hi = std::max(p, level);
    const float ratio = static_cast<float>(hi) / static_cast<float>(lo + 1);
    const float bound = lo <= 19 ? 4.0f - static_cast<float>(lo) / 8.0f : 1.5f;
    if (ratio > bound) {
      r.flickerHoldOff = 4;
    } else if (r.flickerHoldOff != 0) {
      --r.flickerHoldOff;
    }
  }
  if (a.photometer != 0) {
    if (a.status == kAEPhotometerNotAvailable) {
      const uint32_t board = BoardIdentityGet().board;
      if (board < 160 || board > 162) {
        d.photometerFlickerFreq = 0xFFFFFFFF;
      }
    } else if (a.status == kAEPhotometerValid) {
      uint32_t f = a.frequencies[0];
      if (f > 0x318000 && f < 0x328000) {
        f = kFlicker50;
      } else if (f > 0x3B8000 && f < 0x3C8000) {
        f = kFlicker60;
      }
      const bool ignored =
          (f > 0x6C0000 && f < 0x6D0000) || (f > 0x638000 && f < 0x648000) || r.flickerHoldOff != 0;
      if (!ignored) {
        d.photometerFlickerFreq = f;
      }
    }
  } else {
    d.hostFlickerFreq = a.frequencies[0];
    d.flickerFreq = a.frequencies[0];
  }
  return 0;
}

HANDLER(BinningGainLuxThresholdSet) {
  ENGINE_OR_REFUSE;
  const auto& a = Args<ae_cmd::BinningGainLuxThresholdSet>(record);
  e.SetBinningGainLuxThreshold(a.first, a.second);
  return 0;
}

HANDLER(PseudoYWeightSet) {
  ENGINE_OR_REFUSE;
  const auto& a = Args<ae_cmd::PseudoYWeightSet>(record);
  e.SetPseudoYWeight(a.first, a.second, a.third);
  return 0;
}

HANDLER(MaxDGSet) {
  ENGINE_OR_REFUSE;
  const uint32_t value = Args<ae_cmd::MaxDGSet>(record).value;
  e.maxDigitalGain = value;
  e.digitalGainAllowance = value;
  return 0;
}

HANDLER(FlickerDetecionTuningParamsSet) {
  const sAntiFlickerTuningParamters& a = Args<ae_cmd::FlickerDetecionTuningParamsSet>(record);
  CFlickerDetection* detector = DESC.pFlicker;
  if (detector == nullptr) {
    return kRefused;
  }
  detector->m_nConsecutiveFrameThreshold = static_cast<int32_t>(a.consecutiveFrameThreshold);
  detector->m_nToleranceValidFlickerBandCnt = static_cast<int32_t>(a.toleranceValidFlickerBandCnt);
  detector->m_bCheckFlickerDataValidForFrameCount = a.checkFlickerDataValidForFrameCount;
  return 0;
}

HANDLER(FdaeWeightMultiplierSet) {
  ENGINE_OR_REFUSE;
  e.SetFdaeWeightMultiplier(Args<ae_cmd::FdaeWeightMultiplierSet>(record).value);
  return 0;
}

HANDLER(FDMeteringConfigSet) {
  ENGINE_OR_REFUSE;
  return e.SetFDMeteringParams(&Args<ae_cmd::FDMeteringConfigSet>(record)) ? 0 : kRefused;
}

HANDLER(FDMeteringConfigGet) {
  ENGINE_OR_REFUSE;
  return e.GetFDMeteringParams(Args<ae_cmd::FDMeteringConfigGet>(record).value) ? 0 : kRefused;
}

HANDLER(AeBodytectionSet) {
  ENGINE_OR_REFUSE;
  e.bodyDetectionEnable = Args<ae_cmd::AeBodytectionSet>(record).value;
  return 0;
}

#undef HANDLER
#undef REC
#undef DESC
#undef ENGINE_OR_REFUSE

}  // namespace irisk
