// The infrared exposure filter's life, its frame rule, its inputs and messages to the capture
// side, and its four commands.

#include "irisk/exposure/CAEOrvakIR.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "base/arithmetic.h"
#include "irisk/abi/host_metadata.h"
#include "irisk/abi/host_metadata_faces.h"
#include "irisk/abi/host_metadata_frame.h"
#include "irisk/bases/isp_utilities.h"
#include "irisk/exposure/CAEAFEIR.h"
#include "irisk/exposure/ae_host_sections.h"
#include "irisk/records/frame_metadata.h"
#include "irisk/services/CMotionService.h"
#include "vrm/buffers/CBuffer.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"
#include "vrm/pools/CRTOSObjectPool.h"
#include "vrm/pools/CSignalPool.h"
#include "vrm/pools/CTimerPool.h"

namespace irisk {
namespace {

constexpr uint64_t kStackBytes = 8192;
constexpr uint64_t kQeltRing = 32;
constexpr int kQeltDebugLevel = 10;
constexpr uint32_t kCoachingMode = 3;
constexpr uint32_t kDopplerSlow = 3;
// Frame rates here count in 1/256 fps, so 20 fps is 20 * 256 = 5120.
constexpr uint32_t kSlowFrameRate = 5120;  // 20 fps
constexpr uint32_t kCoachingIntegrationUs = 2940;
constexpr uint32_t kStartWordLit = 0x20030100;
constexpr uint32_t kStartWordCoaching = 0x20060100;
constexpr uint32_t kMessageDrusa = 0x10000000;
constexpr uint32_t kMessageStreaming = 0x30000000;
constexpr uint16_t kFlagStrobe = 0x400;
constexpr uint32_t kFlicker60 = 0x3C0000;
constexpr uint32_t kNoFastFocus = 0xFFFFFFFF;
constexpr uint8_t kStillTypeNoRun = 2;
// 30 fps is 30 * 256 = 7680, so a comparison with >= against this value excludes exactly 30 fps.
constexpr uint32_t kEnrollFrameRate = 7681;  // just above 30 fps

}  // namespace

const char* CAEOrvakIR::QeltModeName(int32_t mode) {
  switch (mode) {
    case 0:
      return "AUTHENTICATION";
    case 1:
      return "ENROLLMENT";
    case 2:
      return "ATTENTION";
    case 3:
      return "AUTHENTICATION_COACHING_3DOD";
    default:
      return "INVALID";
  }
}

// Order matters in the body: the engine must be in the channel's record before SendMisc, which
// reaches it through Engine(), and the machine, timer and semaphore are set up before Spawn starts
// the task that uses them.
CAEOrvakIR::CAEOrvakIR(const char* name, vrm::CObject* parent, int priority, uint64_t channel,
                       eAEMultiChUseCase useCase)
    : CAEOrvak(name, parent, priority, useCase), channel_(channel) {
  std::copy(std::begin(kProjectorTiming), std::end(kProjectorTiming), projectorTiming_);
  sCAERec* r = Rec(channel_);
  VRM_ASSERT_TEXT(r != nullptr, "the infrared channel is served");
  char objectName[kNameSize];
  NameAppend(objectName, "AEIR");
  auto* engine = new CAEAFEIR(objectName, this);
  // Engine() casts this pointer back with static_cast, so the record of channel_ must hold a
  // CAEAFEIR.
  r->pEngine = engine;
  engine->SetOneFrameAEEnable(false);
  NameAppend(objectName, "FSMQELT");
  // Without the state machine service qelt_ stays null: PostQelt then drops its events and
  // QeltState() gives -1.
  if (vrm::CFSM::instance != nullptr) {
    qelt_ = vrm::CFSM::instance->Create(qeltFSMDefinition, objectName, r, NonQelt, kQeltRing,
                                        kQeltDebugLevel);
  }
  engine->ResetQeltAEParams();
  SendMisc(kAEIRMiscQelt, -1, startValue_);
  // A handle of 0 means that there is no timer, and TimerStart and TimerStop then do nothing.
  timer_ = vrm::CTimerPool::instance != nullptr ? vrm::CTimerPool::instance->Acquire() : 0;
  // The task gives the signals back when it ends. Besides the projector timer's semaphore it
  // waits on the lock's time-out, which the base does not take for a filter of this use case.
  semaphore_ = vrm::SignalAcquire();
  const vrm::Semaphore signals[2] = {semaphore_, LockTimeoutAcquire()};
  Spawn(kStackBytes, signals);
  Reset(channel_, true);
}

// The task is told to die before the machine and the timer it works with are given back.
CAEOrvakIR::~CAEOrvakIR() {
  CmdTaskDie();
  if (qelt_ != nullptr && vrm::CFSM::instance != nullptr) {
    // The exchange clears qelt_ as the machine goes, so a later PostQelt or QeltState() finds null
    // instead of a stale pointer.
    vrm::CFSM::instance->Delete(std::exchange(qelt_, nullptr));
  }
  if (timer_ != 0 && vrm::CTimerPool::instance != nullptr) {
    vrm::CTimerPool::instance->Return(timer_);
  }
}

// Gives null when channel_ has no record. RequestStrobe, SendMisc and the frame methods
// dereference the result without a test, so they need a served channel.
CAEAFEIR* CAEOrvakIR::Engine() const {
  const sCAERec* r = Rec(channel_);
  return r != nullptr ? static_cast<CAEAFEIR*>(r->pEngine) : nullptr;
}

// The -1 for a missing machine differs from NonQelt, which is 0, so a test for NonQelt does not
// catch that case.
int CAEOrvakIR::QeltState() const { return qelt_ != nullptr ? vrm::CFSM::Get(qelt_) : -1; }

const char* CAEOrvakIR::QeltLabel() const {
  return qelt_ != nullptr ? vrm::CFSM::GetLabel(qelt_) : "";
}

// Converts ticks to seconds for log lines: 48000000 ticks at 24000000 Hz give 2.0. A frequency of
// 0 gives 0.0 instead of a division by zero.
double CAEOrvakIR::Seconds(uint64_t timeCode) const {
  const uint32_t frequency = IspTimestampFrequency();
  return frequency == 0 ? 0.0 : static_cast<double>(timeCode) / frequency;
}

void CAEOrvakIR::Info() const {
  CAEOrvak::Info();
  InfoPrint("  Qelt FSM %d [%s], mode %s, step %u, waits %u\n", QeltState(), QeltLabel(),
            QeltModeName(qeltMode_), projectorOffStep_, projectorOffRepeat_);
}

// NonQelt is in the list, so a capture is allowed while no flow runs. The -1 of a missing machine
// falls to the default and is refused.
bool CAEOrvakIR::BioMetricAllowed(int state) {
  switch (state) {
    case NonQelt:
    case MatchBioMetricDoublet:
    case MatchBioMetricGMCDoublet:
    case Secret:
    case EnrollBioMetricDoublet:
    case AttentionFDAE:
    case AttentionProjectorOn:
    case AttentionProjectorOff:
      return true;
    default:
      return false;
  }
}

// Feeds the Qelt machine alone. Events for the exposure machine go to the record's pFSM, and the
// two sets of event numbers must not be mixed.
void CAEOrvakIR::PostQelt(int event) {
  if (qelt_ != nullptr) {
    vrm::CFSM::PostCallback(qelt_, event);
  }
}

void CAEOrvakIR::GMCDoneNotification() { PostQelt(EvGMCDoneNotification); }

// Stores the request in the engine, forces an update and keeps the current EIT as the reference
// for the new mode. The reference is taken at the moment of the request, so a second call replaces
// it.
void CAEOrvakIR::RequestStrobe(uint32_t type) {
  CAEAFEIR* e = Engine();
  e->aeMode = type;
  e->forceUpdate = 1;
  e->aeModeReferenceEIT = e->currentEIT();
}

// The parameter block lives on this stack frame, so its address is valid only during the call.
void CAEOrvakIR::SendMisc(eAEIRMiscKind kind, int32_t value, uint32_t value2) {
  const sAEIRMiscParam param{kind, value, value2};
  Engine()->SetMiscAEParams(&param);
}

void CAEOrvakIR::sendFDStatus(uint64_t /*channel*/, uint32_t status) {
  SendMisc(kAEIRMiscFaceStatus, static_cast<int32_t>(status));
}

// Sends words as one data message without waiting: a full pipe costs the message and a warning,
// but does not stall the task. The warning prints words[0], so count must be at least 1. A channel
// without an output is passed over silently.
void CAEOrvakIR::PostData(uint64_t channel, const uint32_t* words, unsigned count) {
  if (Output(OutputIndexGet(channel, 0, 0)) == nullptr) {
    return;
  }
  const vrm::vrmMsg message = vrm::vrmMsg::Data(words, count * sizeof(uint32_t));
  if (Deliver(OutputIndexGet(channel, 0, 0), message, vrm::kNoWait) != 0) {
    VRM_WARNING("%s: output of channel %zu full, message %08x lost\n", Name(),
                static_cast<size_t>(channel), words[0]);
  }
}

// The low bits of the first word carry the state, so state 0 sends 0x10000000. drusaOn_ is one
// flag for the whole filter and follows the value last requested; DrusaSessionOn uses it to avoid
// repeating the message.
void CAEOrvakIR::UpdateDrusaSessionState(uint64_t channel, uint32_t state, uint32_t value) {
  const uint32_t words[2] = {kMessageDrusa | state, value};
  PostData(channel, words, 2);
  drusaOn_ = value != 0;
}

void CAEOrvakIR::DrusaSessionOn(uint64_t channel) {
  if (drusaOn_ == 0) {
    UpdateDrusaSessionState(channel, 0, 1);
  }
}

// Sends 0x30000001 to resume and 0x30000000 to pause.
void CAEOrvakIR::StreamingControl(uint64_t channel, bool resume) {
  const uint32_t word = kMessageStreaming | (resume ? 1u : 0u);
  PostData(channel, &word, 1);
}

// Expiry signals semaphore_, which brings the work back to the filter's own task in
// SignalProcessor.
void CAEOrvakIR::TimerStart(uint32_t milliseconds) {
  if (timer_ != 0) {
    // The kernel's tick is a millisecond; a wait of 0 is the next tick.
    vrm::os::TimerStart(timer_, static_cast<int>(std::max<uint32_t>(milliseconds, 1)), 0,
                        semaphore_);
  }
}

void CAEOrvakIR::TimerStop() {
  if (timer_ != 0) {
    vrm::os::TimerStop(timer_);
  }
}

// Tells the projector timer from the other signals by its semaphore; the rest, such as the lock's
// time-out, belong to the base class.
int CAEOrvakIR::SignalProcessor(vrm::Semaphore signal) {
  if (signal != semaphore_) {
    return CAEOrvak::SignalProcessor(signal);
  }
  PostQelt(EvTimer);
  // Each expiry also resumes streaming, whatever state the Qelt machine is in.
  StreamingControl(channel_, true);
  return 0;
}

void CAEOrvakIR::Stopped() {
  if (capturePending_ != 0) {
    VRM_WARNING("%s: Pending bio capture not finished (prev %f, cur %f) ", Name(),
                Seconds(lastBracketingCommandTime_), Seconds(IspTimeCodeGet()));
  }
  for (uint64_t c = 0; c < channels_; ++c) {
    sCAERec* r = Rec(c);
    if (r == nullptr) {
      continue;
    }
    if (r->framesReceived == 0) {
      VRM_WARNING("%s: AE-IR[%zu] did not process any frame", Name(), static_cast<size_t>(c));
    }
    if (drusaOn_ != 0) {
      UpdateDrusaSessionState(c, 0, 0);
    }
  }
  CAEOrvak::Stopped();
}

// RunProcess compares a frame's update counter with this one, so the start value decides which
// frames count as showing the last update. In coaching mode a frame that carries 0 does not match
// at first.
void CAEOrvakIR::CounterReset(sCAERec* rec) {
  rec->aeCounter = qeltMode_ == static_cast<int32_t>(kCoachingMode) ? 1 : 0;
}

// The buffer must have room for the infrared result, since PreExposureControlProcess reads the IR
// part behind the common metadata.
bool CAEOrvakIR::RequestOutputBuffer(uint64_t channel) {
  return RequestOutputBufferOf(channel, sizeof(sAEMetaDataIR));
}

void CAEOrvakIR::BufferProcessor(uint64_t pin, uint64_t count, vrm::CBuffer** buffers,
                                 uint64_t length, void* payload) {
  // A pin number combines channel and input; the remainder by kAEInputsPerChannel is the input
  // within the channel.
  const uint64_t channel = PinChannelGet(pin);
  const uint64_t input = pin % kAEInputsPerChannel;
  // The face input is used up here and then goes straight to CAEBase, past CAEOrvak's handling. An
  // empty delivery skips the face step but still reaches the base.
  if (Rec(channel) != nullptr && input == 3) {
    if (count > 0 && buffers[0] != nullptr) {
      ProcessFDInput(channel, buffers[0]);
    }
    CAEBase::BufferProcessor(pin, count, buffers, length, payload);
    return;
  }
  // The arrival on this input is itself the GMC notification; the content is not read here.
  if (Rec(channel) != nullptr && input == 2) {
    GMCDoneNotification();
    CAEBase::BufferProcessor(pin, count, buffers, length, payload);
    return;
  }
  CAEOrvak::BufferProcessor(pin, count, buffers, length, payload);
}

void CAEOrvakIR::ProcessFDInput(uint64_t channel, vrm::CBuffer* buffer) {
  sCAERec* r = Rec(channel);
  if (r == nullptr || buffer == nullptr || buffer->Size() < sizeof(sCIspMetaDataShared)) {
    return;
  }
  auto* host = buffer->Data<sCIspMetaDataShared>();
  const size_t length = buffer->Size();
  const auto* faces = HostSectionOf<sCIspMetaDataSharedFDDCN>(host, length, kHostMetaFaceDetection);
  if (faces == nullptr) {
    return;
  }
  // The count comes from the buffer, so it is limited to the records that the section can hold
  // before it indexes the array.
  const unsigned n = std::min<unsigned>(faces->faceCount, kHostMetaFaceRecords);
  const sCIspMetaDataSharedFDDCNFace* face = nullptr;
  // The first face with the selected flag wins. With the flag on the second and third of three
  // faces, the second is taken; with none flagged, the engine and the machine hear nothing.
  for (unsigned i = 0; i < n && face == nullptr; ++i) {
    if ((faces->faces[i].flags & kFDDCNFaceSelected) != 0) {
      face = &faces->faces[i];
    }
  }
  if (face == nullptr) {
    return;
  }
  // The detector's floats may be anything: NaN gives 0, and the rest saturate.
  r->faceDescriptor.faceSize = base::SaturatingCast<uint32_t>(face->z);
  // The chosen face goes to slot 0 whatever its index in the section, which matches the face count
  // of 1 set below.
  sCIspFDProcFaceDescr& f = r->faces[0];
  f.x = base::SaturatingCast<int32_t>(face->x);
  f.y = base::SaturatingCast<int32_t>(face->y);
  f.width = base::SaturatingCast<uint32_t>(face->width);
  f.height = base::SaturatingCast<uint32_t>(face->height);
  r->faceDescriptor.faceCount = 1;
  sCIspMetaDataSharedAE* hostAE =
      HostSectionOf<sCIspMetaDataSharedAE>(host, length, kHostMetaExposure);
  r->pEngine->SetFaceData(&r->faceDescriptor, r->faces, hostAE);
  // Posted after SetFaceData, so the engine already has the face when the machine acts on the
  // event.
  PostQelt(EvFaceFound);
}

bool CAEOrvakIR::RunProcess(uint64_t channel, const sMetaData* meta, bool ignoreLock,
                            bool forceSkip, uint32_t stillType) {
  // The record is dereferenced without a test, so the caller must pass a served channel.
  const sCAERec& r = *m_ppRec[channel];
  // 1. A frame that does not show the last update runs only while the exposure is held.
  if (r.sbFirst == 0 &&
      ((meta->ae.flags & meta->ae.status) != 0 || meta->ae.aeUpdateCounter != r.aeCounter) &&
      !(r.locked != 0 && !ignoreLock)) {
    // With aeCounter 7, an unlocked frame that carries 6 stops here. The same frame goes on if the
    // exposure is locked and ignoreLock is false, or if sbFirst is set.
    return false;
  }
  // 2.
  const bool allowed = stillType != kStillTypeNoRun && !forceSkip;
  // 3.
  if (r.operationMode == kStrobeRepeat) {
    // During a repeat sequence lit frames alone run, and the statistics and skip markers are not
    // consulted.
    return allowed && meta->strobeType == kStrobeLit;
  }
  // 4.
  return allowed && meta->statsValid != 0 && meta->skipMarkerA == 0 && meta->skipMarkerB == 0 &&
         (meta->strobeType == kStrobeNone || meta->strobeType == kStrobeLit);
}

// Takes the place of the normal exposure step while a projector sequence is started, held or
// ended. Start and end both wait for a frame that shows the last update; until then the engine
// produces ordinary metadata. Each path ends in PostOutput.
void CAEOrvakIR::ProcessRepeatSequence(uint64_t channel, sMetaData* meta,
                                       sCIspMetaDataSharedAE* hostAE, sCIspMetaDataShared* host) {
  sCAERec& r = *m_ppRec[channel];
  sCAEDesc& d = *m_ppDesc[channel];
  sAEMetaDataExt* out = r.pOutMeta;
  if (meta == nullptr || out == nullptr) {
    return;
  }
  CAEAFEIR& e = *Engine();
  // 1.
  PostExposureControlProcess(channel, meta, host, true);
  // Equal counters mean that this frame was exposed with the latest settings, so a change of
  // sequence may be applied now.
  const bool shown = meta->ae.aeUpdateCounter == r.aeCounter;
  const auto ordinary = [&]() {
    e.GetMetaData(meta, &out->ae, hostAE, nullptr, HostToneStats(d));
    out->ae.flags = 0;
  };
  if (repeatSequence_.count > 0) {
    // 2.
    if (shown) {
      e.SetProjectorRepeatSequence(&repeatSequence_, out, hostAE, meta);
      r.operationMode = kStrobeRepeat;
      RequestStrobe(kStrobeRepeat);
      // Moves the expected counter on by the sequence's step, modulo 65536: 65535 plus a step of 1
      // gives 0. Frames with the old counter then no longer count as shown.
      r.aeCounter = static_cast<uint16_t>(r.aeCounter + repeatSequence_.tagStep);
      vrm::CFSM::PostCallback(r.pFSM, EvRepeatEnd);
    } else {
      ordinary();
    }
  } else if (r.operationMode == kStrobeRepeat) {
    // 3. The sequence has just been cleared.
    if (shown) {
      e.SetProjectorRepeatSequence(&repeatSequence_, out, hostAE, meta);
      // Leaving kStrobeRepeat makes the next call with an empty sequence take step 4 instead of
      // ending the sequence again.
      r.operationMode = kStrobeAfterFlow;
      RequestStrobe(kStrobeAfterFlow);
      vrm::CFSM::PostCallback(r.pFSM, EvRepeatEnd);
    } else {
      ordinary();
    }
  } else {
    // 4.
    ordinary();
    vrm::CFSM::PostCallback(r.pFSM, EvRepeatEnd);
  }
  // 5. The output as the base posts it after every frame; the slots and their count stay.
  out->ae.bracketing = 0;
  out->ae.bracketIndex = 0;
  out->ae.bracketFirst = 0;
  out->ae.bracketLast = 0;
  out->ae.bracketingOneShot = 0;
  out->ae.flickerFreq = kFlicker60;
  out->ae.fastFocus = kNoFastFocus;
  out->preflashDone = 0;
  // Written after the branches, because step 2 may have advanced the counter and the output must
  // carry the new value.
  out->ae.aeUpdateCounter = r.aeCounter;
  PostOutput(channel);
}

void CAEOrvakIR::CaptureStartInit(uint64_t channel, uint32_t projectorTime) {
  sCAERec* r = Rec(channel);
  if (r == nullptr) {
    return;
  }
  CAEAFEIR& e = *Engine();
  // 1.
  uint32_t frameRate = e.VsizeToFrameRate(r->savedParams.maxVirtFrmHeight);
  // NonQelt means that no flow is running, so no strobe is requested and no start message is sent.
  if (QeltState() == NonQelt) {
    return;
  }
  // 2. A slow Doppler detection mode runs the camera at 20 fps.
  sDopplerState doppler = {};
  if (CMotionService::instance != nullptr &&
      CMotionService::instance->GetLatestDopplerState(&doppler, kDopplerDetectionMode) == 0 &&
      doppler.state == kDopplerSlow) {
    frameRate = kSlowFrameRate;
    // The frame size is changed together with the rate, so that the engine agrees with the rate
    // announced in the start message.
    const uint32_t lines = e.FrameRateToVsize(kSlowFrameRate);
    e.SetVirtualFrameSize(0, lines, lines, 0);
  }
  // 3.
  const uint32_t lit = lastLitIntegrationUs_ != 0 ? lastLitIntegrationUs_ : projectorTime / 2;
  const bool coaching = qeltMode_ == static_cast<int32_t>(kCoachingMode);
  const uint32_t type = coaching ? kStrobeProjector6 : kStrobeLit;
  const uint32_t word = coaching ? kStartWordCoaching : kStartWordLit;
  const uint32_t time = coaching ? kCoachingIntegrationUs : lit;
  // 4.
  RequestStrobe(type);
  // The second word packs the rate in the upper 16 bits and the time in the lower 16. A rate of
  // 5120 (0x1400) with the coaching time 2940 (0x0B7C) gives 0x14000B7C.
  const uint32_t words[4] = {word, (frameRate & 0xFFFF) << 16 | (time & 0xFFFF),
                             static_cast<uint32_t>(qeltMode_), coaching ? 1u : 0u};
  PostData(channel, words, 4);
  projectorAE_ = 1;
  // The engine starts from the lit time even in coaching, where the message carries the fixed
  // time. Without an earlier lit frame that is half the projector time: 4000 gives 2000.
  e.initQeltAEParams(lit, 256, kStrobeLit);
}

// The cast relies on ae being the start of a full infrared result, which RequestOutputBuffer sizes
// for.
void CAEOrvakIR::PreExposureControlProcess(uint64_t channel, sAEMetaData* ae) {
  const sAEMetaDataIR* out = CAEAFEIR::IROf(reinterpret_cast<sAEMetaDataExt*>(ae));
  // Both the strobe word and the strobe flag must be set before the session is switched on.
  if (out->ir.frames.strobeWord != 0 && (ae->flags & kFlagStrobe) != 0) {
    DrusaSessionOn(channel);
  }
}

// Runs for skipped frames too, so lit counts and capture completions stay current; step 7 is where
// a skipped frame stops.
void CAEOrvakIR::PostExposureControlProcess(uint64_t channel, sMetaData* meta,
                                            sCIspMetaDataShared* /*host*/, bool skipped) {
  if (meta == nullptr) {
    return;
  }
  sCAERec& r = *m_ppRec[channel];
  // Read before events are posted, so that step 8 judges the frame by the state in which it
  // arrived.
  const int state = QeltState();
  // 1.
  if (capturePending_ != 0 && r.biasMode != 0) {
    // A stored capture with a bias mode set goes ahead as if a face had been found.
    PostQelt(EvFaceFound);
  }
  // 2.
  const bool lit = meta->strobeType == kStrobeLit;
  const bool unlit = meta->strobeType == kStrobeNone;
  // Counts runs of consecutive lit or unlit frames. Other strobe types change neither count, so
  // lit, lit, projector 4, lit gives 3.
  if (lit) {
    ++litFrames_;
    unlitFrames_ = 0;
  } else if (unlit) {
    ++unlitFrames_;
    litFrames_ = 0;
  }
  // 3. A frame that the host marks takes pattern 6 for every doublet.
  size_t length = 0;
  sCIspMetaDataShared* block = FrameHost(*m_ppDesc[channel], kAEBufferHostMetaData, &length);
  const auto* input = HostSectionOf<sCIspMetaDataSharedInput>(block, length, kHostMetaInput);
  if (input != nullptr && (input->attentionFlags & kHostMetaIRPattern6Mark) != 0) {
    SendMisc(kAEIRMiscAllPattern6, 1);
  }
  // 4.
  CAEAFEIR& e = *Engine();
  vrm::CLogger::Log(
      "AEIR-PE:# %u, fps %f (%u, %u) qelt %s, expT %d (%d), pat %d(%d), prb %d, skip %d\n",
      meta->frameCount, static_cast<double>(e.irAEMetaData.frameRate) / 256.0, litFrames_,
      unlitFrames_, QeltLabel(), meta->ae.exposureTimeUs, meta->exposure.integrationLimitUs,
      meta->strobeType, e.aeMode, meta->probeFlag, skipped ? 1 : 0);
  // 5.
  if (meta->exposure.bracketCompletionValid != 0) {
    // A completion code closes the matching request. The request flag is cleared before the event
    // is posted, so the machine does not find the finished capture still marked as requested.
    switch (meta->exposure.bracketCompletionCode) {
      case kAEBracketingQeltManual:
      case kAEBracketingBioDoublet:
        bioCaptureRequested_ = 0;
        PostQelt(EvBioCaptureDone);
        break;
      case kAEBracketingSecret:
        secretCaptureRequested_ = 0;
        PostQelt(EvSecretCaptureDone);
        break;
      case kAEBracketingGMC:
        PostQelt(EvGMCCaptureDone);
        RequestStrobe(kStrobeProjector4);
        break;
      default:
        break;
    }
  }
  // 6.
  if (!skipped && unlit && drusaOn_ != 0) {
    // The first processed unlit frame ends the session; a skipped one leaves it on.
    UpdateDrusaSessionState(channel, 0, 0);
  }
  // 7.
  if (skipped) {
    return;
  }
  if (lit) {
    // Kept as the starting exposure for the next CaptureStartInit.
    lastLitIntegrationUs_ = meta->ae.exposureTimeUs;
  }
  // 8.
  PostQeltStateChecks(state, lit, litFrames_);
}

// Turns the run of lit frames into projector events, with thresholds that depend on the flow and
// on the state passed in.
void CAEOrvakIR::PostQeltStateChecks(int state, bool lit, uint32_t litFrames) {
  const auto litInFaceState = [&]() {
    if (lit) {
      projectorAE_ = 1;
      PostQelt(EvLitFrame);
    }
  };
  const uint16_t frameRate = Engine()->irAEMetaData.frameRate;
  switch (qeltMode_) {
    case 0:
    case 3:
      if (state == MatchFDAE) {
        if (lit) {
          projectorAE_ = 1;
          PostQelt(EvLitFrame);
          // The first lit frame should have moved the machine out of MatchFDAE. If it is still
          // there at the second, the lock event is posted as well, so that the exposure lock is
          // not missed.
          if (litFrames >= 2) {
            vrm::CLogger::Log("AEIR-match: first frame missed AE, post PRJ_ON_LOCK_AE\n");
            PostQelt(EvProjectorOnLockAE);
          }
        }
      } else if (state == MatchProjectorOn || state == MatchBioMetricDoublet) {
        // While the projector is on, the second lit frame posts the lock event and the third and
        // later ones post the end of the on period.
        if (litFrames > 2) {
          PostQelt(EvProjectorOnOver);
        } else if (litFrames == 2) {
          PostQelt(EvProjectorOnLockAE);
        }
      }
      break;
    case 1:
      if (state == EnrollFDAE) {
        litInFaceState();
      } else if ((state == EnrollProjectorOn || state == EnrollBioMetricDoublet) &&
                 frameRate >= kEnrollFrameRate && litFrames > 2) {
        // Enrollment ends the on period by count only above 30 fps: at a rate of 7680 the third
        // lit frame posts nothing here, at 7681 it does.
        PostQelt(EvProjectorOnOver);
      }
      break;
    case 2:
      if (state == AttentionFDAE) {
        litInFaceState();
      } else if (state == AttentionProjectorOn && litFrames >= 3) {
        // Attention uses the same three frames, but without a condition on the rate.
        PostQelt(EvProjectorOnOver);
      }
      break;
    default:
      break;
  }
}

void CAEOrvakIR::BracketingCaptureStart(uint64_t channel, uint32_t mode) {
  sCAERec* r = Rec(channel);
  if (r == nullptr || capturePending_ == 0) {
    return;
  }
  // Clearing the flag makes a stored capture start once; a second call returns early until another
  // is pending.
  capturePending_ = 0;
  // The GMC changes below are made to this copy, so pendingParams_ keeps the requested values.
  r->bkt.legacy = pendingParams_;
  if (mode == kAEBracketingGMCDoublet) {
    r->bkt.legacy.mode = kAEBracketingGMCDoublet;
    // The GMC frame comes before the doublets: with whole pairs, ten frames fit beside it in the
    // result's twelve slots.
    r->bkt.legacy.count = std::min<uint8_t>(r->bkt.legacy.count, kAEBracketSlots - 2);
  }
  // Copied after the GMC override, so both mode fields agree.
  r->bkt.mode = r->bkt.legacy.mode;
  DrusaSessionOn(channel);
  // Goes to the exposure machine, not the Qelt machine, once the parameters are complete and the
  // session is on.
  vrm::CFSM::PostCallback(r->pFSM, EvBracketingStart);
}

}  // namespace irisk
