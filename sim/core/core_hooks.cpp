// The part of a core that runs inside Unicorn: counting instructions, device accesses and the
// system registers that are ours. A hook may stop the processor only between blocks; stopping in a
// device access would make it repeat.

#include <unicorn/unicorn.h>

#include <utility>

#include "sim/core/core.h"
#include "sim/core/error.h"

namespace sim {
namespace {

constexpr uint32_t kBranchToSelf = 0x1400'0000;
constexpr uint32_t kEret = 0xd69f'03e0;
constexpr uint32_t kSevl = 0xd503'20bf;
constexpr uint32_t kWfe = 0xd503'205f;
constexpr uint64_t kInstructionBytes = 4;
constexpr uint64_t kPageBytes = 4096;
constexpr uint64_t kTopOfAddresses = -kPageBytes;

constexpr uint32_t kCounterCrn = 14;
constexpr uint32_t kImplementationCrn = 15;
constexpr SystemRegister kCounterFrequency{3, 3, kCounterCrn, 0, 0};
constexpr SystemRegister kPhysicalCount{3, 3, kCounterCrn, 0, 1};
constexpr SystemRegister kVirtualCount{3, 3, kCounterCrn, 0, 2};

// DCZID_EL0: DC ZVA prohibited, in blocks of 64 bytes. Unicorn takes some 13 us over each DC ZVA,
// twenty times what the stores of the same 64 bytes cost it, and the library's memset asks this
// register before it uses the instruction. Code that uses DC ZVA all the same still gets it.
constexpr SystemRegister kZeroBlockId{3, 3, 0, 0, 7};
constexpr uint64_t kZeroBlockProhibited = 1 << 4;
constexpr uint64_t kZeroBlockOf64Bytes = 4;  // log2 of the size in words

// A timer's registers: CRm tells the timer, op2 the register.
constexpr uint32_t kPhysicalTimerCrm = 2;
constexpr uint32_t kVirtualTimerCrm = 3;
constexpr uint32_t kTicksLeftOp2 = 0;
constexpr uint32_t kControlOp2 = 1;

GenericTimer* TimerOf(Core& core, SystemRegister reg) {
  if (reg.op1 != 3 || reg.crn != kCounterCrn) {
    return nullptr;
  }
  return reg.crm == kPhysicalTimerCrm  ? &core.physical_timer
         : reg.crm == kVirtualTimerCrm ? &core.virtual_timer
                                       : nullptr;
}

SystemRegister Decode(const uc_arm64_cp_reg& reg) {
  return {reg.op0, reg.op1, reg.crn, reg.crm, reg.op2};
}

}  // namespace

struct CoreHooks {
  /// Keeps the first error for the run loop, which gets it at the next block.
  template <typename Action>
  static auto Guarded(Core& core, Action action) -> decltype(action()) {
    if (!core.error_) {
      try {
        return action();
      } catch (...) {
        core.error_ = std::current_exception();
        core.attention_ = true;
      }
    }
    return decltype(action())();
  }

  // This runs every few instructions, and sets the speed of the whole simulator.
  [[gnu::no_sanitize("address", "undefined")]] static void OnBlock(uc_engine*, uint64_t address,
                                                                   uint32_t bytes, void* self) {
    Core& core = *static_cast<Core*>(self);
    const bool may_be_spinning = bytes == kInstructionBytes && address == core.block_;
    if (core.attention_ || core.slice_.now >= core.slice_.end || may_be_spinning) [[unlikely]] {
      if (core.MustStopBefore(address, bytes)) {
        core.resume_at_ = address;
        return;
      }
    } else if (core.MayBeWatched(address)) [[unlikely]] {
      core.RunWatch(address);
    }
    core.block_ = address;
    core.slice_.now += bytes / kInstructionBytes;
    core.instructions_ += bytes / kInstructionBytes;
  }

  /// The same, and the block charged to the profile.
  [[gnu::no_sanitize("address", "undefined")]] static void OnProfiledBlock(uc_engine* engine,
                                                                           uint64_t address,
                                                                           uint32_t bytes,
                                                                           void* self) {
    Core& core = *static_cast<Core*>(self);
    const uint64_t before = core.instructions_;
    OnBlock(engine, address, bytes, self);
    if (core.instructions_ != before) {
      Guarded(core, [&] { core.tracker_->Charge(address, bytes, core.instructions_ - before); });
    }
  }

  static void OnException(uc_engine*, uint32_t number, void* self) {
    Core& core = *static_cast<Core*>(self);
    core.exception_number_ = number;
    core.StopBecause(Core::Stop::kException);
  }

