#include "lumo/sensors/sensor/SensorController.h"

#include <algorithm>

#include "lumo/kalp/log.h"

namespace lumo {
namespace {

uint64_t AtLeastZero(int64_t value) { return value < 0 ? 0 : static_cast<uint64_t>(value); }

}  // namespace

SensorClient* SensorController::find(const void* client) {
  for (SensorClient& entry : entries_) {
    if (entry.client == client) {
      return &entry;
    }
  }
  return nullptr;
}

SensorClient& SensorController::take(KalpClient client) {
  if (SensorClient* entry = find(client.identity()); entry != nullptr) {
    return *entry;
  }
  SensorClient* entry = find(nullptr);
  if (entry == nullptr) {
    Kalp_assert_fail_msg(__FILE_NAME__, __LINE__, "mux table full");
  }
  *entry = {.client = client.identity(), .isHost = client.isHost()};
  return *entry;
}

uint32_t SensorController::effectiveInterval() const {
  uint32_t best = 0;
  for (const SensorClient& entry : entries_) {
    if (entry.client != nullptr && entry.enabled && entry.interval != 0 &&
        (best == 0 || entry.interval < best)) {
      best = entry.interval;
    }
  }
  return best;
}

uint32_t SensorController::effectiveBatch() const {
  uint32_t best = 0;
  for (const SensorClient& entry : entries_) {
    if (entry.client != nullptr && entry.enabled && entry.interval != 0 && entry.batch != 0) {
      const uint32_t batch = std::max(entry.batch, entry.interval);
      best = best == 0 ? batch : std::min(best, batch);
    }
  }
  return best != 0 ? best : effectiveInterval();
}

void SensorController::setInterval(SensorClient& entry, uint32_t interval, uint32_t applied) {
  const uint32_t old = entry.interval;
  const uint64_t base =
      old == 0 ? 0 : AtLeastZero(static_cast<int64_t>(entry.nextDue) + interval - old);
  entry.interval = interval;
  const uint32_t oldReference = entry.referenceInterval;
  entry.referenceInterval = applied;
  entry.nextDue = AtLeastZero(static_cast<int64_t>(base) + oldReference / 2 - applied / 2);
}

void SensorController::rephase(uint32_t applied) {
  for (SensorClient& entry : entries_) {
    if (entry.client != nullptr && entry.interval != 0) {
      entry.nextDue = AtLeastZero(static_cast<int64_t>(entry.nextDue) +
                                  entry.referenceInterval / 2 - applied / 2);
      entry.referenceInterval = applied;
    }
  }
}

// A client is due from half the chip's interval before its own next time, so that a client at the
// chip's rate takes every sample even with jitter in the stamps.
bool SensorController::claimDue(SensorClient& entry, uint64_t t) {
  if (entry.client == nullptr || entry.interval == 0 || !entry.enabled || entry.nextDue > t) {
    return false;
  }
  entry.nextDue =
      AtLeastZero(static_cast<int64_t>(t) + entry.interval - entry.referenceInterval / 2);
  return true;
}

}  // namespace lumo
