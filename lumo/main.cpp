// lumo, the always-on sensor hub: its mailbox endpoints and its start.
//
// Threads (stack bytes, priority; higher runs first) are listed in kalp/threads.h; the kernel adds
// "power", "ulx_ep_work" and "Terminator".

#include "lumo/abi/mailbox.h"
#include "lumo/kalp/startup.h"
#include "ulmex/abi/mailbox.h"
#include "ulmex/corvo/platform.h"

namespace lumo {
namespace {

using namespace mailbox;

constexpr uint32_t kQueueDepth = 8;

constexpr ULX_mbi_endpoint_config kMailboxEndpoints[] = {
    {ULX_EP_MANAGEMENT, "management", kQueueDepth},
    {ULX_EP_CRASHLOG, "crashlog", kQueueDepth},
    {ULX_EP_SYSLOG, "syslog", 17},
    {ULX_EP_ZORVIK, "zorvik", kQueueDepth},
    {ULX_EP_BRUVO, "bruvo", kQueueDepth},
    {kMisc, "misc", kQueueDepth},
    {kAudio, "lumo-audio", 64},
    {kVoiceTrigger, "lumo-voicetrigger", kQueueDepth},
    {kAccel, "accel", kQueueDepth},
    {kGyro, "gyro", kQueueDepth},
    {kCompass, "compass", kQueueDepth},
    {kPressure, "pressure", kQueueDepth},
    {kWistra, "wistra", kQueueDepth},
    {kDevMotion, "devmotion", kQueueDepth},
    {kDevMotion6, "devmotion6", kQueueDepth},
    {kDevMotion10, "devmotion10", kQueueDepth},
    {kTtw, "ttw", kQueueDepth},
    {kProx, "prox", kQueueDepth},
    {kProfile, "profile", kQueueDepth},
    {kAggregate1, "aggregate1", kQueueDepth},
    {kAggregate2, "aggregate2", kQueueDepth},
};

}  // namespace
}  // namespace lumo

constinit const ULX_platform_config ULX_platform_configuration{
    .endpoints = lumo::kMailboxEndpoints,
    // The hub's per-thread reports have 64 slots, not the kernel's 32: the last three stand for
    // the interrupt, supervisor and pause contexts, and the rest leave room for every run loop.
    .statistics_slots = 64,
};

int main() { return lumo::Kalp_main(); }
