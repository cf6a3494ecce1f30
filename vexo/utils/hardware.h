// The way to the encoder's registers.
#pragma once

#include <cstdint>
#include <span>

#include "base/registers.h"

namespace vexo {

/// Where the platform's start-up has mapped the one register window. Natively a test sets it.
uintptr_t RegisterWindow();

inline base::RegisterBlock Encoder() { return base::RegisterBlock(RegisterWindow()); }

/// Spins `count` / 2 times, to let a register settle.
void delay(uint32_t count);

/// Resets the blocks whose bits are given: sets each in turn, waits, and clears each in turn.
void PulseReset(uint32_t firstBit, uint32_t secondBit = 0);

/// Gives `count` consecutive registers the same value.
void FillRegisters(base::Register32 first, uint32_t count, uint32_t value);

/// One 32-bit access for each word.
void WriteRegisters(base::Register32 first, std::span<const uint32_t> values);
void ReadRegisters(base::Register32 first, std::span<uint32_t> values);

/// A row of a register program.
struct sRegisterValue {
  uint32_t offset;
  uint32_t value;

  constexpr sRegisterValue() = default;
  constexpr sRegisterValue(base::Register32 reg, uint32_t value)
      : offset(static_cast<uint32_t>(reg.offset)), value(value) {}
};

void RunRegisterProgram(std::span<const sRegisterValue> program);

}  // namespace vexo
