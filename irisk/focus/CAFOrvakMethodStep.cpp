// The focus step's method step and its results: one step of the running method once the lens has
// carried out the previous request, the frame's focus outputs, the completion of a focus-now
// request, and the host's focus section.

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

namespace {

// The clamp comes before the cast because converting an out-of-range double to int16_t is
// undefined; 40000 becomes 32767. Fractions are cut off, and a NaN must be kept out by the caller.
int16_t ClampS16(double v) { return static_cast<int16_t>(std::clamp(v, -32768.0, 32767.0)); }

// The request flag of a focus step: one of the lens driver's move flags.
constexpr uint16_t kFocusStepRequest = 1;

}  // namespace

// A step that does not move the lens still raises the request flag, with hold set to 1, so the
// lens handshake runs for it too.
void CAFOrvak::LensRequest(sAFMetaData& o, bool move) {
  o.status = kFocusStepRequest;
  o.hold = move ? 0 : 1;
}

// Picks one method per frame, in the order following, manual position, phase detection, one-shot,
// peak tracking. The engine's Process call is made when a step may run, but its metadata is
// fetched in each frame, so the outputs are filled while the lens is still moving.
void CAFOrvak::MethodStep(sCAFCameraFocusState& s, sFrame& f) {
  sMetaData& meta = *f.meta;
  CAFAFEWexa& e = *s.engine;
  sAFMetaData& o = *f.o;
  const sAFMetaData& req = meta.af;
  // The lens is done when no requested flag is still pending, it has stopped moving, and it
  // reports the counter of the latest request. A differing counter means the report belongs to an
  // earlier request.
  const bool lensDone =
      (req.status & req.request) == 0 && req.focusMovingOld == 0 && req.counter == s.counter;
  const bool oneShot = e.IsOneShotFocusInProcess();
  const bool tracking = e.IsPeakTrackingFocusInProcess();
  const bool suspended = bUpdateSuspended != 0;
  // A suspended step below issues no lens request, so a one-shot or tracking search is allowed to
  // advance without waiting for the lens to answer.
  const bool run = lensDone || (suspended && (oneShot || tracking));
  const bool pdafMethod = s.cafEnabled != 0 && s.focusSuspendedCh == 0 &&
                          meta.focus.focusBlock == 0 && s.pdafActive != 0 && !oneShot && !tracking;
  bool idle = true;
  // Taken before the method runs. The step that ends a search changes the engine's state, yet its
  // final position must still go out as a move.
  const bool moves = s.manualPositionActive != 0 || pdafMethod || oneShot || tracking;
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
    // The engine is asked again after its step, so the manual position is dropped in the step that
    // completes it and not while a lens move is outstanding.
    if (run && idle) {
      s.manualPositionActive = 0;
      s.focusDone = 1;
    }
  } else if (pdafMethod) {
    // The rectangle has to be copied before PassFocusRect, which maps pdafRoi to the other
    // cameras; Outputs publishes it as well.
    for (unsigned k = 0; k < 4; ++k) {
      s.pdafRoi[k] = static_cast<uint32_t>(s.pdafResult.regionRect[k]);
    }
    if (run) {
      e.ProcessPDAF(&s.pdafResult, static_cast<short>(s.pdafStepArg), s.engineSpeed);
    }
    e.GetPDAFMetaData(&o, f.hostAF);
    idle = true;
    PassFocusRect(s, meta);
    // This must follow GetPDAFMetaData, since it reads the target position, window index and done
    // flag from the output record.
    MasterPdafStepDone(s, meta, o);
  } else if (oneShot) {
    if (run) {
      e.ProcessSingleAF(NST != 0, zarvoEnable != 0, NSE != 0, NJE != 0, AFT != 0, BE != 0,
                        DFBE != 0, s.lowLightSearch != 0, &meta, s.engineDirection);
    }
    e.GetMetaData(&o, f.hostAF, NSE != 0, NJE != 0);
    idle = false;
    // The local oneShot was read before the step; asking the engine again detects a search that
    // ended in this very frame.
    if (!e.IsOneShotFocusInProcess()) {
      if (suspended) {
        s.bInFlash = 0;
      }
      s.focusDone = 1;
      // Continuous focus resumes if it had started this search itself or was requested during a
      // flash. The test has to come before cafStartedOneShot is cleared below.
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
    // Still tracking means not done; tracking before the step but not after it means finished. If
    // no tracking ran at all, focusDone keeps its value.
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
      // The counter is raised with each request that goes to the lens, and Outputs publishes it.
      // lensDone stays false until the lens reports the same number.
      ++s.counter;
      LensRequest(o, moves);
    }
  } else {
    // Without a step there is no new request. The update flag is then 1 if the method is idle and
    // 0 while it waits for the lens.
    o.updateFlag = idle ? 1 : 0;
    o.status = 0;
  }
}

