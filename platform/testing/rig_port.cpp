// The rig's fake channels: both ends in this program, the test playing the host.

#include "vrm/testing/rig_port.h"

#include "platform/channels/CSharedMemoryHost.h"
#include "platform/channels/fake_channels.h"
#include "vrm/core/CEnvironment.h"

namespace vrm::rig {

void FakeChannelsStart(CEnvironment& environment, int hostPriority, int targetPriority) {
  // The channels are created before either end looks one up.
  FakeChannelCreate(&environment, hostPriority, targetPriority);
  // The environment gets the lookup functions themselves and finds the target's ends through them.
  environment.ChannelMatching(FakeChannelManagerTargetGet, FakeChannelIndexTargetGet);
  // Both host lookups must name the same channel, since the index belongs with that manager.
  new CSharedMemoryHost("SharedMemoryHost", &environment, hostPriority, false,
                        FakeChannelManagerHostGet("SHAREDMALLOC"),
                        FakeChannelIndexHostGet("SHAREDMALLOC"));
}

CChannelManager* HostManagerGet(const char* channel) { return FakeChannelManagerHostGet(channel); }

int HostIndexGet(const char* channel) { return FakeChannelIndexHostGet(channel); }

}  // namespace vrm::rig
