// The "systick" service: ticks its clients in step with a sensor's deliveries when those come often
// enough, and from each client's own timer when they do not.

#include "lumo/kalp/systick.h"

#include "lumo/kalp/kalp.h"
#include "lumo/kalp/log.h"
#include "lumo/kalp/systick_service.h"

namespace lumo {
namespace {

constexpr uint64_t kWatchdogUs = 2'000'000;

constinit SystickService* the_service = nullptr;

void Deadline(SystickClient& client) {
  client.deadline = client.nominalDeadline;
  if (client.mode == SystickMode::kInStep) {
    client.deadline -= std::min<uint64_t>(client.period, client.interval / 2);
  }
}

void WatchdogExpired(void* user) { ULX_abort("Systick Watchog %p not pet!", user); }

void Tick(SystickClient& client, uint64_t time) {
  if (!client.active) {
    return;
  }
  client.active = client.periodic;
  if (!client.active) {
    client.lastStop = time;
    TimerEventSource_stop(client.watchdog);
  } else if (client.running && (client.flags & SystickClient::kWatchdog) != 0) {
    client.lastWatchdogArm = time;
    TimerEventSource_start(client.watchdog, kWatchdogUs);
  }
  client.nominalDeadline = time + client.period;
  Deadline(client);
  if (client.onTick) {
    client.onTick(time);
  }
}

void OwnTimerFired(void* user) {
  auto& client = *static_cast<SystickClient*>(user);
  Tick(client, Kalp_get_current_timestamp());
}

}  // namespace

SystickService::SystickService() { the_service = this; }

SystickService& systick_service_get() {
  if (the_service == nullptr) {
    Kalp_assert_fail_msg(__FILE_NAME__, __LINE__, "systick service is not available");
  }
  return *the_service;
}

void SystickService::systemReady(RunLoop& loop) {
  loop_ = &loop;
  Kalp_endpoint_forwarder_unregister(entry(), endpoint());
  ULX_lock_guard locked(&lock_);
  for (SystickClient* client : clients_) {
    startSources(*client);
  }
}

void SystickService::startSources(SystickClient& client) {
  if (loop_ == nullptr || client.home != nullptr) {
    return;
  }
  client.home = loop_;
  TimerEventSource_init(client.timer, {OwnTimerFired, &client});
  TimerEventSource_init(client.watchdog, {WatchdogExpired, &client});
  RunLoop_addEventSource(*loop_, client.timer);
  RunLoop_addEventSource(*loop_, client.watchdog);
}

void SystickService::add(SystickClient& client) {
  ULX_lock_guard locked(&lock_);
  startSources(client);
  if (!client.link.is_linked() && clients_.first() != &client) {
    clients_.append(&client);
  }
  if (suspendReasons_ == 0) {
    SystickClient_run(client, true);
  }
}

void SystickService::suspend(uint32_t reason, bool set) {
  ULX_lock_guard locked(&lock_);
  const uint32_t before = suspendReasons_;
  suspendReasons_ = set ? before | reason : before & ~reason;
  if ((before == 0) != (suspendReasons_ == 0)) {
    for (SystickClient* client : clients_) {
      SystickClient_run(*client, suspendReasons_ == 0);
    }
  }
}

void SystickService::broadcast(const KalpBroadcast& event, KalpClient sender) {
  if (event.kind != KalpBroadcast::kTick) {
    KalpService::broadcast(event, sender);
    return;
  }
  if (!event.data.holds<uint64_t>()) {
    return;
  }
  const uint64_t time = event.data.as<uint64_t>();
  ULX_lock_guard locked(&lock_);
  for (SystickClient* client : clients_) {
    if (client->mode != SystickMode::kInStep || client->key == nullptr ||
        client->key != sender.identity()) {
      continue;
    }
    client->lastTick = time;
    client->lastTickArrival = Kalp_get_current_timestamp();
    if (time < client->deadline && (client->flags & SystickClient::kCatchUp) == 0) {
      continue;
    }
    client->flags &= ~SystickClient::kCatchUp;
    Tick(*client, time);
  }
}

void SystickService::broadcastHook(uint32_t code, Bytes data, KalpClient sender) {
  if (code != KalpBroadcast::kBatchChanged || !data.holds<uint32_t>()) {
    return;
  }
  ULX_lock_guard locked(&lock_);
  for (SystickClient* client : clients_) {
    if (client->key != nullptr && client->key == sender.identity()) {
      SystickClient_setInterval(*client, data.as<uint32_t>());
    }
  }
}

void SystickClient_start(SystickClient& client, RunLoop&) { systick_service_get().add(client); }

void SystickClient_startOnAccel(SystickClient& client, RunLoop& loop,
                                Callback<void(uint64_t)> onTick,
                                Callback<void(SystickMode)> onModeChange) {
  client.onTick = onTick;
  client.onModeChange = onModeChange;
  client.interval = 0xFFFFFFFF;
  client.fallbackMode = SystickMode::kOwnTimer;
  SystickClient_start(client, loop);
  client.key = Kalp_service_find_by_name("accel");
}

void SystickClient_activate(SystickClient& client, uint64_t period, bool periodic) {
  client.period = period;
  client.periodic = periodic;
  client.active = true;
  client.nominalDeadline = Kalp_get_current_timestamp() + period;
  SystickClient_setInterval(client, client.interval);
}

void SystickClient_deactivate(SystickClient& client) {
  client.active = false;
  TimerEventSource_stop(client.timer);
  TimerEventSource_stop(client.watchdog);
}

void SystickClient_setInterval(SystickClient& client, uint32_t interval) {
  client.interval = interval;
  if (!client.active) {
    return;
  }
  if (interval != 0 && interval <= client.period) {
    if ((client.flags & SystickClient::kCatchUpOnModeChange) != 0) {
      client.flags |= SystickClient::kCatchUp;
    }
    client.mode = SystickMode::kInStep;
    TimerEventSource_stop(client.timer);
  } else if (client.fallbackMode == SystickMode::kOwnTimer) {
    client.mode = SystickMode::kOwnTimer;
    if (client.home != nullptr) {
      TimerEventSource_start(client.timer, client.period, client.periodic ? client.period : 0);
    }
  } else if (client.fallbackMode == SystickMode::kInStep) {
    client.mode = SystickMode::kInStep;
  } else {
    client.mode = SystickMode::kOff;
    TimerEventSource_stop(client.timer);
  }
  if (client.onModeChange) {
    client.onModeChange(client.mode);
  }
  Deadline(client);
}

void SystickClient_run(SystickClient& client, bool running) {
  client.running = running;
  const uint64_t now = Kalp_get_current_timestamp();
  if (running) {
    if ((client.flags & SystickClient::kWatchdog) != 0 && client.home != nullptr) {
      client.lastWatchdogArm = now;
      TimerEventSource_start(client.watchdog, kWatchdogUs);
    }
  } else {
    client.lastStop = now;
    if (client.home != nullptr) {
      TimerEventSource_stop(client.watchdog);
    }
  }
}

void systick_suspend(SystickService& service, SystickSuspendReason reason, bool set) {
  service.suspend(reason, set);
}

}  // namespace lumo
