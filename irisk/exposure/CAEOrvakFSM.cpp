// The exposure filter's channel state machine (flash and bracketing sequences, converge and save),
// the matching of slave cameras, the lock with its resume, and face input.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "base/arithmetic.h"
#include "irisk/abi/host_metadata_frame.h"
#include "irisk/bases/isp_utilities.h"
#include "irisk/exposure/CAEAFE.h"
#include "irisk/exposure/CAEOrvak.h"
#include "irisk/exposure/ae_results.h"
#include "irisk/records/ae_bracketing.h"
#include "irisk/records/frame_metadata.h"
#include "irisk/services/CLensService.h"
#include "irisk/services/CProcWindowService.h"
#include "irisk/services/CROIService.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"

namespace irisk {
namespace {

// Runs each camera channel's exposure through a table-driven state machine: frame events call the
// actions, and the actions call the filter's methods and the channel's engine, which fill the
// result PostOutput sends on. The descriptor holds countdowns, batch positions and pending
// requests, while the record holds the engine, sensor, lock state and update counter. That counter
// paces flash and bracketing: a new step is computed when a frame's counter equals the record's.
// The matching methods then derive the exposures of the session's other cameras from the finished
// master result, so they must run after it is filled and its flags are set.
constexpr uint32_t kFullUpdate = 0x5E;
constexpr uint32_t kMainFlashUpdate = 0x5F;
constexpr uint32_t kBracketMarker = 256;
constexpr uint32_t kFastFocusRunning = 2;
// A bracketing longer than one result's slots is sent in several batches of at most this many
// frames.
constexpr uint32_t kBatch = kAEBracketSlots;
constexpr uint64_t kTraceBracketing = 299;
constexpr uint64_t kLastSlot = 5;  // never a slave

void PostEvent(vrm::sFSM* machine, int event) {
  if (machine != nullptr) {
    vrm::CFSM::PostCallback(machine, event);
  }
}

}  // namespace

/// The machine's actions; each gets the channel's sCAEDesc.
struct CAEOrvakActions {
  // These helpers dereference the owner and the channel's record unchecked, so both must exist
  // while the machine runs. The result pointer from Out may be null and is tested by its users.
  static CAEOrvak& F(sCAEDesc& d) { return *d.owner; }
  static sCAERec& R(sCAEDesc& d) { return *d.owner->m_ppRec[d.channel]; }
  static sAEMetaDataExt* Out(sCAEDesc& d) { return R(d).pOutMeta; }

  static int FSMProcess(void* context) {
    sCAEDesc& d = *static_cast<sCAEDesc*>(context);
    bool skipped = false;
    F(d).Process(d.channel, skipped, false, false, false);
    sMetaData* meta = F(d).FrameMeta(d);
    // While fast focus runs, the flags are cleared after Process and before PostOutput, so the
    // result still goes out but announces no update. Clearing them earlier would let Process set
    // them again.
    if (meta != nullptr && Out(d) != nullptr && meta->ae.fastFocus == kFastFocusRunning) {
      Out(d)->ae.flags = 0;
    }
    F(d).PostOutput(d.channel);
    return 0;
  }

  static int FSMSkipFrame(void* context) {
    sCAEDesc& d = *static_cast<sCAEDesc*>(context);
    bool skipped = false;
    F(d).Process(d.channel, skipped, false, true, false);
    F(d).PostOutput(d.channel);
    return 0;
  }

  static int FSMSkipFrameUnderMainFlash(void* context) {
    sCAEDesc& d = *static_cast<sCAEDesc*>(context);
    bool skipped = false;
    F(d).Process(d.channel, skipped, false, true, false);
    // Same path as FSMSkipFrame, but the host's lock mark is cleared after Process, so that
    // whatever Process leaves there does not reach the output.
    if (sCIspMetaDataSharedAE* hostAE = F(d).HostExposure(d, kAEBufferHostMetaData)) {
      hostAE->aeLocked = 0;
    }
    F(d).PostOutput(d.channel);
    return 0;
  }

  // flashParams holds a minimum and maximum frame count for each phase: phase 0 reads entries 0
  // and 1, phase 1 reads entries 2 and 3. The references come from the phase's first frame and
  // keep their former values if it has no metadata. That same frame is then processed, so it
  // already counts towards the countdown.
  static void InitPreflash(sCAEDesc& d, unsigned phase) {
    d.stableMinFrames = d.flashParams[2 * phase];
    d.stableMaxFrames = d.flashParams[2 * phase + 1];
    d.preflashFirst = phase == 0 ? 1 : 0;
    if (sMetaData* meta = F(d).FrameMeta(d)) {
      d.preflashRef = meta->flash.flashRatio;
      d.preflashRef2 = meta->flash.unity;
    }
    if (Out(d) != nullptr) {
      // Cleared so that the done check of the new phase does not act on the mark left by the phase
      // before.
      Out(d)->preflashDone = 0;
    }
    R(d).pEngine->fastConvergence = 1;
    F(d).ProcessPreflash(d.channel);
  }
  static int FSMInitForPreflash1(void* context) {
    InitPreflash(*static_cast<sCAEDesc*>(context), 0);
    return 0;
  }
  static int FSMInitForPreflash2(void* context) {
    InitPreflash(*static_cast<sCAEDesc*>(context), 1);
    return 0;
  }
  static int FSMProcessPreflash(void* context) {
    sCAEDesc& d = *static_cast<sCAEDesc*>(context);
    F(d).ProcessPreflash(d.channel);
    return 0;
  }

  // Polls the mark that ProcessPreflash leaves in the result; any nonzero value counts. Fast
  // convergence, switched on by InitPreflash, ends here together with the phase.
  static void CheckDone(sCAEDesc& d, int event) {
    const sAEMetaDataExt* out = Out(d);
    if (out != nullptr && out->preflashDone != 0) {
      PostEvent(R(d).pFSM, event);
      R(d).pEngine->fastConvergence = 0;
    }
  }
  static int FSMCheckAEDone1(void* context, int) {
    CheckDone(*static_cast<sCAEDesc*>(context), CAEOrvak::EvPreflash1Done);
    return 0;
  }
  static int FSMCheckAEDone2(void* context, int) {
    CheckDone(*static_cast<sCAEDesc*>(context), CAEOrvak::EvPreflash2Done);
    return 0;
  }

