// The boot passes, which turn the image's list of services into the active list.
#pragma once

#include <cstdint>
#include <span>

#include "lumo/kalp/KalpService.h"

namespace lumo {

/// Puts a service on an endpoint that several share. An endpoint without rows serves the service of
/// its own name, under that service's instance number.
struct EndpointBinding {
  const char* endpoint;
  uint8_t routeKind;
  uint32_t slot;
  const char* service;
};

/// The image's services and endpoint bindings, in their order.
std::span<KalpServiceEntry> Kalp_registry();
std::span<const EndpointBinding> Kalp_endpoint_map();

/// Runs the boot passes on `loop` ("main"), then announces that the hub is ready.
void Kalp_init(RunLoop& loop);

/// Appends the component to the service of that name, unless it has failed. A component lies in
/// one list only, so a second service of the name, which only a duplicate could be, goes without.
/// Before the boot passes, so that the component's init runs with the service's.
void Kalp_attach_component(std::span<KalpServiceEntry> registry, const char* name,
                           KalpComponent& component);

/// The boot flag that the sensor gate reads: whether to calibrate at boot.
bool Kalp_calibrate_on_boot();

// Each sends one operation to every service, on `loop`, which is the caller's.
void Kalp_init_pass_init(RunLoop& loop, std::span<KalpServiceEntry> registry);
void Kalp_init_pass_probe(RunLoop& loop, std::span<KalpServiceEntry> registry);
void Kalp_init_pass_start(RunLoop& loop, std::span<KalpServiceEntry> registry);
/// Returns once the host has set up every mailbox endpoint.
void Kalp_init_pass_attach(RunLoop& loop, std::span<const EndpointBinding> bindings);
void Kalp_init_pass_ready(RunLoop& loop);
void Kalp_init_pass_announce(RunLoop& loop);

}  // namespace lumo
