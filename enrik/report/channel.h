// Single values that the host reads through the reporting endpoint.
#pragma once

#include "ulmex/zorvik/zorvik.h"

namespace enrik {

/// From a format that gives up to eight characters.
[[gnu::format(printf, 1, 2)]] uint64_t ChannelKey(const char* format, ...);

/// Adds a channel whose value is `kRead(subject)`. Blocks until the host has seen it.
template <uint64_t (*kRead)(uint32_t subject)>
void AddChannel(uint64_t key, const char* group, const char* name, uint32_t subject) {
  ULX_zorvik_channel_add(
      {.key = key, .name = name, .group = group},
      [](void* user, uint32_t, uint64_t*) { return kRead(reinterpret_cast<uintptr_t>(user)); },
      reinterpret_cast<void*>(uintptr_t{subject}));
}

}  // namespace enrik
