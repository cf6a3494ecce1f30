// The controller of irisk_probe, and its commands that concern the environment.

#include <algorithm>

#include "arch/arm64/system_registers.h"
#include "irisk/bases/CDebugUtility.h"
#include "irisk/bases/CRPCClient.h"
#include "irisk/depth/reference_container.h"
#include "platform/environment/CPlatformEnvironment.h"
#include "tests/images/irisk_probe/probe.h"
#include "vrm/bsp/exceptions.h"
#include "vrm/channel/CChannelManager.h"
#include "vrm/channel/CSharedMemory.h"
#include "vrm/control/CController.h"
#include "vrm/core/CRoot.h"
#include "vrm/hw/CIPSynchro.h"
#include "vrm/hw/CTimerManager.h"
#include "vrm/pools/CTaskPool.h"

namespace irisk_probe {
namespace {

using namespace vrm;

/// A digit for each call of the suspend hook: 1 before, 2 after.
uint64_t gHookCalls;

int DecodeLz4(Command& command) {
  const int result = irisk::DecodeLZ4(
      base::ToPointer<const void>(command.words[0]), static_cast<uint32_t>(command.words[1]),
      base::ToPointer<void>(command.words[2]), static_cast<int>(command.words[3]));
  command.words[0] = static_cast<uint64_t>(static_cast<int64_t>(result));
  return 0;
}

int Peek(Command& command) {
  command.words[0] = *base::ToPointer<volatile uint32_t>(command.words[0]);
  return 0;
}

int Print(Command& command) {
  for (uint64_t line = command.words[0]; line < command.words[0] + command.words[1]; ++line) {
    CLogger::Print("line %lu of the probe, which squares to %lu\n", line, line * line);
  }
  return 0;
}

/// The guard lies just above the array, so that eight bytes too many overwrite it and nothing
/// beyond; the check as the function returns stops the image.
[[gnu::noinline]] int SmashStack(Command& command) {
  char bytes[16];
  char* volatile target = bytes;
  volatile size_t length = sizeof bytes + 8;
  for (size_t i = 0; i < length; ++i) {
    target[i] = 'x';
  }
  command.words[0] = static_cast<uint8_t>(bytes[0]);
  return 0;
}

/// Writes `bytes` below where it stands, and waits `ticks` before it ends: the kernel looks at a
/// task's stack in turn at the ticks, and as the task ends.
[[gnu::noinline]] void StackReach(uint64_t bytes, int ticks) {
  auto* area = static_cast<volatile uint8_t*>(__builtin_alloca(bytes));
  for (uint64_t i = 0; i < bytes; ++i) {
    area[i] = 0;
  }
  os::TaskDelay(ticks);
}

struct sDeepTask {
  uint64_t bytes;
  int ticks;
  volatile bool ended;
};

int OutgrowStack(Command& command) {
  sDeepTask deep{
      .bytes = command.words[0],
      .ticks = static_cast<int>(std::clamp<uint64_t>(command.words[1], 1, kDeepTaskTicks)),
      .ended = false};
  const auto entry = [](void* argument) {
    auto* task = static_cast<sDeepTask*>(argument);
    StackReach(task->bytes, task->ticks);
    task->ended = true;
  };
  if (CTaskPool::instance->Spawn("DEEP", kWorkerPriority, kDeepTaskStack, entry, &deep) == 0) {
    return -1;
  }
  while (!deep.ended) {
    os::TaskDelay(1);
  }
  command.words[0] = 1;
  return 0;
}

int BootArg(Command& command) {
  uint32_t value = 0;
  const int result = CEnvironment::instance->BootArg(command.words[0], &value);
  command.words[0] = value;
  return result;
}

int Delay(Command& command) {
  CTimerManager& timer = *CTimerManager::rtosInstance;
  const uint64_t start = timer.CountGet();
  os::TaskDelay(command.words[0]);
  command.words[0] = timer.CountsToMs(timer.CountGet() - start);
  return 0;
}

int Cadence(Command& command) {
  CEnvironment::instance->ChannelManagerGet(command.words[0] == 0 ? "IO" : "IO_T2H")
      ->DoorBellCadenceSet(command.words[1]);
  return 0;
}

int Malloc(Command& command) {
  uint32_t handle = 0;
  void* block = CSharedMemory::instance->Malloc(command.words[0], command.words[1], nullptr,
                                                &handle, command.words[2]);
  command.words[0] = base::ToAddress(block);
  command.words[1] = handle;
  return block != nullptr ? 0 : -1;
}

/// backtrace() leaves out three frames: those of these calls.
template <int kDepth>
[[gnu::noinline]] int Backtrace(Command& command) {
  int count = 0;
  if constexpr (kDepth > 0) {
    count = Backtrace<kDepth - 1>(command);
  } else {
    count = backtrace(reinterpret_cast<void**>(command.words), std::size(command.words));
  }
  asm volatile("");  // no tail call
  return count;
}

int Suspend(Command& command) {
  constexpr uint64_t kRoundTowardsZero = 3 << 22;
  constexpr double kPattern = 1.5;
  WRITE_SYSTEM_REGISTER(fpcr, kRoundTowardsZero);
  register double first asm("d8") = kPattern;
  register double last asm("d15") = -kPattern;
  asm volatile("" : "+w"(first), "+w"(last));
  CEnvironment::instance->Suspend();
  asm volatile("" : "+w"(first), "+w"(last));
  command.words[0] = gHookCalls;
  return first == kPattern && last == -kPattern && READ_SYSTEM_REGISTER(fpcr) == kRoundTowardsZero
             ? 0
             : -1;
}

int BackChannel(Command& command) {
  if (irisk::CRPCClient::instance == nullptr) {
    CEnvironment& environment = *CEnvironment::instance;
    new irisk::CRPCClient("RPCDaemon", CRoot::Instance(), kControllerPriority,
                          environment.ChannelManagerGet("IO_T2H"),
                          environment.ChannelIndexGet("IO_T2H"), 0);
    new irisk::CDebugUtility("DebugUtil", CRoot::Instance());
  }
  irisk::CRPCClient::instance->EnableSet(static_cast<uint32_t>(command.words[0]));
  return 0;
}

int FileWrite(Command& command) {
  const auto* name = base::ToPointer<const char>(command.words[0]);
  return irisk::CDebugUtility::instance->fileWrite(
      name + kFileDataOffset, static_cast<uint32_t>(command.words[1]), "%s", name);
}

int FileRead(Command& command) {
  auto* name = base::ToPointer<char>(command.words[0]);
  return irisk::CDebugUtility::instance->fileRead(
      name + kFileDataOffset, static_cast<uint32_t>(command.words[1]), "%s", name);
}

int FileInfo(Command& command) {
  uint32_t size = 0;
  const int result = irisk::CDebugUtility::instance->fileInfo(
      &size, "%s", base::ToPointer<const char>(command.words[0]));
  command.words[0] = size;
  return result;
}

int Execute(Command& command) {
  switch (command.header.id) {
      // clang-format off
    case Id::kPeek:        return Peek(command);
    case Id::kPrint:       return Print(command);
    case Id::kBootArg:     return BootArg(command);
    case Id::kDelay:       return Delay(command);
    case Id::kCadence:     return Cadence(command);
    case Id::kMalloc:      return Malloc(command);
    case Id::kSuspend:     return Suspend(command);
    case Id::kRingEcho:    return RingEcho(command);
    case Id::kBusOpen:     return BusOpen(command);
    case Id::kBusClose:    return BusClose(command);
    case Id::kBusDelete:   return BusDelete(command);
    case Id::kBusPing:     return BusPing(command);
    case Id::kBusMalloc:   return BusMalloc(command);
    case Id::kBusFree:     return BusFree(command);
    case Id::kBusSend:     return BusSend(command);
    case Id::kBusRelease:  return BusRelease(command);
    case Id::kBuffersHold: return BuffersHold(command);
    case Id::kSmashStack:  return SmashStack(command);
    case Id::kOutgrowStack: return OutgrowStack(command);
    case Id::kBackChannel: return BackChannel(command);
    case Id::kFileWrite:   return FileWrite(command);
    case Id::kFileRead:    return FileRead(command);
    case Id::kFileInfo:    return FileInfo(command);
    case Id::kDecodeLz4:   return DecodeLz4(command);
    // clang-format on
    case Id::kTokenGive:
      CIPSynchro::instance->TokenGive();
      return 0;
    case Id::kTokenGet:
      CIPSynchro::instance->TokenGet();
      return 0;
    case Id::kFree:
      CSharedMemory::instance->Free(base::ToPointer(command.words[0]));
      return 0;
    case Id::kShutdown:
      CEnvironment::instance->Shutdown();
      return 0;
    case Id::kBacktrace:
      return Backtrace<2>(command) > 0 ? 0 : -1;
    case Id::kAssert:
      VRM_ASSERT(command.words[0] != 0);
      return 0;
    default:
      return -1;
  }
}

class CProbeController : public CController {
 public:
  explicit CProbeController(CEnvironment& environment)
      : CController("PROBE", CRoot::Instance(), kControllerPriority, false,
                    environment.ChannelManagerGet("IO"), environment.ChannelIndexGet("IO"), nullptr,
                    0, kUnwireWithReply) {
    CTaskPool::instance->SpawnMethod<&CProbeController::AnswerDeferred>(this, kWorkerPriority,
                                                                        kStackSize);
    Spawn(kStackSize);
  }

