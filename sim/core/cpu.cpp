/*
 * Drives one AArch64 processor through Unicorn and carries out by hand what the engine leaves to
 * its user. The constructor settles the engine's configuration, writes the registers of the higher
 * levels and only then saves the state in `made_`; `context_` is scratch space that LastSyndrome
 * overwrites. EnterException builds the architecture's exception entry out of the plain register
 * accessors.
 */
#include "sim/core/cpu.h"

#include <unicorn/unicorn.h>

#include <bit>

#include "base/bytes.h"
#include "sim/core/error.h"

namespace sim {
namespace {

constexpr SystemRegister kHcrEl2{3, 4, 1, 1, 0};
constexpr SystemRegister kScrEl3{3, 6, 1, 1, 0};
constexpr SystemRegister kSpsrEl3{3, 6, 4, 0, 0};
constexpr SystemRegister kElrEl3{3, 6, 4, 0, 1};

constexpr uint64_t kScrNonSecureAndAarch64 = 0x401;
constexpr uint64_t kHcrEl1IsAarch64 = uint64_t{1} << 31;

// Bits 3 and 2 hold the level and bit 0 selects its own stack pointer: EL1 gives 1 << 2 | 1 = 0x5,
// EL3 gives 3 << 2 | 1 = 0xd.
constexpr uint32_t kEl1WithOwnStack = 0x5;
constexpr uint32_t kEl3WithOwnStack = 0xd;
constexpr uint32_t kKeptOnEntry = 0xf040'0000;  // NZCV and PAN
constexpr uint64_t kHandlerStackVectors = 0x200;

uint64_t ReadRegister(uc_engine* engine, int id) {
  uint64_t value = 0;
  CheckUnicorn(uc_reg_read(engine, id, &value));
  return value;
}

void WriteRegister(uc_engine* engine, int id, uint64_t value) {
  CheckUnicorn(uc_reg_write(engine, id, &value));
}

// Unicorn numbers X29 and X30 apart from X0 to X28, so index 30 becomes UC_ARM64_REG_X29 + 1. The
// index must not exceed 30.
int GeneralRegisterId(unsigned index) {
  return index < 29 ? UC_ARM64_REG_X0 + index : UC_ARM64_REG_X29 + (index - 29);
}

uc_arm64_cp_reg Encode(SystemRegister reg, uint64_t value = 0) {
  return {
      .crn = reg.crn, .crm = reg.crm, .op0 = reg.op0, .op1 = reg.op1, .op2 = reg.op2, .val = value};
}

}  // namespace

void CheckUnicorn(int result) {
  if (result != UC_ERR_OK) {
    Fail("the processor model failed: {}", uc_strerror(static_cast<uc_err>(result)));
  }
}

Cpu::Cpu() {
  CheckUnicorn(uc_open(UC_ARCH_ARM64, UC_MODE_ARM, &engine_));
  // Unicorn takes a model only until the engine is initialised, which later calls bring about, so
  // this must directly follow uc_open.
  CheckUnicorn(uc_ctl_set_cpu_model(engine_, UC_CPU_ARM64_MAX));
  // An empty list of exits, so that no address ends a run.
  CheckUnicorn(uc_ctl_exits_enable(engine_));
  uint32_t page_bytes = 0;
  CheckUnicorn(uc_ctl_get_page_size(engine_, &page_bytes));
  page_bytes_ = page_bytes;
  page_shift_ = std::countr_zero(page_bytes);
  CheckUnicorn(uc_context_alloc(engine_, &context_));
  // Without these the first fetch with the MMU on aborts.
  Write(kScrEl3, kScrNonSecureAndAarch64);
  Write(kHcrEl2, kHcrEl1IsAarch64);
  // Saved after the two writes above, so that the kept state includes them.
  CheckUnicorn(uc_context_alloc(engine_, &made_));
  CheckUnicorn(uc_context_save(engine_, made_));
}

Cpu::~Cpu() {
  uc_context_free(made_);
  uc_context_free(context_);
  uc_close(engine_);
}

uint64_t Cpu::Pc() const { return ReadRegister(engine_, UC_ARM64_REG_PC); }
uint64_t Cpu::Sp() const { return ReadRegister(engine_, UC_ARM64_REG_SP); }
uint32_t Cpu::Pstate() const { return ReadRegister(engine_, UC_ARM64_REG_PSTATE); }
uint64_t Cpu::X(unsigned index) const { return ReadRegister(engine_, GeneralRegisterId(index)); }
void Cpu::SetPc(uint64_t value) { WriteRegister(engine_, UC_ARM64_REG_PC, value); }
void Cpu::SetSp(uint64_t value) { WriteRegister(engine_, UC_ARM64_REG_SP, value); }
void Cpu::SetPstate(uint32_t value) { WriteRegister(engine_, UC_ARM64_REG_PSTATE, value); }
void Cpu::SetX(unsigned index, uint64_t value) {
  WriteRegister(engine_, GeneralRegisterId(index), value);
}

// A trial read whose error code is the answer, so an encoding that Unicorn rejects gives false
// here where Read would throw.
bool Cpu::Knows(SystemRegister reg) const {
  uc_arm64_cp_reg access = Encode(reg);
  return uc_reg_read(engine_, UC_ARM64_REG_CP_REG, &access) == UC_ERR_OK;
}

uint64_t Cpu::Read(SystemRegister reg) const {
  uc_arm64_cp_reg access = Encode(reg);
  CheckUnicorn(uc_reg_read(engine_, UC_ARM64_REG_CP_REG, &access));
  return access.val;
}

void Cpu::Write(SystemRegister reg, uint64_t value) {
  const uc_arm64_cp_reg access = Encode(reg, value);
  CheckUnicorn(uc_reg_write(engine_, UC_ARM64_REG_CP_REG, &access));
}

// Setting PSTATE alone leaves the translator believing in the old level; an ERET corrects that.
void Cpu::PrepareEntryAtEl3(uint64_t entry) {
  SetPstate(pstate::kAllMasked | kEl3WithOwnStack);
  Write(kSpsrEl3, pstate::kAllMasked | kEl3WithOwnStack);
  Write(kElrEl3, entry);
  // While the translator still believes in the old level, the ERET may take its address from EL1's
  // register, so both hold the entry.
  Write(system_register::kElr, entry);
}

// Unicorn has the syndrome in no register, but a saved context holds it. Its place depends on the
// build, so it is found by making a call with a known syndrome.
uint64_t Cpu::FindSyndromeOffset() {
  constexpr uint32_t kCall = 0xd402'4681;  // SVC #0x1234
  constexpr uint32_t kCallSyndrome = 0x5600'1234;

  Cpu probe;
  CheckUnicorn(uc_mem_map(probe.engine_, 0, 4096, UC_PROT_ALL));
  CheckUnicorn(uc_mem_write(probe.engine_, 0, &kCall, sizeof kCall));
  // The result is dropped because an error is expected here. The end address equals the start,
  // which is harmless only because the constructor turned on the empty list of exits.
  uc_emu_start(probe.engine_, 0, 0, 0, 0);  // ends with the unhandled exception
  CheckUnicorn(uc_context_save(probe.engine_, probe.context_));

  const auto* saved = reinterpret_cast<const uint8_t*>(probe.context_);
  // The bound covers a whole Syndrome, not just the word compared, so LastSyndrome can load all
  // three fields at the offset found.
  for (uint64_t offset = 0; offset + sizeof(Syndrome) <= uc_context_size(probe.engine_);
       offset += 4) {
    if (base::LoadUnaligned<uint32_t>(saved + offset) == kCallSyndrome) {
      return offset;
    }
  }
  Fail("this version of Unicorn does not show exception syndromes");
}

Cpu::Syndrome Cpu::LastSyndrome() {
  // The search makes a second processor, so it runs once, at the first call, and its result serves
  // every Cpu in the process.
  static const uint64_t offset = FindSyndromeOffset();
  CheckUnicorn(uc_context_save(engine_, context_));
  return base::LoadUnaligned<Syndrome>(reinterpret_cast<const uint8_t*>(context_) + offset);
}

void Cpu::EnterException(ExceptionKind kind, uint64_t vector_base) {
  const uint32_t interrupted = Pstate();
  // On the handler stack, an IRQ with vectors at 0x8000 goes to 0x8000 + 0x200 + 0x80 = 0x8280.
  // Otherwise it goes to 0x8080, and the stack pointers are exchanged here, before PSTATE selects
  // the handler's.
  if ((interrupted & pstate::kUsesHandlerStack) != 0) {
    vector_base += kHandlerStackVectors;
  } else {
    WriteRegister(engine_, UC_ARM64_REG_SP_EL0, Sp());
    SetSp(ReadRegister(engine_, UC_ARM64_REG_SP_EL1));
  }
  Write(system_register::kSpsr, interrupted);
  Write(system_register::kElr, Pc());
  // For example, 0x6000'0005 keeps its flags and becomes 0x6000'03c5.
  SetPstate((interrupted & kKeptOnEntry) | pstate::kAllMasked | kEl1WithOwnStack);
  SetPc(vector_base + static_cast<uint64_t>(kind));
}

}  // namespace sim
