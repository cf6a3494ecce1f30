#include "irisk/drivers/frontend/CAFEDrvWexa.h"

#include <iterator>

#include "irisk/drivers/frontend/table_port.h"

namespace irisk {
namespace {

namespace afe {
constexpr base::Register32 kControl{0x000};
constexpr base::Field kBypass{.shift = 0};
constexpr base::Field kFpcEnable{.shift = 3};
constexpr base::Field kFpxEnable{.shift = 2};
constexpr base::Register32 kFpxIndex{0x004};
constexpr base::Register32 kFpxData{0x008};
constexpr base::Register32 kFpxGridControl{0x00C};
constexpr base::Register32 kFpcRegisters{0x010};      // words 34-134 of the FPC record
constexpr base::Register32 kFpxGridRegisters{0x1A4};  // the FPX record's steps and start
constexpr base::Register32 kFpcIteration{0x1B0};      // words 136-141
constexpr base::Register32 kEngineRegisters{0x1C8};   // AFE words 1-22
constexpr base::Register32 kTableRegisters{0x220};    // AFE words 23-27
constexpr base::Register32 kAfeIndex{0x234};
constexpr base::Register32 kAfeData{0x238};
// What SetFPC keeps of the control word: the bypass, the FPX enable and the engine's mode.
constexpr uint32_t kFpcKept = 0xFFC00005;
// What SetAFE keeps: all but the engine's mode bits 22-26 and 28-29.
constexpr uint32_t kAfeKept = 0xC83FFFFF;
constexpr uint32_t kAfeModeLow = 0x00C00000;  // bits 22-23, cleared by the bypass
constexpr uint32_t kWindowKept = 0xE000E000;
constexpr uint32_t kFpcFirstRegisterWord = 34;
constexpr uint32_t kFpcRegisterWords = 101;  // 34-134
constexpr uint32_t kFpcIterationWord = 136;
constexpr uint32_t kFpcIterationWords = 6;  // 136-141
}  // namespace afe

/// Moves one bit of `from` at `source` to `target`.
constexpr uint32_t Move(uint32_t from, unsigned source, unsigned target) {
  return ((from >> source) & 1u) << target;
}

/// The FPC control word's bits in the block's control register.
uint32_t FpcControlBits(uint32_t a) {
  return (a & 0x002001F0) |  // bits 4-8 and 21 in place
         Move(a, 1, 3) | Move(a, 9, 1) | Move(a, 11, 10) | Move(a, 12, 20) |
         ((a >> 13) & 0xFF) << 12 | Move(a, 22, 11);
}

/// The engine's mode byte in the control register: bits 0-3 to 22-25, 6 to 26, 4-5 to 28-29.
uint32_t AfeModeBits(uint32_t mode) {
  return (mode & 0xF) << 22 | Move(mode, 6, 26) | ((mode >> 4) & 3) << 28;
}

void WriteWords(base::RegisterBlock registers, base::Register32 first, const uint32_t* words,
                uint32_t count) {
  for (uint32_t n = 0; n < count; ++n) {
    registers.Write(first[n], words[n]);
  }
}

}  // namespace

int CAFEDrvWexa::Enable(bool enable) {
  Registers().Update(afe::kControl, afe::kBypass, !enable);
  return 0;
}

int CAFEDrvWexa::SetFPXTables(const PDAF::ISP::FPX& fpx) {
  for (uint32_t t = 0; t < PDAF::ISP::kFpxTables; ++t) {
    PortWrite(Registers(), afe::kFpxIndex, afe::kFpxData, fpx.crosstalk[t], t * 256,
              PDAF::ISP::kFpxTableWords);
  }
  return 0;
}

int CAFEDrvWexa::SetFPX(const PDAF::ISP::FPX& fpx) {
  const base::RegisterBlock registers = Registers();
  registers.Update(afe::kControl, afe::kFpxEnable, fpx.flags & 1);
  registers.Write(afe::kFpxGridControl, fpx.gridControl);
  registers.Write(afe::kFpxGridRegisters[0], fpx.gridStep[0]);
  registers.Write(afe::kFpxGridRegisters[1], fpx.gridStep[1]);
  registers.Write(afe::kFpxGridRegisters[2], fpx.gridStart);
  return 0;
}

int CAFEDrvWexa::BypassFPX() {
  Registers().Update(afe::kControl, afe::kFpxEnable, 0);
  return 0;
}

int CAFEDrvWexa::SetFPC(const PDAF::ISP::FPC& fpc) {
  const base::RegisterBlock registers = Registers();
  registers.Write(afe::kControl,
                  (registers.Read(afe::kControl) & afe::kFpcKept) | FpcControlBits(fpc.control));
  const auto* words = reinterpret_cast<const uint32_t*>(&fpc);
  WriteWords(registers, afe::kFpcRegisters, words + afe::kFpcFirstRegisterWord,
             afe::kFpcRegisterWords);
  WriteWords(registers, afe::kFpcIteration, words + afe::kFpcIterationWord,
             afe::kFpcIterationWords);
  return 0;
}

int CAFEDrvWexa::BypassFPC() {
  Registers().Update(afe::kControl, afe::kFpcEnable, 0);
  return 0;
}

int CAFEDrvWexa::SetAFE(const PDAF::ISP::AFE& engine) {
  const base::RegisterBlock registers = Registers();
  registers.Write(afe::kControl,
                  (registers.Read(afe::kControl) & afe::kAfeKept) | AfeModeBits(engine.mode));
  PortWrite(registers, afe::kAfeIndex, afe::kAfeData, engine.noiseTable, 0,
            PDAF::ISP::kAfeTableWords);
  WriteWords(registers, afe::kEngineRegisters, engine.registers, std::size(engine.registers));
  WriteWords(registers, afe::kTableRegisters, engine.tableRegisters,
             std::size(engine.tableRegisters));
  return 0;
}

int CAFEDrvWexa::BypassAFE() {
  const base::RegisterBlock registers = Registers();
  registers.ClearBits(afe::kControl, afe::kAfeModeLow);
  registers.Modify(afe::kEngineRegisters[0], ~afe::kWindowKept, 0);
  registers.Modify(afe::kEngineRegisters[1], ~afe::kWindowKept, 0);
  return 0;
}

}  // namespace irisk
