// How a guest store reaches RAM, and how a processor keeps its translated code across a reset.
//
// Unicorn keeps no dirty-page state, so every RAM entry that its TLB fills is marked "not dirty",
// and every guest store leaves the translated code's fast path for a helper that gathers the
// page's translations, checks whether the store changed any, and frees what it gathered: most of
// the simulator's time in a busy image. Only the pages that hold translated code need that check.
// The link wraps two of Unicorn's calls (cmake/flags.cmake) so that a filled entry of any other
// page is made dirty at once, and so that when a page gets its first translation every entry that
// maps it is marked again. What the guest sees does not change: stores land in the same bytes, and
// a store into translated code still drops that code.
//
// Unicorn translates each run of guest code once, and drops that only when a guest store changes
// it; a new processor model starts with none. An image that boots again runs the same code, so a
// reset keeps the model and its translations, and puts only the registers back as they were made.
// The host changes RAM behind Unicorn's back, as when it loads the image again, so the reset first
// compares each page that holds translated code with its bytes as they were translated, and gives
// up (the caller then makes a new model) if any differs, or if a guest store has reached such a
// page, which may have left code translated from bytes that are no longer there.

#include <unicorn/unicorn.h>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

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
void __real_tb_invalidate_phys_page_fast_aarch64(uc_struct* uc, void* pages, uint64_t start,
                                                 int length, uintptr_t return_address);
void tlb_flush_aarch64(CPUState* cpu);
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
  /// The word and the bit of the host page at `host` in `range`, which holds it.
  static std::pair<uint64_t&, uint64_t> CodeBit(const Cpu& cpu, Cpu::HostRange& range,
                                                uintptr_t host) {
    const uintptr_t page = (host >> cpu.page_shift_) - range.first_page;
    return {range.code[page / 64], uint64_t{1} << (page % 64)};
  }

  static void Filled(Cpu& cpu, CPUState* state, uint64_t vaddr, uint64_t paddr, int prot) {
    cpu.state_ = state;
    if ((prot & kPageWritable) == 0) {
      return;
    }
    for (const Cpu::RamWindow& window : cpu.ram_) {
      if (paddr - window.base < window.size) {
        const auto host = reinterpret_cast<uintptr_t>(window.data + (paddr - window.base));
        const auto [word, bit] = CodeBit(cpu, cpu.host_ranges_[window.range], host);
        if ((word & bit) == 0) {
          tlb_set_dirty_aarch64(state, vaddr);
        }
        return;
      }
    }
  }

  static void CodeStored(Cpu& cpu) { cpu.code_stored_ = true; }

  static void Protected(Cpu& cpu, uint64_t ram_addr) {
    const auto host =
        reinterpret_cast<uintptr_t>(qemu_map_ram_ptr_aarch64(cpu.engine_, nullptr, ram_addr));
    Cpu::HostRange* range = cpu.HostRangeOf(host >> cpu.page_shift_);
    if (range == nullptr) {
      return;
    }
    const uintptr_t page = host & -cpu.page_bytes_;
    const auto* bytes = reinterpret_cast<const uint8_t*>(page);
    cpu.translated_[page].assign(bytes, bytes + cpu.page_bytes_);
    auto [word, bit] = CodeBit(cpu, *range, host);
    if ((word & bit) == 0) {
      word |= bit;
      if (cpu.state_ != nullptr) {
        tlb_reset_dirty_aarch64(static_cast<CPUState*>(cpu.state_), page, cpu.page_bytes_);
      }
    }
  }
};

void Cpu::MapRam(uint64_t base, uint64_t size, uint8_t* data) {
  CheckUnicorn(uc_mem_map_ptr(engine_, base, size, UC_PROT_ALL, data));
  ram_.push_back({base, size, data, 0});
  JoinHostRanges();
}

Cpu::HostRange* Cpu::HostRangeOf(uintptr_t page) {
  for (HostRange& range : host_ranges_) {
    if (page - range.first_page < range.pages) {
      return &range;
    }
  }
  return nullptr;
}

// Windows that show the same host bytes, wholly or in part, share the bits of those pages, and the
// pages already known to hold code keep their bits.
void Cpu::JoinHostRanges() {
  std::vector<std::pair<uintptr_t, uintptr_t>> spans;  // the first page and the one after the last
  for (const RamWindow& window : ram_) {
    const auto host = reinterpret_cast<uintptr_t>(window.data);
    spans.emplace_back(host >> page_shift_, ((host + window.size - 1) >> page_shift_) + 1);
  }
  std::ranges::sort(spans);
  std::vector<HostRange> joined;
  for (const auto& [first, end] : spans) {
    if (!joined.empty() && first <= joined.back().first_page + joined.back().pages) {
      joined.back().pages = std::max(joined.back().pages, end - joined.back().first_page);
    } else {
      joined.push_back({first, end - first, {}});
    }
  }
  for (HostRange& range : joined) {
    range.code.resize((range.pages + 63) / 64);
  }
  std::swap(joined, host_ranges_);
  for (const HostRange& old : joined) {
    for (uintptr_t page = 0; page < old.pages; ++page) {
      if ((old.code[page / 64] >> (page % 64) & 1) != 0) {
        const uintptr_t host = (old.first_page + page) << page_shift_;
        const auto [word, bit] =
            StorePaths::CodeBit(*this, *HostRangeOf(old.first_page + page), host);
        word |= bit;
      }
    }
  }
  for (RamWindow& window : ram_) {
    window.range =
        HostRangeOf(reinterpret_cast<uintptr_t>(window.data) >> page_shift_) - host_ranges_.data();
  }
}

bool Cpu::Reset() {
  if (code_stored_) {
    return false;
  }
  for (const auto& [page, bytes] : translated_) {
    if (std::memcmp(reinterpret_cast<const void*>(page), bytes.data(), bytes.size()) != 0) {
      return false;
    }
  }
  CheckUnicorn(uc_context_restore(engine_, made_));
  // What the TLB holds was mapped by the tables of the last run.
  if (state_ != nullptr) {
    tlb_flush_aarch64(static_cast<CPUState*>(state_));
  }
  return true;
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

void __wrap_tb_invalidate_phys_page_fast_aarch64(uc_struct* uc, void* pages, uint64_t start,
                                                 int length, uintptr_t return_address) {
  if (sim::running != nullptr && sim::running->engine() == uc) {
    sim::StorePaths::CodeStored(*sim::running);
  }
  __real_tb_invalidate_phys_page_fast_aarch64(uc, pages, start, length, return_address);
}
}
