// The focus step of one frame of one channel: the frame's inputs to the engine and the road of the
// step through its stages. The decisions (whether continuous focus starts among them), and one step
// of the running method with the focus result and the host's focus section, have files of their
// own.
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
#include "irisk/bases/isp_utilities.h"
#include "irisk/focus/CAFAFEWexa.h"
#include "irisk/focus/CAFOrvak.h"
#include "irisk/focus/af_step_frame.h"
#include "irisk/records/GVSMath.h"
#include "irisk/records/af_metadata.h"
#include "irisk/records/fe_stats_cache.h"
#include "irisk/records/frame_metadata.h"
#include "irisk/services/CLensService.h"
#include "irisk/services/CMotionService.h"
#include "irisk/services/CProcWindowService.h"
#include "irisk/services/CTuningParamService.h"
#include "vrm/buffers/CBuffer.h"
#include "vrm/log/CLogger.h"

namespace irisk {

using namespace af_step;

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
constexpr unsigned kPdafListBytes = 32;

}  // namespace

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
    // Most frames read none of the dense AF tiles, most of the buffer: the engine invalidates
    // them where it first reads them.
    InvalidateStatisticsButAfTiles(*in0.buffer[0]);
    f.afTilesStale = true;
    f.stats = in0.buffer[0]->Data<_FE_3A_Stats_Wexa>();
    f.statsLength = in0.buffer[0]->Size();
  }
  const sCAFCameraFocusState::sHeldInput& in1 = s.held[1];
  if (in1.count >= 1 && in1.buffer[0] != nullptr &&
      in1.buffer[0]->Size() >= sizeof(_FE_3A_Stats_Wexa)) {
    // Of the second block no tile is ever read.
    InvalidateStatisticsButAfTiles(*in1.buffer[0]);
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
    f.o->hold = 1;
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
  if (f.afTilesStale) {
    e.AfTilesStaleSet();
  }
  if (BE != 0) {
    e.SetBlurMStats(&s.blurMOutput);
  }
  e.ComputeWeightedAFScore(f.hostAF, &meta, NST != 0, f.cbDebug, AFT != 0, BE != 0);
  f.o->status = 0;
  f.o->hold = 1;  // the lens stays unless a step of a method asks it to move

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
    // Where the lens service had the lens when the frame started.
    _sLenPositionZ z{};
    bool found = false;
    if (CLensService* lens = CLensService::instance) {
      uint64_t lower = 0;
      uint64_t upper = 0;
      bool beyond = false;
      found = lens->GetLenZIndexByTs(meta.timestamp, lower, upper, beyond, meta.channel) == 0 &&
              lens->GetLenZByIndex(lower, &z, meta.channel) == 0;
    }
    vrm::CLogger::Print("AFDBG CH[%zu]: FC=[%d] INITPOS=[%d] GO2POS=[%d] LCPOS=[%d] (VLD=%d)\n",
                        static_cast<size_t>(s.channel), static_cast<int>(meta.frameCount),
                        static_cast<int>(meta.focus.initialLensPosition),
                        static_cast<int>(meta.af.targetPosition), static_cast<int>(z.start),
                        found && z.valid != 0 ? 1 : 0);
  }
  if (meta.focus.initialLensPosition >= 0) {
    s.engine->SetInitialPosition(
        static_cast<uint16_t>(std::min<int32_t>(meta.focus.initialLensPosition, 255)));
  }
  f.lensPos = meta.focus.currentLensPosition;
}

}  // namespace irisk