  // Computes the main flash exposure once, from a frame that already carries the newest counter.
  // The host's lock mark is cleared before the checks, so this happens even when the frame is
  // turned down and nothing is posted.
  static int FSMCalcParamsMainFlash(void* context) {
    sCAEDesc& d = *static_cast<sCAEDesc*>(context);
    CAEOrvak& f = F(d);
    sCAERec& r = R(d);
    sMetaData* meta = f.FrameMeta(d);
    sAEMetaDataExt* out = Out(d);
    sCIspMetaDataSharedAE* hostAE = f.HostExposure(d, kAEBufferHostMetaData);
    if (hostAE != nullptr) {
      hostAE->aeLocked = 0;
    }
    if (meta == nullptr || out == nullptr || (meta->ae.flags & meta->ae.status) != 0 ||
        meta->ae.aeUpdateCounter != r.aeCounter) {
      return 0;
    }
    r.pEngine->AdjustParamsForMainFlash(out);
    r.pEngine->GetMetaData(meta, &out->ae, hostAE, nullptr, nullptr);
    r.pEngine->ManualFlashExposureOverride(out);
    out->preflashDone = 2;
    // This is the full update 0x5E with bit 0 added. It must be set before the matching calls
    // below, which compute no slave exposure while the flags are 0.
    out->ae.flags = kMainFlashUpdate;
    if (out->bracketedMainFlash != 0) {
      // A locked channel returns to the parameters saved when the lock was taken; an unlocked one
      // passes null.
      r.pEngine->AddRestoreParamsForMainFlash(out, r.locked != 0 ? &r.savedParams : nullptr);
      out->ae.aeUpdateCounter = static_cast<uint16_t>(r.aeCounter + 1);
      // The result carries the next counter while the record moves on by three: from 10, the
      // result gets 11 and the record 13. The casts wrap at 16 bits, so 65534 becomes 1.
      r.aeCounter = static_cast<uint16_t>(r.aeCounter + 3);
      f.ProcessMatchingSlaveBracketing(d.channel, meta, out->ae.bracketMode);
    } else {
      d.bumpCounterOnRestore = 1;
      ++r.aeCounter;
      out->ae.aeUpdateCounter = r.aeCounter;
      f.ProcessMatchingSlave(d.channel, meta);
    }
    f.PostOutput(d.channel);
    return 0;
  }

  // Leaves a flash sequence when an ordinary frame arrives in any of the flash states. The
  // engine's own bias is read and set again with the channel's auxiliary bias and lock state
  // before Restore runs; 256 stands if the engine writes no bias.
  static int FSMFlashRestore(void* context) {
    sCAEDesc& d = *static_cast<sCAEDesc*>(context);
    sCAERec& r = R(d);
    uint16_t bias = 256;
    r.pEngine->GetExposureBias(&bias);
    r.pEngine->SetExposureBiasInternal(bias, d.biasAux, r.locked != 0);
    F(d).Restore(d.channel, true);
    return 0;
  }

  // Prepares the first batch and remembers the starting exposure. Every later batch is computed
  // from bktBaseEIT, not from the current exposure, which the bracketing itself may have moved.
  static int FSMBracketingInit(void* context) {
    sCAEDesc& d = *static_cast<sCAEDesc*>(context);
    sCAERec& r = R(d);
    const uint32_t n = CAEOrvak::BracketFrames(r);
    d.bktIndex = 0;
    d.bktBatchEnd = static_cast<uint8_t>(std::min(n, kBatch));
    // Twice the frame count plus 2, held within a byte: 5 frames give 12, and from 127 frames on
    // the value stays at 255.
    d.waitBktLastCountdown = static_cast<uint8_t>(std::min<uint32_t>(2 * n + 2, 0xFF));
    d.waitBktLast = 1;
    d.bktBaseEIT = r.pEngine->currentEIT();
    r.pEngine->bracketSaved.update = r.pEngine->currentUpdate;
    // This is a range test, so it relies on the order of the enumerators: a mode placed between
    // these two also gets zero constraints. The other modes take their limits from the legacy
    // parameters. FSMBracketingRestore undoes either choice on the end event.
    if (r.bkt.mode >= kAEBracketingUnified && r.bkt.mode <= kAEBracketingMultiChannel) {
      r.pEngine->SetBracketingConstraints(0, 0);
    } else {
      r.pEngine->SetBracketingConstraints(r.bkt.legacy.maxIntegrationTime,
                                          static_cast<int16_t>(r.bkt.legacy.maxGain));
    }
    return 0;
  }

  static int FSMBracketingProcess(void* context) {
    sCAEDesc& d = *static_cast<sCAEDesc*>(context);
    F(d).ProcessBracketing(d.channel, R(d).bkt.mode);
    return 0;
  }

  static int FSMBracketingRestore(void* context) {
    R(*static_cast<sCAEDesc*>(context)).pEngine->RestoreBracketingConstraints();
    return 0;
  }

  static int FSMRepeatSequenceProcess(void* context) {
    sCAEDesc& d = *static_cast<sCAEDesc*>(context);
    CAEOrvak& f = F(d);
    f.EstimateSceneBrightness(d.channel);
    f.ProcessRepeatSequence(d.channel, f.FrameMeta(d), f.HostExposure(d, kAEBufferHostMetaData),
                            f.FrameHost(d, kAEBufferHostMetaData, nullptr));
    return 0;
  }

