// The generation-12 engine agent: its life, its jobs, its commands and its statistics.

#include <cstddef>
#include <cstring>

#include "irisk/bases/isp_utilities.h"
#include "irisk/engine/agent/CIspEngineAgent.h"
#include "irisk/engine/agent/CIspEngineAgentBesWexa.h"
#include "irisk/engine/agent/CIspEngineAgentVisionWexa.h"
#include "vrm/buffers/CBuffer.h"
#include "vrm/io/CPipe.h"
#include "vrm/io/vrmMsg.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"
#include "vrm/pools/CSignalPool.h"

namespace irisk {

namespace {

/// The trace mark of a job's arrival.
constexpr uint64_t kTraceBufferIn = 275;
/// Where the vision job's request time goes in its first buffer's payload.
constexpr uint64_t kRequestTimeOffset = 40;
constexpr uint32_t kWarpBuffers = 5;
constexpr int kWorkerPipeDepth = 4;
/// The workers run above the agent.
constexpr int kWorkerPriorityStep = 5;
// Outputs are numbered channel by channel: output 7 is pin 1 of channel 2. Pin 0 carries the
// workers' results, pins 1 and 2 feed the workers' pipes.
constexpr uint64_t kOutputsPerChannel = 3;
constexpr uint64_t kPinBesOutput = 1;
constexpr uint64_t kPinVisionOutput = 2;
/// The time code counts this many per millisecond.
constexpr double kTicksPerMillisecond = 6000.0;

}  // namespace

/// A command that reached the common processor, with the handler that would run it.
struct CIspEngineAgentWexa::sPendingCmd {
  // The 64-bit type starts at byte 8, after four bytes of alignment, which puts payload at 32 and
  // handler at 216. With the trailing padding the record is 240 bytes.
  uint32_t status;
  uint64_t type;
  uint64_t length;
  uint8_t reserved[8];
  uint8_t payload[184];
  Handler handler;
  uint8_t padding[16];
};

// Each worker is reached through one pipe per channel: the agent's output pin feeds the pipe, and
// the pipe feeds the worker's input. Results do not return through these pipes; Consumers binds
// the workers' outputs.
CIspEngineAgentWexa::CIspEngineAgentWexa(const char* name, vrm::CObject* parent, int priority,
                                         uint64_t commandPool, uint64_t channels)
    : CIspEngineAgent(name, parent, priority, commandPool, channels),
      channelCount_(channels),
      besPipes_(channels),
      visionPipes_(channels) {
  // CmdProcessorCommon casts raw pool records to this type, so its size and layout must match what
  // the pool hands out.
  static_assert(sizeof(sPendingCmd) == kPendingRecordBytes);
  static_assert(offsetof(sPendingCmd, payload) == 32 && offsetof(sPendingCmd, handler) == 216);
  // Acquired before Spawn, which is given the semaphore.
  taskSemaphore_ = vrm::SignalAcquire();
  const vrm::Semaphore signals[] = {taskSemaphore_};
  // From here until the workers are created below, besAgent_ and visionAgent_ are unset, which is
  // why the start, stop and binding methods test them.
  Spawn(kStackSize, signals);
  Setup();
  besAgent_ =
      new CIspEngineAgentBesWexa("BesUserAgent", this, priority + kWorkerPriorityStep, 0, channels);
  for (uint64_t channel = 0; channel < channels; ++channel) {
    besPipes_[channel] = new vrm::CPipe("UserAgentBESPipe", this, kWorkerPipeDepth);
    BindOutput(channel, 0, kPinBesOutput, besPipes_[channel]);
    besAgent_->BindInput(channel, 0, 0, besPipes_[channel]);
  }
  visionAgent_ = new CIspEngineAgentVisionWexa("VisionUserAgent", this,
                                               priority + kWorkerPriorityStep, 0, channels);
  for (uint64_t channel = 0; channel < channels; ++channel) {
    visionPipes_[channel] = new vrm::CPipe("UserAgentVISIONPipe", this, kWorkerPipeDepth);
    BindOutput(channel, 0, kPinVisionOutput, visionPipes_[channel]);
    visionAgent_->BindInput(channel, 0, 0, visionPipes_[channel]);
  }
  // Set last; the destructor takes the pipes and workers apart only when this is set.
  constructed_ = 1;
}

CIspEngineAgentWexa::~CIspEngineAgentWexa() {
  if (constructed_ != 0) {
    for (uint64_t channel = 0; channel < channelCount_; ++channel) {
      if (besPipes_[channel] != nullptr) {
        // Both ends are unbound before the pipe is deleted, so that neither the agent nor the
        // worker keeps a pointer to it.
        BindOutput(channel, 0, kPinBesOutput, nullptr);
        besAgent_->BindInput(channel, 0, 0, nullptr);
        delete besPipes_[channel];
        besPipes_[channel] = nullptr;
      }
      if (visionPipes_[channel] != nullptr) {
        BindOutput(channel, 0, kPinVisionOutput, nullptr);
        visionAgent_->BindInput(channel, 0, 0, nullptr);
        delete visionPipes_[channel];
        visionPipes_[channel] = nullptr;
      }
    }
    delete besAgent_;
    // Cleared because Stopped and ChannelStopped test these pointers; a stop that comes later must
    // not reach a deleted worker.
    besAgent_ = nullptr;
    delete visionAgent_;
    visionAgent_ = nullptr;
  }
  // The record of the last accepted command is held until another replaces it, so one may still be
  // out of the pool here.
  if (pending_ != nullptr) {
    commandPool_.Return(pending_);
  }
  Stop();
  CmdTaskDie();
}

void CIspEngineAgentWexa::Started() {
  if (besAgent_ != nullptr) {
    besAgent_->Start();
  }
  if (visionAgent_ != nullptr) {
    visionAgent_->Start();
  }
}

void CIspEngineAgentWexa::Stopped() {
  if (besAgent_ != nullptr) {
    besAgent_->Stop();
  }
  if (visionAgent_ != nullptr) {
    visionAgent_->Stop();
  }
}

// The agent's own channel is started first, then the same channel of each worker.
void CIspEngineAgentWexa::ChannelStarted(uint64_t channel) {
  CMultiFilter::ChannelStarted(channel);
  if (besAgent_ != nullptr) {
    besAgent_->ChannelStart(channel);
  }
  if (visionAgent_ != nullptr) {
    visionAgent_->ChannelStart(channel);
  }
}

void CIspEngineAgentWexa::ChannelStopped(uint64_t channel) {
  CMultiFilter::ChannelStopped(channel);
  if (besAgent_ != nullptr) {
    // This waits without a limit for the worker's channel to stop, so the vision worker is told to
    // stop only after the BES worker has finished.
    besAgent_->ChannelStop(channel, vrm::kForever);
  }
  if (visionAgent_ != nullptr) {
    visionAgent_->ChannelStop(channel, vrm::kForever);
  }
}

// The workers deliver into the agent's first output of each channel, wherever that is bound.
int CIspEngineAgentWexa::Consumers(uint64_t index, vrm::CPipe* pipe) {
  // The base class handles the binding for each index and supplies the result; the workers'
  // bindings come on top of it.
  const int result = CMultiFilter::Consumers(index, pipe);
  const uint64_t channel = index / kOutputsPerChannel;
  // Index 6 is the first output of channel 2 and is passed to both workers; 7 and 8 are the
  // agent's own feeds to the pipes and are left alone.
  if (index % kOutputsPerChannel == 0 && channel < channelCount_) {
    if (besAgent_ != nullptr) {
      besAgent_->BindOutput(channel, 0, 0, pipe);
    }
    if (visionAgent_ != nullptr) {
      visionAgent_->BindOutput(channel, 0, 0, pipe);
    }
  }
  return result;
}

// Runs on the agent's task and only routes: the pin chooses the worker, the channel chooses its
// pipe. A job on another pin is counted and its buffers released, but it goes nowhere.
void CIspEngineAgentWexa::BufferProcessor(uint64_t input, uint64_t count, vrm::CBuffer** buffers,
                                          uint64_t length, void* payload) {
  const uint64_t channel = PinChannelGet(input);
  const uint64_t pin = input % inputsPerPort_;
  BoardTracePoint(kTraceBufferIn);
  // A count of zero marks the start of a measuring period, both at first use and after StatReset.
  if (requestCount_ == 0) {
    firstRequestTime_ = IspTimeCodeGet();
  }
  ++requestCount_;
  if (pin == kPinWarp) {
    // A channel out of range gives a null pipe, which Forward ignores; the buffers are still
    // released below.
    Forward(channel < channelCount_ ? besPipes_[channel] : nullptr, buffers, count, length, payload,
            true);
  } else if (pin == kPinGeneralProcess) {
    Forward(channel < channelCount_ ? visionPipes_[channel] : nullptr, buffers, count, length,
            payload, false);
  }
  // Must follow Forward, whose Post takes the pipe's own references. Null places are allowed and
  // skipped.
  for (uint64_t n = 0; n < count; ++n) {
    if (buffers[n] != nullptr) {
      buffers[n]->Release();
    }
  }
  // Taken after the job was handed on, so the period covers the routing here and not the worker's
  // run.
  lastRequestTime_ = IspTimeCodeGet();
}

// A warp job goes on with its five buffers and its trailing data, a general-process job with its
// first buffer stamped with the time. The pipe takes a reference of its own to each; the agent's
// go when the job has been handled.
void CIspEngineAgentWexa::Forward(vrm::CPipe* pipe, vrm::CBuffer** buffers, uint64_t count,
                                  uint64_t length, const void* payload, bool warp) {
  if (pipe == nullptr) {
    return;
  }
  vrm::CBuffer* list[kWarpBuffers] = {};
  // A warp job with seven buffers passes on the first five; one with three passes three and leaves
  // two null places. A general-process job passes on one buffer or none.
  const uint64_t taken = warp ? (count < kWarpBuffers ? count : kWarpBuffers) : (count > 0 ? 1 : 0);
  for (uint64_t n = 0; n < taken; ++n) {
    list[n] = buffers[n];
  }
  // The stamp takes bytes 40 to 47, so a buffer under 48 bytes goes on unstamped. It is written
  // before Post, because the worker may read the buffer as soon as it is posted.
  if (!warp && list[0] != nullptr && list[0]->Size() >= kRequestTimeOffset + sizeof(uint64_t)) {
    const uint64_t now = IspTimeCodeGet();
    std::memcpy(list[0]->Data<uint8_t>() + kRequestTimeOffset, &now, sizeof(now));
  }
  // The size code is (trailing bytes + 120) modulo 256, 0x78 for a job without trailing data.
  const uint64_t forwarded = warp ? kWarpBuffers : 1;
  // The number of places is fixed by the kind of job, five or one, whatever number arrived.
  // Trailing data goes on only for a warp job.
  pipe->Post(vrm::vrmMsg::Buffers({list, forwarded}, warp ? payload : nullptr, warp ? length : 0));
}

// The pending handlers of the commands that reach the common processor. They have nothing to do:
// the warp and vision work of these commands is the workers'. Only CmdModeSet acts.
void CIspEngineAgentWexa::CmdReset(CIspEngineAgentWexa*) {}
void CIspEngineAgentWexa::CmdOTFOutputEnable(CIspEngineAgentWexa*) {}
void CIspEngineAgentWexa::CmdRegSettingsLoad(CIspEngineAgentWexa*) {}
void CIspEngineAgentWexa::CmdOutputSizeSet(CIspEngineAgentWexa*) {}
void CIspEngineAgentWexa::CmdOutputFormatSet(CIspEngineAgentWexa*) {}
void CIspEngineAgentWexa::CmdSubBlockEnable(CIspEngineAgentWexa*) {}
void CIspEngineAgentWexa::CmdScalerCropSet(CIspEngineAgentWexa*) {}
void CIspEngineAgentWexa::CmdChromaSampleOffsetSet(CIspEngineAgentWexa*) {}
void CIspEngineAgentWexa::CmdZoom1xCropSet(CIspEngineAgentWexa*) {}
void CIspEngineAgentWexa::CmdVisAlgParamSet(CIspEngineAgentWexa*) {}
void CIspEngineAgentWexa::CmdPicTileWarpProcess(CIspEngineAgentWexa*) {}
void CIspEngineAgentWexa::CmdScalerSharpnessKnobSet(CIspEngineAgentWexa*) {}

// A linear search of the table; null means that the common processor does not know the command. A
// new deferred command needs a row here to be accepted.
CIspEngineAgentWexa::Handler CIspEngineAgentWexa::HandlerOf(uint64_t type) {
  static constexpr struct {
    int32_t code;
    Handler handler;
  } kHandlers[] = {
      {kCmdReset, CmdReset},
      {kCmdModeSet, CmdModeSet},
      {kCmdOTFOutputEnable, CmdOTFOutputEnable},
      {kCmdRegSettingsLoad, CmdRegSettingsLoad},
      {kCmdOutputSizeSet, CmdOutputSizeSet},
      {kCmdOutputFormatSet, CmdOutputFormatSet},
      {kCmdSubBlockEnable, CmdSubBlockEnable},
      {kCmdScalerCropSet, CmdScalerCropSet},
      {kCmdChromaSampleOffsetSet, CmdChromaSampleOffsetSet},
      {kCmdZoom1xCropSet, CmdZoom1xCropSet},
      {kCmdVisAlgParamSet, CmdVisAlgParamSet},
      {kCmdPicTileWarpProcess, CmdPicTileWarpProcess},
      {kCmdScalerSharpnessKnobSet, CmdScalerSharpnessKnobSet},
  };
  for (const auto& row : kHandlers) {
    // The signed 32-bit code is widened to 64 bits before the comparison, so upper bits set in the
    // type prevent a match.
    if (static_cast<uint64_t>(row.code) == type) {
      return row.handler;
    }
  }
  return nullptr;
}

// The arguments buffer is used both ways: replies are written over the command in place, limited
// by room. The answer is also kept in lastAnswer_.
int CIspEngineAgentWexa::CmdProcessor(uint64_t type, uint64_t length, uint64_t room,
                                      void* arguments) {
  auto* bytes = static_cast<uint8_t*>(arguments);
  switch (type) {
    case kCmdPropertyWrite:
      CmdPropertyWrite(this, type, length, arguments);
      lastAnswer_ = 0;
      break;
    // Accepted without any effect, so the sender sees success.
    case kCmdRegisterBankOpModeSet:
    case kCmdReserved9:
    case kCmdReserved13:
      lastAnswer_ = 0;
      break;
    case kCmdScalerSharpnessKnobGet:
      // The knob is kept nowhere here: the reply is 0.
      if (room > sizeof(sChannelHead)) {
        bytes[sizeof(sChannelHead)] = 0;
      }
      lastAnswer_ = 0;
      break;
    case kCmdStripProcessingFrameCntGet: {
      const uint32_t count = stripProcessingFrameCnt();
      // The count goes into bytes 4 to 7, hence the need for 8 bytes of room. With less room the
      // answer is still 0 but no count is written.
      if (room >= 8) {
        std::memcpy(bytes + 4, &count, sizeof(count));
      }
      lastAnswer_ = 0;
      break;
    }
    case kCmdStripProcessingCompressConfigSet: {
      uint64_t record = 0;
      std::memcpy(&record, bytes, length < sizeof(record) ? length : sizeof(record));
      lastAnswer_ =
          CompressConfigSet(reinterpret_cast<const sCIspCmdChGeneralProcessCompressConfig*>(record))
              ? 0
              : kNotHandled;
      break;
    }
    default:
      // The remaining types are looked up in the handler table; those without a row are answered
      // with kNotHandled.
      lastAnswer_ = static_cast<uint32_t>(CmdProcessorCommon(type, length, room, arguments));
  }
  return static_cast<int>(lastAnswer_);
}

// The pool has no way back of its own: the record of the command that a new one replaces goes
// back to it, so that the 96 records cannot run out.
int CIspEngineAgentWexa::CmdProcessorCommon(uint64_t type, uint64_t length, uint64_t,
                                            void* arguments) {
  // The handler is looked up first, so an unknown command takes no record from the pool and leaves
  // the pending one in place.
  const Handler handler = HandlerOf(type);
  if (handler == nullptr) {
    return static_cast<int>(kNotHandled);
  }
  // The new record is taken before the old one is returned, so when the pool is empty the command
  // is refused and the earlier one stays pending.
  auto* record = static_cast<sPendingCmd*>(commandPool_.Get());
  if (record == nullptr) {
    return static_cast<int>(kNotHandled);
  }
  if (pending_ != nullptr) {
    commandPool_.Return(pending_);
  }
  pending_ = record;
  record->status = 0;
  record->type = type;
  record->length = length;
  // At most 184 bytes are kept, while record->length holds the full length: a 200-byte command
  // stores 184 bytes and says 200. Code that reads the payload must apply the same limit.
  const uint64_t kept = length < sizeof(record->payload) ? length : sizeof(record->payload);
  std::memcpy(record->payload, arguments, kept);
  record->handler = handler;
  if (type == kCmdModeSet) {
    // Its handler is the only one that would acknowledge it, and nothing runs pending handlers:
    // it runs now.
    CmdDeferringRequest();
    handler(this);
  }
  return 0;
}

// Only acknowledges the command; the mode in its payload is not looked at.
void CIspEngineAgentWexa::CmdModeSet(CIspEngineAgentWexa* agent) { agent->CmdAcknowledge(); }

// Gives kNotHandled while no command has been accepted yet.
uint64_t CIspEngineAgentWexa::PendingType() const {
  return pending_ != nullptr ? pending_->type : kNotHandled;
}

// Expects a channel head followed by a 32-bit code and a 32-bit value. A shorter payload or an
// unknown code is ignored, and CmdProcessor answers 0 all the same.
void CIspEngineAgentWexa::CmdPropertyWrite(CIspEngineAgentWexa* agent, uint64_t, uint64_t length,
                                           const void* payload) {
  struct sProperty {
    uint32_t code, value;
  } property{};
  if (length < sizeof(sChannelHead) + sizeof(property)) {
    return;
  }
  std::memcpy(&property, static_cast<const uint8_t*>(payload) + sizeof(sChannelHead),
              sizeof(property));
  switch (property.code) {
    case kPropertyVisionDualBank:
      agent->SetVisionDualBank(property.value != 0);
      break;
    // One property serves two purposes: a nonzero value prints the statistics, zero resets them.
    case kPropertyStatistics:
      if (property.value != 0) {
        agent->StatInfo();
      } else {
        agent->StatReset();
      }
      break;
    // The value is not looked at, so writing 0 starts the replay too. It runs to its end before
    // the command is answered.
    case kPropertyReplay:
      agent->DebugReplay();
      break;
    default:
      break;
  }
}

// Clearing the count is what makes the next job set a new first time in BufferProcessor.
void CIspEngineAgentWexa::StatReset() {
  requestCount_ = 0;
  firstRequestTime_ = lastRequestTime_ = 0;
}

// The duration runs from the arrival of the first job to the end of routing the last: 15000 ticks
// print as 2.500 ms. After a reset it prints 0 until a job arrives.
void CIspEngineAgentWexa::StatInfo() const {
  vrm::CLogger::Print(
      "Tot request %d, duration %.3f ms\n", requestCount_,
      static_cast<double>(lastRequestTime_ - firstRequestTime_) / kTicksPerMillisecond);
}

void CIspEngineAgentWexa::SetVisionDualBank(bool on) {
  if (visionAgent_ != nullptr) {
    visionAgent_->SetDualBank(on);
  }
}

// Without a BES worker the count reads as 0, which a caller cannot tell from a true zero.
uint32_t CIspEngineAgentWexa::stripProcessingFrameCnt() const {
  return besAgent_ != nullptr ? besAgent_->StripFrameCount() : 0;
}

bool CIspEngineAgentWexa::CompressConfigSet(const sCIspCmdChGeneralProcessCompressConfig* config) {
  return besAgent_ != nullptr && besAgent_->CompressConfigSet(config);
}

}  // namespace irisk