  static void OnWaitForEvent(uc_engine*, uint64_t address, uint32_t, void* self) {
    Core& core = *static_cast<Core*>(self);
    if (!std::exchange(core.event_, false)) {
      core.resume_at_ = address + kInstructionBytes;
      core.StopBecause(Core::Stop::kWait);
    }
  }

  static uint64_t OnRead(uc_engine*, uint64_t offset, unsigned bytes, void* context) {
    const auto& hole = *static_cast<Core::Hole*>(context);
    return Guarded(*hole.core, [&] { return hole.core->ReadDevice(hole.base + offset, bytes); });
  }

  static void OnWrite(uc_engine*, uint64_t offset, unsigned bytes, uint64_t value, void* context) {
    const auto& hole = *static_cast<Core::Hole*>(context);
    Guarded(*hole.core, [&] { hole.core->WriteDevice(hole.base + offset, bytes, value); });
  }

  static uint32_t OnMrs(uc_engine* engine, uc_arm64_reg target, const uc_arm64_cp_reg* reg,
                        void* self) {
    if (reg->crn != 0 && reg->crn < kCounterCrn) {
      return false;
    }
    Core& core = *static_cast<Core*>(self);
    const auto value = Guarded(core, [&] { return core.ReadOwnRegister(Decode(*reg)); });
    if (value) {
      uc_reg_write(engine, target, &*value);
      StepOverIfUnknown(core, Decode(*reg));
    }
    return value.has_value();
  }

  static uint32_t OnMsr(uc_engine*, uc_arm64_reg source, const uc_arm64_cp_reg* reg, void* self) {
    if (reg->crn < kCounterCrn) {
      return false;
    }
    Core& core = *static_cast<Core*>(self);
    const uint64_t value = source == UC_ARM64_REG_XZR ? 0 : reg->val;
    const bool handled = Guarded(core, [&] { return core.WriteOwnRegister(Decode(*reg), value); });
    if (handled) {
      StepOverIfUnknown(core, Decode(*reg));
    }
    return handled;
  }