// Publishes the frame's results in an order that matters: FlashCompletion may clear bInFlash
// before it is copied, and FocusNowCompletion must run before HostMetaData so that a request
// completed in this frame is reported in this frame.
void CAFOrvak::Outputs(sCAFCameraFocusState& s, sFrame& f) {
  sAFMetaData& o = *f.o;
  const sMetaData& meta = *f.meta;
  const CPDAFResult& r = s.pdafResult;
  // The smallest top edge of the windows in use.
  uint32_t top = s.pyrAfWindowRects[0][2] != 0 || s.pyrAfWindowRects[0][3] != 0
                     ? static_cast<uint16_t>(s.pyrAfWindowRects[0][1])
                     : 1000;
  for (unsigned k = 0; k < kFocusRegionWindows; ++k) {
    // A rectangle whose last two entries are both 0 is unused and must not pull the minimum to its
    // own top of 0. With no window in use the result is 1000.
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
  // Without a region type of its own, the channel derives one from the phase-detection code, for
  // example 31 gives 1 and 34 gives 3. A code outside the list leaves both output fields
  // untouched.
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
  // While phase detection is tracking or locked, its rectangles are passed on as they are. The
  // second and third come from bytes 16 and 32 of inFocusRoi and are read unaligned.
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
        // Adding 0.5 before truncation rounds to the nearest thousandth: x 960 in a width of 1920
        // gives 500.5 and then 500.
        rects[i][0] = ClampS16(std::trunc(q.x / w * 1000.0f + 0.5f));
        rects[i][1] = ClampS16(std::trunc(q.y / h * 1000.0f + 0.5f));
        rects[i][2] = ClampS16(std::trunc(q.width / w * 1000.0f + 0.5f));
        rects[i][3] = ClampS16(std::trunc(q.height / h * 1000.0f + 0.5f));
      }
    }
  }
  // The output record takes the first rectangle alone, while the host section takes all three.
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

// A focus-now request is open while focusNowId differs from focusNowIdDone. This method closes it
// by making the two equal, which HostMetaData then reports to the host.
void CAFOrvak::FocusNowCompletion(sCAFCameraFocusState& s, sFrame& f) {
  (void)f;
  if (s.focusNowId == s.focusNowIdDone) {
    return;
  }
  // Remembers across frames that focus has started since the request, because
  // focusStartedThisFrame may be gone by the time the search ends.
  if (s.focusStartedThisFrame != 0) {
    s.focusNowMarkerA = 1;
  }
  const CAFAFEWexa& e = *s.engine;
  const bool running = e.IsOneShotFocusInProcess() || e.IsPeakTrackingFocusInProcess();
  const uint32_t status = s.pdafResult.status;
  // The limit is in microseconds with half a second added: 2000 ms gives 2500000. The 64-bit
  // product keeps large limits from wrapping.
  const uint64_t limit = uint64_t{s.focusNowRecord.timeLimitMs} * 1000 + 500000;
  // A request that need not wait is done at once. Otherwise a phase-detection lock, an idle
  // engine, or the time limit ends it. With phase detection active but without data, a marker is
  // also needed, or the request would end before focus had begun.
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
  // Invalid statistics leave windowStats as it was. A valid window whose area is too short for a
  // cell gets 0 for that cell.
  if (reader.Valid()) {
    for (unsigned w = 0; w < kFocusRegionWindows; ++w) {
      const std::span<const uint8_t> area = reader.Area(reader.AfSlotPlace(w));
      for (unsigned c = 0; c < 4; ++c) {
        uint64_t cell = 0;
        if (area.size() >= 8 * (c + 1)) {
          cell = base::LoadUnaligned<uint64_t>(area.data() + 8 * c);
        }
        // The shift drops the low 16 bits and the cast drops the top ones: 0x0000123456780000
        // gives 0x12345678.
        h->windowStats[4 * w + c] = static_cast<uint32_t>(cell >> 16);
      }
    }
  }
  h->cafEnabled = s.cafEnabled;
  h->pdafActive = s.pdafActive;
  // A status of 5 or more is not passed on, and the host keeps the value already in the field.
  if (r.status < 5) {
    h->pdafStatus = r.status;
  }
  const float target = r.targetPosition;
  // The distance to the target is given in quarter positions: target 100.25 with the lens at 98
  // gives 9. A target that is not finite gives 0, which also keeps NaN away from ClampS16.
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
    // When the first byte is 0, bytes 4 to 47 are cleared and the first four are kept as copied.
    if (f.pdafDebug2[0] == 0) {
      std::memset(f.pdafDebug2.data() + 4, 0, 44);
    }
  }
}

}  // namespace irisk
