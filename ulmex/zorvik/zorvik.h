// Zorvik reporting: counters that the host reads from a shared buffer.
//
// The buffer arrives when the image comes up and leaves when it enters the sleep set, taking every
// group with it, so an owner adds its groups from a power callback or once the services run. Adding
// blocks until the host has seen the group. Nothing here may be used in an interrupt handler.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "ulmex/abi/zorvik.h"
#include "ulmex/kernel/status.h"

struct ULX_workloop;

/// Gives one channel's value, on the endpoint work loop. A simple group has channel 0 only, and
/// only a state set keeps `second_value`, which starts at 0 and is never null.
using ULX_zorvik_routine = uint64_t (*)(void* user, uint32_t channel, uint64_t* second_value);

struct ULX_zorvik_group {
  uint64_t key;  // usually from ULX_zorvik_pack_name
  const char* name = nullptr;
  const char* group = nullptr;
  uint32_t format = ULX_ZORVIK_FORMAT_POWER;
  uint64_t unit = ULX_ZORVIK_UNIT_NONE;
  uint32_t channels = 1;
  uint32_t kind = ULX_ZORVIK_SIMPLE;
  ULX_zorvik_routine routine = nullptr;
  void* user = nullptr;
  std::span<const char* const> names = {};
};

/// Adds a group and names its channels; the descriptor is copied. ULX_ST_NOT_READY without a
/// buffer, ULX_ST_NO_MEMORY when it is full, ULX_ST_INVALID_PARAMETER for too few channels for the
/// kind.
ULX_status ulx_zorvik_group_add(const ULX_zorvik_group& group);

/// Adds the group as one simple value, whatever kind it names.
ULX_status ULX_zorvik_channel_add(const ULX_zorvik_group& group, ULX_zorvik_routine routine,
                                  void* user);

/// Names channels from `first` on, keeping eight characters of each. A routine may call these.
ULX_status ulx_zorvik_set_names(uint64_t key, uint32_t first, std::span<const char* const> names);
ULX_status ulx_zorvik_set_name(uint64_t key, uint32_t channel, const char* name);

/// Part of platform start. With `own_buffer` empty, the host supplies one.
ULX_status ulx_zorvik_start(uint32_t route, ULX_workloop* loop, std::span<std::byte> own_buffer);
