// What the rig and the host end take from below the framework: fake channels with an end for the
// host, and natively a way into interrupt context. The platform defines these (platform/testing,
// and the native side of platform/rtxc/kernel), so that the rig needs no platform header.

#pragma once

namespace vrm {

class CChannelManager;
class CEnvironment;

namespace rig {

/// Builds both ends of every fake channel under `environment`, hands it their target ends and
/// serves "SHAREDMALLOC" from the host's end. The pool of "vrm/channel/sm.h" must be made first.
void FakeChannelsStart(CEnvironment& environment, int hostPriority, int targetPriority);

/// The host's end of a fake channel. Null and -1 for a name that is not in the table.
CChannelManager* HostManagerGet(const char* channel);
int HostIndexGet(const char* channel);

/// Native only: runs `handler` as an interrupt handler, and then the most urgent task.
void InterruptRun(void (*handler)(void*), void* argument);
/// Native only: the kernel takes interrupts and time back from any machine that a test attached.
void MachineRelease();

}  // namespace rig
}  // namespace vrm
