// What the focus filter decides across cameras. One task serves every channel, so each channel's
// frame may look at and change the others' state: which camera leads, how a following camera
// takes over the master's focus (its window, a short search around the position the master's
// focus implies, or the master's phase-detection target), how a flash focus and its completion
// are shared, how focus is held for a bracketed capture until every camera is ready, and which
// camera reports itself busy.
//
// The partner of relative channel 0 is channel 1; every other channel's partner is channel 0. The
// roles cover the six channels of the built pipeline; channels beyond them keep their own roles.

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "irisk/bases/isp_utilities.h"
#include "irisk/focus/CAFAFEWexa.h"
#include "irisk/focus/CAFOrvak.h"
#include "irisk/records/af_metadata.h"
#include "irisk/records/frame_metadata.h"
#include "irisk/services/CProcWindowService.h"
#include "vrm/log/CLogger.h"

namespace irisk {
namespace {

// Loops over the cameras stop at the smaller of this and cafChannelTot, so they stay within the
// configured channels.
constexpr uint64_t kRoleChannels = 6;
constexpr uint32_t kPdafNoData = PDAF::kStatusNoData;
// The lens service's run modes in which a position sensor reports where the lens is.
constexpr uint32_t kApsRunModes[] = {1, 6, 7};
// The slave's search list: positions 16 apart, at most six steps to either side.
constexpr int32_t kSlaveStep = 16;
// The two centres lie one step inside the ends of the scale: 16 - 16 is 0 and 239 + 16 is 255.
constexpr int32_t kSlaveLowCentre = 16;
constexpr int32_t kSlaveHighCentre = 239;
// A master target that moved by no more than this keeps the slave where it is.
constexpr int32_t kSlaveTargetSlack = 4;
constexpr uint32_t kCaptureModeBracket = 2;
// Compared with ElapsedUs, so a completed suspension lasts ten seconds unless resumeFlag ends it
// earlier.
constexpr uint32_t kSuspendTimeoutUs = 10000000;

bool PositionSensorRunMode(uint32_t mode) {
  return std::find(std::begin(kApsRunModes), std::end(kApsRunModes), mode) !=
         std::end(kApsRunModes);
}

/// Steps of 16 that cover `x`, rounded up: at least one, at most six.
int32_t SlaveSteps(int64_t x) {
  // A distance of 40 takes 3 steps. Zero or a negative distance still takes 1, and 200 would need
  // 13 but is held to 6.
  const int64_t n = x <= 0 ? 0 : (x + kSlaveStep - 1) / kSlaveStep;
  return static_cast<int32_t>(std::clamp<int64_t>(n < 2 ? 1 : n, 1, 6));
}

/// A 24.8 value of the capture side's range, as a lens position 0 to 255 (not limited).
int64_t RangePosition(int32_t value, int32_t low, int64_t span) {
  // Widening to 64 bits keeps the subtraction from overflowing, and the 0.5 rounds: 12800 in a
  // range from 0 with span 25600 gives 128. The caller must rule out a span of 0.
  return static_cast<int64_t>(std::trunc(
      static_cast<double>(int64_t{value} - low) * 255.0 / static_cast<double>(span) + 0.5));
}

}  // namespace

// Writes ascending positions 16 apart around the implied position, reaching far enough to cover
// both bounds, and returns their number. The list must hold 13 entries: six on either side and the
// centre. Position 100 with bounds at 90 and 140 gives 84, 100, 116, 132 and 148. An empty range
// writes nothing and returns 0.
uint16_t CAFOrvak::BuildSlaveSearchList(int32_t position, int32_t upper, int32_t lower,
                                        int32_t rangeMin, int32_t rangeMax, uint8_t* list) {
  const int64_t span = int64_t{rangeMax} - rangeMin;
  if (span <= 0) {
    return 0;
  }
  const int64_t high = RangePosition(upper, rangeMin, span);
  const int64_t low = RangePosition(lower, rangeMin, span);
  int32_t centre = position;
  int32_t below = 1;
  int32_t above = 1;
  // Near the bottom the centre moves up to 16 and one step below it reaches 0, so the search grows
  // upwards. The last branch does the same at the top with 239 and 255.
  if (position < kSlaveLowCentre) {
    centre = kSlaveLowCentre;
    above = SlaveSteps(high - centre);
  } else if (position < 240) {
    above = SlaveSteps(high - position);
    below = SlaveSteps(position - low);
  } else {
    centre = kSlaveHighCentre;
    below = SlaveSteps(centre - low);
  }
  uint16_t n = 0;
  for (int32_t p = centre - kSlaveStep * below; p <= centre + kSlaveStep * above; p += kSlaveStep) {
    // The outer steps can pass the ends of the scale: position 20 with two steps below starts at
    // -12, which must become 0 and not wrap to 244.
    list[n++] = static_cast<uint8_t>(std::clamp(p, 0, 255));
  }
  return n;
}

// If the partner channel does not exist this falls back to channel 0, which can be the master
// itself on a single-channel set-up. At least one state must exist.
sCAFCameraFocusState& CAFOrvak::MasterPartner() const {
  const uint64_t partner = master3ACamCh == 0 ? 1 : 0;
  return states_[partner < cafChannelTot ? partner : 0];
}

// Records which channel leads and reacts when this channel's role has changed since its previous
// frame. The channel numbers are shared by all cameras; masterCam and masterCamPreview belong to
// this one.
void CAFOrvak::MasterRoles(sCAFCameraFocusState& s, const sMetaData& meta) {
  const uint8_t master = meta.focus.masterCamera;
  const uint8_t preview = meta.focus.masterPreviewCamera;
  // Adopting the new roles first makes the comparison further down find no change, so a resync
  // neither aborts focus nor marks a role change.
  if (s.masterChangeResync != 0) {
    s.masterCam = master;
    s.masterCamPreview = preview;
    if (focusNowHintEnable == 0) {
      s.masterChangeResync = 0;  // else the hint set-up clears it
    }
  }
  if (s.channel < kRoleChannels) {
    // A nonzero flag claims the role and a zero flag does not give it up, so master3ACamCh keeps
    // the last claimant until another channel claims it.
    if (master != 0) {
      master3ACamCh = s.channel;
    }
    if (preview != 0) {
      masterPreviewCamCh = s.channel;
    }
  }
  if (multiCamFocusEnable != 0 && (master != s.masterCam || preview != s.masterCamPreview)) {
    // With the hint enabled focus is left running, and objectRoleChanged lets
    // HintEvaluationTracked fire early. Without it, the hand-over is dropped and the search
    // aborted.
    if (focusNowHintEnable != 0) {
      s.objectRoleChanged = 1;
    } else {
      // A new master: whatever the old one handed over no longer holds.
      masterDoneForSlave = slaveSearchActive = 0;
      s.slaveWindowId = -1;
      s.engine->SetSlaveWindowID(-1);
      s.engine->AbortFocus();
      s.focusDone = 0;
    }
  }
  // Stored after the comparison, which needs the previous roles.
  s.masterCam = master;
  s.masterCamPreview = preview;
}

bool CAFOrvak::MasterSlaveFlags() const {
  return masterSlaveApsFocusEnable != 0 || masterSlaveContrastFocusEnable != 0;
}

// True for a camera that takes its focus from the master; MethodStep then hands the whole step to
// SlaveStep. A camera whose own phase detection reports anything other than no data focuses for
// itself.
bool CAFOrvak::Follows(const sCAFCameraFocusState& s, const sMetaData& meta) const {
  return multiCamFocusEnable != 0 && meta.focus.masterCamera == 0 &&
         (multiCamBehavior == kCAFMultiCamIndependent || independentCameras != 0) &&
         s.pdafResult.status == kPdafNoData && MasterSlaveFlags();
}

// The exact opposite of Follows, except that the phase-detection status plays no part: a camera in
// a following role may not start continuous focus even when it has phase data.
bool CAFOrvak::MayStartContinuous(const sMetaData& meta) const {
  return multiCamFocusEnable == 0 || meta.focus.masterCamera != 0 ||
         (multiCamBehavior != kCAFMultiCamIndependent && independentCameras == 0) ||
         !MasterSlaveFlags();
}

bool CAFOrvak::LeadingMaster(const sMetaData& meta) const {
  return multiCamFocusEnable != 0 && meta.focus.masterCamera != 0 && MasterSlaveFlags();
}

// Without the position-sensor option and a matching run mode, the earlier slave values stay in
// place.
void CAFOrvak::TakeSlaveValues(sCAFCameraFocusState& s, const sMetaData& meta) {
  if (masterSlaveApsFocusEnable == 0 || !PositionSensorRunMode(s.apsRunMode)) {
    return;
  }
  const sMetaFocusInputs& in = meta.focus;
  // The lower limit is applied first and the upper one last, so a reversed range yields rangeMax,
  // where std::clamp would be undefined.
  auto limited = [&](int32_t v) { return std::min(std::max(v, in.rangeMin), in.rangeMax); };
  s.slaveObjectDistance = in.slaveObjectDistance;
  s.slaveFocusPosition = limited(in.slaveFocusPosition);
  s.slaveSearchHigh = limited(in.searchUpper);
  s.slaveSearchLow = limited(in.searchLower);
}

// Prepares the window, the default position and the search list, and starts the one-shot last so
// that all of them are in place. SlaveSearchDone undoes the preparation, so the two must stay
// paired.
void CAFOrvak::SlaveSearchStart(sCAFCameraFocusState& s, const sMetaData& meta) {
  CAFAFEWexa& e = *s.engine;
  e.SetSlaveWindowID(s.slaveWindowId);
  const sMetaFocusInputs& in = meta.focus;
  const int64_t span = int64_t{in.rangeMax} - in.rangeMin;
  // An empty range implies no position: the slave then searches its own list.
  if (masterSlaveApsFocusEnable != 0 && PositionSensorRunMode(s.apsRunMode) && span > 0) {
    // RangePosition does not limit its result, hence the clamp to the lens scale before the
    // narrowing cast.
    s.slavePosition = static_cast<uint16_t>(
        std::clamp<int64_t>(RangePosition(s.slaveFocusPosition, in.rangeMin, span), 0, 255));
    e.MatrixModeOverrideDefaultPosition(static_cast<int16_t>(s.slavePosition));
    uint8_t list[13];
    const uint16_t n = BuildSlaveSearchList(s.slavePosition, s.slaveSearchHigh, s.slaveSearchLow,
                                            in.rangeMin, in.rangeMax, list);
    // The engine's own list must be saved before it is replaced. slaveListSaved tells
    // SlaveSearchDone that there is something to restore.
    e.GetSearchPosition(s.savedSearchPositions, s.savedSearchCount);
    e.SetSearchPosition(list, n);
    s.slaveListSaved = 1;
  }
  // Taking the hand-over here keeps the next frame from starting the search again;
  // slaveSearchActive lets SlaveStep advance it from now on.
  masterDoneForSlave = 0;
  slaveSearchActive = 1;
  s.focusNowMarkerB = 1;
  s.cafStartedOneShot = 1;
  e.SingleAF(false, NST != 0, NSE != 0, NJE != 0);
}

// Ends the follower's search: it resumes continuous focus where that applies, clears the shared
// search state and gives the engine its own window and list back.
void CAFOrvak::SlaveSearchDone(sCAFCameraFocusState& s, sAFMetaData& o) {
  CAFAFEWexa& e = *s.engine;
  s.focusDone = 1;
  // Reads cafStartedOneShot, which SlaveSearchStart set, so it has to come before the flag is
  // cleared.
  if ((s.cafTriggerKind == 1 && s.cafStartedOneShot != 0) ||
      (s.cafRequested != 0 && s.bInFlash != 0)) {
    s.cafEnabled = 1;
    e.EnableContinuousFocus(true);
  }
  s.cafStartedOneShot = 0;
  flashFocusPending = 0;
  slaveSearchActive = 0;
  s.slaveWindowId = -1;
  e.ResetSlaveWindowID();
  // Without this check, a search that ran on the engine's own list would overwrite it with an old
  // saved copy.
  if (s.slaveListSaved != 0) {
    e.SetSearchPosition(s.savedSearchPositions, s.savedSearchCount);
    o.searchFlags[9] = e.MatrixModeUsedOverrideDefaultPosition() ? 0 : 1;
    s.slaveListSaved = 0;
  }
}

// Does one of three things in a frame: start a search the master has handed over, advance a
// running one, or just report the state. The lens gets a request from the middle case alone, and
// then only when updates are not suspended.
void CAFOrvak::SlaveStep(sCAFCameraFocusState& s, sMetaData& meta, sAFMetaData& o,
                         sCIspMetaDataSharedAF* hostAF, bool handshake) {
  CAFAFEWexa& e = *s.engine;
  s.singleAfRoiType = static_cast<int32_t>(e.GetSingleAFRoiType());
  TakeSlaveValues(s, meta);
  // The first frame after the master finished still takes the ordinary path; the next starts.
  if (masterDoneForSlave != 0 && slaveStartFrames++ != 0) {
    SlaveSearchStart(s, meta);
    e.GetMetaData(&o, hostAF, NSE != 0, NJE != 0);
    o.updateFlag = e.IsOneShotFocusInProcess() ? 0 : 1;
    o.status = 0;
    return;
  }
  const bool suspended = bUpdateSuspended != 0;
  // The first real step comes in a later frame than the start, once the lens has answered or while
  // updates are suspended.
  if (slaveSearchActive != 0 && e.IsOneShotFocusInProcess() && (handshake || suspended)) {
    e.ProcessSingleAF(NST != 0, zarvoEnable != 0, NSE != 0, NJE != 0, AFT != 0, BE != 0, DFBE != 0,
                      s.lowLightSearch != 0, &meta, s.engineDirection);
    e.GetMetaData(&o, hostAF, NSE != 0, NJE != 0);
    o.updateFlag = 1;
    if (suspended) {
      o.status = 0;
    } else {
      ++s.counter;
      LensRequest(o, true);
    }
    // The engine is asked again after its step. The step that ends the search has already issued
    // its lens request above, so the final position still goes out.
    if (e.IsOneShotFocusInProcess()) {
      s.focusDone = 0;
    } else {
      if (suspended) {
        flashFocusPending = 0;
      }
      SlaveSearchDone(s, o);
    }
    return;
  }
  e.GetMetaData(&o, hostAF, NSE != 0, NJE != 0);
  o.updateFlag = e.IsOneShotFocusInProcess() ? 0 : 1;
  o.status = 0;
}

// Called when the master's one-shot or peak-tracking search ends. It clears the followers' window
// choice and, for independent cameras, arms the hand-over that SlaveStep picks up in the
// follower's own frames.
void CAFOrvak::MasterFocusFinished(sCAFCameraFocusState& s, const sMetaData& meta) {
  if (!LeadingMaster(meta)) {
    return;
  }
  if (totActiveCh > 1) {
    for (uint64_t i = 0; i < std::min(cafChannelTot, kRoleChannels); ++i) {
      sCAFCameraFocusState& c = states_[i];
      // Skips this camera, stopped cameras and those with active phase detection, which keep their
      // own window.
      if (&c != &s && c.started != 0 && c.pdafActive == 0) {
        c.slaveWindowId = -1;
      }
    }
  }
  if (multiCamBehavior == kCAFMultiCamIndependent) {
    slaveStartFrames = 0;
    masterDoneForSlave = 1;
    MasterPartner().engine->ResetPdafState(0);
  }
}

// The phase-detection counterpart of MasterFocusFinished. It also passes on the window the master
// used, and starts a new follower search only when the target has moved far enough.
void CAFOrvak::MasterPdafStepDone(sCAFCameraFocusState& s, const sMetaData& meta,
                                  const sAFMetaData& o) {
  // A phase-detection step counts as finished focus when a slave sync is due, or when a pending
  // flash focus reports done. Otherwise focus stays open and nothing is handed over.
  if (s.pdafSlaveSync == 0 && !(flashFocusPending != 0 && o.afDone != 0)) {
    s.focusDone = 0;
    return;
  }
  s.focusDone = 1;
  if (LeadingMaster(meta)) {
    if (totActiveCh > 1) {
      // The window the master's focus used; the statistics' "none" is the slave's none too.
      const int32_t window =
          o.afSeparateWindowIndex == kFocusNoIndex ? -1 : int32_t{o.afSeparateWindowIndex};
      for (uint64_t i = 0; i < std::min(cafChannelTot, kRoleChannels); ++i) {
        sCAFCameraFocusState& c = states_[i];
        if (&c != &s && c.started != 0 && c.pdafActive == 0) {
          c.slaveWindowId = window;
        }
      }
    }
    sCAFCameraFocusState& partner = MasterPartner();
    if (multiCamBehavior == kCAFMultiCamIndependent && partner.pdafResult.status == kPdafNoData) {
      const int32_t target = o.afPdafTargetPos;
      // With 100 stored, a target of 104 starts nothing and 105 starts a search; -1 means no
      // target was handed over yet. The stored value changes only with a hand-over, so slow drift
      // adds up until it passes the slack.
      if (s.lastSlaveTarget == -1 || std::abs(s.lastSlaveTarget - target) > kSlaveTargetSlack) {
        slaveStartFrames = 0;
        masterDoneForSlave = 1;
        s.lastSlaveTarget = static_cast<int16_t>(target);
      } else {
        // No search will run for the partner, so this marker is what lets FocusNowCompletion close
        // its open request.
        partner.focusNowMarkerB = 1;
      }
      partner.engine->ResetPdafState(0);
      slaveStartFrames = 0;
    }
  }
  flashFocusPending = 0;
  s.pdafSlaveSync = 0;
}

// Gives the other started cameras without active phase detection the master's focus rectangle,
// mapped once for all of them by the scale factor. MethodStep must have filled pdafRoi before this
// call.
void CAFOrvak::PassFocusRect(const sCAFCameraFocusState& s, const sMetaData& meta) {
  if (!LeadingMaster(meta) || totActiveCh <= 1) {
    return;
  }
  const float zoom = meta.focus.cameraScale[master3ACamCh == 0 ? 0 : 1];
  // The entries are 32 bits wide and the record takes 16, so 70000 becomes 65535 where a plain
  // cast would give 4464.
  const sCIspRectNormalized in{static_cast<uint16_t>(std::min<uint32_t>(s.pdafRoi[0], 0xFFFF)),
                               static_cast<uint16_t>(std::min<uint32_t>(s.pdafRoi[1], 0xFFFF)),
                               static_cast<uint16_t>(std::min<uint32_t>(s.pdafRoi[2], 0xFFFF)),
                               static_cast<uint16_t>(std::min<uint32_t>(s.pdafRoi[3], 0xFFFF))};
  sCIspRectNormalized out{};
  CProcWindowService::MapRawNormalizedRect(zoom, &in, &out);
  for (uint64_t i = 0; i < std::min(cafChannelTot, kRoleChannels); ++i) {
    sCAFCameraFocusState& c = states_[i];
    if (&c != &s && c.started != 0 && c.pdafActive == 0) {
      c.pdafRoi[0] = out.x;
      c.pdafRoi[1] = out.y;
      c.pdafRoi[2] = out.width;
      c.pdafRoi[3] = out.height;
    }
  }
}

void CAFOrvak::HintHandOver(sCAFCameraFocusState& s) {
  sCAFCameraFocusState& partner = Partner(s);
  if (&partner == &s) {
    return;
  }
  // An earlier request must be noted in the second entry before the first is overwritten below.
  // Behaviours other than linked clear both.
  if (partner.partnerHandOver[0] != 0) {
    partner.partnerHandOver[1] = 1;
  }
  if (multiCamBehavior == kCAFMultiCamLinked) {
    partner.partnerHandOver[0] = s.focusRequest;
  } else {
    partner.partnerHandOver[0] = partner.partnerHandOver[1] = 0;
  }
}

// Aborts a running one-shot and puts the channel into its flash state. When first is set and the
// channel has a history buffer, it also switches continuous focus off and starts a new one-shot,
// which must come after the abort.
void CAFOrvak::StartFlashFocus(sCAFCameraFocusState& c, bool first) {
  CAFAFEWexa& e = *c.engine;
  if (e.IsOneShotFocusInProcess()) {
    e.AbortFocus();
  }
  c.bInFlash = 1;
  // The done flags of all channels are cleared, so FlashCompletion cannot take the result of an
  // earlier focus for this flash.
  for (uint64_t i = 0; i < cafChannelTot; ++i) {
    states_[i].bAFDonePreflashCh = states_[i].focusDone = 0;
  }
  if (first && c.historyBufferCount != 0) {
    c.cafEnabled = 0;
    e.EnableContinuousFocus(false);
    c.focusRequest = c.pdafNoDataTransition = c.focusDone = 0;
    e.SingleAF(true, NST != 0, NSE != 0, NJE != 0);
    c.flashFocusStarted = 1;
  }
}

// Either request entry starts the flash state, and the first one also asks for a new search. In
// the independent behaviour the partner is not started here; in the others it starts in the same
// call.
void CAFOrvak::FlashFocusRequests(sCAFCameraFocusState& s, const sMetaData& meta) {
  const uint8_t* request = meta.af.flashFocusRequest;
  if (request[0] == 0 && request[1] == 0) {
    return;
  }
  StartFlashFocus(s, request[0] != 0);
  if (multiCamFocusEnable == 0 || !MasterSlaveFlags()) {
    return;
  }
  if (multiCamBehavior == kCAFMultiCamIndependent) {
    flashFocusPending = 1;  // the partner follows once this camera is done
  } else if (sCAFCameraFocusState& partner = Partner(s); &partner != &s) {
    StartFlashFocus(partner, request[0] != 0);
  }
}

// Decides when the flash focus is reported as done: by this channel alone, by the master preview
// camera, or by the first two channels together. The flags are cleared right after reporting, so
// one flash gives one report.
void CAFOrvak::FlashCompletion(sCAFCameraFocusState& s, const sMetaData& meta, sAFMetaData& o) {
  if (s.bInFlash == 0) {
    return;
  }
  if (o.afDone != 0) {
    s.bAFDonePreflashCh = 1;
    s.flashSearchReset = s.flashFocusStarted = 0;
    if (s.historyBufferCount != 0 && debugFlag[0] != 0) {
      vrm::CLogger::Print("AFDBG CH[%zu]: FC=[%d] bAFDonePreflashCh=[%d]\n",
                          static_cast<size_t>(s.channel), static_cast<int>(meta.frameCount),
                          s.bAFDonePreflashCh);
    }
  }
  auto clearAll = [&] {
    for (uint64_t i = 0; i < cafChannelTot; ++i) {
      states_[i].bAFDonePreflashCh = states_[i].bInFlash = 0;
    }
  };
  if (multiCamFocusEnable == 0 || totActiveCh <= 1) {
    o.bAFDonePreflash = s.bAFDonePreflashCh;
    if (s.bAFDonePreflashCh != 0) {
      s.bAFDonePreflashCh = s.bInFlash = 0;
    }
  } else if (bMultiCamFlash == 0) {
    // Another channel's completion is kept in its own flag but not reported; the preview master's
    // ends the flash for all channels.
    o.bAFDonePreflash = s.channel == masterPreviewCamCh && s.bAFDonePreflashCh != 0 ? 1 : 0;
    if (o.bAFDonePreflash != 0) {
      clearAll();
    }
  } else {
    // Each of the two channels finishes in its own frame, so the first one's flag waits in the
    // shared states until the second is done.
    o.bAFDonePreflash =
        cafChannelTot >= 2 && states_[0].bAFDonePreflashCh != 0 && states_[1].bAFDonePreflashCh != 0
            ? 1
            : 0;
    if (o.bAFDonePreflash != 0) {
      bMultiCamFlash = 0;
      clearAll();
    }
  }
}

// Runs in two phases. While focusAndSuspend is set it collects the channels that are ready and
// then suspends focus; afterwards it waits for the resume flag or the timeout to release them.
void CAFOrvak::BracketSuspension(sCAFCameraFocusState& s, const sMetaData& meta) {
  const uint64_t now = IspTimeCodeGet();
  auto eachWithHistory = [&](auto&& f) {
    for (uint64_t i = 0; i < cafChannelTot; ++i) {
      if (states_[i].started != 0 && states_[i].historyBufferCount != 0) {
        f(states_[i]);
      }
    }
  };
  if (focusAndSuspend == 0) {
    if (focusSuspended != 0 &&
        (meta.focus.resumeFlag != 0 || ElapsedUs(suspendTime, now) > suspendTimeout)) {
      focusSuspended = 0;
      eachWithHistory([](sCAFCameraFocusState& c) { c.focusSuspendedCh = 0; });
    }
    return;
  }
  // The channel is ready once the lens has carried out its last request and either the capture
  // is no bracket, or the bracket's wait has run out.
  const uint32_t t = ElapsedUs(focusAndSuspendTime, now);
  const sAFMetaData& req = meta.af;
  const bool lensDone = (req.status & req.request) == 0 && req.counter == s.counter;
  // For a bracket, the shorter limit counts only when bracketing is no longer busy, while
  // bracketMaxWait ends the wait even if it is. Either way the lens must have finished.
  if (lensDone &&
      (meta.focus.captureModeValue != kCaptureModeBracket ||
       (t > bracketWaitLimit && meta.focus.bracketingBusy == 0) || t > bracketMaxWait)) {
    s.focusSuspendedCh = 1;
  }
  bool complete = s.focusSuspendedCh != 0;
  // Without waiting for the slave, the master preview camera's readiness is enough and it suspends
  // the others along with it. Otherwise each started channel with a history buffer must be ready
  // by itself.
  if (totActiveCh > 1 && bktWait4Slave == 0) {
    complete = complete && meta.focus.masterPreviewCamera != 0;
    if (complete) {
      eachWithHistory([](sCAFCameraFocusState& c) { c.focusSuspendedCh = 1; });
    }
  } else if (totActiveCh > 1) {
    eachWithHistory([&](sCAFCameraFocusState& c) { complete = complete && c.focusSuspendedCh; });
  }
  if (complete) {
    focusAndSuspend = 0;
    focusSuspended = 1;
    // The start time and limit are set together with the suspended state, as the release test
    // above measures from them in later frames.
    suspendTime = now;
    suspendTimeout = kSuspendTimeoutUs;
    ReleaseBracketWait(0);
  }
}

// Finds the first busy camera in channel order and reports it in two ways: anyChannelBusy in the
// frame of whichever channel asks, channelBusy only in that camera's own frame and with reportBusy
// set.
void CAFOrvak::BusyReports(const sCAFCameraFocusState& s, sAFMetaData& o) const {
  const sCAFCameraFocusState* busy = nullptr;
  for (uint64_t i = 0; i < std::min(cafChannelTot, kRoleChannels) && busy == nullptr; ++i) {
    const sCAFCameraFocusState& c = states_[i];
    // A pending hand-over counts as busy too, which bridges the frames between the end of the
    // master's focus and the start of the follower's search. The first started channel then stands
    // as the busy one.
    if (c.started != 0 && (masterDoneForSlave != 0 || c.engine->IsOneShotFocusInProcess() ||
                           c.engine->IsPeakTrackingFocusInProcess())) {
      busy = &c;
    }
  }
  o.anyChannelBusy = busy != nullptr ? 1 : 0;
  o.channelBusy = busy == &s && reportBusy != 0 ? 1 : 0;
}

}  // namespace irisk
