// Channels without a host: the image builds both ends over the same rings. The target side is used
// exactly as with a real host; the host side is for the stand-ins, and for tests.

#pragma once

#include <span>

#include "vrm/channel/CChannelManager.h"

namespace vrm {

/// A channel manager whose doorbell wakes another manager's task.
class CFakeChannel : public CChannelManager {
 public:
  CFakeChannel(const char* name, CObject* parent, int priority,
               std::span<const chDescriptor> channels);
  ~CFakeChannel() override;

  /// Creates the rings and starts the task.
  void Activate(IOPNotifyFn doorBell, void* argument);

  /// The doorbell function that wakes the manager `peer`.
  static void DoorBellRing(void* peer) { static_cast<CFakeChannel*>(peer)->Wake(); }
  void DoorBellRingNow() override { peerDoorBell_(peer_); }

 private:
  void SignalManage() override {}

  int priority_;
  CHeapArray<chDescriptor> descriptors_;  // until Activate
  IOPNotifyFn peerDoorBell_ = nullptr;
  void* peer_ = nullptr;
};

/// Builds the table in the pool of "vrm/channel/sm.h", and both sides of every manager as children
/// of `parent`.
void FakeChannelCreate(CObject* parent, int hostPriority, int targetPriority);

/// Null and -1 for a name that is not in the table.
CChannelManager* FakeChannelManagerTargetGet(const char* name);
CChannelManager* FakeChannelManagerHostGet(const char* name);
int FakeChannelIndexTargetGet(const char* name);
int FakeChannelIndexHostGet(const char* name);

}  // namespace vrm