 private:
  struct sDeferred {
    Header* header;
    uint32_t length;
  };

  static void InvertPayload(Header* header, uint32_t length) {
    Invert(base::ToAddress(header + 1), length - sizeof(Header));
  }

  int CmdProcessor(void* message, uint32_t length, uint32_t* replyLength) override {
    // A reply of no bytes would not be sent, so even a message too short to read gets one.
    *replyLength = std::max(length, 1u);
    if (length < sizeof(Header)) {
      return 0;
    }
    auto* header = static_cast<Header*>(message);
    header->status = kDone;
    if (header->id == Id::kInvertLater) {
      deferred_.Put({header, length});
      return -1;
    }
    if ((header->id == Id::kRansac || header->id == Id::kSvd) && length == sizeof(Command)) {
      RansacPut(header, length);
      return -1;
    }
    if ((header->id == Id::kCapture || header->id == Id::kCaptureZoom) &&
        length == sizeof(Command)) {
      CapturePut(header, length);
      return -1;
    }
    if (IsBoardCommand(header->id) && length == sizeof(Command)) {
      BoardPut(header, length);
      return -1;
    }
    if (IsNeuralCommand(header->id) && length == sizeof(Command)) {
      NeuralPut(header, length);
      return -1;
    }
    if (header->id == Id::kInvert) {
      InvertPayload(header, length);
    } else if (header->id != Id::kEmpty &&
               (length != sizeof(Command) || Execute(*static_cast<Command*>(message)) != 0)) {
      header->status = kFailed;
    }
    return 0;
  }

  void AnswerDeferred() {
    for (;;) {
      const auto [header, length] = deferred_.Take();
      os::TaskDelay(1);
      InvertPayload(header, length);
      Post(header, length);
    }
  }

  CPooledQueue<sDeferred> deferred_{8};
};

void Start(void*) {
  CEnvironment::instance->SuspendHookSet(
      [](void*, int resumed) { gHookCalls = gHookCalls * 10 + 1 + resumed; }, nullptr);
  auto* controller = new CProbeController(*CEnvironment::instance);
  BuffersStart(controller);
  RansacStart(controller);
  CaptureStart(controller);
  BoardStart(controller);
  NeuralStart(controller);
}

}  // namespace
}  // namespace irisk_probe

int main() {
  using namespace irisk_probe;
  constexpr uint64_t kBootArgWords = 20;
  vrm::CPlatformEnvironment::Create(kBootArgWords, nullptr, PAGE_WIRING, false, true);
  vrm::CTaskPool::instance->Spawn("MAIN", kMainPriority, kStackSize, Start, nullptr);
  vrm::CEnvironment::instance->Idle();
}
