#include "lumo/kalp/check/component_check.h"

#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "lumo/kalp/log.h"

namespace lumo {
namespace {

constexpr const char* kRecorderNames[ComponentCheck::kEvents] = {
    "enable", "disabl", "ap en", "ap dis", "lockup", "recvr", "now"};

/// Samples are late after twice the longer of the two intervals and this much more.
constexpr uint64_t kLateSlackUs = 250'000;
constexpr uint32_t kSkippedMode = 2;

std::atomic<ComponentCheck*> checks = nullptr;

ComponentCheck accel_check;
ComponentCheck compass_check;
ComponentCheck pressure_check;

}  // namespace

void EventRecorder::mark(WatchedSensor& target, uint64_t at) {
  time = at;
  lastSample = target.lastSampleTime();
  samples = target.sampleCount();
  delivered = target.deliveredCount();
}

void EventRecorder::dump(DumpBuffer& buffer) const {
  char text[kTextBytes];
  std::snprintf(text, sizeof text,
                "%-6s: ts=%" PRIu64 " samples=%" PRIu32 "/%" PRIu32 " last=%" PRIu64, name, time,
                samples, delivered, lastSample);
  dump_push_string(buffer, text);
  dump_push_end(buffer);
}

void component_check_init(ComponentCheck& check, const char* name) {
  check.name = name;
  for (uint32_t i = 0; i < ComponentCheck::kEvents; ++i) {
    check.recorders[i].name = kRecorderNames[i];
    check.components[i] = &check.recorders[i];
  }
  check.count = ComponentCheck::kEvents;
  ComponentCheck* head = checks.load();
  do {
    check.next = head;
  } while (!checks.compare_exchange_weak(head, &check));
}

ComponentCheck* component_check_find(const char* name, WatchedSensor* sensor) {
  for (ComponentCheck* check = checks.load(); check != nullptr; check = check->next) {
    if (std::strcmp(check->name, name) == 0) {
      check->target = sensor;
      return check;
    }
  }
  return nullptr;
}

void component_check_call(ComponentCheck& check, uint32_t index, uint64_t time) {
  if (index >= check.count) {
    Kalp_assert_fail("ComponentCheck", 121, index);
  }
  if (check.components[index] == nullptr) {
    Kalp_assert_fail("ComponentCheck", 122, index);
  }
  if (check.target == nullptr) {
    Kalp_assert_fail("ComponentCheck", 123, index);
  }
  check.components[index]->mark(*check.target, time);
}

void component_check_notify(ComponentCheck& check, uint32_t index, DumpBuffer& dump) {
  if (index >= check.count) {
    Kalp_assert_fail("ComponentCheck", 138, index);
  }
  if (CheckComponent* component = check.components[index];
      component != nullptr && component->enabled) {
    component->dump(dump);
  }
}

void component_check_sample(ComponentCheck& check, uint64_t now) {
  if (check.timedOut) {
    component_check_call(check, ComponentCheck::kRecover, now);
    check.timedOut = false;
    return;
  }
  const WatchedSensor* sensor = check.target;
  if (sensor == nullptr || !sensor->enabled() ||
      (check.skipInMode2 && sensor->mode() == kSkippedMode)) {
    return;
  }
  const uint64_t limit =
      2 * uint64_t{std::max(sensor->sampleInterval(), sensor->batchInterval())} + kLateSlackUs;
  // Before its first sample a sensor cannot be late.
  if (check.lastSample != 0 && check.lastSample < now && now - check.lastSample > limit) {
    component_check_call(check, ComponentCheck::kLockup, now);
    check.timedOut = true;
  }
  check.lastSample = now;
}

void Kalp_component_checks_init() {
  component_check_init(accel_check, "accel");
  component_check_init(compass_check, "compass");
  component_check_init(pressure_check, "pressure");
}

}  // namespace lumo
