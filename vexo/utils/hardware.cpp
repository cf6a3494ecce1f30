#include "vexo/utils/hardware.h"

#include "vexo/registers/control.h"

namespace vexo {
namespace {

constexpr uint32_t kResetSettling = 100;

}  // namespace

void delay(uint32_t count) {
  for (uint32_t i = 0; i < count / 2; ++i) {
    asm volatile("");  // keeps the loop
  }
}

void PulseReset(uint32_t firstBit, uint32_t secondBit) {
  const base::RegisterBlock encoder = Encoder();
  encoder.SetBits(reg::reset::kBlocks, firstBit);
  if (secondBit != 0) {
    encoder.SetBits(reg::reset::kBlocks, secondBit);
  }
  delay(kResetSettling);
  encoder.ClearBits(reg::reset::kBlocks, firstBit);
  if (secondBit != 0) {
    encoder.ClearBits(reg::reset::kBlocks, secondBit);
  }
}

void FillRegisters(base::Register32 first, uint32_t count, uint32_t value) {
  const base::RegisterBlock encoder = Encoder();
  for (uint32_t i = 0; i < count; ++i) {
    encoder.Write(first[i], value);
  }
}

void WriteRegisters(base::Register32 first, std::span<const uint32_t> values) {
  const base::RegisterBlock encoder = Encoder();
  for (size_t i = 0; i < values.size(); ++i) {
    encoder.Write(first[i], values[i]);
  }
}

void ReadRegisters(base::Register32 first, std::span<uint32_t> values) {
  const base::RegisterBlock encoder = Encoder();
  for (size_t i = 0; i < values.size(); ++i) {
    values[i] = encoder.Read(first[i]);
  }
}

void RunRegisterProgram(std::span<const sRegisterValue> program) {
  const base::RegisterBlock encoder = Encoder();
  for (const sRegisterValue& row : program) {
    encoder.Write(base::Register32{row.offset}, row.value);
  }
}

}  // namespace vexo
