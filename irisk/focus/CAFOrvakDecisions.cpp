// The focus step's decisions for a frame: panning, the search flags, low light, the focus hints
// and the request they may make, the no-data timer, and whether continuous focus starts.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/arithmetic.h"
#include "base/bounds.h"
#include "base/bytes.h"
#include "irisk/abi/fe_stats.h"
#include "irisk/abi/fe_stats_view.h"
#include "irisk/abi/host_metadata_focus.h"
#include "irisk/abi/host_metadata_frame.h"
#include "irisk/bases/CSensorTuningParam.h"
#include "irisk/bases/isp_utilities.h"
#include "irisk/focus/CAFAFEWexa.h"
#include "irisk/focus/CAFOrvak.h"
#include "irisk/focus/af_step_frame.h"
#include "irisk/records/GVSMath.h"
#include "irisk/records/af_metadata.h"
#include "irisk/records/frame_metadata.h"
#include "irisk/services/CLensService.h"
#include "irisk/services/CMotionService.h"
#include "irisk/services/CProcWindowService.h"
#include "irisk/services/CTuningParamService.h"
#include "vrm/buffers/CBuffer.h"
#include "vrm/log/CLogger.h"

namespace irisk {

using namespace af_step;

void CAFOrvak::Panning(sCAFCameraFocusState& s, sFrame& f) {
  s.panning = 0;
  if (motion_ == nullptr) {
    return;
  }
  _sVector3d gravity{};
  _sQuaternion orientation{};
  float lensPosition = 0.0f;
  const int g = motion_->GetGravityByTs(0, &gravity, true);
  const int q = motion_->GetQuaternionByTs(0, &orientation, true);
  int l = -1;
  if (CLensService* lens = CLensService::instance) {
    l = lens->GetLenPosition(&lensPosition, f.meta->channel, f.meta->focus.lensCode,
                             static_cast<float>(gravity.z));
  }
  if (g == 0 && q == 0 && l == 0) {
    const sQuaternion previous{s.prevQuaternion[0], s.prevQuaternion[1], s.prevQuaternion[2],
                               s.prevQuaternion[3]};
    // The detector writes at the ring's own index: this frame's entry goes where ours points.
    s.panningRing.writeIndex = s.panningRingIndex;
    s.panning =
        GVSDetectPanningSimple(&s.panningRing, previous, orientation, lensPosition, 0.5f) ? 1 : 0;
    s.panningRingIndex = (s.panningRingIndex + 1) % 10;
    s.prevQuaternion[0] = orientation.w;
    s.prevQuaternion[1] = orientation.x;
    s.prevQuaternion[2] = orientation.y;
    s.prevQuaternion[3] = orientation.z;
    s.gravityNow[0] = static_cast<float>(gravity.x);
    s.gravityNow[1] = static_cast<float>(gravity.y);
    s.gravityNow[2] = static_cast<float>(gravity.z);
  }
  if (s.historyBufferCount != 0 && debugFlag[0] != 0 && debugFlag[2] != 0) {
    vrm::CLogger::Print("AFDBG CH[%zu]: GRAV=[%d] QUAT=[%d] LENS=[%d] PANNING=[%d]\n",
                        static_cast<size_t>(s.channel), g, q, l, s.panning);
  }
}

void CAFOrvak::SearchFlagsOut(sFrame& f) {
  uint8_t* flags = f.o->searchFlags;
  flags[8] = zarvoEnable;
  flags[0] = NST != 0 ? 1 : 0;
  if (NST != 0) {
    // The lens-step distances of the sensor's tuning, in lens steps of this frame.
    CTuningParamService* service = CTuningParamService::instance;
    CSensorTuningParam* tuning =
        service != nullptr ? service->TuningParamsByID(f.meta->tuningId) : nullptr;
    const sAfStatsConfig* config = tuning != nullptr ? tuning->GetAfStatsConfig() : nullptr;
    const float perStep = f.meta->ae.afSensitivityUmPerDac;
    if (config != nullptr && perStep > 0.0f) {
      const auto* bytes = reinterpret_cast<const uint8_t*>(config);
      const int16_t um[3] = {base::LoadUnaligned<int16_t>(bytes + 1236),
                             base::LoadUnaligned<int16_t>(bytes + 1234),
                             base::LoadUnaligned<int16_t>(bytes + 1232)};
      for (unsigned k = 0; k < 3; ++k) {
        f.o->lensStepDistance[k] = base::SaturatingCast<int16_t>(um[k] / perStep);
      }
      f.o->lensStepDistance[2] = std::min<int16_t>(f.o->lensStepDistance[2], 25);
    }
  }
  flags[1] = NSE;
  flags[2] = NPT;
  flags[3] = NJE;
  flags[4] = NTE;
  flags[5] = AFT;
}

void CAFOrvak::LowLight(sCAFCameraFocusState& s, sFrame& f) {
  const sMetaData& meta = *f.meta;
  uint32_t cap = 256;
  CTuningParamService* service = CTuningParamService::instance;
  if (CSensorTuningParam* tuning =
          service != nullptr ? service->TuningParamsByID(meta.tuningId) : nullptr) {
    uint32_t tuned = 0;
    if (tuning->MaxGainCap(meta.focus.gainCapSelector, &tuned) == 0 && tuned != 0) {
      cap = tuned;
    }
  }
  cap = std::max<uint32_t>(cap, meta.focus.gainCap);
  const double product =
      static_cast<double>(meta.focus.aeGain0) * meta.focus.aeGain1 * meta.focus.aeGain2 / 65536.0;
  const double gain = std::min(product, static_cast<double>(cap));
  const double total = gain * meta.focus.secondGainFactor / 256.0 / 256.0;
  s.lastTotalGain = static_cast<float>(total);
  const bool lowLight = s.pdafResult.status < 2 && lowLightSearchEnable != 0 &&
                        meta.ae.luxLevel == 0 && total > 510.0;
  if (lowLight) {
    DFBE = 1;
    if (!s.engine->IsOneShotFocusInProcess()) {
      s.lowLightSearch = 1;
    }
  } else {
    DFBE = 0;
    s.lowLightSearch = 0;
  }
  f.o->searchFlags[7] = DFBE;
}

void CAFOrvak::FocusHints(sCAFCameraFocusState& s, sFrame& f) {
  const sMetaData& meta = *f.meta;
  const bool blocked = meta.focus.focusBlock != 0 || meta.focus.stillFlag != 0;
  if (focusNowHintEnable != 0) {
    if (s.masterChangeResync != 0) {
      s.masterChangeResync = 0;
      Replan(s, f, false);
      s.flashSearchReset = 0;
      s.partnerHandOver[0] = s.partnerHandOver[1] = 0;
    }
    if (meta.focus.focusTrigger == 1 && s.flashFocusStarted != 0 && s.flashSearchReset == 0) {
      Replan(s, f, false);
      s.focusRequest = 0;
      s.partnerHandOver[0] = s.partnerHandOver[1] = 0;
      s.flashSearchReset = 1;
    }
    if (s.focusSuspendedCh != 0 || blocked) {
      s.partnerHandOver[0] = s.partnerHandOver[1] = 0;
      if (blocked) {
        s.hintBlockTime = IspTimeCodeGet();
        s.hintBlockElapsedUs = ElapsedUs(s.engine->scanEndTime, s.hintBlockTime);
      }
      ResetHintParameters(s);
    }
  }
  if (multiCamFocusEnable != 0 && s.channel == master3ACamCh) {
    masterSettleFlags[0] = meta.focus.settle[0];
    masterSettleFlags[1] = meta.focus.settle[1];
  }
  if (focusNowHintEnable == 0 || s.focusSuspendedCh != 0 || meta.focus.focusBlock != 0 ||
      meta.focus.focusTrigger != 0) {
    return;
  }
  s.flashSearchReset = 0;
  s.flashFocusStarted = 0;
  if (NTE == 0) {
    UpdateFocusHintTuningV1(s.channel, f.meta, &s);
    GetFocusHint(s.channel, master3ACamCh, f.meta, f.hostAF, f.cbDebug, &s, f.stats, f.stats2,
                 NST != 0);
  } else if (BE == 0) {
    UpdateFocusHintTuningV1(s.channel, f.meta, &s);
    GetFocusHintV2(s.channel, master3ACamCh, f.meta, f.hostAF, f.cbDebug, &s, f.stats, f.stats2,
                   NST != 0);
  } else {
    UpdateFocusHintTuningV3(s.channel, f.meta, &s);
    GetFocusHintV3(s.channel, master3ACamCh, f.meta, f.hostAF, f.cbDebug, &s, f.stats, f.stats2,
                   NST != 0);
  }
  if (s.masterCamPreview != 0) {
    HintRequestDecision(s, f);
    NoDataTimer(s, f);
    if (multiCamFocusEnable == 0) {
      s.partnerHandOver[0] = s.partnerHandOver[1] = 0;
    } else {
      HintHandOver(s);
    }
  }
}

void CAFOrvak::HintRequestDecision(sCAFCameraFocusState& s, sFrame& f) {
  const CPDAFResult& r = s.pdafResult;
  const bool waitFlag = s.focusNowRecord.waitForFocus != 0;
  const uint16_t listCount = r.searchPosCount;
  const bool mayTrim = listCount != 0 && s.panning == 0 && !waitFlag;
  if ((s.focusHint == 0 && s.pdafListAccumulating == 0) || s.focusNowPending != 0) {
    s.focusRequest = 0;
    if (r.forced != 0 && mayTrim) {
      Replan(s, f, true);
      s.focusRequest = 1;
    }
  } else if (r.forced == 0) {
    Replan(s, f, false);
    s.focusRequest = 1;
  } else {
    s.pdafListAccumulating = 1;
    s.pdafListCountSum = static_cast<uint16_t>(s.pdafListCountSum + listCount);
    ++s.pdafListFrames;
    if (s.pdafListFrames < s.hintTuningCount) {
      if (mayTrim) {
        Replan(s, f, true);
        s.focusRequest = 1;
      } else {
        s.focusRequest = 0;
      }
    } else if (s.pdafListCountSum == 0) {
      Replan(s, f, false);
      s.focusRequest = 1;
    } else if (s.panning == 0 && !waitFlag) {
      Replan(s, f, true);
      s.focusRequest = 1;
    }
  }
}

void CAFOrvak::NoDataTimer(sCAFCameraFocusState& s, sFrame& f) {
  const CPDAFResult& r = s.pdafResult;
  const bool waitFlag = s.focusNowRecord.waitForFocus != 0;
  const uint64_t now = IspTimeCodeGet();
  const bool changeFell = s.pdafPrevFlags[0] != 0 && r.forced == 0;
  const bool wentToNoData =
      s.pdafPrevStatus == kPdafTracking && r.status == kPdafNoData && s.pdafPrevFlags[1] == 0;
  if (s.pdafNoDataTransition == 0 && !waitFlag && s.cafEnabled != 0 &&
      (wentToNoData || changeFell || s.focusNowPending != 0)) {
    s.pdafNoDataTransition = 1;
    s.noDataStartTime = now;
    if (s.historyBufferCount != 0 && debugFlag[0] != 0) {
      vrm::CLogger::Print("AFDBG CH[%zu]: CBAFPDAF_NODATATRANS TS=[%llu] FOCUSNOWSTARTED=[%d]\n",
                          static_cast<size_t>(s.channel), static_cast<unsigned long long>(now),
                          static_cast<int>(s.focusNowPending));
    }
  }
  if (s.pdafNoDataTransition != 0) {
    const uint32_t t = ElapsedUs(s.noDataStartTime, now);
    const int32_t mode = s.focusNowRecord.mode;
    if (s.historyBufferCount != 0 && debugFlag[0] != 0) {
      vrm::CLogger::Print(
          "AFDBG CH[%zu]: CBAFPDAF_NODATA_TIMER_UPDT TS=[%d] FOCUSNOWSTARTED=[%d]\n",
          static_cast<size_t>(s.channel), static_cast<int>(t), static_cast<int>(s.focusNowPending));
    }
    uint32_t limit;
    if (s.focusNowPending != 0) {
      limit = s.channel == 1 && mode != 0 ? 500000 : 1500000;
    } else {
      limit = mode == 0 ? 1000000 : 2500000;
    }
    if (t > limit && !waitFlag && s.cafEnabled != 0) {
      s.pdafNoDataTransition = 0;
      s.focusRequest = 1;
      if (mode == 0) {
        s.panning = 0;
      }
      if (s.historyBufferCount != 0 && debugFlag[0] != 0) {
        vrm::CLogger::Print("AFDBG CH[%zu]: AF_NODATATIMEOUT_TRIG TS=[%d] FOCUSNOWSTARTED=[%d]\n",
                            static_cast<size_t>(s.channel), static_cast<int>(t),
                            static_cast<int>(s.focusNowPending));
      }
      s.focusNowPending = 0;
      Replan(s, f, false);
      f.noDataFired = true;
    } else if (s.focusRequest != 0 || r.status > kPdafNoData ||
               (r.forced != 0 && s.focusNowPending == 0)) {
      s.pdafNoDataTransition = 0;
      s.focusNowPending = 0;
    }
  }
  if (r.forcedTrigger != 0 && r.forced == 0 && s.cafEnabled != 0) {
    Replan(s, f, false);
    s.focusRequest = 1;
    s.pdafNoDataTransition = 0;
  } else if (waitFlag && s.focusNowPending != 0 &&
             (s.focusNowRecord.endWithWait == 0 || r.status == 0)) {
    Replan(s, f, false);
    s.focusRequest = 1;
    s.pdafNoDataTransition = 0;
    s.focusNowPending = 0;
  }
}

void CAFOrvak::ContinuousFocusStart(sCAFCameraFocusState& s, sFrame& f) {
  const sMetaData& meta = *f.meta;
  const CPDAFResult& r = s.pdafResult;
  CAFAFEWexa& e = *s.engine;
  if (s.cafEnabled == 0 || s.focusSuspendedCh != 0 || meta.focus.focusBlock != 0 ||
      (s.pdafActive != 0 && r.status != kPdafNoData)) {
    return;
  }
  s.notPanning = s.panning == 0 ? 1 : 0;
  if (s.cafKind != 0) {
    s.cafTriggerKind = s.cafKind;
  } else {
    const uint32_t start = s.focusNowRecord.continuousStart;
    s.cafTriggerKind = start == 2 || start == 3 ? 2 : 1;
  }
  bool start = MayStartContinuous(meta) && (s.cafTriggerKind == 1 || s.cafTriggerKind == 2) &&
               s.panning == 0 && (f.noDataFired || s.focusRequest != 0 || r.forcedTrigger != 0);
  // A request that the master preview camera handed over on its previous frame.
  if (focusNowHintEnable != 0 && multiCamFocusEnable != 0 &&
      multiCamBehavior == kCAFMultiCamLinked && s.partnerHandOver[1] != 0) {
    start = e.CanSetOneShotSearchPositions();
    if (start) {
      Replan(s, f, false);
      s.focusRequest = 1;
    }
    s.partnerHandOver[1] = 0;
  }
  if (!start || meta.focus.focusTrigger != 0 || cafStartHold.active != 0) {
    return;
  }
  s.focusNowPending = 0;
  if (focusNowHintEnable != 0) {
    s.cafStartTime = IspTimeCodeGet();
    s.cafStartElapsedUs = ElapsedUs(s.hintFireTime, s.cafStartTime);
    s.cafStartChangeFlag = r.forced;
  }
  if (e.IsPeakTrackingFocusInProcess() || e.IsOneShotFocusInProcess()) {
    return;
  }
  if (r.status == kPdafNoData) {
    if (r.searchPosCount != 0) {
      const uint8_t a = r.searchPositions[0];
      const uint8_t b = r.searchPositions[1];
      s.peakTrackingDirection = b > a ? 1 : b < a ? 2 : 0;
    } else {
      const int16_t current = static_cast<int16_t>(r.focusPos);
      const int16_t target = static_cast<int16_t>(r.focusPosGoal);
      s.peakTrackingDirection = current < target ? 1 : current > target ? 2 : 0;
    }
  } else {
    s.peakTrackingDirection = 0;
  }
  for (unsigned k = 0; k < 4; ++k) {
    s.pdafRoi[k] = static_cast<uint32_t>(r.regionRect[k]);
  }
  PassFocusRect(s, meta);
  if (s.cafTriggerKind == 1) {
    s.cafStartedOneShot = 1;
    e.SingleAF(false, NST != 0, NSE != 0, NJE != 0);
  } else {
    e.PeakTrackingAFStart(s.pdafActive != 0 ? kPeakTrackingType2 : kPeakTrackingType0, NST != 0);
  }
  s.focusStartedThisFrame = 1;
}

}  // namespace irisk
