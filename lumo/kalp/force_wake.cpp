// The reference count behind the host's forced wake. A failing device is reported to the caller,
// but the counts have changed all the same, as the next release expects.

#include "lumo/kalp/force_wake.h"

#include "lumo/devices/devices.h"
#include "lumo/kalp/kalp.h"
#include "lumo/kalp/log.h"

namespace lumo {
namespace {

// Either bit makes a device status a failure; any other non-zero status still counts as success.
constexpr ULX_status kDeviceErrors = 1u << 31 | 1u << 28;

// The lock guards the counts and times, and net is the sum of counts. nextClientId is atomic and
// needs no lock.
struct ForceWakeManager {
  ULX_lock lock;
  int8_t net = 0;
  int8_t counts[kForceWakeClientTypes] = {};
  uint64_t lastPeriod = 0;
  uint64_t idle = 0;
  uint64_t lastAssert = 0;
  uint64_t lastRelease = 0;
  const char* name = "ap_force_wake";
  KalpStatus (*state)(bool on) = nullptr;
  uint32_t nextClientId = 0;
};
/// This image's state function: the host's forced-wake device.
KalpStatus SetHostWake(bool on) {
  const ULX_status status =
      ULX_dev_control(&devices::wake_ap, on ? ULX_FORCE_WAKE_ASSERT : ULX_FORCE_WAKE_DEASSERT);
  return (status & kDeviceErrors) != 0 ? KALP_ST_ERROR : KALP_ST_OK;
}

constinit ForceWakeManager manager{.state = SetHostWake};

}  // namespace

// The device is driven with the lock held, so an assert and a deassert cannot overtake each other.
// Requests from types 2 and 5 take net to 1 and 2, and only the first reaches the device; it is
// deasserted when both have released.
KalpStatus netRefCount(uint32_t clientType, bool on) {
  ULX_lock_guard locked(&manager.lock);
  if (manager.state == nullptr) {
    ULX_abort("PSM: No Power State Function Provided");
  }
  if (clientType >= kForceWakeClientTypes) {
    ULX_abort("PSM: Unknown Client Type %d", static_cast<int>(clientType));
  }
  int8_t& count = manager.counts[clientType];
  count = static_cast<int8_t>(count + (on ? 1 : -1));
  // Catches a type that releases more than it requested even while other types keep net above 0.
  if (count < 0) {
    ULX_abort("PSM: Imbalance in Power State Calls Client Type %d Request %d",
              static_cast<int>(clientType), on ? 1 : 0);
  }
  const uint64_t now = Kalp_get_current_timestamp();
  if (on) {
    if (++manager.net == 1) {
      const KalpStatus status = manager.state(true);
      manager.lastAssert = now;
      // On the very first request lastRelease is still 0, so idle is then the whole timestamp.
      manager.idle = now - manager.lastRelease;
      return status;
    }
    return KALP_ST_OK;
  }
  if (--manager.net < 0) {
    ULX_abort("PSM: Imbalance in netRefCount");
  }
  if (manager.net == 0) {
    const KalpStatus status = manager.state(false);
    manager.lastRelease = now;
    manager.lastPeriod = now - manager.lastAssert;
    return status;
  }
  return KALP_ST_OK;
}

uint8_t ForceWakeManager_nextClientId(uint8_t) {
  const uint32_t id = __atomic_fetch_add(&manager.nextClientId, 1, __ATOMIC_ACQ_REL);
  // Ids run from 0 to 14 and are not given back, so the sixteenth call stops the firmware.
  if (id >= kForceWakeClientTypes) {
    Kalp_assert_fail("ClientIdManager", __LINE__, id);
  }
  return static_cast<uint8_t>(id);
}

ForceWakeCounts ForceWakeManager_counts() {
  // Under the lock, so net and the per-type counts belong to the same moment. lastPeriod covers
  // the last finished hold, not one still running.
  ULX_lock_guard locked(&manager.lock);
  ForceWakeCounts counts{manager.net, {}, manager.lastPeriod, manager.idle};
  for (uint32_t i = 0; i < kForceWakeClientTypes; ++i) {
    counts.perType[i] = manager.counts[i];
  }
  return counts;
}

}  // namespace lumo
