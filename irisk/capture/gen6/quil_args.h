// How the generation-6 capture filter's command processors find a command's arguments in the
// record that a proxy posted: whole, or not at all.

#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "irisk/bases/CCommandProxy.h"

namespace irisk::quil {

inline constexpr size_t kArgsOffset = sizeof(sChannelCommand<sNoArguments>);
inline constexpr size_t kFilterArgsOffset = sizeof(sFilterCommand<sNoArguments>);

/// The arguments of a channel command, or null when the record does not hold them whole.
template <typename Command>
typename Command::Arguments* ArgsOf(uint64_t length, void* record) {
  if (record == nullptr || length < kArgsOffset + sizeof(typename Command::Arguments)) {
    return nullptr;
  }
  return &static_cast<tChannelRecord<Command>*>(record)->args;
}

/// The same for a command that carries no channel.
template <typename Command>
typename Command::Arguments* FilterArgsOf(uint64_t length, void* record) {
  if (record == nullptr || length < kFilterArgsOffset + sizeof(typename Command::Arguments)) {
    return nullptr;
  }
  return &static_cast<tFilterRecord<Command>*>(record)->args;
}

}  // namespace irisk::quil
