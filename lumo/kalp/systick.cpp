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
  } else if (client.running && (client.flags & SystickClient::kWatchdog) != 0 &&
             client.sourcesStarted) {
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
  systick_service_get().ownTimerFired(*static_cast<SystickClient*>(user));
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
    // A client that began at the init pass found no sensor: none is active before the start pass.
    if (client->key == nullptr && client->keyName != nullptr) {
      client->key = Kalp_service_find_by_name(client->keyName);
    }
    startSources(*client);
  }
}

void SystickService::startSources(SystickClient& client) {
  if (loop_ == nullptr || client.home == nullptr || client.sourcesStarted) {
    return;
  }
  client.sourcesStarted = true;
  TimerEventSource_init(client.timer, {OwnTimerFired, &client});
  TimerEventSource_init(client.watchdog, {WatchdogExpired, &client});
  RunLoop_addEventSource(*client.home, client.timer);
  RunLoop_addEventSource(*client.home, client.watchdog);
  // What a client began before the service was ready waits for its timers until now.
  if (client.active && client.mode == SystickMode::kOwnTimer) {
    TimerEventSource_start(client.timer, client.period, client.periodic ? client.period : 0);
  }
  if (client.running && (client.flags & SystickClient::kWatchdog) != 0) {
    client.lastWatchdogArm = Kalp_get_current_timestamp();
    TimerEventSource_start(client.watchdog, kWatchdogUs);
  }
}

void SystickService::add(SystickClient& client, RunLoop& loop) {
  ULX_lock_guard locked(&lock_);
  if (client.home == nullptr) {
    client.home = &loop;
  }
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
  // Every reason that is set stops the clients again; they run only once none is left.
  if (set || (before != 0 && suspendReasons_ == 0)) {
    for (SystickClient* client : clients_) {
      SystickClient_run(*client, !set);
    }
  }
}

void SystickService::activate(SystickClient& client, uint64_t period, bool periodic) {
  ULX_lock_guard locked(&lock_);
  client.period = period;
  client.periodic = periodic;
  client.active = true;
  client.nominalDeadline = Kalp_get_current_timestamp() + period;
  SystickClient_setInterval(client, client.interval);
}

void SystickService::deactivate(SystickClient& client) {
  ULX_lock_guard locked(&lock_);
  client.active = false;
  if (client.sourcesStarted) {
    TimerEventSource_stop(client.timer);
    TimerEventSource_stop(client.watchdog);
  }
}

void SystickService::ownTimerFired(SystickClient& client) {
  ULX_lock_guard locked(&lock_);
  // A signal that was on its way when the client went in step is dropped.
  if (client.mode == SystickMode::kOwnTimer) {
    Tick(client, Kalp_get_current_timestamp());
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

void SystickClient_start(SystickClient& client, RunLoop& loop) {
  systick_service_get().add(client, loop);
}

void SystickClient_startOnAccel(SystickClient& client, RunLoop& loop,
                                Callback<void(uint64_t)> onTick,
                                Callback<void(SystickMode)> onModeChange) {
  client.onTick = onTick;
  client.onModeChange = onModeChange;
  client.interval = 0xFFFFFFFF;
  client.fallbackMode = SystickMode::kOwnTimer;
  SystickClient_start(client, loop);
  client.keyName = "accel";
  client.key = Kalp_service_find_by_name(client.keyName);
}

void SystickClient_activate(SystickClient& client, uint64_t period, bool periodic) {
  systick_service_get().activate(client, period, periodic);
}

void SystickClient_deactivate(SystickClient& client) { systick_service_get().deactivate(client); }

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
    if (client.sourcesStarted) {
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
    if ((client.flags & SystickClient::kWatchdog) != 0 && client.sourcesStarted) {
      client.lastWatchdogArm = now;
      TimerEventSource_start(client.watchdog, kWatchdogUs);
    }
  } else {
    client.lastStop = now;
    if (client.sourcesStarted) {
      TimerEventSource_stop(client.watchdog);
    }
  }
}

void systick_suspend(SystickService& service, SystickSuspendReason reason, bool set) {
  service.suspend(reason, set);
}

}  // namespace lumo
