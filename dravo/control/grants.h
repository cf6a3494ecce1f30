// The buffers that the host lends to dravo. A grant is never withdrawn.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "dravo/abi/messages.h"

namespace dravo {

struct DravoGrant {
  uint64_t address = 0;  // physical
  uint64_t size = 0;     // in bytes
  std::byte* memory = nullptr;

  bool mapped() const { return memory != nullptr; }

  /// Empty until both halves of the grant have come.
  template <typename T>
  std::span<T> items() const {
    return {reinterpret_cast<T*>(memory), mapped() ? size / sizeof(T) : 0};
  }
};

const DravoGrant& dravo_grant(Grant which);

/// Takes one half of a grant, and acts on the buffer once it has both. False if it is refused.
bool dravo_grant_accept(Word word);

}  // namespace dravo
