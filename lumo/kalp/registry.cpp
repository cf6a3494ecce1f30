// The boot passes. Each sends one operation to every service that has not failed, through the
// synchronous call, so that a service that answers late holds up the passes but not "main".

#include "lumo/kalp/registry.h"

#include <cstring>
#include <new>

#include "lumo/abi/loader_tags.h"
#include "lumo/kalp/adapter.h"
#include "lumo/kalp/dram.h"
#include "lumo/kalp/endpoint.h"
#include "lumo/kalp/kalp.h"
#include "lumo/kalp/registry_internal.h"
#include "ulmex/kernel/parameters.h"
#include "ulmex/power/power.h"

ULX_PARAMETER(201, lumo_calibrate_on_boot, lumo::tag::kCalibrateOnBoot, uint8_t, 1);
ULX_PARAMETER(202, lumo_accel_history, lumo::tag::kAccelHistory, uint32_t, 0);
ULX_PARAMETER(203, lumo_release_boot_hold, lumo::tag::kReleaseBootHold, uint32_t, 1);

namespace lumo {
namespace {

constexpr uint32_t kFirstInstance = 0x10000000;

constinit KalpServiceEntry** active = nullptr;
constinit size_t active_count = 0;
constinit bool calibrate_on_boot = true;

bool Failed(const KalpServiceEntry& entry) { return (entry.flags & KALP_SERVICE_FAILED) != 0; }

KalpStatus Send(KalpServiceEntry& entry, uint32_t op, RunLoop& loop, uint32_t* score = nullptr) {
  const BootArguments arguments{&loop, &entry, score};
  return Kalp_service_call(&entry, op, Bytes::Of(arguments));
}

void MarkIfFailed(KalpServiceEntry& entry, KalpStatus status) {
  if (status != KALP_ST_OK) {
    entry.flags |= KALP_SERVICE_FAILED;
  }
}

bool LosesContest(const KalpServiceEntry& entry, std::span<KalpServiceEntry> registry) {
  for (const KalpServiceEntry& other : registry) {
    if (&other != &entry && !Failed(other) && std::strcmp(other.name, entry.name) == 0 &&
        other.probeScore > entry.probeScore) {
      return true;
    }
  }
  return false;
}

/// Whether the service is a client of the endpoint, and in which slot.
bool ClientSlot(const Endpoint& endpoint, const KalpServiceEntry& entry,
                std::span<const EndpointBinding> bindings, uint32_t& slot) {
  bool rows = false;
  for (const EndpointBinding& row : bindings) {
    if (row.routeKind != endpoint.routeKind() || std::strcmp(row.endpoint, endpoint.name()) != 0) {
      continue;
    }
    rows = true;
    if (std::strcmp(row.service, entry.name) == 0) {
      slot = row.slot;
      return true;
    }
  }
  if (rows || std::strcmp(entry.name, endpoint.name()) != 0) {
    return false;
  }
  slot = entry.instance;
  return true;
}

Endpoint* FindEndpoint(const char* name) {
  for (Endpoint* endpoint = Endpoint::First(); endpoint != nullptr; endpoint = endpoint->next()) {
    if (std::strcmp(endpoint->name(), name) == 0) {
      return endpoint;
    }
  }
  return nullptr;
}

}  // namespace

std::span<KalpServiceEntry* const> Kalp_active_list() { return {active, active_count}; }

bool Kalp_calibrate_on_boot() { return calibrate_on_boot; }

void Kalp_attach_component(std::span<KalpServiceEntry> registry, const char* name,
                           KalpComponent& component) {
  for (KalpServiceEntry& entry : registry) {
    if (!component.link.is_linked() && !Failed(entry) && entry.object != nullptr &&
        std::strcmp(entry.name, name) == 0) {
      entry.object->addComponent(component);
    }
  }
}

void Kalp_init_pass_init(RunLoop& loop, std::span<KalpServiceEntry> registry) {
  uint32_t next = kFirstInstance;
  for (KalpServiceEntry& entry : registry) {
    if (Failed(entry)) {
      continue;
    }
    if (entry.instance == KalpServiceEntry::kUnassigned) {
      entry.instance = next++;
    }
    MarkIfFailed(entry, Send(entry, KALP_OP_INIT, loop));
  }
}

void Kalp_init_pass_probe(RunLoop& loop, std::span<KalpServiceEntry> registry) {
  for (KalpServiceEntry& entry : registry) {
    if (Failed(entry)) {
      continue;
    }
    uint32_t score = entry.probeScore;
    const KalpStatus status = Send(entry, KALP_OP_PROBE, loop, &score);
    entry.probeScore = static_cast<uint16_t>(score);
    MarkIfFailed(entry, status);
  }
}

void Kalp_init_pass_start(RunLoop& loop, std::span<KalpServiceEntry> registry) {
  size_t started = 0;
  for (KalpServiceEntry& entry : registry) {
    if (Failed(entry)) {
      continue;
    }
    if (LosesContest(entry, registry)) {
      entry.flags |= KALP_SERVICE_FAILED;
      continue;
    }
    const KalpStatus status = Send(entry, KALP_OP_START, loop);
    MarkIfFailed(entry, status);
    if (status == KALP_ST_OK) {
      entry.flags |= KALP_SERVICE_STARTED;
      ++started;
    }
  }
  active = new (std::nothrow) KalpServiceEntry*[started != 0 ? started : 1];
  KALP_ASSERT(active != nullptr);
  for (const bool system : {false, true}) {
    for (KalpServiceEntry& entry : registry) {
      if (!Failed(entry) && (entry.flags & KALP_SERVICE_STARTED) != 0 &&
          ((entry.flags & KALP_SERVICE_SYSTEM) != 0) == system) {
        active[active_count++] = &entry;
      }
    }
  }
}

void Kalp_init_pass_attach(RunLoop& loop, std::span<const EndpointBinding> bindings) {
  for (Endpoint* endpoint = Endpoint::First(); endpoint != nullptr; endpoint = endpoint->next()) {
    endpoint->start(loop);
  }
  for (Endpoint* endpoint = Endpoint::First(); endpoint != nullptr; endpoint = endpoint->next()) {
    for (KalpServiceEntry* entry : Kalp_active_services()) {
      uint32_t slot = 0;
      if ((entry->flags & KALP_SERVICE_NO_HOST) != 0 ||
          !ClientSlot(*endpoint, *entry, bindings, slot)) {
        continue;
      }
      endpoint->listener().addConnection(entry, slot);
      const EndpointArguments arguments{endpoint, endpoint->routeKind()};
      Kalp_service_call(entry, KALP_OP_ENDPOINT_ATTACH, Bytes::Of(arguments));
    }
    if ((endpoint->config() & kEndpointOwnerAttaches) != 0) {
      continue;
    }
    if ((endpoint->config() & kEndpointNoHandshake) != 0) {
      endpoint->attach(loop);
    } else {
      endpoint->attachAndWait(loop);
    }
  }
}

void Kalp_init_pass_ready(RunLoop& loop) {
  for (KalpServiceEntry* entry : Kalp_active_services()) {
    Send(*entry, KALP_OP_SYSTEM_READY, loop);
  }
}

void Kalp_init_pass_announce(RunLoop& loop) {
  for (KalpServiceEntry* entry : Kalp_active_services()) {
    if ((entry->flags & KALP_SERVICE_NO_HOST) == 0) {
      Send(*entry, KALP_OP_ANNOUNCE, loop);
    }
  }
}

void Kalp_init(RunLoop& loop) {
  Kalp_dram_init(loop);
  if (Endpoint* accel = FindEndpoint("accel");
      accel != nullptr && accel->sharedMemory() != nullptr) {
    accel->sharedMemory()->setQueueSizes(0, 0, _ulx_patch_lumo_accel_history.get(), 0);
  }
  calibrate_on_boot = _ulx_patch_lumo_calibrate_on_boot.get() != 0;

  const std::span<KalpServiceEntry> registry = Kalp_registry();
  Kalp_init_pass_init(loop, registry);
  Kalp_init_pass_probe(loop, registry);
  Kalp_init_pass_start(loop, registry);
  Kalp_init_pass_attach(loop, Kalp_endpoint_map());
  Kalp_init_pass_ready(loop);
  Kalp_init_pass_announce(loop);

  KALP_INFO("===( LUMO IS READY )===");
  Kalp_log(kLogText, "Kalp_init", 306, "===( LUMO IS READY )===");
  if (_ulx_patch_lumo_release_boot_hold.get() != 0) {
    ULX_power_hold(false);
  }
}

}  // namespace lumo
