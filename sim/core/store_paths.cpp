// How a guest store reaches RAM.
//
// Unicorn keeps no dirty-page state, so every RAM entry that its TLB fills is marked "not dirty",
// and every guest store leaves the translated code's fast path for a helper that gathers the
// page's translations, checks whether the store changed any, and frees what it gathered: most of
// the simulator's time in a busy image. Only the pages that hold translated code need that check.
// The link wraps two of Unicorn's calls (cmake/flags.cmake) so that a filled entry of any other
// page is made dirty at once, and so that when a page gets its first translation every entry that
// maps it is marked again. What the guest sees does not change: stores land in the same bytes, and
// a store into translated code still drops that code.

#include <unicorn/unicorn.h>

#include <utility>

#include "sim/core/cpu.h"

struct CPUState;

extern "C" {
/// Unicorn's attributes of a memory transaction: one word of bit fields.
struct MemTxAttrs {
  uint32_t bits;
};

void __real_tlb_set_page_with_attrs_aarch64(CPUState* cpu, uint64_t vaddr, uint64_t paddr,
                                            MemTxAttrs attrs, int prot, int mmu_idx, uint64_t size);
void __real_tlb_protect_code_aarch64(uc_struct* uc, uint64_t ram_addr);
void tlb_set_dirty_aarch64(CPUState* cpu, uint64_t vaddr);
void tlb_reset_dirty_aarch64(CPUState* cpu, uintptr_t host, uintptr_t length);
void* qemu_map_ram_ptr_aarch64(uc_struct* uc, void* block, uint64_t ram_addr);
}

namespace sim {
namespace {

constexpr int kPageWritable = 2;

/// The processor inside uc_emu_start: Unicorn runs one at a time, on the caller's thread.
thread_local Cpu* running = nullptr;

}  // namespace

struct StorePaths {
  static void Filled(Cpu& cpu, CPUState* state, uint64_t vaddr, uint64_t paddr, int prot) {
    cpu.state_ = state;
    if ((prot & kPageWritable) == 0) {
      return;
    }
    for (const Cpu::RamWindow& window : cpu.ram_) {
      if (paddr - window.base < window.size) {
        const auto host = reinterpret_cast<uintptr_t>(window.data + (paddr - window.base));
        if (!cpu.code_pages_.contains(host & -cpu.page_bytes_)) {
          tlb_set_dirty_aarch64(state, vaddr);
        }
        return;
      }
    }
  }

  static void Protected(Cpu& cpu, uint64_t ram_addr) {
    const auto host =
        reinterpret_cast<uintptr_t>(qemu_map_ram_ptr_aarch64(cpu.engine_, nullptr, ram_addr)) &
        -cpu.page_bytes_;
    if (cpu.code_pages_.insert(host).second && cpu.state_ != nullptr) {
      tlb_reset_dirty_aarch64(static_cast<CPUState*>(cpu.state_), host, cpu.page_bytes_);
    }
  }
};

void Cpu::MapRam(uint64_t base, uint64_t size, uint8_t* data) {
  CheckUnicorn(uc_mem_map_ptr(engine_, base, size, UC_PROT_ALL, data));
  ram_.push_back({base, size, data});
}

int Cpu::Run() {
  Cpu* const outer = std::exchange(running, this);
  const uc_err result = uc_emu_start(engine_, Pc(), 0, 0, 0);
  running = outer;
  return result;
}

}  // namespace sim

extern "C" {

void __wrap_tlb_set_page_with_attrs_aarch64(CPUState* cpu, uint64_t vaddr, uint64_t paddr,
                                            MemTxAttrs attrs, int prot, int mmu_idx,
                                            uint64_t size) {
  __real_tlb_set_page_with_attrs_aarch64(cpu, vaddr, paddr, attrs, prot, mmu_idx, size);
  if (sim::running != nullptr) {
    sim::StorePaths::Filled(*sim::running, cpu, vaddr, paddr, prot);
  }
}

void __wrap_tlb_protect_code_aarch64(uc_struct* uc, uint64_t ram_addr) {
  __real_tlb_protect_code_aarch64(uc, ram_addr);
  if (sim::running != nullptr && sim::running->engine() == uc) {
    sim::StorePaths::Protected(*sim::running, ram_addr);
  }
}
}