  /// Unicorn ends its block at a register it does not know, with the program counter still there.
  static void StepOverIfUnknown(Core& core, SystemRegister reg) {
    if (reg.crn == kImplementationCrn && !core.cpu_->Knows(reg)) {
      core.cpu_->SetPc(core.cpu_->Pc() + kInstructionBytes);
    }
  }
};

// Unicorn checks a *virtual* address against its regions before it translates, so there must be a
// region everywhere. Those between the RAMs also catch the physical accesses to devices.
void Core::MapMemory() {
  uc_engine* engine = cpu_->engine();
  mapped_ = bus.windows();
  std::map<uint64_t, Bus::Window> windows = mapped_;
  alignas(kPageBytes) static uint32_t boot_rom[kPageBytes / kInstructionBytes] = {kEret};
  windows[kBootRom] = {kBootRom, kPageBytes, reinterpret_cast<uint8_t*>(boot_rom)};

  uint64_t mapped = 0;
  const auto fill_up_to = [&](uint64_t end) {
    if (end > mapped) {
      Hole* hole = &holes_.emplace_back(Hole{this, mapped});
      CheckUnicorn(uc_mmio_map(engine, mapped, end - mapped, CoreHooks::OnRead, hole,
                               CoreHooks::OnWrite, hole));
      CheckUnicorn(uc_mem_protect(engine, mapped, end - mapped, UC_PROT_ALL));
    }
  };
  for (const auto& [base, window] : windows) {
    fill_up_to(base);
    cpu_->MapRam(base, window.size, window.data);
    mapped = base + window.size;
  }
  fill_up_to(kTopOfAddresses);
}

void Core::InstallHooks() {
  const auto add = [this](int type, auto* hook, uint64_t first = 1, uint64_t last = 0,
                          int instruction = 0) {
    uc_hook handle;
    CheckUnicorn(uc_hook_add(cpu_->engine(), &handle, type, reinterpret_cast<void*>(hook), this,
                             first, last, instruction));
  };
  profiled_hooks_ = tracker_ != nullptr;
  if (profiled_hooks_) {
    add(UC_HOOK_BLOCK, CoreHooks::OnProfiledBlock);
  } else {
    add(UC_HOOK_BLOCK, CoreHooks::OnBlock);
  }
  add(UC_HOOK_INTR, CoreHooks::OnException);
  add(UC_HOOK_INSN, CoreHooks::OnMrs, 1, 0, UC_ARM64_INS_MRS);
  add(UC_HOOK_INSN, CoreHooks::OnMsr, 1, 0, UC_ARM64_INS_MSR);

  // Unicorn's WFE does nothing, so each one that can wait is hooked where it stands.
  for (const Firmware::Section& section : firmware_.sections()) {
    const uint64_t end = section.address + (section.is_code ? section.size : 0);
    for (uint64_t at = section.address; at < end; at += kInstructionBytes) {
      if (firmware_.InstructionAt(at) == kWfe &&
          firmware_.InstructionAt(at - kInstructionBytes) != kSevl) {
        add(UC_HOOK_CODE, CoreHooks::OnWaitForEvent, at, at);
      }
    }
  }
}

void Core::StopBecause(Stop reason) {
  stop_ = reason;
  uc_emu_stop(cpu_->engine());
}

bool Core::MustStopBefore(uint64_t address, uint32_t bytes) {
  CoreHooks::Guarded(*this, [this] { FinishHalfAccess(); });
  if (error_ || slice_.now >= slice_.end || DeliverableInterrupt()) {
    StopBecause(Stop::kRequested);
    return true;
  }
  if (bytes == kInstructionBytes && address == block_ &&
      firmware_.InstructionAt(address) == kBranchToSelf) {
    StopBecause(Stop::kSpinning);
    return true;
  }
  RunWatch(address);
  attention_ = irq.IsRaised() || fiq.IsRaised() || serror_pending_ || error_;
  return false;
}

void Core::RunWatch(uint64_t address) {
  if (const auto watch = watches_.find(address); watch != watches_.end()) {
    CoreHooks::Guarded(*this, watch->second);
  }
}

uint64_t Core::ReadDevice(uint64_t address, unsigned bytes) {
  if (half_access_ && !half_access_->is_write && address == half_access_->address + 4) {
    return base::High32(std::exchange(half_access_, std::nullopt)->value);
  }
  FinishHalfAccess();
  if (bytes == 4 && bus.IsWide(address)) {
    half_access_ = {address, bus.Read(address, 8), false};
    attention_ = true;
    return base::Low32(half_access_->value);
  }
  return bus.Read(address, bytes);
}

void Core::WriteDevice(uint64_t address, unsigned bytes, uint64_t value) {
  if (half_access_ && half_access_->is_write && address == half_access_->address + 4) {
    const HalfAccess low = *std::exchange(half_access_, std::nullopt);
    bus.Write(low.address, 8, base::Join32(value, low.value));
    return;
  }
  FinishHalfAccess();
  if (bytes == 4 && bus.IsWide(address)) {
    half_access_ = {address, value, true};
    attention_ = true;
  } else {
    bus.Write(address, bytes, value);
  }
}

/// No upper half followed, so the access really was a 32-bit one.
void Core::FinishHalfAccess() {
  if (const auto half = std::exchange(half_access_, std::nullopt); half && half->is_write) {
    bus.Write(half->address, 4, half->value);
  }
}

std::optional<uint64_t> Core::ReadOwnRegister(SystemRegister reg) {
  if (reg == kPhysicalCount || reg == kVirtualCount) {
    return clock().Ticks();
  }
  if (reg == kCounterFrequency) {
    return counter_frequency_;
  }
  if (reg == system_register::kMidr) {
    return midr;
  }
  if (reg == kZeroBlockId) {
    return kZeroBlockProhibited | kZeroBlockOf64Bytes;
  }
  if (const GenericTimer* timer = TimerOf(*this, reg)) {
    return reg.op2 == kTicksLeftOp2 ? timer->ticks_left()
           : reg.op2 == kControlOp2 ? timer->control()
                                    : timer->deadline();
  }
  if (const auto handler = on_register_read.find(reg); handler != on_register_read.end()) {
    return handler->second();
  }
  if (reg.crn == kImplementationCrn) {
    return implementation_registers[reg];
  }
  return std::nullopt;
}

bool Core::WriteOwnRegister(SystemRegister reg, uint64_t value) {
  if (reg == kCounterFrequency) {
    counter_frequency_ = value;
  } else if (GenericTimer* timer = TimerOf(*this, reg)) {
    if (reg.op2 == kTicksLeftOp2) {
      timer->SetTicksLeft(static_cast<int32_t>(value));
    } else if (reg.op2 == kControlOp2) {
      timer->SetControl(value);
    } else {
      timer->SetDeadline(value);
    }
  } else if (reg.crn == kImplementationCrn) {
    implementation_registers[reg] = value;
    if (const auto handler = on_register_write.find(reg); handler != on_register_write.end()) {
      handler->second(value);
    }
  } else {
    return false;
  }
  return true;
}

}  // namespace sim
