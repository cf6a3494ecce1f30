// The frame history's command front and its command processor.

#include <algorithm>

#include "irisk/flow/history/CTimeMachine.h"
#include "vrm/buffers/CBuffer.h"
#include "vrm/fsm/CFSM.h"
#include "vrm/log/report.h"

namespace irisk {

namespace {

// The same pair serves both property commands: a write sends the value, while a read sends it as 0
// and finds the answer in its place.
struct sPropertyArgs {
  uint32_t id;
  uint32_t value;
};
struct sDepthArgs {
  uint16_t depth;
  uint16_t selectionType;
};
struct sSessionArgs {
  uint32_t type;
  uint16_t session;  // in for a stop; out for a start
  uint16_t active;
};
struct sRangeArgs {
  uint64_t first;
  uint64_t last;
};
struct sFlagArgs {
  uint32_t first;
  uint32_t second;
};
// Groups and masks travel by value, so the record needs nothing of the caller's arrays once it is
// built. This differs from the tuning command, which carries only a pointer.
struct sSessionsArgs {
  uint32_t create;
  uint32_t groups;
  uint32_t masks[3];
  uint8_t groupOfChannel[6];
};
// Only the address travels in the record. The structure it points to must stay valid until the
// command returns, because the handler copies from it while the command runs.
struct sTuningArgs {
  const sCIspBracketingTuningInfo* tuning;
};

// Keeps the low 16 bits of the record's channel word, so 0x10002 addresses channel 2.
constexpr uint32_t kChannelMask = 0xFFFF;

}  // namespace

// Two failures can surface here. If Cmd itself fails, the result is -1 and the record stays as it
// was sent. Otherwise the record is replaced by the processed copy, whose arguments hold the
// outputs, and the result is the status that the handler stored in it. The wait is kForever, so
// the calling thread blocks until the command is answered.
int CTimeMachine::Post(uint32_t type, sCmdRecord* record) {
  vrm::sCIOObjectCmd command = CmdMake(static_cast<int32_t>(type), *record);
  if (Cmd(&command, vrm::kForever) != 0) {
    return -1;
  }
  *record = command.Arguments<sCmdRecord>();
  return record->status;
}

int CTimeMachine::Reset(uint32_t channel) {
  uint32_t none = 0;
  return Post(kTMCmdReset, channel, &none);
}

int CTimeMachine::PropertyWrite(uint32_t channel, uint32_t id, uint32_t value) {
  sPropertyArgs args{id, value};
  return Post(kTMCmdPropertyWrite, channel, &args);
}

// An id that the handler cannot read back leaves the argument untouched, so the caller receives
// the 0 sent here, with status 0.
int CTimeMachine::PropertyRead(uint32_t channel, uint32_t id, uint32_t* value) {
  sPropertyArgs args{id, 0};
  const int status = Post(kTMCmdPropertyRead, channel, &args);
  *value = args.value;
  return status;
}

int CTimeMachine::RegisterBankOpModeSet(uint32_t channel, eBankOpMode mode) {
  // The handler reads a full 32-bit word, so the enum is widened before its address is passed.
  uint32_t value = mode;
  return Post(kTMCmdBankOpModeSet, channel, &value);
}

int CTimeMachine::DepthSet(uint32_t channel, uint16_t depth, uint16_t selectionType) {
  sDepthArgs args{depth, selectionType};
  return Post(kTMCmdDepthSet, channel, &args);
}

int CTimeMachine::SnapShot(uint32_t channel, sTimeMachineSnapShot* request) {
  // Only the entries that the count names are the caller's; the rest are left clear.
  sTimeMachineSnapShot copy = *request;
  const uint16_t entries = std::min<uint16_t>(copy.count, kSnapShotFrames);
  for (unsigned i = entries; i < kSnapShotFrames; ++i) {
    copy.queueIndices[i] = 0;
    copy.frameTypes[i] = 0;
  }
  // The handler works on the copy. Of the caller's request only the status field changes, and it
  // repeats the return value.
  const int status = Post(kTMCmdSnapShot, channel, &copy);
  request->status = status;
  return status;
}

// With no free session the handler returns -1 and hands back kNoSession, so the caller must check
// the status before using the number.
int CTimeMachine::GeneralProcessSessionStart(eGeneralProcessingType type, uint16_t* session) {
  sSessionArgs args{.type = type};
  const int status = Post(kTMCmdSessionStart, 0, &args);
  *session = args.session;
  return status;
}

// The count of sessions still active is reported even when the session number is out of range and
// the status is -1.
int CTimeMachine::GeneralProcessSessionStop(uint16_t session, uint16_t* active) {
  sSessionArgs args{.session = session};
  const int status = Post(kTMCmdSessionStop, 0, &args);
  *active = args.active;
  return status;
}

int CTimeMachine::FlushCapturedFrames(uint32_t channel) {
  uint32_t none = 0;
  return Post(kTMCmdFlush, channel, &none);
}

int CTimeMachine::CaptureConfig(uint32_t channel, eTimeMachineCaptureMode mode) {
  uint32_t value = mode;
  return Post(kTMCmdCaptureConfig, channel, &value);
}

int CTimeMachine::FlushMasterSlaveSyncFrames(uint32_t channel) {
  uint32_t none = 0;
  return Post(kTMCmdFlushMasterSlave, channel, &none);
}

int CTimeMachine::MSControlEnable(uint32_t mask) { return Post(kTMCmdMSControlEnable, 0, &mask); }

int CTimeMachine::SuspendQueue(uint32_t channel, uint16_t value) {
  uint32_t word = value;
  return Post(kTMCmdSuspendQueue, channel, &word);
}

int CTimeMachine::PTSRangeGet(uint32_t channel, uint64_t* first, uint64_t* last) {
  sRangeArgs args{};
  const int status = Post(kTMCmdPTSRangeGet, channel, &args);
  *first = args.first;
  *last = args.last;
  return status;
}

int CTimeMachine::LockLTM(uint32_t channel, bool lock) {
  uint32_t value = lock;
  return Post(kTMCmdLockLTM, channel, &value);
}

int CTimeMachine::CmdReleaseInternalBuffers(uint32_t channel) {
  uint32_t none = 0;
  return Post(kTMCmdReleaseInternal, channel, &none);
}

int CTimeMachine::SlaveCameraProcessingConfig(uint32_t channel, eTimeMachineSlaveCamProcMode mode) {
  uint32_t value = mode;
  return Post(kTMCmdSlaveProcessingConfig, channel, &value);
}

int CTimeMachine::BracketingTuningSet(uint32_t channel, const sCIspBracketingTuningInfo* tuning) {
  sTuningArgs args{tuning};
  return Post(kTMCmdBracketingTuningSet, channel, &args);
}

int CTimeMachine::PDEEnable(uint32_t channel, bool first, bool second) {
  sFlagArgs args{first, second};
  return Post(kTMCmdPDEEnable, channel, &args);
}

int CTimeMachine::EnqueueFrameEnable(uint32_t channel, bool enable, bool second) {
  sFlagArgs args{enable, second};
  return Post(kTMCmdEnqueueFrameEnable, channel, &args);
}

// The array bounds in the parameter list are not enforced by the language: masks must really have
// 3 elements and groupOfChannel 6, since both are copied in full.
int CTimeMachine::MultiCamSessionsCreate(bool create, uint32_t groups, const uint32_t masks[3],
                                         const uint8_t groupOfChannel[6]) {
  sSessionsArgs args{.create = create, .groups = groups};
  std::copy_n(masks, 3, args.masks);
  std::copy_n(groupOfChannel, 6, args.groupOfChannel);
  return Post(kTMCmdMultiCamSessionsCreate, 0, &args);
}

// Takes the commands whose type fits 32 bits and whose data reaches the record's argument area;
// the rest go to the base class. Without the type test the cast below would drop the high bits,
// and 0x100000003 would run as command 3.
int CTimeMachine::CmdProcessor(uint64_t type, uint64_t length, uint64_t room, void* arguments) {
  if (type > 0xFFFFFFFFu || length < offsetof(sCmdRecord, arguments)) {
    return CMultiFilter::CmdProcessor(type, length, room, arguments);
  }
  auto* record = static_cast<sCmdRecord*>(arguments);
  const int status = CommandRun(static_cast<uint32_t>(type), record);
  // The command's own status goes into the record, while the return value of 0 says only that the
  // command was handled here. Post reads the two separately. A reply area smaller than a whole
  // record gets no status.
  if (room >= sizeof(sCmdRecord)) {
    record->status = status;
  }
  return 0;
}

int CTimeMachine::CommandRun(uint32_t type, sCmdRecord* record) {
  const uint32_t channel = record->channel & kChannelMask;
  if (type >= kTMCmdCount) {
    VRM_WARNING("ch:%zu Cmd %zu is not found in TM\n", static_cast<size_t>(channel),
                static_cast<size_t>(type));
    return 0;
  }
  // Session commands name no channel; every other one names one of ours.
  const bool sessionCommand = type == kTMCmdSessionStart || type == kTMCmdSessionStop ||
                              type == kTMCmdMSControlEnable || type == kTMCmdMultiCamSessionsCreate;
  // Handled before the channel check, because these commands do not select a descriptor.
  if (sessionCommand) {
    auto args = ArgumentsOf<sSessionArgs>(record);
    int status = 0;
    if (type == kTMCmdSessionStart) {
      status = SessionStart(static_cast<eGeneralProcessingType>(args.type), &args.session);
    } else if (type == kTMCmdSessionStop) {
      status = SessionStop(args.session, &args.active);
    }
    // The handlers above wrote the session number or active count into a local copy, so it has to
    // be put back into the record to reach the caller.
    std::memcpy(record->arguments, &args, sizeof(args));
    return status;
  }
  // This must come before descr_ is indexed, since the masked channel can still be as large as
  // 65535.
  if (channel >= kChannels) {
    VRM_ERROR("%s: channel %u is not one of the frame history's\n", Name(), channel);
    return 1;
  }
  ChTimeMachineDescr& d = descr_[channel];
  switch (type) {
    case kTMCmdReset:
      ParamReset(channel);
      return 0;
    case kTMCmdPropertyWrite: {
      const auto args = ArgumentsOf<sPropertyArgs>(record);
      // Any nonzero value counts as set: 256 gives 1 here, where a plain narrowing to 8 bits would
      // give 0.
      const uint8_t flag = args.value != 0;
      switch (args.id) {
        case kTMPropertyDelayedFrame:
          d.delayedFrameOutput = flag;
          break;
        case kTMPropertyPassPause:
          d.passPause = static_cast<uint8_t>(args.value);
          // The host's write is the go of a capture that waits between its passes: the next pass
          // goes out, and the new value says whether the capture waits again after it.
          if (d.multiPassFsm != nullptr && vrm::CFSM::Get(d.multiPassFsm) == kPassWait) {
            vrm::CFSM::PostCallback(d.multiPassFsm, kPassNext);
          }
          break;
        case kTMPropertyReserved:
          d.property0xD03 = flag;
          break;
        case kTMPropertyBracketKind:
          d.bracketKind = flag;
          break;
        case kTMPropertySuspended:
          d.suspended = flag;
          break;
        case kTMPropertyEnqueue:
          d.enqueueEnable = flag;
          break;
        default:
          break;
      }
      return 0;
    }
    case kTMCmdPropertyRead: {
      auto args = ArgumentsOf<sPropertyArgs>(record);
      if (args.id == kTMPropertyDelayedFrame) {
        args.value = d.delayedFrameOutput;
      } else if (args.id == kTMPropertyPassPause) {
        args.value = d.passPause;
      } else if (args.id == kTMPropertyReserved) {
        args.value = d.property0xD03;
      }
      std::memcpy(record->arguments, &args, sizeof(args));
      return 0;
    }
    case kTMCmdBankOpModeSet:
      d.bankMode = static_cast<eBankOpMode>(ArgumentsOf<uint32_t>(record));
      return 0;
    case kTMCmdDepthSet: {
      const auto args = ArgumentsOf<sDepthArgs>(record);
      // Held frames are let go before the limit changes, so the new depth and selection type start
      // from a flushed channel.
      FlushChannel(d);
      // The descriptors are shared by all channels: no channel can hold more than all of them.
      d.depth = std::min<uint64_t>(args.depth, poolSize_);
      // With a pool of 8, a request for 20 is stored as 8 and the warning shows both numbers. The
      // caller still gets status 0, so the log is the only sign of the reduction.
      if (d.depth != args.depth) {
        VRM_WARNING("TM depth %u above the %u frames held at most, depth %u\n", args.depth,
                    poolSize_, static_cast<unsigned>(d.depth));
      }
      d.selectionType = args.selectionType;
      // This tests the depth after the clamp. A request for 4 with kSelectOldest becomes 1 here,
      // but if the pool had already cut it to 1, this branch is not entered. Depths 0 and 1 pass
      // unchanged.
      if (d.depth >= 2 && d.selectionType == kSelectOldest) {
        VRM_WARNING(
            "TM depth %zu replacement scheme %d, not supported combination, change TM depth to "
            "1\n",
            static_cast<size_t>(d.depth), static_cast<int>(d.selectionType));
        d.depth = 1;
      }
      return 0;
    }
    case kTMCmdSnapShot:
      return SnapShotBase(d, ArgumentsOf<sTimeMachineSnapShot>(record));
    case kTMCmdFlush:
      FlushChannel(d);
      return 0;
    case kTMCmdCaptureConfig:
      // The request is stored before the update because UpdateCaptureMode receives nothing but the
      // descriptor.
      d.requestedCaptureMode = static_cast<eTimeMachineCaptureMode>(ArgumentsOf<uint32_t>(record));
      UpdateCaptureMode(d);
      return 0;
    case kTMCmdSuspendQueue: {
      const uint32_t value = ArgumentsOf<uint32_t>(record) & 0xFFFF;
      d.suspendRequested = value != 0;
      // Resuming while the capture tag has its keep bit set flushes the channel instead of writing
      // suspended directly. In the other cases suspended simply follows the value. The request
      // flag above is updated on both paths.
      if (value == 0 && (d.captureTag & kCaptureTagKeep) != 0) {
        FlushChannel(d);
      } else {
        d.suspended = value != 0;
      }
      return 0;
    }
    case kTMCmdPTSRangeGet: {
      sRangeArgs args{};
      // A missing frame, a missing host metadata buffer or one shorter than three 32-bit words
      // gives time 0 rather than an error.
      auto timeOf = [](const sFrameDescriptor* frame) -> uint64_t {
        const vrm::CBuffer* host = frame != nullptr ? frame->slot[kSlotHostMeta] : nullptr;
        if (host == nullptr || host->Size() < 12) {
          return 0;
        }
        const auto* words = host->Data<uint32_t>();
        // The time is split over two words, low half first: words[1] = 5 and words[2] = 1 give
        // 0x100000005. The widening comes before the shift, as shifting a 32-bit value by 32 is
        // undefined.
        return uint64_t{words[2]} << 32 | words[1];
      };
      const uint64_t held = d.frameQueue->Count();
      // An empty queue answers 0 and 0. The test also keeps held - 1 from wrapping round, as the
      // count is unsigned. With a single frame both ends are the same time.
      if (held != 0) {
        args.first = timeOf(Peek(d, 0));
        args.last = timeOf(Peek(d, held - 1));
      }
      std::memcpy(record->arguments, &args, sizeof(args));
      return 0;
    }
    case kTMCmdLockLTM:
      d.ltmLock = ArgumentsOf<uint32_t>(record) != 0;
      return 0;
    case kTMCmdSlaveProcessingConfig:
      d.slaveProcessingMode =
          static_cast<eTimeMachineSlaveCamProcMode>(ArgumentsOf<uint32_t>(record));
      return 0;
    case kTMCmdBracketingTuningSet: {
      const auto args = ArgumentsOf<sTuningArgs>(record);
      // A null pointer keeps the tuning already in the descriptor and still reports status 0.
      if (args.tuning != nullptr) {
        // The source and destination are separate declarations copied byte for byte, so a size
        // change in just one of them must stop the build.
        static_assert(sizeof(*args.tuning) == sizeof(d.bracketingTuning));
        std::memcpy(&d.bracketingTuning, args.tuning, sizeof(d.bracketingTuning));
      }
      return 0;
    }
    case kTMCmdPDEEnable:
      d.pdeEnable = ArgumentsOf<sFlagArgs>(record).first != 0;
      return 0;
    default:
      // 10, 15 and 19 belong to the multi-camera form.
      return 0;
  }
}

}  // namespace irisk
