// The arguments of a capture-core command record, as the core's immediate commands read them.
#pragma once

#include <cstdint>

#include "irisk/bases/CCommandProxy.h"

namespace irisk {

/// The arguments of a command record, or null when the record does not hold them whole.
template <typename Command>
typename Command::Arguments* ArgsOf(uint64_t length, uint8_t* record) {
  if (length < sizeof(tChannelRecord<Command>)) {
    return nullptr;
  }
  return &reinterpret_cast<tChannelRecord<Command>*>(record)->args;
}

}  // namespace irisk
