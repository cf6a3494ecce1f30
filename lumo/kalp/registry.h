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

// Each sends one operation to every service, on `loop`, which is the caller's.
void Kalp_init_pass_init(RunLoop& loop, std::span<KalpServiceEntry> registry);
void Kalp_init_pass_probe(RunLoop& loop, std::span<KalpServiceEntry> registry);
void Kalp_init_pass_start(RunLoop& loop, std::span<KalpServiceEntry> registry);
/// Returns once the host has set up every mailbox endpoint.
void Kalp_init_pass_attach(RunLoop& loop, std::span<const EndpointBinding> bindings);
void Kalp_init_pass_ready(RunLoop& loop);
void Kalp_init_pass_announce(RunLoop& loop);

}  // namespace lumo
