/*
 * Carries commands and finished buffers through the tone-mapping filter around a replaceable
 * driver. The proxies pack their arguments into a record and post it; CmdProcessor screens the
 * record and has it run now or later, and Run dispatches it by code to a handler that sets a
 * filter flag or calls the driver. LtmBufferPost sends a computed buffer and then settles a
 * grid-warp write still waiting. That write links the two paths: PropertyWriteRun withholds its
 * reply, and a buffer, a stop or the timer's signal gives it, with oneShotPending_ guarding
 * against a second reply.
 */
#include "irisk/tone/CLTM.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <span>
#include <utility>

#include "irisk/records/ltm_metadata.h"
#include "irisk/tone/tone_buffers.h"
#include "irisk/tone/tone_trace.h"
#include "vrm/buffers/CBuffer.h"
#include "vrm/io/CPipe.h"
#include "vrm/io/vrmMsg.h"
#include "vrm/log/report.h"
#include "vrm/pools/CTimerPool.h"
#include "vrm/port/kernel.h"

namespace irisk {

namespace {

using tone::Args;

// A property-515 write is answered by the next buffer that goes out, a frame later; one that no
// buffer has answered after this many kernel ticks (ms), longer than any frame a sensor gives, is
// answered with -1.
constexpr int kOneShotTimeoutTicks = 2000;

}  // namespace

CLTM::CLTM(const char* name, vrm::CObject* parent, int priority, int inputs, int outputs, int pools)
    : CAFilterBase(name, parent, priority, inputs, outputs, pools) {}

// The task has to end first, since its handlers use both the timer and the driver given up below.
// engine_ is not deleted, because it may point at a selectable driver; only owned_ is this
// filter's to free.
CLTM::~CLTM() {
  CmdTaskDie();
  if (oneShotTimer_ != 0) {
    // A timer handed back while still running could signal oneShotTimeout_ after this filter is
    // gone.
    vrm::os::TimerStop(oneShotTimer_);
    vrm::CTimerPool::instance->Return(oneShotTimer_);
  }
  delete owned_;
}

int CLTM::DbgLevelSet(int level) {
  const int previous = CAFilterBase::DbgLevelSet(level);
  if (engine_ != nullptr) {
    engine_->DbgLevelSet(level);
  }
  return previous;
}

void CLTM::Info() const {
  CAFilterBase::Info();
  InfoPrint("  driver = %p [%s]\n", static_cast<const void*>(engine_),
            engine_ != nullptr ? engine_->Name() : "");
  InfoPrint("\t RgbToneCurveEnabled=%d\n", rgbToneCurveEnabled_ ? 1 : 0);
}

// Puts the filter's flags and faces back to their defaults, then resets the driver if there is
// one. bUpdateSuspended and the choice of driver stay as they were, so a reset does not resume
// output that CmdUpdateSuspend stopped.
void CLTM::ResetInternalState() {
  oneShotPending_ = false;
  msControl_ = false;
  rgbToneCurveEnabled_ = false;
  faceDescriptor_ = {};
  for (sCIspFDProcFaceDescr& face : faces_) {
    face = {};
  }
  if (engine_ != nullptr) {
    engine_->Reset();
  }
}

void CLTM::Started() {
  oneShotPending_ = false;
  CAFilterBase::Started();
}

void CLTM::Stopped() {
  OneShotAnswer();
  CAFilterBase::Stopped();
}

// Does nothing unless a write waits, so callers need not check. With the flag cleared, a time-out
// that was already signalled is ignored by SignalProcessor, and the sender gets one reply, not
// two.
void CLTM::OneShotAnswer() {
  if (oneShotPending_) {
    oneShotPending_ = false;
    if (oneShotTimer_ != 0) {
      vrm::os::TimerStop(oneShotTimer_);
    }
    CmdAcknowledge(oneShotCommand_, 0);
    oneShotCommand_ = {};
  }
}

int CLTM::SignalProcessor(vrm::Semaphore signal) {
  if (signal != oneShotTimeout_ || !oneShotPending_) {
    return 0;
  }
  VRM_ERROR("%s: no LTM buffer went out for the grid-warp write in %d ms\n", Name(),
            kOneShotTimeoutTicks);
  oneShotPending_ = false;
  CmdAcknowledge(std::exchange(oneShotCommand_, {}), -1);
  return 0;
}

// --- the proxies ---

int CLTM::InitParamsSet(uint16_t width, uint16_t height, eLTMMode mode) {
  ltm_cmd::sInitParamsArgs args{width, height, mode};
  return postUnchannelled<ltm_cmd::InitParamsSet>(true, &args);
}

int CLTM::ModeSet(eLTMMode mode) {
  sValueArgs<uint32_t> args{mode};
  return postUnchannelled<ltm_cmd::ModeSet>(true, &args);
}

int CLTM::ParamsConfigure(const sLTMConfigureParams* params) {
  // A null pointer is sent as two zero bytes, not refused.
  sLTMConfigureParams args = params != nullptr ? *params : sLTMConfigureParams{};
  return postUnchannelled<ltm_cmd::ParamsConfigure>(true, &args);
}

int CLTM::ParamsReset(uint16_t width, uint16_t height) {
  sTwoValuesArgs<uint16_t> args{width, height};
  return postUnchannelled<ltm_cmd::ParamsReset>(true, &args);
}

int CLTM::DeInit() { return postUnchannelled<ltm_cmd::DeInit>(true); }

int CLTM::FilterStrengthSet(uint32_t strength, bool now) {
  // The framework copies a record posted without waiting, so the one built here may be filled
  // again at once: a second call can neither repost a queued record nor change it.
  sValueArgs<uint32_t> args{strength};
  return postUnchannelled<ltm_cmd::FilterStrengthSet>(now, &args, vrm::kNoWait);
}

int CLTM::FilterStrengthGet(uint32_t* strength) {
  sValueArgs<uint32_t> args{};
  const int result = postUnchannelled<ltm_cmd::FilterStrengthGet>(true, &args);
  // On failure the caller's variable keeps its old value.
  if (result == 0) {
    *strength = args.value;
  }
  return result;
}

int CLTM::MSControlEnable(bool on) {
  sValueArgs<uint8_t> args{static_cast<uint8_t>(on ? 1 : 0)};
  return postUnchannelled<ltm_cmd::MSControlEnable>(true, &args);
}

int CLTM::EnableRGBToneCurve(bool on) {
  sValueArgs<uint8_t> args{static_cast<uint8_t>(on ? 1 : 0)};
  return postUnchannelled<ltm_cmd::EnableRGBToneCurve>(true, &args);
}

int CLTM::StartRGBToneCurve() { return postUnchannelled<ltm_cmd::StartRGBToneCurve>(true); }
int CLTM::StopRGBToneCurve() { return postUnchannelled<ltm_cmd::StopRGBToneCurve>(true); }

int CLTM::EnableHLGGammaCurve(bool on) {
  sValueArgs<uint8_t> args{static_cast<uint8_t>(on ? 1 : 0)};
  return postUnchannelled<ltm_cmd::EnableHLGGammaCurve>(true, &args);
}

int CLTM::ltmUpdateSuspend() { return postUnchannelled<ltm_cmd::UpdateSuspend>(true); }
int CLTM::ltmUpdateResume() { return postUnchannelled<ltm_cmd::UpdateResume>(true); }
int CLTM::ltmUpdateStart() { return postUnchannelled<ltm_cmd::UpdateStart>(true); }
int CLTM::ltmUpdateStop() { return postUnchannelled<ltm_cmd::UpdateStop>(true); }

int CLTM::ltmNShotUpdate(uint16_t count) {
  sValueArgs<uint16_t> args{count};
  return postUnchannelled<ltm_cmd::NShotUpdate>(true, &args);
}

// --- the executor ---

int CLTM::CmdProcessor(uint64_t type, uint64_t length, uint64_t room, void* record) {
  // 5, the process frequency, has no meaning here.
  if (type > ltm_cmd::kLastCommand || type == algo_cmd::ProcessFreqSet::code || record == nullptr) {
    // A command turned away here never reaches Run, so its sender, which may be waiting without
    // limit, must get its -1 now.
    CmdAcknowledge(CmdDeferringRequest(), -1);
    return -1;
  }
  // Byte 0 of the record is the apply-now flag, whatever the command; reading it is one reason why
  // a null record is turned away above.
  const bool applyNow = static_cast<const uint8_t*>(record)[0] != 0;
  return CmdRunOrDefer(type, length, room, record, applyNow, &Call<CLTM, &CLTM::Run>);
}

// Property 514 is handled here and not passed to a driver; other ids need one. A grid-warp write
// also keeps its reply back, but only when output 0 exists, as otherwise no buffer could go out to
// answer it. A second grid-warp write during the wait still reaches the driver but does not
// replace the request being held.
int CLTM::PropertyWriteRun(sPropertyArgs& property) {
  if (property.id == kLtmPropertyDriver) {
    // This generation fills neither choice: an empty one keeps the driver in use.
    CLTMDrv* chosen = selectable_[property.value != 0 ? 1 : 0];
    if (chosen == nullptr) {
      return -1;
    }
    engineSelector = property.value;
    engine_ = chosen;
    return 0;
  }
  if (engine_ == nullptr) {
    return -1;
  }
  engine_->PropertyWrite(property.id, property.value);
  if (property.id == kLtmPropertyGridWarp && Output(0) != nullptr && !oneShotPending_) {
    // Answered once the next buffer has gone out, or failed at the bound.
    oneShotCommand_ = CmdDeferringRequest();
    oneShotPending_ = true;
    if (oneShotTimer_ != 0) {
      // An earlier wait may have left its semaphore signalled. Stopping, then clearing, then
      // starting keeps that old signal from failing this new write too soon.
      vrm::os::TimerStop(oneShotTimer_);
      vrm::os::SemaphoreClear(oneShotTimeout_);
      vrm::os::TimerStart(oneShotTimer_, kOneShotTimeoutTicks, 0, oneShotTimeout_);
    }
  }
  return 0;
}

int CLTM::CmdReset(void* /*record*/) {
  ResetInternalState();
  return 0;
}

// Holds back finished buffers in LtmBufferPost without telling the driver, whereas
// CmdLtmUpdateSuspend passes a property to the driver and leaves this flag alone.
int CLTM::CmdUpdateSuspend(void* /*record*/) {
  bUpdateSuspended = true;
  return 0;
}

int CLTM::CmdUpdateResume(void* /*record*/) {
  bUpdateSuspended = false;
  return 0;
}

int CLTM::CmdPropertyWrite(void* record) {
  return PropertyWriteRun(Args<algo_cmd::PropertyWrite>(record));
}

// The answer is written into the record itself. Property 514 reports the static selector shared by
// all filters of this class, not this filter's own pointer.
int CLTM::CmdPropertyRead(void* record) {
  sPropertyArgs& p = Args<algo_cmd::PropertyRead>(record);
  if (p.id == kLtmPropertyDriver) {
    p.value = engineSelector;
  } else {
    engine_->PropertyRead(p.id, &p.value);
  }
  return 0;
}

int CLTM::CmdInitParamsSet(void* record) {
  const ltm_cmd::sInitParamsArgs& a = Args<ltm_cmd::InitParamsSet>(record);
  return engine_->InitParamsSet(a.width, a.height, static_cast<eLTMMode>(a.mode));
}

int CLTM::CmdModeSet(void* record) {
  return engine_->SetMode(static_cast<eLTMMode>(Args<ltm_cmd::ModeSet>(record).value));
}

int CLTM::CmdParamsConfigure(void* record) {
  return engine_->Configure(&Args<ltm_cmd::ParamsConfigure>(record));
}

int CLTM::CmdParamsReset(void* record) {
  const sTwoValuesArgs<uint16_t>& a = Args<ltm_cmd::ParamsReset>(record);
  return engine_->ResetParams(a.first, a.second);
}

int CLTM::CmdDeInit(void* /*record*/) { return engine_->DeInit(); }

int CLTM::CmdFilterStrengthSet(void* record) {
  // The command carries 32 bits but the driver takes 16. Capping first turns 70000 into 65535; the
  // cast alone would wrap it to 4464.
  engine_->SetIIRStrength(static_cast<uint16_t>(
      std::min<uint32_t>(Args<ltm_cmd::FilterStrengthSet>(record).value, 0xFFFF)));
  return 0;
}

int CLTM::CmdFilterStrengthGet(void* record) {
  Args<ltm_cmd::FilterStrengthGet>(record).value = engine_->GetIIRStrength();
  return 0;
}

int CLTM::CmdMSControlEnable(void* record) {
  msControl_ = Args<ltm_cmd::MSControlEnable>(record).value != 0;
  return 0;
}

// The filter's copy serves Info and the getter, so both copies are set together to agree. The
// start and stop commands below change rgbToneCurveState and leave this switch alone.
int CLTM::CmdEnableRGBToneCurve(void* record) {
  rgbToneCurveEnabled_ = Args<ltm_cmd::EnableRGBToneCurve>(record).value != 0;
  engine_->genRGBToneCurve = rgbToneCurveEnabled_;
  return 0;
}

int CLTM::CmdStartRGBToneCurve(void* /*record*/) {
  engine_->rgbToneCurveState = 1;
  return 0;
}

int CLTM::CmdStopRGBToneCurve(void* /*record*/) {
  engine_->rgbToneCurveState = 0;
  return 0;
}

int CLTM::CmdEnableHLGGammaCurve(void* record) {
  engine_->PropertyWrite(kLtmPropertyHlgGamma, Args<ltm_cmd::EnableHLGGammaCurve>(record).value);
  return 0;
}

int CLTM::CmdLtmUpdateSuspend(void* /*record*/) {
  engine_->PropertyWrite(kLtmPropertyUpdateSuspend, 0);
  return 0;
}

int CLTM::CmdLtmUpdateResume(void* /*record*/) {
  engine_->PropertyWrite(kLtmPropertyUpdateResume, 0);
  return 0;
}

int CLTM::CmdLtmUpdateStart(void* /*record*/) {
  engine_->PropertyWrite(kLtmPropertyUpdateStart, 0);
  return 0;
}

int CLTM::CmdLtmUpdateStop(void* /*record*/) {
  engine_->PropertyWrite(kLtmPropertyUpdateStop, 0);
  return 0;
}

int CLTM::CmdLtmNShotUpdate(void* record) {
  engine_->PropertyWrite(kLtmPropertyNShot, Args<ltm_cmd::NShotUpdate>(record).value);
  return 0;
}

void CLTM::Run(uint64_t type, uint64_t /*length*/, void* record) {
  // By command code, 0 to 22; 5 has no handler.
  struct sRow {
    int (CLTM::*handler)(void*);
    bool needsDriver;
  };
  static constexpr sRow kCommands[] = {
      {&CLTM::CmdReset, false},
      {&CLTM::CmdUpdateSuspend, false},
      {&CLTM::CmdUpdateResume, false},
      {&CLTM::CmdPropertyWrite, false},
      {&CLTM::CmdPropertyRead, true},
      {nullptr, false},
      {&CLTM::CmdInitParamsSet, true},
      {&CLTM::CmdModeSet, true},
      {&CLTM::CmdParamsConfigure, true},
      {&CLTM::CmdParamsReset, true},
      {&CLTM::CmdDeInit, true},
      {&CLTM::CmdFilterStrengthSet, true},
      {&CLTM::CmdFilterStrengthGet, true},
      {&CLTM::CmdMSControlEnable, false},
      {&CLTM::CmdEnableRGBToneCurve, true},
      {&CLTM::CmdStartRGBToneCurve, true},
      {&CLTM::CmdStopRGBToneCurve, true},
      {&CLTM::CmdEnableHLGGammaCurve, true},
      {&CLTM::CmdLtmUpdateSuspend, true},
      {&CLTM::CmdLtmUpdateResume, true},
      {&CLTM::CmdLtmUpdateStart, true},
      {&CLTM::CmdLtmUpdateStop, true},
      {&CLTM::CmdLtmNShotUpdate, true},
  };
  // This checks the number of rows, not their order: two swapped rows would still compile and hand
  // a record to the wrong handler. A new command needs its row at the index of its code, and
  // kLastCommand raised to match.
  static_assert(std::size(kCommands) == ltm_cmd::kLastCommand + 1);
  // This generation always has a driver; a filter without one refuses what needs it.
  const sRow* row = type < std::size(kCommands) ? &kCommands[type] : nullptr;
  const int status =
      row == nullptr || row->handler == nullptr || (row->needsDriver && engine_ == nullptr)
          ? -1
          : (this->*row->handler)(record);
  // Only a failure is answered here. A status of 0 sends nothing from this function, which lets
  // PropertyWriteRun return 0 and keep its reply for later.
  if (status != 0) {
    CmdAcknowledge(CmdDeferringRequest(), status);
  }
}

// --- frames ---

void CLTM::InputsRelease(uint64_t count, vrm::CBuffer** buffers) {
  for (vrm::CBuffer* buffer :
       std::span(buffers, std::min<uint64_t>(count, vrm::vrmMsg::kMaxBuffers))) {
    if (buffer != nullptr) {
      buffer->Release();
    }
  }
  vrm::os::TaskYield();
}

void CLTM::LtmBufferPost(vrm::CBuffer* buffer, bool dropOldest) {
  const auto* record = buffer->Data<const sLTMMetaDataBuffer>();
  // While output is suspended buffers are not sent, except that a waiting grid-warp write lets the
  // next one through, since its sender waits for a buffer to leave.
  if (!bUpdateSuspended || oneShotPending_) {
    vrm::CBuffer* list[] = {buffer};
    const vrm::vrmMsg message = vrm::vrmMsg::Buffers(list);
    if (Deliver(0, message, vrm::kNoWait) != 0) {
      if (!dropOldest) {
        VRM_ERROR("failed to send LTM buffer for frame=%d\n",
                  static_cast<int>(record->frameNumber));
      } else if (vrm::CPipe* pipe = Output(0)) {
        // The pipe's oldest message is taken out to make room, and its buffers must be released
        // here because the receiver will not get them. If the pipe has emptied in the meantime,
        // the second Deliver is still tried.
        vrm::vrmMsg oldest{};
        if (pipe->Pend(&oldest, vrm::kNoWait) == 0) {
          const std::span<vrm::CBuffer* const> dropped = oldest.BufferList();
          const auto* first = !dropped.empty() && dropped[0] != nullptr
                                  ? dropped[0]->Data<const sLTMMetaDataBuffer>()
                                  : nullptr;
          VRM_ERROR("drop ltm buf from frame=%d\n",
                    first != nullptr ? static_cast<int>(first->frameNumber) : -1);
          for (vrm::CBuffer* old : dropped) {
            if (old != nullptr) {
              old->Release();
            }
          }
        }
        if (Deliver(0, message, vrm::kNoWait) != 0) {
          VRM_ERROR("failed to send LTM buffer for frame=%d\n",
                    static_cast<int>(record->frameNumber));
        }
      }
    }
  }
  OneShotAnswer();
}

// The inputs are handed back and nothing is posted, so a frame taken this way does not answer a
// waiting grid-warp write.
void CLTM::BufferProcessor(uint64_t /*input*/, uint64_t count, vrm::CBuffer** buffers,
                           uint64_t /*length*/, void* /*payload*/) {
  // The older statistics form: no driver of this system computes from it, so no record is made.
  InputsRelease(count, buffers);
}

}  // namespace irisk
