// The client's life, its public operations and the endpoint. The handlers and the room at tensa
// are in CTensaClientRequests.cpp.

#include "irisk/neural/CTensaClient.h"

#include <algorithm>
#include <cstring>

#include "platform/mediabus/CDMediaBusManager.h"
#include "vrm/buffers/CBufferPoolStatic.h"
#include "vrm/io/CPipe.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"
#include "vrm/pools/CSignalPool.h"
#include "vrm/pools/CTimerPool.h"

namespace irisk {
namespace {

constexpr uint32_t kSap = 0;
// The media-bus manager's settings: requests that may await acknowledgement, rings made by the
// peer, handles of 24 bits.
constexpr uint64_t kBusCmdDepth = 80;
constexpr bool kBusCreatesRings = false;
constexpr bool kBusHandles24Bit = true;
constexpr int kUnsetSettleMs = 50;

vrm::CBufferPoolStatic* MakeCmdPool(vrm::CObject* parent, uint32_t count, uint64_t bytes) {
  const uint64_t sizes[] = {bytes};
  const uint64_t alignments[] = {64};
  return new vrm::CBufferPoolStatic("CTensaClientCmdPool", parent, count, 1, sizes, alignments);
}

}  // namespace

CTensaClient::CTensaClient(const char* name, vrm::CObject* parent, int priority)
    : CFilter(name, parent, priority, 1, 1, 1), guardSignal_(vrm::SignalAcquire()) {
  ClearTables();
  vrm::os::ResourceInit(lock_);
  outstanding = 0;
  if (vrm::CTimerPool* timers = vrm::CTimerPool::instance) {
    guard_ = timers->Acquire();
  }
  const vrm::Semaphore signals[] = {guardSignal_};
  ShowCmdSendWarnMsg(false);
  Spawn(kStackSize, signals);
  Setup();
  auto* bus = new vrm::CDMediaBusManager("DMBusManager", this, priority, kBusCmdDepth,
                                         kBusCreatesRings, kBusHandles24Bit);
  bus->Start();
  cmdPool_ = MakeCmdPool(this, kCmdBuffers, kCmdBufferBytes);
  pipe_ = new vrm::CPipe("CTensaClientPipe", this, kPipeDepth);
  BindInput(0, pipe_);
  instance = this;
  lender = this;
  std::memset(inited, 0, sizeof inited);
  bypassFlagBits = 0;
}

CTensaClient::~CTensaClient() {
  bypassFlagBits = 0;
  CmdTaskDie();
  if (vrm::CDMediaBusManager* bus = vrm::CDMediaBusManager::instance) {
    bus->Stop();
    delete bus;
  }
  delete cmdPool_;
  delete pipe_;
  if (guard_ != 0) {
    vrm::os::TimerStop(guard_);
    vrm::CTimerPool::instance->Return(guard_);
  }
  instance = nullptr;
  lender = nullptr;
}

// Posting.

CTensaClient::sCommand CTensaClient::UserCommand(uint32_t userId, uint32_t sapId,
                                                 uint32_t builtinProgramId) {
  sCommand command{};
  command.userId = userId;
  command.sapId = sapId;
  command.builtinProgramId = builtinProgramId;
  return command;
}

int CTensaClient::Post(eCommand type, sCommand* command, bool locked) {
  if (!locked) {
    return CmdCall(type, command);
  }
  vrm::os::ResourceLock(lock_);
  const int status = CmdCall(type, command);
  vrm::os::ResourceUnlock(lock_);
  return status;
}

int CTensaClient::PropertyWrite(uint32_t id, uint32_t value) {
  sCommand command{};
  command.id = id;
  command.value = value;
  return Post(kCmdPropertyWrite, &command, false);
}

int CTensaClient::PropertyRead(uint32_t id, uint32_t& value) {
  if (id == kZeroProperty) {
    value = 0;
    return 0;
  }
  sCommand command{};
  command.id = id;
  // Ids that the client keeps nothing for read as 0.
  command.value = 0;
  const int status = Post(kCmdPropertyRead, &command, false);
  value = command.value;
  return status;
}

void* CTensaClient::GetIpcSharedBuffer(uint64_t size, uint32_t& handle) {
  sCommand command{};
  command.size = size;
  command.task = vrm::os::TaskCurrent();
  Post(kCmdGetIpcSharedBuffer, &command, true);
  handle = command.id;
  return command.result == 0 ? command.address : nullptr;
}

int CTensaClient::ReturnIpcSharedBuffer(void* address, uint32_t handle, uint32_t lentAt) {
  sCommand command{};
  command.address = address;
  command.id = handle;
  command.lentAt = lentAt;
  Post(kCmdReturnIpcSharedBuffer, &command, true);
  return static_cast<int>(command.result);
}

int CTensaClient::RegIpcSapCallBack(uint32_t userId, uint32_t sapId, DoneCallback done,
                                    void* context, DownCallback down) {
  sCommand command = UserCommand(userId, sapId, 0);
  command.done = done;
  command.context = context;
  command.down = down;
  command.task = vrm::os::TaskCurrent();
  Post(kCmdRegIpcSap, &command, true);
  return static_cast<int>(command.result);
}

int CTensaClient::UnRegIpcSapCallBack(void* context) {
  sCommand command{};
  command.context = context;
  Post(kCmdUnRegIpcSap, &command, true);
  return static_cast<int>(command.result);
}

int CTensaClient::ProgramRequest(eCommand type, uint32_t userId, uint32_t sapId,
                                 uint32_t builtinProgramId, void* out) {
  sCommand command = UserCommand(userId, sapId, builtinProgramId);
  command.address = out;
  Post(type, &command, true);
  const int64_t answer = command.result;
  if (answer < 1 || answer > 0x18FFFF) {
    return static_cast<int>(answer);
  }
  const uint32_t slot = static_cast<uint32_t>(answer >> 16);
  // tensa answers no request that it refuses, and a request may be lost: wait a bounded time,
  // and then withdraw the request so that a later one is sent afresh.
  if (!programs_[slot].signal.Wait(kRequestWaitMs)) {
    sCommand expired{};
    expired.builtinProgramId = slot;
    expired.address = out;
    expired.pendingBit =
        type == kCmdGetProgramDescription ? kSlotDescriptionPending : kSlotLoadPending;
    Post(kCmdRequestExpired, &expired, true);
    // The answer may have come just as the wait ended.
    if (expired.result == 0) {
      return 0;
    }
    VRM_ERROR("tensa did not answer the %s of program %u in %d ms",
              type == kCmdGetProgramDescription ? "description" : "load", builtinProgramId,
              kRequestWaitMs);
    return kNotAnswered;
  }
  command.result = -1;
  Post(type, &command, true);
  return static_cast<int>(command.result);
}

int CTensaClient::GetProgramDescription(uint32_t userId, uint32_t sapId, uint32_t builtinProgramId,
                                        sTensaProgramDescription2* description) {
  return ProgramRequest(kCmdGetProgramDescription, userId, sapId, builtinProgramId, description);
}

int CTensaClient::LoadProgram(uint32_t userId, uint32_t sapId, uint32_t builtinProgramId,
                              sTensaProgramContext* context) {
  return ProgramRequest(kCmdLoadProgram, userId, sapId, builtinProgramId, context);
}

int CTensaClient::CallProcedure(uint32_t userId, uint32_t sapId, uint32_t builtinProgramId,
                                sTensaIpcProgramCallParam* param) {
  sCommand command = UserCommand(userId, sapId, builtinProgramId);
  command.param = param;
  Post(kCmdCallProcedure, &command, true);
  return static_cast<int>(command.result);
}

bool CTensaClient::CallCancel(const sTensaIpcProgramCallParam* param) {
  sCommand command{};
  command.param = const_cast<sTensaIpcProgramCallParam*>(param);
  Post(kCmdCallCancel, &command, true);
  return command.result == 1;
}

// The endpoint.

int CTensaClient::IpcEndpointSet(uint32_t endpoint, uint64_t readRing, uint32_t readLength,
                                 uint64_t writeRing, uint32_t writeLength,
                                 uint64_t notifierRegister, uint32_t notifierValue,
                                 uint32_t interrupt, uint64_t statusRegister,
                                 uint32_t statusValue) {
  if (endpoint >= kEndpoints) {
    VRM_ERROR("no endpoint %u", endpoint);
    return -1;
  }
  if (inited[endpoint] == 1) {
    return 0;
  }
  vrm::CDMediaBusManager& bus = *vrm::CDMediaBusManager::instance;
  const vrm::sMediaBusLink link{.readRingBufferAddr = readRing,
                                .readRingBufferLen = readLength,
                                .writeRingBufferAddr = writeRing,
                                .writeRingBufferLen = writeLength,
                                .doorbellRegister = notifierRegister,
                                .doorbellValue = notifierValue,
                                .readInterrupt = static_cast<int>(interrupt),
                                .acknowledgeRegister = statusRegister,
                                .acknowledgeValue = statusValue};
  vrm::os::ResourceLock(lock_);
  int status = bus.IpcEndpointSet(endpoint, link);
  if (status != 0) {
    vrm::os::ResourceUnlock(lock_);
    return status;
  }
  bus.RegSAP(endpoint, kSap, SAPServiceCallBackFunc, this);
  for (uint32_t slot = 0; slot < kSlots && status == 0; ++slot) {
    sTensaProgramItem& item = programs_[slot];
    uint32_t busHandle = 0;
    void* address = nullptr;
    status = bus.IpcSharedMemoryMalloc(endpoint, kSlotBytes, &busHandle, &item.handle, &address);
    if (status == 0) {
      item.address = static_cast<sTensaSlotMemory*>(address);
      item.size = kSlotBytes;
      item.sapId = kSap;
      item.builtinProgramId = slot;
    }
  }
  if (status != 0) {
    // Without every slot memory the client is of no use: give back what was taken.
    VRM_ERROR("no IPC shared memory for the program slots");
    DeInitialize(endpoint);
    bus.IpcEndpointUnset(endpoint);
    vrm::os::ResourceUnlock(lock_);
    return -1;
  }
  Start();
  inited[endpoint] = 1;
  vrm::os::ResourceUnlock(lock_);
  return 0;
}

int CTensaClient::IpcEndpointUnset(uint32_t endpoint) {
  if (endpoint >= kEndpoints) {
    VRM_ERROR("no endpoint %u", endpoint);
    return -1;
  }
  if (inited[endpoint] == 0) {
    return 0;
  }
  vrm::os::TaskDelay(kUnsetSettleMs);
  // New calls fail from here on. The users hear of it without the lock, which a user blocked in a
  // call of its own may be waiting for; each gives its resources back from its own task.
  inited[endpoint] = 0;
  vrm::os::ResourceLock(lock_);
  sSapInfo users[kSapEntries];
  std::memcpy(users, saps_, sizeof users);
  vrm::os::ResourceUnlock(lock_);
  // A filter may be post-processing a frame out of its block right now, on a task that this one
  // pre-empts: each callback returns once its filter's task has let go. The blocks of a user that
  // did not are taken from the media bus before it closes the endpoint, which frees all it knows.
  vrm::Task busy[kSapEntries] = {};
  size_t busyCount = 0;
  for (const sSapInfo& user : users) {
    if (user.valid != 0 && user.down != nullptr && !user.down(user.context)) {
      VRM_ERROR("IPC user %u did not let go in %d ms", user.userId, kLetGoMs);
      busy[busyCount++] = user.task;
    }
  }
  vrm::os::ResourceLock(lock_);
  DeInitialize(endpoint, std::span(busy, busyCount));
  ++unsets_;
  const int status = vrm::CDMediaBusManager::instance->IpcEndpointUnset(endpoint);
  Stop();
  vrm::os::ResourceUnlock(lock_);
  // The link is down either way; the caller hears that a user's blocks outlive it.
  return busyCount != 0 ? -1 : status;
}

void CTensaClient::DeInitialize(uint32_t endpoint, std::span<const vrm::Task> busy) {
  vrm::CDMediaBusManager& bus = *vrm::CDMediaBusManager::instance;
  bus.UnRegSAP(endpoint, kSap);
  // The tables change on the client's task; it also wakes every caller still waiting for tensa.
  sCommand command{};
  CmdCall(kCmdEndpointDown, &command);
  for (sSharedBuffer& buffer : sharedBuffers_) {
    if (buffer.address == nullptr || buffer.kept) {
      continue;  // a kept block is no longer the media bus's
    }
    // A block that its borrower may still be reading stays allocated until it comes back. The
    // table bounds how many can wait so.
    if (std::ranges::find(busy, buffer.borrower) != busy.end() &&
        bus.IpcSharedMemoryKeep(endpoint, buffer.address, buffer.handle) == 0) {
      VRM_ERROR("IPC block of %llu bytes kept until its user gives it back",
                static_cast<unsigned long long>(buffer.size));
      buffer.kept = true;
      continue;
    }
    bus.IpcSharedMemoryFree(endpoint, buffer.address, buffer.handle);
    buffer = {};
  }
  for (sTensaProgramItem& item : programs_) {
    if (item.address != nullptr) {
      bus.IpcSharedMemoryFree(endpoint, item.address, item.handle);
    }
    item.flags = 0;
    item.sapId = 0;
    item.builtinProgramId = 0;
    item.address = nullptr;
    item.handle = 0;
    item.size = 0;
    item.waiters = 0;
  }
}

void CTensaClient::ClearTables() {
  std::memset(requests_, 0, sizeof requests_);
  std::memset(answers_, 0, sizeof answers_);
  std::memset(sharedBuffers_, 0, sizeof sharedBuffers_);
  std::memset(saps_, 0, sizeof saps_);
  for (sTensaProgramItem& item : programs_) {
    item.flags = 0;
    item.sapId = 0;
    item.builtinProgramId = 0;
    item.address = nullptr;
    item.handle = 0;
    item.size = 0;
    item.waiters = 0;
  }
}

void CTensaClient::Info() const {
  CFilter::Info();
  InfoPrint("  total request GetDescription = %d\n", static_cast<int>(requests_[kGetDescription]));
  InfoPrint("  total request LoadProgram = %d\n", static_cast<int>(requests_[kLoadProgram]));
  InfoPrint("  total request UnloadProgram = %d\n", static_cast<int>(requests_[kUnloadProgram]));
  InfoPrint("  total request CallProc = %d\n", static_cast<int>(requests_[kCallProc]));
  InfoPrint("  total receive GetDescription = %d\n", static_cast<int>(answers_[kGetDescription]));
  InfoPrint("  total receive LoadProgram = %d\n", static_cast<int>(answers_[kLoadProgram]));
  InfoPrint("  total receive UnloadProgram = %d\n", static_cast<int>(answers_[kUnloadProgram]));
  InfoPrint("  total receive CallProc = %d\n", static_cast<int>(answers_[kCallProc]));
}

}  // namespace irisk
