#include "platform/mediabus/CDMediaBusManager.h"

#include "vrm/pools/CScopedLock.h"

namespace vrm {

CDMediaBusManager::CDMediaBusManager(const char* name, CObject* parent, int priority,
                                     uint64_t maxCmdDepth, bool createRings, bool handles24Bit)
    : CFilter(name, parent, priority, 1, 1, 1),
      shared_{.manager = this,
              .maxCmdDepth = maxCmdDepth,
              .createRings = createRings,
              .handleMask = handles24Bit ? 0xFFFFFFu : UINT32_MAX},
      endPointCb{{shared_, 0}, {shared_, 1}, {shared_, 2}, {shared_, 3}} {
  Semaphore signals[maxEndpoint];
  for (uint32_t id = 0; id < maxEndpoint; ++id) {
    signals[id] = endPointCb[id].Signal();
  }
  ShowCmdSendWarnMsg(false);
  Spawn(kStackSize, signals);
  Setup();
  instance = this;
}

CDMediaBusManager::~CDMediaBusManager() {
  instance = nullptr;
  Stop();
  TearDown();
  // The rings' interrupts must end before the task returns their signals.
  for (CMediaBusEndpoint& endpoint : endPointCb) {
    endpoint.RingsDestroy();
  }
  CmdTaskDie();
}

// The callers' side.

int CDMediaBusManager::Call(eCommand type, sCommand* command) {
  if (os::TaskCurrent() == TaskGet()) {
    return CmdProcessor(type, sizeof(*command), sizeof(*command), command);  // from a receiver
  }
  CScopedLock lock(requestLock_);
  return CmdCall(type, command) == 0 ? command->result : -1;
}

int CDMediaBusManager::Property(uint32_t id, uint64_t value, bool set) {
  return Call(kProperty, {.property = {id, value, set}});
}

int CDMediaBusManager::IpcEndpointSet(uint32_t endpoint, const sMediaBusLink& link) {
  return Call(kEndpointSet, {.endPointId = endpoint, .link = &link});
}

int CDMediaBusManager::IpcEndpointUnset(uint32_t endpoint) {
  return Call(kEndpointUnset, {.endPointId = endpoint});
}

int CDMediaBusManager::GetEndPointState(uint32_t endpoint, uint32_t* state) {
  sCommand command = {.endPointId = endpoint};
  const int result = Call(kStateQuery, &command);
  *state = result == 0 ? command.state : kUnknownState;
  return result;
}

int CDMediaBusManager::WaitUntilEndPointState(uint32_t endpoint, uint32_t state) {
  for (uint32_t now = 0; GetEndPointState(endpoint, &now) != 0 || now != state;) {
    os::TaskDelay(1);
  }
  return 0;
}

int CDMediaBusManager::IpcSharedMemoryMalloc(uint32_t endpoint, size_t size, uint32_t* handle,
                                             uint32_t* itemIndex, void** address) {
  sCommand command = {.endPointId = endpoint, .buffer = {.size = size}};
  if (Call(kSharedMemoryMalloc, &command) != 0) {
    return -1;
  }
  *handle = command.buffer.handle;
  *itemIndex = command.buffer.itemIndex;
  *address = command.buffer.address;
  return 0;
}

int CDMediaBusManager::IpcSharedMemoryFree(uint32_t endpoint, void* address, uint32_t itemIndex) {
  return Call(kSharedMemoryFree,
              {.endPointId = endpoint, .buffer = {.itemIndex = itemIndex, .address = address}});
}

int CDMediaBusManager::IpcSharedMemoryKeep(uint32_t endpoint, void* address, uint32_t itemIndex) {
  return Call(kSharedMemoryKeep,
              {.endPointId = endpoint, .buffer = {.itemIndex = itemIndex, .address = address}});
}

int CDMediaBusManager::SendBufMsg(uint32_t endpoint, uint32_t sapId, const void* payload,
                                  size_t payloadLength, uint32_t count, const uint64_t* addresses,
                                  const uint64_t* sizes, const uint32_t* bufferIds) {
  return Call(kSendBufMsg,
              {.endPointId = endpoint,
               .outgoing = {sapId, payload, payloadLength, count, addresses, sizes, bufferIds}});
}

int CDMediaBusManager::ReleaseBufMsg(uint32_t endpoint, uint32_t count, const uint32_t* bufferIds) {
  return Call(kReleaseBufMsg, {.endPointId = endpoint,
                               .outgoing = {0, nullptr, 0, count, nullptr, nullptr, bufferIds}});
}

int CDMediaBusManager::RegSAP(uint32_t endpoint, uint32_t sapId, SapCallback callback,
                              void* argument) {
  return Call(kRegSAP, {.endPointId = endpoint, .sap = {sapId, callback, argument}});
}

int CDMediaBusManager::UnRegSAP(uint32_t endpoint, uint32_t sapId) {
  return Call(kUnRegSAP, {.endPointId = endpoint, .sap = {sapId}});
}

// The task's side.

int CDMediaBusManager::CmdProcessor(uint64_t type, uint64_t /*length*/, uint64_t /*room*/,
                                    void* arguments) {
  if (type >= kCommandCount) {
    VRM_ERROR("CDM: Got an unknown Command %zu\n", type);
    return -1;
  }
  auto* command = static_cast<sCommand*>(arguments);
  command->result = type <= kPrint ? PropertyRun(static_cast<eCommand>(type), *command)
                                   : EndpointCommandRun(static_cast<eCommand>(type), command);
  return command->result;
}

int CDMediaBusManager::PropertyRun(eCommand type, const sCommand& command) {
  const auto& [id, value, set] = command.property;
  CLogger::Print("CDMediaBusManager Property Operation(%s): id %d \n", set ? "Set" : "Get", id);
  if (type != kProperty || id != kPingProperty || !set || value == 0) {
    return 0;
  }
  bool pinged = false;
  for (CMediaBusEndpoint& endpoint : endPointCb) {
    if (endpoint.State() != ECDMEDIABUSMANGER_ENDPOINT_CB_STATE_RUNNING) {
      continue;
    }
    if (!endpoint.HasCommandIndex()) {
      break;
    }
    pinged |= endpoint.Ping() == 0;
  }
  if (!pinged) {
    VRM_ERROR("No Endpoint is running to send the Ping Message\n");
  }
  return pinged ? 0 : -1;
}

int CDMediaBusManager::EndpointCommandRun(eCommand type, sCommand* pCmd) {
  VRM_ASSERT(pCmd->endPointId < maxEndpoint);
  CMediaBusEndpoint& endpoint = endPointCb[pCmd->endPointId];
  switch (type) {
    case kEndpointSet:
      return endpoint.Open(pCmd->link);
    case kEndpointUnset:
      return endpoint.Close();
    case kSharedMemoryMalloc:
      return endpoint.BufferAllocate(&pCmd->buffer);
    case kSharedMemoryFree:
      return endpoint.BufferWithdraw(pCmd->buffer);
    case kSharedMemoryKeep:
      return endpoint.BufferWithdraw(pCmd->buffer, true);
    case kSendBufMsg:
      return endpoint.BuffersSend(pCmd->outgoing);
    case kReleaseBufMsg:
      return endpoint.BuffersRelease(pCmd->outgoing.count, pCmd->outgoing.bufferIds);
    case kRegSAP:
      return endpoint.SapRegister(pCmd->sap);
    case kUnRegSAP:
      return endpoint.SapUnregister(pCmd->sap.id);
    case kStateQuery:
    default:
      pCmd->state = endpoint.State();
      return 0;
  }
}

int CDMediaBusManager::SignalProcessor(Semaphore signal) {
  for (CMediaBusEndpoint& endpoint : endPointCb) {
    if (endpoint.Signal() == signal) {
      endpoint.Receive();
    }
  }
  return 0;
}

void CDMediaBusManager::Info() const {
  CFilter::Info();
  InfoPrint("  total command acked = %d\n", shared_.acknowledged);
  InfoPrint("  total command processed = %d\n", shared_.processed);
  InfoPrint("  total command failed = %d\n", shared_.failed);
  for (const CMediaBusEndpoint& endpoint : endPointCb) {
    endpoint.RingsInfo(InfoOutputter());
  }
}

}  // namespace vrm
