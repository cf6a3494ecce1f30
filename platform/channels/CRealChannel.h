// A channel manager whose peer is another processor, reached by doorbell interrupts.

#pragma once

#include <span>

#include "vrm/channel/CChannelManager.h"

namespace vrm {

class CRealChannel : public CChannelManager {
 public:
  /// Creates the rings, starts the task and unmasks its interrupt.
  CRealChannel(const char* name, CObject* parent, int priority, bool otherSide, int doorBell,
               std::span<const chDescriptor> channels);
  ~CRealChannel() override;

  /// Raises the doorbell of `manager`, whatever its cadence.
  static void DoorBellRing(void* manager);
  void DoorBellRingNow() override { DoorBellRing(this); }

 private:
  static void DoorBellRingThrottled(void* manager);
  void SignalManage() override;
  void DoorBellCoalesce() override;

  CPooledResource lock_;  // senders are many tasks, and the coalescing is the manager's own
  uint32_t pendingDoorBells_ = 0;
  int doorBellNumber_;
};

}  // namespace vrm
