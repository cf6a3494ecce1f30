#include "platform/channels/CRealChannel.h"

#include "platform/abi/channel_table.h"
#include "vrm/hw/CIPIManager.h"
#include "vrm/hw/CISRManager.h"
#include "vrm/pools/CScopedLock.h"

namespace vrm {

CRealChannel::CRealChannel(const char* name, CObject* parent, int priority, bool otherSide,
                           int doorBell, std::span<const chDescriptor> channels)
    : CChannelManager(name, parent, channels.size()), doorBellNumber_(doorBell) {
  DoorBellSet(DoorBellRingThrottled, this);
  for (size_t i = 0; i < channels.size(); ++i) {
    Init(i, channels[i].name, channels[i].type, channels[i].slots, channels[i].entries);
  }
  const int usual = otherSide ? doorBell - 1 : doorBell + kFirstDoorbellInterrupt;
  Spawn(priority, CISRManager::instance->DoorbellInterrupt(doorBell, usual));
  Start();
}

CRealChannel::~CRealChannel() {
  Stop();
  TaskEnd();
}

void CRealChannel::DoorBellRing(void* manager) {
  CIPIManager::instance->Set(static_cast<CRealChannel*>(manager)->doorBellNumber_);
}

void CRealChannel::DoorBellRingThrottled(void* manager) {
  auto* self = static_cast<CRealChannel*>(manager);
  CScopedLock lock(self->lock_);
  ++self->pendingDoorBells_;
  if (self->Cadence() == 0) {
    self->pendingDoorBells_ = 0;
    DoorBellRing(self);
  }
}

void CRealChannel::DoorBellCoalesce() {
  CScopedLock lock(lock_);
  if (pendingDoorBells_ != 0) {
    pendingDoorBells_ = 0;
    DoorBellRing(this);
  }
}

void CRealChannel::SignalManage() { CIPIManager::instance->Clear(doorBellNumber_); }

}  // namespace vrm
