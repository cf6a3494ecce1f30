// Copies into and out of the micro-CPUs' memories, which take only 32- and 64-bit accesses.
#pragma once

#include <cstdint>

#include "base/registers.h"

namespace vexo {

/// `len` is in bytes. It must be a multiple of 4 and not 0. Safe in an interrupt handler.
void ReadWords(base::Register32 first, void* destination, uint64_t len);
void WriteWords(base::Register32 first, const void* source, uint64_t len);

inline uint32_t ReadWord(base::Register32 reg) {
  uint32_t word;
  ReadWords(reg, &word, sizeof(word));
  return word;
}

}  // namespace vexo
