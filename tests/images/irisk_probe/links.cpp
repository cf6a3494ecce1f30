// irisk_probe's commands for a bare pair of IOP rings and for the media bus.

#include "platform/mediabus/CDMediaBusManager.h"
#include "tests/images/irisk_probe/probe.h"
#include "vrm/core/CRoot.h"
#include "vrm/mmu/CMMU.h"
#include "vrm/pools/CTaskPool.h"

namespace irisk_probe {
namespace {

using namespace vrm;

constexpr uint32_t kEndpoint = 0;

/// The last message that kHoldingSap got.
sCDMediaBusManagerRecvBufMsg gHeld;

void WireRings(const Link& link) {
  CMMU::instance->WireShared(link.toFirmware, link.ringBytes, 0);
  CMMU::instance->WireShared(link.fromFirmware, link.ringBytes, 0);
}

class CRingEcho : public CObject {
 public:
  explicit CRingEcho(const Link& link)
      : CObject("ECHO", CRoot::Instance()),
        in_(new CIOPRingBuffer("EchoIn", this,
                               {.region = base::ToPointer(link.toFirmware),
                                .size = link.ringBytes,
                                .reader = true,
                                .interrupt = static_cast<int>(link.interrupt),
                                .semaphore = arrival_,
                                .regAddr = link.acknowledgeRegister,
                                .regValue = kLinkRegisterValue})),
        out_(new CIOPRingBuffer("EchoOut", this,
                                {.region = base::ToPointer(link.fromFirmware),
                                 .size = link.ringBytes,
                                 .create = true,
                                 .regAddr = link.doorbellRegister,
                                 .regValue = kLinkRegisterValue})) {
    CTaskPool::instance->SpawnMethod<&CRingEcho::Run>(this, kLinkPriority, kStackSize);
  }

 private:
  void Run() {
    while (arrival_.Wait()) {
      while (in_->HasMessage()) {
        EchoOne();
      }
    }
  }

  void EchoOne() {
    uint8_t payload[kLongestEcho];
    size_t length = sizeof(payload);
    uint32_t first = 0;
    uint32_t second = 0;
    if (in_->ReadMessage(payload, &length, false, &first, &second) == 0) {
      while (out_->WriteMessage(payload, length, second, first) != 0) {
        os::TaskDelay(1);
      }
    }
  }

  CPooledSemaphore arrival_;
  CIOPRingBuffer* in_;
  CIOPRingBuffer* out_;
};

CDMediaBusManager& Bus() { return *CDMediaBusManager::instance; }

int SendBack(const sCDMediaBusManagerRecvBufMsg& message, const void* payload, size_t length) {
  uint64_t addresses[media_bus::kMaxBuffers];
  uint64_t sizes[media_bus::kMaxBuffers];
  uint32_t ids[media_bus::kMaxBuffers];
  for (uint32_t i = 0; i < message.count; ++i) {
    addresses[i] = message.address[i];
    sizes[i] = message.size[i];
    ids[i] = message.bufferId[i];
  }
  return Bus().SendBufMsg(kEndpoint, message.sapId, payload, length, message.count, addresses,
                          sizes, ids);
}

int Echo(sCDMediaBusManagerRecvBufMsg* message, size_t, void* payload, size_t length, void*) {
  VRM_ASSERT((payload == nullptr) == (length == 0));
  for (uint32_t i = 0; i < message->count; ++i) {
    Invert(message->address[i], message->size[i]);
  }
  return SendBack(*message, payload, length);
}

int Hold(sCDMediaBusManagerRecvBufMsg* message, size_t, void*, size_t, void*) {
  gHeld = *message;
  return 0;
}

int StateReport(Command& command) {
  uint32_t state = 0;
  const int result = Bus().GetEndPointState(kEndpoint, &state);
  command.words[0] = state;
  return result;
}

}  // namespace

int RingEcho(Command& command) {
  WireRings(command.link);
  new CRingEcho(command.link);
  return 0;
}

int BusOpen(Command& command) {
  const Link& link = command.link;
  WireRings(link);
  if (CDMediaBusManager::instance == nullptr) {
    new CDMediaBusManager("DMBusManager", CRoot::Instance(), kLinkPriority, kBusCommandDepth, false,
                          true);
    Bus().Start();
    Bus().RegSAP(kEndpoint, kEchoSap, Echo, nullptr);
    Bus().RegSAP(kEndpoint, kHoldingSap, Hold, nullptr);
  }
  return Bus().IpcEndpointSet(kEndpoint, {.readRingBufferAddr = link.toFirmware,
                                          .readRingBufferLen = link.ringBytes,
                                          .writeRingBufferAddr = link.fromFirmware,
                                          .writeRingBufferLen = link.ringBytes,
                                          .doorbellRegister = link.doorbellRegister,
                                          .doorbellValue = kLinkRegisterValue,
                                          .readInterrupt = static_cast<int>(link.interrupt),
                                          .acknowledgeRegister = link.acknowledgeRegister,
                                          .acknowledgeValue = kLinkRegisterValue});
}

int BusClose(Command& command) {
  return Bus().IpcEndpointUnset(kEndpoint) == 0 ? StateReport(command) : -1;
}

int BusDelete(Command&) {
  delete CDMediaBusManager::instance;
  return 0;
}

int BusPing(Command&) { return Bus().Property(CDMediaBusManager::kPingProperty, 1, true); }

int BusMalloc(Command& command) {
  uint32_t handle = 0;
  uint32_t id = 0;
  void* address = nullptr;
  const int result =
      Bus().IpcSharedMemoryMalloc(kEndpoint, command.words[0], &handle, &id, &address);
  command.words[0] = handle;
  command.words[1] = id;
  command.words[2] = base::ToAddress(address);
  return result;
}

int BusFree(Command& command) {
  return Bus().IpcSharedMemoryFree(kEndpoint, base::ToPointer(command.words[0]), command.words[1]);
}

int BusSend(Command& command) {
  const uint32_t id = command.words[3];
  return Bus().SendBufMsg(kEndpoint, command.words[0], nullptr, 0, 1, &command.words[1],
                          &command.words[2], &id);
}

int BusRelease(Command& command) {
  return SendBack(gHeld, nullptr, 0) == 0 ? StateReport(command) : -1;
}

}  // namespace irisk_probe