  // Drives the channel to a settled exposure for a caller waiting on convergeAck. A skipped frame
  // returns before the countdown, so it neither uses up the frame budget nor posts a result.
  static int FSMForceToStable(void* context) {
    sCAEDesc& d = *static_cast<sCAEDesc*>(context);
    CAEOrvak& f = F(d);
    sCAERec& r = R(d);
    bool skipped = false;
    f.Process(d.channel, skipped, true, false, true);
    if (skipped) {
      return 0;
    }
    if (f.CountDownToStable(d)) {
      r.pEngine->StoreAEParamsWithFlashOff();
      PostEvent(r.pFSM, CAEOrvak::EvConvergeDone);
      r.pEngine->fastConvergence = 0;
      // The exchange empties the stored acknowledgement as it is used, so the same request cannot
      // be answered twice.
      f.CmdAcknowledge(std::exchange(d.convergeAck, {}), 0);
    } else {
      f.ArmLockTimeout();  // a slow sensor's frames still count
    }
    // CountDownToStable has just taken one off, so this holds on the first counted frame if the
    // countdown began at flashParams[1]: with 20 it is now 19, and 19 + 1 matches; on the next
    // frame 18 + 1 does not.
    if (Out(d) != nullptr && d.stableMaxFrames + 1 == d.flashParams[1]) {
      Out(d)->ae.flags |= kFullUpdate;
    }
    f.PostOutput(d.channel);
    return 0;
  }
};

using A = CAEOrvakActions;

// Each state is followed by its own transitions. A two-phase flash runs pf1, done1, pf2, done2,
// main, running, but a main flash frame is accepted from any preflash state, so the second phase
// may be left out. Bracketing passes through two tail states, each using up one frame with
// FSMSkipFrame, before normal processing returns. Clean-up leads to running from everywhere but
// idle, and carries no action.
const vrm::sCFSMElem CAEOrvak::m_staAEFSMDefinition[] = {
    vrm::FSMBegin("AEFSM"),
    vrm::FSMState(Idle, "idle"),
    vrm::FSMTransition(EvStart, "start", Running, "running"),
    vrm::FSMTransition(EvCleanUp, "cleanup", Idle, "idle"),
    vrm::FSMState(Running, "running"),
    vrm::FSMTransition(EvFrame, "frame", Running, "running", &A::FSMProcess),
    vrm::FSMTransition(EvPreflash1Frame, "pf1", Preflash1, "pf1", &A::FSMInitForPreflash1),
    vrm::FSMTransition(EvBracketingStart, "bkt", Bracketing, "bkt", &A::FSMBracketingInit),
    vrm::FSMTransition(EvConvergeStart, "converge", ConvergeToStable, "converge"),
    vrm::FSMTransition(EvRepeatStart, "repeat", RepeatSequence, "repeat"),
    vrm::FSMTransition(EvCleanUp, "cleanup", Running, "running"),
    vrm::FSMState(RepeatSequence, "repeat"),
    vrm::FSMTransition(EvFrame, "frame", RepeatSequence, "repeat", &A::FSMRepeatSequenceProcess),
    vrm::FSMTransition(EvRepeatEnd, "end", Running, "running"),
    vrm::FSMTransition(EvCleanUp, "cleanup", Running, "running"),
    vrm::FSMState(Bracketing, "bkt"),
    vrm::FSMTransition(EvFrame, "frame", Bracketing, "bkt", &A::FSMBracketingProcess),
    vrm::FSMTransition(EvBracketingEnd, "end", BracketingTail1, "tail1", &A::FSMBracketingRestore),
    vrm::FSMTransition(EvCleanUp, "cleanup", Running, "running"),
    vrm::FSMState(BracketingTail1, "tail1"),
    vrm::FSMTransition(EvFrame, "frame", BracketingTail2, "tail2", &A::FSMSkipFrame),
    vrm::FSMTransition(EvCleanUp, "cleanup", Running, "running"),
    vrm::FSMState(BracketingTail2, "tail2"),
    vrm::FSMTransition(EvFrame, "frame", Running, "running", &A::FSMSkipFrame),
    vrm::FSMTransition(EvCleanUp, "cleanup", Running, "running"),
    vrm::FSMState(ConvergeToStable, "converge"),
    vrm::FSMTransition(EvFrame, "frame", ConvergeToStable, "converge", &A::FSMForceToStable),
    vrm::FSMTransition(EvConvergeDone, "done", Running, "running"),
    vrm::FSMTransition(EvCleanUp, "cleanup", Running, "running"),
    vrm::FSMState(Preflash1, "pf1", &A::FSMCheckAEDone1),
    vrm::FSMTransition(EvPreflash1Frame, "pf1", Preflash1, "pf1", &A::FSMProcessPreflash),
    vrm::FSMTransition(EvPreflash1Done, "done1", Preflash1Done, "done1"),
    vrm::FSMTransition(EvMainFlashFrame, "main", MainFlash, "main", &A::FSMCalcParamsMainFlash),
    vrm::FSMTransition(EvFrame, "frame", Running, "running", &A::FSMFlashRestore),
    vrm::FSMTransition(EvCleanUp, "cleanup", Running, "running"),
    vrm::FSMState(Preflash1Done, "done1"),
    vrm::FSMTransition(EvPreflash1Frame, "pf1", Preflash1Done, "done1", &A::FSMSkipFrame),
    vrm::FSMTransition(EvPreflash1Done, "done1", Preflash1Done, "done1", &A::FSMSkipFrame),
    vrm::FSMTransition(EvPreflash2Frame, "pf2", Preflash2, "pf2", &A::FSMInitForPreflash2),
    vrm::FSMTransition(EvMainFlashFrame, "main", MainFlash, "main", &A::FSMCalcParamsMainFlash),
    vrm::FSMTransition(EvFrame, "frame", Running, "running", &A::FSMFlashRestore),
    vrm::FSMTransition(EvCleanUp, "cleanup", Running, "running"),
    vrm::FSMState(Preflash2, "pf2", &A::FSMCheckAEDone2),
    vrm::FSMTransition(EvPreflash2Frame, "pf2", Preflash2, "pf2", &A::FSMProcessPreflash),
    vrm::FSMTransition(EvPreflash2Done, "done2", Preflash2Done, "done2"),
    vrm::FSMTransition(EvMainFlashFrame, "main", MainFlash, "main", &A::FSMCalcParamsMainFlash),
    vrm::FSMTransition(EvFrame, "frame", Running, "running", &A::FSMFlashRestore),
    vrm::FSMTransition(EvCleanUp, "cleanup", Running, "running"),
    vrm::FSMState(Preflash2Done, "done2"),
    vrm::FSMTransition(EvPreflash2Frame, "pf2", Preflash2Done, "done2", &A::FSMSkipFrame),
    vrm::FSMTransition(EvPreflash2Done, "done2", Preflash2Done, "done2", &A::FSMSkipFrame),
    vrm::FSMTransition(EvMainFlashFrame, "main", MainFlash, "main", &A::FSMCalcParamsMainFlash),
    vrm::FSMTransition(EvFrame, "frame", Running, "running", &A::FSMFlashRestore),
    vrm::FSMTransition(EvCleanUp, "cleanup", Running, "running"),
    vrm::FSMState(MainFlash, "main"),
    vrm::FSMTransition(EvMainFlashFrame, "main", MainFlash, "main", &A::FSMSkipFrameUnderMainFlash),
    vrm::FSMTransition(EvFrame, "frame", Running, "running", &A::FSMFlashRestore),
    vrm::FSMTransition(EvCleanUp, "cleanup", Running, "running"),
    vrm::FSMEnd(),
};

// Processes one preflash frame and decides whether the phase is over. Skipped frames return before
// the countdown, so the minimum and maximum count only processed frames. It does not change state
// itself: it leaves preflashDone for the state's check to read.
void CAEOrvak::ProcessPreflash(uint64_t channel) {
  sCAEDesc& d = *m_ppDesc[channel];
  sCAERec& r = *m_ppRec[channel];
  bool skipped = false;
  Process(channel, skipped, true, false, false);
  if (skipped || r.pOutMeta == nullptr) {
    return;
  }
  const bool settled = CountDownToStable(d);
  // With manual flash the phase ends on its first processed frame, and the brightness measurement
  // below is left out.
  bool done = r.manualFlash.enable != 0;
  if (!done && settled) {
    CAEAFE& e = *r.pEngine;
    e.StoreAEParamsWithPreflash();
    e.GetBrightnessDiff(d.preflashRef, d.preflashRef2, d.preflashFirst != 0,
                        static_cast<uint8_t>(channel), 0, d.configInfo);
    e.GetMainFlashBrightnessInfo(r.pOutMeta->mainFlashBrightness[0],
                                 r.pOutMeta->mainFlashBrightness[1]);
    done = true;
  }
  r.pOutMeta->preflashDone = done ? 1 : 0;
  // Bit 0 is added to whatever Process flagged, so every counted preflash frame goes out with
  // nonzero flags.
  r.pOutMeta->ae.flags |= 1;
  PostOutput(channel);
}

// Fills a result that asks for no change, for frames on which no bracketing batch can be issued.
// It repeats the current counter instead of advancing it. The caller must have checked that the
// channel has a result.
void CAEOrvak::BracketingSkipOutput(uint64_t channel, const sMetaData* meta) {
  sCAEDesc& d = *m_ppDesc[channel];
  sCAERec& r = *m_ppRec[channel];
  sAEMetaDataExt& out = *r.pOutMeta;
  out.ae.flickerFreq = d.flickerFreq;
  r.pEngine->GetMetaData(meta, &out.ae, HostExposure(d, kAEBufferHostMetaData), nullptr,
                         HostToneStats(d));
  // These fields are set after GetMetaData has filled the exposure part, so they override whatever
  // it wrote there. Flags of 0 and no entries also keep the bracket matching from deriving slaves.
  out.preflashDone = 0;
  out.ae.aeUpdateCounter = r.aeCounter;
  out.ae.flags = 0;
  out.ae.fastFocus = 0xFFFFFFFF;
  out.ae.eitEntryCount = 0;
  ClearOneShot(out);
}

// Issues at most one batch for each frame, then moves the counter so that the next batch waits
// until this one has come through. Scene brightness and the post-control step run before that
// gate, so they also stay current on deferred frames.
void CAEOrvak::ProcessBracketing(uint64_t channel, uint32_t mode) {
  sCAEDesc& d = *m_ppDesc[channel];
  sCAERec& r = *m_ppRec[channel];
  sMetaData* meta = FrameMeta(d);
  if (meta == nullptr || r.pOutMeta == nullptr) {
    return;
  }
  sAEMetaDataExt& out = *r.pOutMeta;
  EstimateSceneBrightness(channel);
  sCIspMetaDataSharedAE* hostAE = HostExposure(d, kAEBufferHostMetaData);
  sCIspMetaDataSharedCTMStats* ctm = HostToneStats(d);
  PostExposureControlProcess(channel, meta, FrameHost(d, kAEBufferHostMetaData, nullptr), true);
  const uint32_t pattern = meta->ae.bracketingPattern;
  // The frame must carry the record's counter; otherwise earlier settings are still on their way
  // and a new batch would be computed too soon. A pattern other than 0 or 3 defers the batch as
  // well.
  if (meta->ae.aeUpdateCounter != r.aeCounter || (pattern != 0 && pattern != 3)) {
    BracketingSkipOutput(channel, meta);
    vrm::CLogger::Log("%s: ch %zu defer bktcmd, cntrs %d %d sPat %d\n", Name(),
                      static_cast<size_t>(channel), r.aeCounter, meta->ae.aeUpdateCounter, pattern);
    PostOutput(channel);
    return;
  }
  BoardTracePoint(kTraceBracketing);
  if (hostAE != nullptr) {
    hostAE->aeLocked = 0;
  }
  ++r.aeCounter;
  out.ae.aeUpdateCounter = r.aeCounter;
  // A bracketing of zero frames has index and end both 0 and goes straight to the end event.
  if (d.bktIndex < d.bktBatchEnd) {
    const uint64_t slave = FindDefaultSlaveChannel(channel);
    // The search returns 0 when no slave is found, so the sensor used is then that of channel 0 if
    // it has a record, and the channel's own otherwise.
    const SensorConfigParams* slaveSensor =
        m_ppRec[slave] != nullptr ? &m_ppRec[slave]->sensor : &r.sensor;
    bool sharedPair = false;
    switch (mode) {
      case kAEBracketingUnified:
      case kAEBracketingUnified2:
        r.pEngine->GetMetaDataUnifiedBracketing(d.bktBaseEIT, d.bktIndex, d.bktBatchEnd,
                                                &r.bkt.unified, &out, hostAE, ctm, meta, &r.sensor,
                                                slaveSensor);
        break;
      case kAEBracketingMultiChannel:
        ProcessMultiChBracketing(channel, meta, &sharedPair);
        break;
      default:
        if (r.bkt.legacy.flag != 0) {
          r.pEngine->GetMetaDataRGBIRBracketing(d.bktBaseEIT, d.bktIndex, d.bktBatchEnd,
                                                &r.bkt.legacy, &out, hostAE, ctm, meta);
        } else {
          r.pEngine->GetMetaDataBracketing(d.bktBaseEIT, d.bktIndex, d.bktBatchEnd, &r.bkt.legacy,
                                           &out, hostAE, ctm, meta, &r.sensor, slaveSensor);
        }
        // This comes before the slave matching, which derives the slaves' exposures from the
        // entries as they stand at that point.
        r.pEngine->AdjustBracketingVsizeForFocus(d.bktIndex, d.bktBatchEnd, &r.bkt.legacy, &out,
                                                 meta);
        break;
    }
    // A shared pair already has both cameras' entries in the result, so no slave is derived for
    // it. Channel 2 is left out in every mode.
    if (!sharedPair && channel != 2) {
      ProcessMatchingSlaveBracketing(channel, meta, mode);
    }
    // Moves on by one for each frame of the batch. From 20, the result carries 21, and a batch of
    // 3 frames leaves the record at 24, so the next batch waits for a frame carrying 24. The
    // count-extra mode adds one more, giving 25.
    r.aeCounter = static_cast<uint16_t>(r.aeCounter + (d.bktBatchEnd - d.bktIndex) +
                                        (mode == kAEBracketingCountExtra ? 1 : 0));
    const uint32_t n = BracketFrames(r);
    const uint8_t oldEnd = d.bktBatchEnd;
    // The next batch begins where this one ended. If a batch held 3 frames, a bracketing of 5
    // would cover 0 to 3, then 3 to 5; the end event is posted along with the second batch, as its
    // end has reached the count.
    d.bktIndex = oldEnd;
    d.bktBatchEnd = static_cast<uint8_t>(std::min<uint32_t>(oldEnd + kBatch, n));
    if (oldEnd >= n) {
      PostEvent(r.pFSM, EvBracketingEnd);
    }
  } else {
    PostEvent(r.pFSM, EvBracketingEnd);
  }
  PostOutput(channel);
}

// The three parameter layouts each have their own count, and the mode tells which one is valid.
// The grouping must agree with the switch in ProcessBracketing, or the batches would be cut by
// another layout's count.
uint32_t CAEOrvak::BracketFrames(const sCAERec& r) {
  switch (r.bkt.mode) {
    case kAEBracketingUnified:
    case kAEBracketingUnified2:
      return r.bkt.unified.count;
    case kAEBracketingMultiChannel:
      return r.bkt.multiChannel.count;
    default:
      return r.bkt.legacy.count;
  }
}

// Tells whether camera j can follow this channel: it must be another camera with an engine, a
// nonzero pixel clock and the same session. Two channels without a session would compare equal,
// hence the separate test for kNoSession. An index past the channel limit gives false and is not
// read.
bool CAEOrvak::SlaveCandidate(uint64_t channel, uint64_t j) const {
  const sCAERec* own = m_ppRec[channel];
  const sCAERec* other = j < kAEMaxChannels ? m_ppRec[j] : nullptr;
  return j != channel && own != nullptr && other != nullptr && other->pEngine != nullptr &&
         other->sensor.pixelClock != 0 && own->sessionId != kNoSession &&
         other->sessionId == own->sessionId;
}

void CAEOrvak::UpdateEffectiveRatio(uint64_t channel) {
  SensorConfigParams& sensor = m_ppRec[channel]->sensor;
  // The nominal ratio is put in first, so every way out below leaves a usable value instead of an
  // earlier correction.
  sensor.effectiveRatio = sensor.nominalRatio;
  float efl = 0.0f;
  float pfl = 0.0f;
  CLensService* lens = CLensService::instance;
  if (lens == nullptr || !lens->NewestFocalLengths(static_cast<uint32_t>(channel), &efl, &pfl)) {
    return;
  }
  // The exposure ratio follows the square of the ratio of the two focal lengths.
  const float ratio = efl != 0.0f ? pfl / efl : 0.0f;
  // With focal lengths of 4.4 and 4.0 the ratio is 1.1, and a nominal ratio of 2.0 becomes 1.21 *
  // 2.0 = 2.42. A zero efl gives ratio 0 and ends in the error branch, as does a ratio that is not
  // a number, since both comparisons then fail.
  if (ratio >= 0.9f && ratio <= 1.25f) {
    sensor.effectiveRatio = ratio * ratio * sensor.nominalRatio;
  } else {
    VRM_ERROR("%s: ch %zu, Out of norm focalLengthRatio %f (efl %f, pfl %f)", Name(),
              static_cast<size_t>(channel), static_cast<double>(ratio), static_cast<double>(efl),
              static_cast<double>(pfl));
  }
}

// The lowest-numbered candidate wins. A result of 0 may mean channel 0 or no slave at all, and the
// caller cannot tell which.
uint64_t CAEOrvak::FindDefaultSlaveChannel(uint64_t channel) const {
  for (uint64_t j = 0; j < channels_; ++j) {
    if (SlaveCandidate(channel, j)) {
      return j;
    }
  }
  return 0;
}

void CAEOrvak::ProcessMatchingSlave(uint64_t channel, const sMetaData* meta) {
  sCAERec& r = *m_ppRec[channel];
  sAEMetaDataExt* out = r.pOutMeta;
  if (out == nullptr) {
    return;
  }
  // Reset before the checks, so that an early return does not leave slaves from a former frame in
  // the result.
  out->slaveCount = 0;
  if (meta == nullptr || meta->statsValid == 0 || r.sessionId == kNoSession) {
    return;
  }
  const bool update = out->ae.flags != 0;
  // Every slave may lengthen the master's frame; only the frame that suits them all gives the
  // slaves their frame lengths, so that the session's frames keep in step.
  if (update) {
    // Each call starts from the length the previous one returned, so the frame length gathers the
    // needs of all these slaves. The limit on n keeps this pass to the same candidates that get a
    // slot below; a camera without a slot does not affect the master.
    for (uint64_t j = 0, n = 0; j < channels_ && j != kLastSlot && n < kAESlaveSlots; ++j) {
      if (SlaveCandidate(channel, j)) {
        out->ae.frameLengthLines = r.pEngine->AdjuastMasterFrameTime(
            out->ae.frameLengthLines, out->ae.splitPdOn != 0, r.sensor, m_ppRec[j]->sensor);
        ++n;
      }
    }
  }
  // Slots are filled without gaps, whatever the channel numbers: slaves 1 and 4 take slots 0 and
  // 1, and the count is 2. Without an update the slaves are still listed and counted, but their
  // exposures are left as they were.
  unsigned i = 0;
  for (uint64_t j = 0; j < channels_ && j != kLastSlot; ++j) {
    if (!SlaveCandidate(channel, j)) {
      continue;
    }
    if (i >= kAESlaveSlots) {
      // The result has room for three slaves; a fourth is left to follow its own loop.
      VRM_ERROR("%s: ch %zu, slave %zu beyond the result's slots", Name(),
                static_cast<size_t>(channel), static_cast<size_t>(j));
      break;
    }
    sCAERec& s = *m_ppRec[j];
    out->slaveChannel[i] = static_cast<uint32_t>(j);
    if (update) {
      uint32_t maxTime = 0;
      uint32_t gainCap = 0;
      s.pEngine->GetMaxIntegrationTime(&maxTime);
      s.pEngine->GetGainCap(&gainCap);
      sCAEDesc& sd = *m_ppDesc[j];
      r.pEngine->SetSlaveExposure(out->ae, &out->slaves[i], r.sensor, s.sensor, maxTime, gainCap,
                                  sd.splitPDFlag != 0);
      // The flag serves one update: it is handed to SetSlaveExposure and then cleared, so the
      // order of the two matters.
      sd.splitPDFlag = 0;
      // The slave follows the master's companion-exposure skip, which is what it keeps.
      s.pEngine->SetPreviousEITUpdate(static_cast<int32_t>(out->slaves[i].sifrSkip));
    }
    ++i;
  }
  out->slaveCount = i;
}

void CAEOrvak::ProcessMatchingSlaveBracketing(uint64_t channel, const sMetaData* meta,
                                              uint32_t mode) {
  if (mode == kAEBracketingMultiChannel) {
    ProcessMatchingMultiChBracketing(channel, meta);
  } else {
    ProcessMatchingLegacyBracketing(channel, meta);
  }
}

// Writes one entry for each listed camera, then copies of the first entry for session cameras that
// have none. It tells the caller through sharedPair whether the slave matching is to be left out.
void CAEOrvak::ProcessMultiChBracketing(uint64_t channel, const sMetaData* meta, bool* sharedPair) {
  sCAEDesc& d = *m_ppDesc[channel];
  sCAERec& r = *m_ppRec[channel];
  sAEMetaDataExt& out = *r.pOutMeta;
  const sAEMultiChUnifiedBracketingParams& p = r.bkt.multiChannel;
  sCIspMetaDataSharedAE* hostAE = HostExposure(d, kAEBufferHostMetaData);
  sCIspMetaDataSharedCTMStats* ctm = HostToneStats(d);
  *sharedPair = false;
  const unsigned entries = std::min<unsigned>(p.channelCount, kBracketChannels);
  const unsigned frames = std::min<unsigned>(p.count, kAEBracketSlots);
  uint32_t mask = 0;
  for (unsigned e = 0; e < entries; ++e) {
    const uint32_t target = p.blocks[e].channel;
    const sCAERec* t = Rec(target);
    // The base exposure is scaled to the target camera: with 10000, a target ratio of 1.21 and an
    // own ratio of 1.0, the target starts from 12100. The scale stays 1.0 if the target has no
    // record or no pixel clock, or if the own ratio is not positive and could not be divided by.
    const double ratio = t != nullptr && t->sensor.pixelClock != 0 && r.sensor.effectiveRatio > 0
                             ? t->sensor.effectiveRatio / r.sensor.effectiveRatio
                             : 1.0;
    r.pEngine->GetMetaDataMultiChUnifiedBracketing(
        entries, e, base::SaturatingCast<uint64_t>(static_cast<double>(d.bktBaseEIT) * ratio),
        frames, &p.blocks[e], p.multiCamera, &out, hostAE, ctm, meta, &r.sensor);
    out.multiChannelIds[e] = target;
    // Shifting a 32-bit value by 32 or more is undefined, so such a channel number leaves no bit
    // in the mask.
    mask |= target < 32 ? 1u << target : 0;
  }
  if (mask == (1u << 2 | 1u << 3)) {
    // The front pair shares its frames: channel 3 follows channel 2's flag byte.
    *sharedPair = true;
    // The two cameras may be listed in either order, so the entry of channel 2 is looked up before
    // its tag is copied to the other.
    const unsigned two = p.blocks[0].channel == 2 ? 0 : 1;
    for (unsigned k = 0; k < frames; ++k) {
      const EITUpdateParams* from = out.MultiChannelSlot(two, k, frames);
      EITUpdateParams* to = out.MultiChannelSlot(1 - two, k, frames);
      if (from != nullptr && to != nullptr) {
        to->patternTag = from->patternTag;
      }
    }
  }
  unsigned filled = entries;
  if (r.sessionId != kNoSession && entries <= 2) {
    // The session's other cameras follow the first entry's frames.
    for (uint64_t j = 0; j < channels_ && filled < kBracketChannels; ++j) {
      // Cameras with an entry of their own are found in the mask and passed over; copying the
      // first entry for them would list them twice.
      if (j == channel || (j < 32 && (mask & (1u << j)) != 0) || !SlaveCandidate(channel, j)) {
        continue;
      }
      // The entries of all cameras share a fixed number of slots. With two entries of 3 frames, a
      // third would bring the total to 9, and it is added only if that fits.
      if ((filled + 1) * frames > 2 * kAEBracketSlots) {
        break;
      }
      out.multiChannelIds[filled] = static_cast<uint32_t>(j);
      for (unsigned k = 0; k < frames; ++k) {
        EITUpdateParams* to = out.MultiChannelSlot(filled, k, frames);
        const EITUpdateParams* from = out.MultiChannelSlot(0, k, frames);
        if (to != nullptr && from != nullptr) {
          *to = *from;
          to->bracketMarker = 0;
        }
      }
      ++filled;
    }
  }
  // Stored before the frame times are set, because the engine gets nothing but the result and has
  // to find the number of entries there.
  out.multiChannelCount = filled;
  r.pEngine->MultiChBracketingSetFrameTime(&out);
}

// Shared entry check of both bracket matchers. It clears the slave count and returns null unless
// there are statistics, a flagged update and a session. ProcessMatchingSlave differs: it goes on
// without an update and still lists its slaves.
sAEMetaDataExt* CAEOrvak::BracketMatchingOutput(uint64_t channel, const sMetaData* meta) const {
  const sCAERec& r = *m_ppRec[channel];
  sAEMetaDataExt* out = r.pOutMeta;
  if (out == nullptr) {
    return nullptr;
  }
  out->slaveCount = 0;
  const bool matched =
      meta != nullptr && meta->statsValid != 0 && out->ae.flags != 0 && r.sessionId != kNoSession;
  return matched ? out : nullptr;
}

void CAEOrvak::ProcessMatchingMultiChBracketing(uint64_t channel, const sMetaData* meta) {
  sCAERec& r = *m_ppRec[channel];
  sAEMetaDataExt* out = BracketMatchingOutput(channel, meta);
  if (out == nullptr) {
    return;
  }
  const unsigned entries = std::min<unsigned>(out->multiChannelCount, kBracketChannels);
  const unsigned frames = std::min<unsigned>(out->ae.eitEntryCount, kAEBracketSlots);
  if (entries == 0) {
    return;
  }
  // The entry of this camera; the first when entries 1 and 2 belong to others.
  unsigned own = 0;
  for (unsigned e = 1; e < entries; ++e) {
    if (out->multiChannelIds[e] == channel) {
      own = e;
    }
  }
  // All session cameras may lengthen this camera's frames before any slave is derived; otherwise
  // the slaves would be computed from lengths that a later camera changes.
  for (uint64_t j = 0; j < channels_; ++j) {
    if (!SlaveCandidate(channel, j)) {
      continue;
    }
    for (unsigned k = 0; k < frames; ++k) {
      if (EITUpdateParams* p = out->MultiChannelSlot(own, k, frames)) {
        p->vFrameSize = r.pEngine->AdjuastMasterFrameTime(p->vFrameSize, p->splitPD != 0, r.sensor,
                                                          m_ppRec[j]->sensor);
      }
    }
  }
  unsigned i = 0;
  for (unsigned e = 0; e < entries && i < kAEBracketSlaves; ++e) {
    if (e == own) {
      continue;
    }
    const sCAERec* s = Rec(out->multiChannelIds[e]);
    // An entry whose channel has no record is computed with the master's sensor, so its slots are
    // still filled.
    const SensorConfigParams& slaveSensor = s != nullptr ? s->sensor : r.sensor;
    for (unsigned k = 0; k < frames; ++k) {
      EITUpdateParams* mine = out->MultiChannelSlot(own, k, frames);
      EITUpdateParams* theirs = out->MultiChannelSlot(e, k, frames);
      if (mine == nullptr || theirs == nullptr) {
        continue;
      }
      out->bktSlaveChannel[i][k] = out->multiChannelIds[e];
      r.pEngine->SetSlaveExposureBKT(*mine, *theirs, &out->bktSlaves[i][k], r.sensor, slaveSensor);
      // Cleared only after the slave exposure has been computed, since that call is handed this
      // same entry.
      theirs->splitPD = 0;
    }
    ++i;
  }
  // The early return on zero entries keeps this unsigned subtraction from wrapping round.
  out->slaveCount = entries - 1;
}

// Legacy and unified bracketing keep the master's frames in the primary entries, with the
// secondary ones handed over beside them. The first pass settles the master's frame sizes over all
// candidates, and the second derives the slaves from those final sizes.
void CAEOrvak::ProcessMatchingLegacyBracketing(uint64_t channel, const sMetaData* meta) {
  sCAERec& r = *m_ppRec[channel];
  sAEMetaDataExt* out = BracketMatchingOutput(channel, meta);
  if (out == nullptr) {
    return;
  }
  const unsigned frames = std::min<unsigned>(out->ae.eitEntryCount, kAEBracketSlots);
  unsigned i = 0;
  for (uint64_t j = 0; j < channels_; ++j) {
    if (!SlaveCandidate(channel, j)) {
      continue;
    }
    sCAERec& s = *m_ppRec[j];
    for (unsigned k = 0; k < frames; ++k) {
      EITUpdateParams& p = out->primary[k];
      p.vFrameSize =
          r.pEngine->AdjuastMasterFrameTime(p.vFrameSize, p.splitPD != 0, r.sensor, s.sensor);
    }
  }
  for (uint64_t j = 0; j < channels_ && i < kAEBracketSlaves; ++j) {
    if (!SlaveCandidate(channel, j)) {
      continue;
    }
    sCAERec& s = *m_ppRec[j];
    for (unsigned k = 0; k < frames; ++k) {
      out->bktSlaveChannel[i][k] = static_cast<uint32_t>(j);
      r.pEngine->SetSlaveExposureBKT(out->primary[k], out->secondary[k], &out->bktSlaves[i][k],
                                     r.sensor, s.sensor);
    }
    ++i;
  }
  out->slaveCount = i;
}

// Takes the exposure lock at once or defers it. A return of 0 covers both cases; -1 means the lock
// was refused because fast focus was running on a held frame, and nothing was changed.
int CAEOrvak::UpdateSuspendHelper(CAEOrvak* filter, uint64_t channel) {
  sCAEDesc& d = *filter->m_ppDesc[channel];
  sCAERec& r = *filter->m_ppRec[channel];
  if (d.heldFastFocus == kFastFocusRunning && d.heldFrameValid != 0) {
    // Nothing is locked, and the sender is told so.
    VRM_ERROR_AT(filter->DbgLevel(), "%s: Lock AE in the middle of fast AF!", filter->Name());
    return -1;
  }
  // Stored only on the way into the lock, so a second request while locked keeps the parameters of
  // the first. They are stored even if the lock itself is then deferred.
  if (r.locked == 0 && r.pEngine != nullptr) {
    r.pEngine->StoreAEParams(&r.savedParams);
  }
  // A stream parked in standby sends no frame before the controller starts it again, which it
  // cannot do while it waits for this lock: the lock is taken now.
  if (d.heldFrameValid != 0 && r.stopped == 0 && r.parked == 0 &&
      (d.updatePending != 0 || d.expBiasPending != 0) && d.heldLockDeferral == 0) {
    // The lock waits for a pending exposure or bias update while frames are flowing. The request
    // is kept unanswered in suspendAck, and the timeout bounds the wait if no frame comes to
    // finish it.
    d.suspendPending = 1;
    d.suspendAck = filter->CmdDeferringRequest();
    filter->ArmLockTimeout();
    return 0;
  }
  r.locked = 1;
  d.lockedEIT = r.pEngine != nullptr ? r.pEngine->currentEIT() : 0;
  return 0;
}

void CAEOrvak::Resume(uint64_t channel) {
  sCAERec& r = *m_ppRec[channel];
  if (r.locked != 0) {
    const int state = FSMState(channel);
    // Parameters go back only in the idle and running states. During a flash, bracketing,
    // convergence or repeat sequence, a restore would overwrite the exposure that the sequence is
    // working with; the lock is still released and a full update requested.
    if ((state == Idle || state == Running) && r.pEngine != nullptr) {
      r.pEngine->RestoreAEParams(&r.savedParams);
      r.savedParams.restore = 0;
    }
    m_ppDesc[channel]->fullUpdateNext = 1;
  }
  r.locked = 0;
}

void CAEOrvak::ResumeMaster() {
  if (Desc(m_masterCh) != nullptr) {
    Resume(m_masterCh);
  }
}

// Call it once for each processed frame, as every call uses up one from both counts. With a
// minimum of 2 and a maximum of 4, a steady exposure ends the wait on frame 2 and an unsteady one
// on frame 4. The minimum has the last word: with 5 and 3 the wait lasts 5 frames. Over and under
// end it just as stable does.
bool CAEOrvak::CountDownToStable(sCAEDesc& d) {
  if (d.stableMaxFrames != 0) {
    --d.stableMaxFrames;
  }
  if (d.stableMinFrames != 0) {
    --d.stableMinFrames;
  }
  bool stable = false;
  bool over = false;
  bool under = false;
  m_ppRec[d.channel]->pEngine->GetStability(stable, over, under);
  return (stable || over || under || d.stableMaxFrames == 0) && d.stableMinFrames == 0;
}

// Fetches the face node found for this frame and turns its fractional boxes into pixels for the
// engine. If a service, the frame or the node is missing, it returns early and the engine gets no
// new face data.
void CAEOrvak::ProcessFDInput(uint64_t channel, sMetaData* meta) {
  CROIService* roi = CROIService::instance;
  sCAERec& r = *m_ppRec[channel];
  if (roi == nullptr || meta == nullptr || r.pEngine == nullptr) {
    return;
  }
  uint64_t lower = 0;
  uint64_t upper = 0;
  bool extrapolate = false;
  if (roi->GetIndexByTs(ROI_INDEX_FD, 0, lower, upper, extrapolate, meta->channel) != 0 ||
      roi->GetByIndex(ROI_INDEX_FD, lower, &faceNode_, meta->channel, false) != 0) {
    return;
  }
  // The faces in pixels of processing window 0, less its crop (and window 1's, unless the frame
  // says its faces are relative to window 0 only).
  sRectSize size = {};
  sBTRect crop = {};
  if (CProcWindowService* windows = CProcWindowService::instance) {
    windows->ProcWindowOutputSizeGet(meta->channel, eProcWindowSize{0}, &size, meta->frameCount);
    windows->ProcWindowAbsoluteCropGet(meta->channel, eProcWindowCrop{0}, &crop, meta->frameCount);
    if (meta->ae.window0Only == 0) {
      sBTRect second = {};
      windows->ProcWindowAbsoluteCropGet(meta->channel, eProcWindowCrop{1}, &second,
                                         meta->frameCount);
      crop.x += second.x;
      crop.y += second.y;
    }
  }
  sCIspFDProcDescr& d = r.faceDescriptor;
  d = {};
  d.nodeValue = faceNode_.frameNumber;
  d.nodeStamp[0] = static_cast<uint32_t>(faceNode_.timeStamp);
  d.nodeStamp[1] = static_cast<uint32_t>(faceNode_.timeStamp >> 32);
  d.width = size.width;
  d.height = size.height;
  d.faceCount = static_cast<int32_t>(std::min<uint32_t>(faceNode_.itemCount, kROIItems));
  d.largest = faceNode_.selectedItem;
  const unsigned count = std::min<unsigned>(static_cast<unsigned>(d.faceCount), 10);
  for (unsigned i = 0; i < count; ++i) {
    const _sROIItem& item = faceNode_.items[i];
    const sFloatRect& box = item.rect;
    // Boxes outside the frame, or not numbers at all, are brought into it before they become
    // pixels.
    const auto fraction = [](float v) {
      // The finite test must come first: clamping a NaN returns it unchanged, and converting that
      // to an integer is undefined.
      return std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : 0.0f;
    };
    sCIspFDProcFaceDescr& f = r.faces[i];
    f = {};
    // Signed 64-bit values let the difference go below zero instead of wrapping. With a width of
    // 1000 and a crop of 100, a left edge at 0.25 gives 250 - 100 = 150, while one at 0.05 gives
    // -50 and is raised to 0 below. Width and height are scaled but not reduced by the crop.
    const int64_t left = static_cast<int64_t>(fraction(box.x) * static_cast<float>(size.width)) -
                         static_cast<int64_t>(crop.x);
    const int64_t top = static_cast<int64_t>(fraction(box.y) * static_cast<float>(size.height)) -
                        static_cast<int64_t>(crop.y);
    f.x = static_cast<int32_t>(std::max<int64_t>(0, left));
    f.y = static_cast<int32_t>(std::max<int64_t>(0, top));
    f.width = static_cast<uint32_t>(fraction(box.width) * static_cast<float>(size.width));
    f.height = static_cast<uint32_t>(fraction(box.height) * static_cast<float>(size.height));
    f.presence = item.isFace;
    // The cap lies below 4294967296, the first value that no longer fits 32 bits, so the
    // conversion stays defined. Negative scores and those that are not finite become 0.
    f.attribute = std::isfinite(item.score) && item.score > 0
                      ? static_cast<uint32_t>(std::min(item.score, 4.0e9f))
                      : 0;
    f.identifier = item.id;
  }
  // The engine is handed pointers into the channel's record, not to locals, so the data stays in
  // place after this call until the next frame's faces overwrite it.
  r.pEngine->SetFaceData(&d, r.faces, nullptr);
}

}  // namespace irisk
