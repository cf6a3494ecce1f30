// The focus step of one frame of one channel: the frame's inputs to the engine, the decision
// whether continuous focus starts, one step of the running method once the lens has carried out
// the previous request, the focus result and the host's focus section.
//
// The handshake: the channel's `counter` advances by one each time the method steps, and the step
// runs only when the frame's focus sub-record echoes that counter, has no pending status bit in
// common with its request, and the lens is not moving. A stalled lens therefore freezes the focus
// without losing state.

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
#include "irisk/drivers/board/isp_utilities.h"
#include "irisk/focus/CAFAFEWexa.h"
#include "irisk/focus/CAFOrvak.h"
#include "irisk/geometry/GVSMath.h"
#include "irisk/records/af_metadata.h"
#include "irisk/records/frame_metadata.h"
#include "irisk/services/CLensService.h"
#include "irisk/services/CMotionService.h"
#include "irisk/services/CProcWindowService.h"
#include "irisk/services/CTuningParamService.h"
#include "vrm/buffers/CBuffer.h"
#include "vrm/log/CLogger.h"

namespace irisk {
namespace {

constexpr uint64_t kTraceProcessBegin = 287;

// Where the frame's host block keeps its sections: byte offsets of u32 offsets, 0 for none.
constexpr uint64_t kHostSubBlockWord = 20;  // its u32 at 520 takes the frame's tag
constexpr uint64_t kHostFocusWord = 32;
constexpr uint64_t kHostStatisticsWord = 64;
constexpr uint64_t kHostPdafDebugWord = 76;
constexpr uint64_t kHostPdafDebug2Word = 108;
constexpr uint64_t kHostCBAFDebugWord = 200;
constexpr uint64_t kHostBlurDebugWord = 264;
constexpr uint64_t kSubBlockTagOffset = 520;
constexpr uint64_t kPdafDebugAt = 72;  // in the first phase-detection debug sub-block

// The phase-detection result as this filter reads it.
constexpr uint32_t kPdafNoData = 1;
constexpr uint32_t kPdafTracking = 2;
constexpr uint32_t kPdafLocked = 4;
constexpr unsigned kPdafListBytes = 32;

int16_t ClampS16(double v) { return static_cast<int16_t>(std::clamp(v, -32768.0, 32767.0)); }

}  // namespace

/// The frame's inputs, found once and checked against their buffers.
struct CAFOrvak::sFrame {
  sMetaData* meta = nullptr;
  std::span<uint8_t> host;  // the frame's host block
  const _FE_3A_Stats_Wexa* stats = nullptr;
  size_t statsLength = 0;
  const _FE_3A_Stats_Wexa* stats2 = nullptr;
  size_t stats2Length = 0;
  sCIspMetaDataSharedAF* hostAF = nullptr;
  sCIspMetaDataSharedCBAFDebug* cbDebug = nullptr;
  sCIspMetaDataSharedBlurAFDebug* blurDebug = nullptr;
  std::span<uint8_t> pdafDebug;
  std::span<uint8_t> pdafDebug2;
  std::span<uint8_t> subBlock;
  sAFMetaData* o = nullptr;
  bool noDataFired = false;
  bool stepRan = false;
  uint16_t lensPos = 0;
};

std::span<uint8_t> HostSection(std::span<uint8_t> block, uint64_t word, uint64_t bytes) {
  if (block.size() < word + 4) {
    return {};
  }
  const uint32_t offset = base::LoadUnaligned<uint32_t>(block.data() + word);
  if (offset == 0) {
    return {};
  }
  return base::SectionWithin(block, offset, bytes);
}

template <typename T>
T* HostRecord(std::span<uint8_t> block, uint64_t word) {
  const std::span<uint8_t> s = HostSection(block, word, sizeof(T));
  if (s.empty() || reinterpret_cast<uintptr_t>(s.data()) % alignof(T) != 0) {
    return nullptr;
  }
  return reinterpret_cast<T*>(s.data());
}

bool CAFOrvak::GatherFrame(sCAFCameraFocusState& s, sFrame& f) {
  const sCAFCameraFocusState::sHeldInput& in0 = s.held[0];
  if (in0.count < 2 || in0.buffer[1] == nullptr || in0.buffer[1]->Size() < sizeof(sMetaData)) {
    return false;
  }
  f.meta = in0.buffer[1]->Data<sMetaData>();
  if (in0.count >= 3 && in0.buffer[2] != nullptr) {
    f.host = {in0.buffer[2]->Data<uint8_t>(), in0.buffer[2]->Size()};
  }
  // The statistics: the host block's own, else the fallback buffer.
  const std::span<uint8_t> area =
      HostSection(f.host, kHostStatisticsWord, sizeof(_FE_3A_Stats_Wexa));
  if (!area.empty() && reinterpret_cast<uintptr_t>(area.data()) % alignof(_FE_3A_Stats_Wexa) == 0) {
    f.stats = reinterpret_cast<const _FE_3A_Stats_Wexa*>(area.data());
    f.statsLength = f.host.size() - static_cast<size_t>(area.data() - f.host.data());
  } else if (in0.count >= 1 && in0.buffer[0] != nullptr &&
             in0.buffer[0]->Size() >= sizeof(_FE_3A_Stats_Wexa)) {
    in0.buffer[0]->Invalidate();
    f.stats = in0.buffer[0]->Data<_FE_3A_Stats_Wexa>();
    f.statsLength = in0.buffer[0]->Size();
  }
  const sCAFCameraFocusState::sHeldInput& in1 = s.held[1];
  if (in1.count >= 1 && in1.buffer[0] != nullptr &&
      in1.buffer[0]->Size() >= sizeof(_FE_3A_Stats_Wexa)) {
    in1.buffer[0]->Invalidate();
    f.stats2 = in1.buffer[0]->Data<_FE_3A_Stats_Wexa>();
    f.stats2Length = in1.buffer[0]->Size();
  }
  f.hostAF = HostRecord<sCIspMetaDataSharedAF>(f.host, kHostFocusWord);
  f.cbDebug = HostRecord<sCIspMetaDataSharedCBAFDebug>(f.host, kHostCBAFDebugWord);
  f.blurDebug = HostRecord<sCIspMetaDataSharedBlurAFDebug>(f.host, kHostBlurDebugWord);
  f.pdafDebug =
      HostSection(f.host, kHostPdafDebugWord, kPdafDebugAt + sizeof(s.pdafResult.debugRecord));
  f.pdafDebug2 = HostSection(f.host, kHostPdafDebug2Word, sizeof(s.pdafResult.focusMap));
  f.subBlock = HostSection(f.host, kHostSubBlockWord, kSubBlockTagOffset + 4);
  f.o = static_cast<sAFMetaData*>(outputPayload_);
  return true;
}

void CAFOrvak::ResetHintParameters(sCAFCameraFocusState& s) {
  ResetFocusHintParams(&s);
  s.focusHint = 0;
  s.pdafListAccumulating = 0;
  s.pdafListCountSum = 0;
  s.pdafListFrames = 0;
}

void CAFOrvak::Replan(sCAFCameraFocusState& s, sFrame& f, bool trimmed) {
  s.pdafListTrim = trimmed ? 1 : 0;
  getDefaultFocusScanRange(&s, NST != 0);
  setupSearchPositions(s.channel, master3ACamCh, f.meta, &s, f.stats, f.stats2, NST != 0);
  ResetHintParameters(s);
}

void CAFOrvak::CAFProcess(uint64_t relative) {
  sCAFCameraFocusState& s = states_[relative];
  sFrame f;
  if (!GatherFrame(s, f)) {
    return;
  }
  if (f.stats == nullptr) {
    // A frame without any statistics gives the engine nothing to score; the lens stays.
    f.o->counter = s.counter;
    PostResult(relative);
    return;
  }
  FrameSetUp(s, f);
  Panning(s, f);
  SearchFlagsOut(f);
  sMetaData& meta = *f.meta;
  CAFAFEWexa& e = *s.engine;
  const CPDAFResult& r = s.pdafResult;

  // A tracking phase detection takes over from a running one-shot.
  if (s.cafEnabled != 0 && s.focusSuspendedCh == 0 && meta.focus.focusBlock == 0 &&
      meta.focus.stillFlag == 0 && r.marginalConfidence == 0 && s.pdafActive != 0 &&
      r.status == kPdafTracking && e.IsOneShotFocusInProcess()) {
    e.AbortFocus();
  }
  // Blur metric.
  if (BE == 0) {
    BMRTE = 0;
  } else {
    const bool neighbourClear = r.marginalConfidence == 0 && s.pdafPrevFlags[1] == 0;
    BMRTE = s.historyBufferCount != 0 && (!(s.cafEnabled != 0 && neighbourClear) ||
                                          s.pdafPrevStatus == 1 || r.status < 2)
                ? 1
                : 0;
  }
  f.o->searchFlags[6] = BMRTE;
  LowLight(s, f);
  FlashFocusRequests(s, meta);
  BoardTracePoint(kTraceProcessBegin);
  s.pdafActive = s.pdafRequested != 0 && r.status != 0 ? 1 : 0;
  BracketSuspension(s, meta);
  f.o->cafEnabled = s.cafEnabled;
  f.o->pdafActive = s.pdafActive;
  f.o->focusSuspended = s.focusSuspendedCh;

  // The statistics to the engine.
  e.SetStats(f.stats, f.statsLength, f.stats2, f.stats2Length);
  if (BE != 0) {
    e.SetBlurMStats(&s.blurMOutput);
  }
  e.ComputeWeightedAFScore(f.hostAF, &meta, NST != 0, f.cbDebug, AFT != 0, BE != 0);
  f.o->status = 0;

  FocusHints(s, f);
  ContinuousFocusStart(s, f);

  s.focusRequest = 0;
  s.engineDirection = s.peakTrackingDirection;
  s.engineSpeed = meta.ae.fastFocus >= 26 ? 10 : s.peakTrackingSpeed;

  // Peak tracking gives way when the phase detection's target lies far from the lens.
  if (s.cafEnabled != 0 && s.focusSuspendedCh == 0 && meta.focus.focusBlock == 0 &&
      s.pdafActive != 0 && e.IsPeakTrackingFocusInProcess() && r.status != kPdafNoData) {
    const int32_t distance = std::abs(int32_t{static_cast<int16_t>(r.focusPos)} -
                                      int32_t{static_cast<int16_t>(r.focusPosGoal)});
    if (distance > s.peakTrackingAbortDistance) {
      e.AbortFocus();
      s.bAFDonePreflashCh = 0;
      s.pdafAbortMarker = 1;
    }
  }
  if (s.historyBufferCount != 0 && debugFlag[0] != 0 && debugFlag[2] != 0) {
    vrm::CLogger::Print("AFDBG CH[%zu]: FC=[%d] LUX=[%d] TOTGAIN=[%.3f] PDAFNL=[%d]\n",
                        static_cast<size_t>(relative), static_cast<int>(meta.frameCount),
                        static_cast<int>(meta.ae.luxLevel), static_cast<double>(s.lastTotalGain),
                        r.marginalConfidence);
    unsigned first = 0;
    while (first < kFocusRegionWindows && f.stats->afWindowEnable[first] == 0) {
      ++first;
    }
    vrm::CLogger::Print(
        "AFDBG CH[%zu]: NST=[%d] NSE=[%d] NPT=[%d] NJE=[%d] NTE=[%d] AFT=[%d] BE=[%d] BMRTE=[%d] "
        "DFBE=[%d] ZARVO=[%d] UMPERSTEP=[%.3f] FIRSTWIN=[%d]\n",
        static_cast<size_t>(relative), NST, NSE, NPT, NJE, NTE, AFT, BE, BMRTE, DFBE, zarvoEnable,
        static_cast<double>(meta.ae.afSensitivityUmPerDac), static_cast<int>(first));
  }
  if (s.historyBufferCount != 0 &&
      ((debugFlag[0] != 0 && debugFlag[2] != 0) || focusAndSuspend != 0 || s.bInFlash != 0)) {
    const sAFMetaData& req = meta.af;
    vrm::CLogger::Print(
        "AFDBG CH[%zu]: STATUS=[0x%x] REQUEST=[0x%x] PENDING=[0x%x] MOVING=[%d] ONESHOT=[%d] "
        "PEAKTRACK=[%d] MANUAL=[%d] COUNTER=[%d] FRAMECOUNTER=[%d]\n",
        static_cast<size_t>(relative), req.status, req.request, req.status & req.request,
        req.focusMovingOld, e.IsOneShotFocusInProcess() ? 1 : 0,
        e.IsPeakTrackingFocusInProcess() ? 1 : 0, s.manualPositionActive, s.counter, req.counter);
  }
  MethodStep(s, f);
  ComputeFocusRoi(f.stats, &meta, &s);
  UpdatePyrAFWin(f.stats, &meta, f.hostAF, &s);
  Outputs(s, f);
}

void CAFOrvak::FrameSetUp(sCAFCameraFocusState& s, sFrame& f) {
  s.focusStartedThisFrame = 0;
  s.engine->SetDebugPrintMode(&dbgPrint);
  f.o->afDone = 0;
  f.o->bAFDonePreflash = 0;
  f.o->bInFlash = 0;
  f.o->searchFlags[9] = 0;  // the slave's search list given back

  const sCAFCameraFocusState::sHeldInput& blur = s.held[3];
  if (blur.count >= 1 && blur.buffer[0] != nullptr) {
    // What the buffer holds, and no more; the rest of the copy is cleared.
    const size_t n = std::min<size_t>(blur.buffer[0]->Size(), sizeof(sBlurMOutput));
    std::memset(static_cast<void*>(&s.blurMOutput), 0, sizeof(sBlurMOutput));
    std::memcpy(static_cast<void*>(&s.blurMOutput), blur.buffer[0]->Data<uint8_t>(), n);
  }
  const sCAFCameraFocusState::sHeldInput& pd = s.held[2];
  if (pd.count >= 1 && pd.buffer[0] != nullptr) {
    const size_t n = std::min<size_t>(pd.buffer[0]->Size(), sizeof(CPDAFResult));
    std::memset(static_cast<void*>(&s.pdafResultIn), 0, sizeof(CPDAFResult));
    std::memcpy(static_cast<void*>(&s.pdafResultIn), pd.buffer[0]->Data<uint8_t>(), n);
    CPDAFResult& in = s.pdafResultIn;
    if (in.reserved1[0] != 0 && s.pdafResult.reserved1[0] == 0) {
      s.pdafSlaveSync = 1;  // the slave-sync flag rose
    }
    const uint32_t status = in.status;
    if (status == kPdafNoData) {
      s.pdafHintFlag = in.forced;
    } else if (status <= kPdafLocked) {
      s.pdafHintFlag = 0;
    }
    s.pdafPrevStatus = s.pdafResult.status;
    s.pdafPrevFlags[0] = s.pdafResult.forced;
    s.pdafPrevFlags[1] = s.pdafResult.marginalConfidence;
    s.pdafPrevByte = s.pdafResult.reserved1[1];
    std::memcpy(static_cast<void*>(&s.pdafResult), &s.pdafResultIn, sizeof(CPDAFResult));
  }
  CPDAFResult& r = s.pdafResult;
  s.engine->UpdatePDAF(r);
  std::memcpy(f.o->pdafTrailer, r.inFocusRoi, sizeof f.o->pdafTrailer);
  f.o->pdafValue = r.controlWord;
  f.o->pdafFinal = r.afeVerticalMode;
  f.o->pdafDebugPresent = base::LoadUnaligned<uint16_t>(r.debugRecord) != 0 ? 1 : 0;
  f.o->cbafDebugPresent = f.cbDebug != nullptr ? 1 : 0;
  f.o->blurAfDebugPresent = f.blurDebug != nullptr ? 1 : 0;

  sMetaData& meta = *f.meta;
  const int32_t mode = s.focusNowRecord.mode;
  if ((mode == 1 || mode == 2) && meta.focus.level >= 238 * 256) {
    std::memset(r.searchPositions, 0, kPdafListBytes);
    r.searchPosCount = 0;
    r.forced = 0;
  }
  if (CLensService* lens = CLensService::instance) {
    s.apsRunMode = static_cast<uint32_t>(lens->GetApsRunMode(static_cast<uint32_t>(s.channel)));
  }
  // The continuous-focus start hold ends on a master frame without a trigger.
  if (meta.focus.masterCamera != 0 && cafStartHold.active != 0 && meta.focus.focusTrigger == 0) {
    cafStartHold.active = 0;
  }
  if (cafStartHold.request != 0) {
    cafStartHold.active = 1;
    cafStartHold.request = 0;
  }
  MasterRoles(s, meta);
  if (s.historyBufferCount != 0 && debugFlag[0] != 0 && debugFlag[2] != 0) {
    vrm::CLogger::Print("AFDBG CH[%zu]: FC=[%d] INITPOS=[%d] GO2POS=[%d] LCPOS=[%d] (VLD=%d)\n",
                        static_cast<size_t>(s.channel), static_cast<int>(meta.frameCount),
                        static_cast<int>(meta.focus.initialLensPosition),
                        static_cast<int>(meta.af.targetPosition),
                        static_cast<int>(meta.focus.currentLensPosition), 1);
  }
  if (meta.focus.initialLensPosition >= 0) {
    s.engine->SetInitialPosition(
        static_cast<uint16_t>(std::min<int32_t>(meta.focus.initialLensPosition, 255)));
  }
  f.lensPos = meta.focus.currentLensPosition;
}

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

void CAFOrvak::MethodStep(sCAFCameraFocusState& s, sFrame& f) {
  sMetaData& meta = *f.meta;
  CAFAFEWexa& e = *s.engine;
  sAFMetaData& o = *f.o;
  const sAFMetaData& req = meta.af;
  const bool lensDone =
      (req.status & req.request) == 0 && req.focusMovingOld == 0 && req.counter == s.counter;
  const bool oneShot = e.IsOneShotFocusInProcess();
  const bool tracking = e.IsPeakTrackingFocusInProcess();
  const bool suspended = bUpdateSuspended != 0;
  const bool run = lensDone || (suspended && (oneShot || tracking));
  const bool pdafMethod = s.cafEnabled != 0 && s.focusSuspendedCh == 0 &&
                          meta.focus.focusBlock == 0 && s.pdafActive != 0 && !oneShot && !tracking;
  bool idle = true;
  if (Follows(s, meta)) {
    SlaveStep(s, meta, o, f.hostAF, lensDone);
    f.stepRan = o.updateFlag != 0 && (lensDone || suspended);
    return;
  }
  if (s.manualPositionActive != 0) {
    if (run) {
      e.ProcessManualPosition(NST != 0);
    }
    e.GetManualPositionMetaData(&o, f.hostAF);
    idle = !e.IsManualPositionInProcess();
    if (run && idle) {
      s.manualPositionActive = 0;
      s.focusDone = 1;
    }
  } else if (pdafMethod) {
    for (unsigned k = 0; k < 4; ++k) {
      s.pdafRoi[k] = static_cast<uint32_t>(s.pdafResult.regionRect[k]);
    }
    if (run) {
      e.ProcessPDAF(&s.pdafResult, static_cast<short>(s.pdafStepArg), s.engineSpeed);
    }
    e.GetPDAFMetaData(&o, f.hostAF);
    idle = true;
    PassFocusRect(s, meta);
    MasterPdafStepDone(s, meta, o);
  } else if (oneShot) {
    if (run) {
      e.ProcessSingleAF(NST != 0, zarvoEnable != 0, NSE != 0, NJE != 0, AFT != 0, BE != 0,
                        DFBE != 0, s.lowLightSearch != 0, &meta, s.engineDirection);
    }
    e.GetMetaData(&o, f.hostAF, NSE != 0, NJE != 0);
    idle = false;
    if (!e.IsOneShotFocusInProcess()) {
      if (suspended) {
        s.bInFlash = 0;
      }
      s.focusDone = 1;
      if ((s.cafTriggerKind == 1 && s.cafStartedOneShot != 0) ||
          (s.cafRequested != 0 && s.bInFlash != 0)) {
        s.cafEnabled = 1;
        e.EnableContinuousFocus(true);
      }
      s.cafStartedOneShot = 0;
      MasterFocusFinished(s, meta);
    }
  } else {
    if (run && tracking) {
      e.ProcessPeakTrackingAF(s.pdafResult.forced != 0, meta.ae.luxLevel, NST != 0, NPT != 0,
                              AFT != 0, BE != 0, &meta, meta.af.targetPosition, s.engineDirection,
                              s.engineSpeed, s.cafEnabled != 0 && s.pdafActive != 0,
                              s.cafEnabled != 0 && s.panning != 0);
    }
    e.GetPeakTrackingMetaData(&o, f.hostAF);
    idle = !tracking;
    if (e.IsPeakTrackingFocusInProcess()) {
      s.focusDone = 0;
    } else if (tracking) {
      if (suspended) {
        s.bInFlash = 0;
      }
      s.focusDone = 1;
      MasterFocusFinished(s, meta);
    }
  }
  if (run) {
    f.stepRan = true;
    o.updateFlag = 1;
    if (suspended) {
      o.status = 0;
    } else {
      ++s.counter;
    }
  } else {
    o.updateFlag = idle ? 1 : 0;
    o.status = 0;
  }
}

void CAFOrvak::Outputs(sCAFCameraFocusState& s, sFrame& f) {
  sAFMetaData& o = *f.o;
  const sMetaData& meta = *f.meta;
  const CPDAFResult& r = s.pdafResult;
  // The smallest top edge of the windows in use.
  uint32_t top = s.pyrAfWindowRects[0][2] != 0 || s.pyrAfWindowRects[0][3] != 0
                     ? static_cast<uint16_t>(s.pyrAfWindowRects[0][1])
                     : 1000;
  for (unsigned k = 0; k < kFocusRegionWindows; ++k) {
    if (s.pyrAfWindowRects[k][2] != 0 || s.pyrAfWindowRects[k][3] != 0) {
      top = std::min<uint32_t>(top, static_cast<uint16_t>(s.pyrAfWindowRects[k][1]));
    }
  }
  o.minWindowTop = std::min<uint32_t>(top, 1000);
  std::copy_n(s.pyrAfWindowX, kFocusRegionWindows, o.pyrAfWindowX);
  std::copy_n(s.pyrAfWindowY, kFocusRegionWindows, o.pyrAfWindowY);
  std::copy_n(s.pyrAfWindowW, kFocusRegionWindows, o.pyrAfWindowW);
  std::copy_n(s.pyrAfWindowH, kFocusRegionWindows, o.pyrAfWindowH);
  o.pyrAfFlags[0] = s.pyrAfFifteenWindows;
  o.pyrAfFlags[1] = s.pyrAfObjectWindow;
  o.pyrAfFlags[2] = s.pyrAfWindow15Overlaps;
  std::copy_n(s.pdafRoi, 4, o.focusRect);

  // The single-AF region type.
  int32_t roiType = s.singleAfRoiType;
  bool known = true;
  if (roiType == -1) {
    const uint8_t code = r.reserved1[1];
    if (code == 0) {
      roiType = -1;
    } else if (code == 15) {
      roiType = 0;
    } else if (code == 31) {
      roiType = 1;
    } else if (code == 32) {
      roiType = 2;
    } else if (code >= 33 && code <= 35) {
      roiType = 3;
    } else {
      known = false;
    }
  }
  if (known) {
    o.singleAfRoiType = roiType;
    if (f.hostAF != nullptr) {
      f.hostAF->singleAfRoiType = roiType;
    }
  }

  // The focus rectangles, in thousandths of the processing window.
  int16_t rects[3][4] = {};
  if (r.status >= kPdafTracking && r.status <= kPdafLocked) {
    for (unsigned k = 0; k < 4; ++k) {
      rects[0][k] = static_cast<int16_t>(r.regionRect[k]);
      rects[1][k] = static_cast<int16_t>(base::LoadUnaligned<uint32_t>(r.inFocusRoi + 16 + 4 * k));
      rects[2][k] = static_cast<int16_t>(base::LoadUnaligned<uint32_t>(r.inFocusRoi + 32 + 4 * k));
    }
  } else if (CProcWindowService* pw = CProcWindowService::instance) {
    sRectSize size{};
    pw->ProcWindowOutputSizeGet(static_cast<uint8_t>(s.channel), PROC_WINDOW_SIZE_SENSOR, &size,
                                meta.frameCount);
    // An empty processing window maps to nothing: the rectangles stay 0.
    if (size.width != 0 && size.height != 0) {
      for (unsigned i = 0; i < 3; ++i) {
        const sBTRect& q = s.focusRoi[i];
        const float w = static_cast<float>(size.width);
        const float h = static_cast<float>(size.height);
        rects[i][0] = ClampS16(std::trunc(q.x / w * 1000.0f + 0.5f));
        rects[i][1] = ClampS16(std::trunc(q.y / h * 1000.0f + 0.5f));
        rects[i][2] = ClampS16(std::trunc(q.width / w * 1000.0f + 0.5f));
        rects[i][3] = ClampS16(std::trunc(q.height / h * 1000.0f + 0.5f));
      }
    }
  }
  std::copy_n(rects[0], 4, o.hostFocusRect);
  if (f.hostAF != nullptr) {
    std::memcpy(f.hostAF->focusRect, rects, sizeof rects);
  }
  if (recordFocusRoi != 0) {
    sCIspRectNormalized n[3] = {};
    for (unsigned i = 0; i < 3; ++i) {
      n[i] = {static_cast<uint16_t>(rects[i][0]), static_cast<uint16_t>(rects[i][1]),
              static_cast<uint16_t>(rects[i][2]), static_cast<uint16_t>(rects[i][3])};
    }
    RecordFocusRoi(s.channel, meta.frameCount, n);
  }
  o.panning = s.panning;
  if (!f.subBlock.empty()) {
    base::StoreUnaligned<uint32_t>(f.subBlock.data() + kSubBlockTagOffset, meta.focus.tag);
  }
  FlashCompletion(s, meta, o);
  o.bInFlash = s.bInFlash;
  o.focusNowMode = static_cast<uint32_t>(s.focusNowRecord.mode);
  BusyReports(s, o);
  o.counter = s.counter;
  o.metaTag = meta.focus.tag;
  if (s.historyBufferCount != 0 &&
      ((debugFlag[0] != 0 && debugFlag[2] != 0) || focusAndSuspend != 0 || s.bInFlash != 0)) {
    vrm::CLogger::Print(
        "AFDBG CH[%zu]: GO2POS=[%03d] NEWGO2POS=[%03d] MTHD=[%d] HYPFOCALPOS=[%d] DFLTPOS=[%d]\n",
        static_cast<size_t>(s.channel), static_cast<int>(meta.af.targetPosition),
        static_cast<int>(o.targetPosition), static_cast<int>(meta.focus.debugMethod),
        static_cast<int>(meta.focus.debugHyperfocal),
        static_cast<int>(s.engine->matrixParams.defaultPosition));
    vrm::CLogger::Print(
        "AFDBG CH[%zu]: bMultiCamFlash=[%d] bAFDonePreflash=[%d] focusAndSuspend=[%d] "
        "bktWait4Slave=[%d] focusSuspended=[%d]\n",
        static_cast<size_t>(s.channel), bMultiCamFlash, s.bAFDonePreflashCh, focusAndSuspend,
        bktWait4Slave, focusSuspended);
  }
  PostResult(s.channel);
  s.pdafAbortMarker = 0;
  if (f.hostAF != nullptr) {
    s.engine->GetScanHistoryMetaData(f.hostAF);
    s.engine->GetNewStatsScanHistoryMetaData(f.hostAF, f.cbDebug, f.blurDebug, &meta.af, NST != 0,
                                             NSE != 0, NJE != 0, AFT != 0, BE != 0);
  }
  DebugOverlay(s, meta, o, f.hostAF, f.cbDebug, f.blurDebug, f.stats);
  FocusNowCompletion(s, f);
  HostMetaData(s, f);
}

void CAFOrvak::FocusNowCompletion(sCAFCameraFocusState& s, sFrame& f) {
  (void)f;
  if (s.focusNowId == s.focusNowIdDone) {
    return;
  }
  if (s.focusStartedThisFrame != 0) {
    s.focusNowMarkerA = 1;
  }
  const CAFAFEWexa& e = *s.engine;
  const bool running = e.IsOneShotFocusInProcess() || e.IsPeakTrackingFocusInProcess();
  const uint32_t status = s.pdafResult.status;
  const uint64_t limit = uint64_t{s.focusNowRecord.timeLimitMs} * 1000 + 500000;
  const bool done =
      s.focusNowRecord.waitForFocus == 0 || (s.pdafActive != 0 && status == kPdafLocked) ||
      ((s.focusNowMarkerA != 0 || s.focusNowMarkerB != 0) && status == kPdafNoData && !running) ||
      (s.pdafActive == 0 && !running) || ElapsedUs(s.focusNowTime, IspTimeCodeGet()) > limit;
  if (done) {
    s.focusNowIdDone = s.focusNowId;
    s.focusNowMarkerA = s.focusNowMarkerB = 0;
  }
}

void CAFOrvak::HostMetaData(sCAFCameraFocusState& s, sFrame& f) {
  sCIspMetaDataSharedAF* h = f.hostAF;
  if (h == nullptr) {
    return;
  }
  const CPDAFResult& r = s.pdafResult;
  UpdateFocusHintHostMetaData(h, f.cbDebug, f.blurDebug, &s);
  h->focusNowIdDone = s.focusNowIdDone;
  h->updateFlag = f.o->updateFlag;
  // The first four filter sums of each window, bits 16 to 47.
  const CFEStatsReader reader(f.stats, f.statsLength);
  if (reader.Valid()) {
    for (unsigned w = 0; w < kFocusRegionWindows; ++w) {
      const std::span<const uint8_t> area = reader.Area(reader.AfSlotPlace(w));
      for (unsigned c = 0; c < 4; ++c) {
        uint64_t cell = 0;
        if (area.size() >= 8 * (c + 1)) {
          cell = base::LoadUnaligned<uint64_t>(area.data() + 8 * c);
        }
        h->windowStats[4 * w + c] = static_cast<uint32_t>(cell >> 16);
      }
    }
  }
  h->cafEnabled = s.cafEnabled;
  h->pdafActive = s.pdafActive;
  if (r.status < 5) {
    h->pdafStatus = r.status;
  }
  const float target = r.targetPosition;
  const double defocus = std::isfinite(target)
                             ? std::round((double{target} - static_cast<int16_t>(r.focusPos)) * 4.0)
                             : 0.0;
  h->pdafDefocus = ClampS16(defocus);
  h->pdafHostValue = r.secondPercent;
  if (base::LoadUnaligned<uint16_t>(r.debugRecord) != 0 && !f.pdafDebug.empty()) {
    std::memcpy(f.pdafDebug.data() + kPdafDebugAt, r.debugRecord, sizeof r.debugRecord);
  }
  if (!f.pdafDebug2.empty()) {
    std::memcpy(f.pdafDebug2.data(), r.focusMap, sizeof r.focusMap);
    if (f.pdafDebug2[0] == 0) {
      std::memset(f.pdafDebug2.data() + 4, 0, 44);
    }
  }
}

}  // namespace irisk
