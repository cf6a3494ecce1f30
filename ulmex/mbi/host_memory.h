// Memory that the kernel's services share with the host.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ulmex/kernel/mc.h"
#include "ulmex/mbi/endpoint.h"

/// The kind of the services' ordinary buffers.
inline constexpr uint32_t ULX_MC_SERVICE_BUFFER = ULX_MC_CACHED | ULX_MC_TRANSIENT;

/// Maps the whole pages that hold the buffer, and gives the address of its first byte.
ULX_status ulx_host_buffer_map(ULX_host_buffer buffer, uint32_t kind, void** address,
                               ULX_mc_cookie* cookie);

/// Unregisters the mapping, if there is one, and leaves the cookie invalid.
void ulx_host_buffer_unmap(ULX_mc_cookie* cookie);

/// Where the host finds memory of the image; 0 if it is not mapped.
uint64_t ulx_host_address_of(const void* memory);
