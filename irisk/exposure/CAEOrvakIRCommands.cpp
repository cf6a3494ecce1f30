// The infrared exposure filter's own commands: the start and stop of a face-identification flow,
// the projector's repeat sequence and the bracketing request, which a flow may keep until its
// state allows the capture. Every other command is the exposure filter's.

#include <algorithm>
#include <cstring>

#include "irisk/bases/CMotionCaptureBase.h"
#include "irisk/bases/isp_utilities.h"
#include "irisk/exposure/CAEAFEIR.h"
#include "irisk/exposure/CAEOrvakIR.h"
#include "irisk/exposure/ae_orvak_handlers.h"
#include "vrm/log/report.h"

namespace irisk {
namespace {

using ae_handlers::Args;
using ae_handlers::kRefused;

constexpr uint64_t kRecordHead = offsetof(sChannelCommand<sNoArguments>, reserved) + 4;
constexpr uint32_t kCoachingMode = 3;
constexpr unsigned kProjectorSequenceBytes = 864;
constexpr unsigned kProjectionBytes = 96;
constexpr unsigned kPerBracketBytes = 192;

}  // namespace

int CAEOrvakIR::CmdProcessor(uint64_t type, uint64_t length, uint64_t room, void* record) {
  using Handler = int (CAEOrvakIR::*)(uint64_t, void*);
  Handler handler = nullptr;
  uint64_t bytes = 0;
  bool now = false;  // refers to the sender's memory: runs at once
  switch (type) {
    case ae_cmd::BracketingParamsSet::code:
      handler = &CAEOrvakIR::CmdBracketingParamsSet;
      bytes = sizeof(ae_cmd::BracketingParamsSet::Arguments);
      now = true;
      break;
    case ae_cmd::QeltStart::code:
      handler = &CAEOrvakIR::CmdQeltStart;
      bytes = sizeof(ae_cmd::QeltStart::Arguments);
      break;
    case ae_cmd::QeltStop::code:
      handler = &CAEOrvakIR::CmdQeltStop;
      break;
    case ae_cmd::ProjectorRepeatParamsSet::code:
      handler = &CAEOrvakIR::CmdProjectorSequenceSet;
      bytes = sizeof(ae_cmd::ProjectorRepeatParamsSet::Arguments);
      now = true;
      break;
    default:
      return CAEOrvak::CmdProcessor(type, length, room, record);
  }
  const auto refuse = [this]() {
    CmdAcknowledge(CmdDeferringRequest(), kRefused);
    return kRefused;
  };
  if (std::max(length, room) < kRecordHead + bytes) {
    return refuse();
  }
  auto* head = static_cast<sChannelCommand<sNoArguments>*>(record);
  const uint64_t channel = head->channel & 0x7FFFFFFF;
  if (Rec(channel) == nullptr) {
    VRM_ERROR("%s: command (%zu) send to wrong channel %zu\n", Name(), static_cast<size_t>(type),
              static_cast<size_t>(channel));
    return refuse();
  }
  head->channel = channel;
  if (head->applyNow != 0 || now) {
    return (this->*handler)(channel, record) != 0 ? refuse() : 0;
  }
  return CmdRunOrDefer(type, length, room, record, false, &RunQueuedIR);
}

void CAEOrvakIR::RunQueuedIR(void* filter, uint64_t type, uint64_t, void* record) {
  auto* self = static_cast<CAEOrvakIR*>(static_cast<vrm::CIOObject*>(filter));
  const uint64_t channel = static_cast<sChannelCommand<sNoArguments>*>(record)->channel;
  if (self->Rec(channel) == nullptr) {
    return;
  }
  if (type == ae_cmd::QeltStart::code) {
    self->CmdQeltStart(channel, record);
  } else if (type == ae_cmd::QeltStop::code) {
    self->CmdQeltStop(channel, record);
  }
}

int CAEOrvakIR::CmdQeltStart(uint64_t /*channel*/, void* record) {
  const sAEQeltStartArgs& a = Args<ae_cmd::QeltStart>(record);
  // 1.
  if (QeltState() != NonQelt) {
    VRM_ERROR("%s: Receive QeltStart for %s during active %s flow! New command ignored!\n", Name(),
              QeltModeName(a.mode), QeltModeName(qeltMode_));
    return kRefused;
  }
  // A mode without a flow would open the motion link's session and start nothing.
  if (a.mode > kCoachingMode) {
    VRM_ERROR("%s: QeltStart for %s refused\n", Name(), QeltModeName(a.mode));
    return kRefused;
  }
  // 2.
  qeltMode_ = a.mode;
  startValue_ = a.values[2];
  coaching_ = a.mode == kCoachingMode;
  retry_ = a.values[1] == 1 || a.values[1] == 2;
  coachingPattern7_ = a.mode == kCoachingMode && a.values[1] == 3;
  // 3.
  SendMisc(kAEIRMiscQelt, qeltMode_, startValue_);
  // 4.
  if (motionCapture_ != nullptr) {
    motionCapture_->SendDrusaCmdToLUMO(2);
  }
  // 5.
  static constexpr int kStartEvents[4] = {EvStartAuthentication, EvStartEnrollment,
                                          EvStartAttention, EvStartAuthentication};
  PostQelt(kStartEvents[a.mode]);
  return 0;
}

int CAEOrvakIR::CmdQeltStop(uint64_t /*channel*/, void* /*record*/) {
  if (motionCapture_ != nullptr) {
    motionCapture_->SendDrusaCmdToLUMO(3);
  }
  qeltMode_ = -1;
  retry_ = 0;
  coaching_ = 0;
  coachingPattern7_ = 0;
  PostQelt(EvStop);
  return 0;
}

int CAEOrvakIR::CmdProjectorSequenceSet(uint64_t channel, void* record) {
  const sAEProjectorRepeatSequenceParams* p = Args<ae_cmd::ProjectorRepeatParamsSet>(record).value;
  if (p == nullptr || p->count > kBracketFrames) {
    return kRefused;
  }
  repeatSequence_.count = p->count;
  repeatSequence_.tagStep = p->tagStep;
  repeatSequence_.floodCount = p->floodCount;
  std::copy(std::begin(p->strobeTypes), std::end(p->strobeTypes), repeatSequence_.strobeTypes);
  vrm::CFSM::PostCallback(Rec(channel)->pFSM, EvRepeatStart);
  return 0;
}

int CAEOrvakIR::CmdBracketingParamsSet(uint64_t channel, void* record) {
  const sAEBracketingArgs& a = Args<ae_cmd::BracketingParamsSet>(record);
  sCAERec& r = *Rec(channel);
  const uint64_t now = IspTimeCodeGet();
  const int exposureState = FSMState(channel);
  // 1.
  if ((a.mode == kAEBracketingQeltManual || a.mode == kAEBracketingBioDoublet) &&
      bioCaptureRequested_ != 0) {
    VRM_ERROR("%s: BioCapture in progress (prev %f cur %f). Ignored! Qelt %s, # %u", Name(),
              Seconds(lastBracketingCommandTime_), Seconds(now), QeltLabel(), a.count);
    return kRefused;
  }
  if (a.mode == kAEBracketingSecret && secretCaptureRequested_ != 0) {
    VRM_ERROR("%s: SecretCapture in progress (prev %f, cur %f). Ignored! Qelt %s, # %u", Name(),
              Seconds(lastBracketingCommandTime_), Seconds(now), QeltLabel(), a.count);
    return kRefused;
  }
  // 2., 3.
  bool startNow = false;
  if (a.mode == kAEBracketingQeltManual) {
    if (exposureState == Bracketing) {
      VRM_ERROR("%s: Bracketing capture in progress. AE_BRACKETING_PRJ_QELT_MANUAL Ignored!",
                Name());
      return kRefused;
    }
    startNow = true;
  } else {
    startNow = BioMetricAllowed(QeltState()) && exposureState != Bracketing;
  }
  // 4.
  if (a.count == 0) {
    VRM_WARNING_AT(DbgLevel() >= 20 ? DbgLevel() : 0,
                   "%s: BracketingParamsSet ignored in %s, bkt count %u", Name(),
                   r.pFSM != nullptr ? vrm::CFSM::GetLabel(r.pFSM) : "", a.count);
    return 0;
  }
  // The request's tables and the result hold twelve frames.
  if (a.count > kBracketFrames || a.perBracket == nullptr || a.projection == nullptr) {
    return kRefused;
  }
  // 5.
  lastBracketingCommandTime_ = now;
  sAEBracketingParams& p = startNow ? r.bkt.legacy : pendingParams_;
  p = {};
  p.mode = a.mode;
  p.multiCamera = static_cast<uint8_t>(a.flags & 0xFF);
  p.manual = static_cast<uint8_t>(a.flags >> 8);
  p.flag = 0;
  p.maxIntegrationTime = a.maxIntegrationTime;
  p.maxGain = static_cast<uint16_t>(a.gainAndBias & 0xFFFF);
  p.bias = static_cast<uint16_t>(a.gainAndBias >> 16);
  p.count = a.count;
  auto* bytes = reinterpret_cast<uint8_t*>(&p);
  std::memcpy(bytes + offsetof(sAEBracketingParams, perBracket), a.perBracket, kPerBracketBytes);
  std::memcpy(bytes + offsetof(sAEBracketingParams, projection), a.projection,
              a.mode == kAEBracketingProjectorManual ? kProjectorSequenceBytes : kProjectionBytes);
  if (!startNow) {
    // 6.
    capturePending_ = 1;
    if (a.mode == kAEBracketingSecret) {
      secretCaptureRequested_ = 1;
      PostQelt(EvSecretCaptureRequested);
    } else if (a.mode == kAEBracketingBioDoublet) {
      bioCaptureRequested_ = 1;
      PostQelt(EvBioCaptureRequested);
    }
    return 0;
  }
  // 7.
  capturePending_ = 0;
  r.bkt.mode = a.mode;
  vrm::CFSM::PostCallback(r.pFSM, EvBracketingStart);
  if (a.mode != kAEBracketingQeltManual) {
    RequestStrobe(kStrobeProjector4);
  }
  return 0;
}

}  // namespace irisk
