// Periodic ticks that fall in step with a sensor's deliveries whenever those come often enough, so
// that the processor wakes once for both.
#pragma once

#include <cstdint>

#include "lumo/kalp/KalpService.h"
#include "lumo/kalp/RunLoop.h"

namespace lumo {

enum class SystickMode : uint8_t { kOff = 0, kInStep = 1, kOwnTimer = 2 };

/// Embedded in its owner, who fills in the first group before starting it.
struct SystickClient {
  enum Flag : uint8_t {
    kCatchUp = 1u << 0,  // the next tick counts, however early
    kCatchUpOnModeChange = 1u << 1,
    kWatchdog = 1u << 2,  // two seconds without a tick stop the firmware
  };

  /// Runs on the sensor's loop in step, and on the client's own loop from its timer.
  Callback<void(uint64_t time)> onTick;
  Callback<void(SystickMode)> onModeChange;
  const KalpServiceEntry* key = nullptr;  // the sensor that it follows
  const char* keyName = nullptr;          // that sensor's, until the services are up
  SystickMode fallbackMode = SystickMode::kOff;
  uint8_t flags = 0;

  SystickMode mode = SystickMode::kOff;
  bool active = false;
  bool periodic = false;
  bool running = false;   // not suspended
  uint32_t interval = 0;  // between the sensor's deliveries; all times are µs
  uint64_t period = 0;
  uint64_t deadline = 0;
  uint64_t nominalDeadline = 0;
  uint64_t lastTick = 0;
  uint64_t lastTickArrival = 0;
  uint64_t lastStop = 0;
  uint64_t lastWatchdogArm = 0;
  RunLoop* home = nullptr;      // where its timers run
  bool sourcesStarted = false;  // on `home`, once the service is ready
  TimerEventSource timer;
  TimerEventSource watchdog;
  ulx_tailq_link<SystickClient> link;
};

/// Enters the client in the service, once. Its timers will run on `loop`, from the moment the
/// service is ready.
void SystickClient_start(SystickClient& client, RunLoop& loop);

/// The same for a client that follows the accelerometer and has its own timer to fall back on.
void SystickClient_startOnAccel(SystickClient& client, RunLoop& loop,
                                Callback<void(uint64_t)> onTick,
                                Callback<void(SystickMode)> onModeChange = {});

// Begin and end the ticks.
void SystickClient_activate(SystickClient& client, uint64_t period, bool periodic = true);
void SystickClient_deactivate(SystickClient& client);

/// Tells the client how often its sensor delivers, and so chooses its mode.
void SystickClient_setInterval(SystickClient& client, uint32_t interval);
void SystickClient_run(SystickClient& client, bool running);

class SystickService;

enum SystickSuspendReason : uint32_t {
  kSuspendSensorLocked = 1u << 0,
  kSuspendByHost = 1u << 1,
};

SystickService& systick_service_get();

/// Clients run only while no reason is set.
void systick_suspend(SystickService& service, SystickSuspendReason reason, bool set);

}  // namespace lumo
