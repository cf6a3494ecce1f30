// The normal side of the guarded service: the start variant's steps, the proxies that replace the
// kernel's table edits, and the translator's idle and wake handshakes.

#include <algorithm>

#include "arch/cpu.h"
#include "grenn/abi/handoff.h"
#include "grenn/guarded/request.h"
#include "grenn/guarded/variant.h"
#include "ulmex/abi/translator_handoff.h"
#include "ulmex/kernel/abort.h"
#include "ulmex/kernel/config.h"
#include "ulmex/kernel/interrupt.h"
#include "ulmex/kernel/mmu.h"
#include "ulmex/kernel/parameters.h"

using namespace grenn::olbrin;

extern "C" uint8_t _grenn_olbrin_text_start[];
extern "C" uint8_t _grenn_olbrin_text_end[];

namespace {

// Memory types of the kernel's encoding.
constexpr uint32_t kContextTableFirst = 0x409;  // outer cached, EL0 read-only
constexpr uint32_t kHandoffFirst = 0x41b;       // outer cached, EL0 read-write
constexpr uint32_t kGuardedData = 0x40b;        // read-only but to guarded code
constexpr uint32_t kGuardedCode = 0x105;        // normal, kernel read-execute

/// Where the translator's context table and the handoff page are mapped: ours, in the firmware's
/// own part of the space, well above the image.
constexpr uint64_t kContextTableAddress = 0xffff'ff90'0000'0000;

void write_guarded_registers(uint64_t link_delta) {
  WRITE_SYSTEM_REGISTER(s3_6_c15_c1_2, 1);
  WRITE_SYSTEM_REGISTER(s3_6_c15_c8_1,
                        reinterpret_cast<uint64_t>(&ulx_mmu_olbrin_config) + link_delta);
  WRITE_SYSTEM_REGISTER(s3_6_c15_c10_2,
                        reinterpret_cast<uint64_t>(ulx_arch_olbrin_vectors) + link_delta);
}

uint64_t page_of(uint64_t address) { return address >> ULX_PAGE_SHIFT; }

void ulx_mmu_olbrin_check_range(uint64_t virtual_page, size_t pages) {
  const ULX_mmu_space& window = _mmu_config.spaces[1];
  if (virtual_page < window.first_page || pages > window.page_count ||
      virtual_page - window.first_page > window.page_count - pages) {
    ULX_abort("OLBRIN !invalid range: v=%lx, sz=%zu", static_cast<unsigned long>(virtual_page),
              pages);
  }
}

ULX_status call(Operation operation, const void* arguments) {
  Request request{operation, arguments, ULX_ST_FAILED};
  ulx_mmu_olbrin_call(&request);
  return request.status;
}

void update_or_stop(uint64_t address, size_t bytes, uint32_t code) {
  const size_t pages = ULX_mmu_pages_for_size(bytes + (address & ULX_PAGE_MASK));
  const ULX_status status = ulx_mmu_olbrin_update(page_of(address), pages, code);
  if (status != ULX_ST_OK) {
    ULX_abort("OLBRIN !update_map: v=%lx, sz=%zu, st=%x", static_cast<unsigned long>(address),
              bytes, status);
  }
}

void map_context_table() {
  const uint64_t base = _ulx_patch_pyrel_gptbat_base.get();
  const uint64_t size = _ulx_patch_pyrel_gptbat_size.get();
  if (base == 0 || size == 0) {
    return;
  }
  const size_t pages = ULX_mmu_pages_for_size(size);
  const ULX_status status =
      ulx_mmu_tables_map(page_of(kContextTableAddress), page_of(base), pages, kContextTableFirst);
  if (status != ULX_ST_OK) {
    ULX_abort("MMU gptbat !map: p=%zx, v=%lx, sz=%zu, st=%x", static_cast<size_t>(base),
              static_cast<unsigned long>(kContextTableAddress), static_cast<size_t>(size), status);
  }
  _mmu_config.gpu_table = kContextTableAddress + (base & ULX_PAGE_MASK);
  _mmu_config.gpu_table_size = size;
}

void map_handoff() {
  const uint64_t base = _ulx_patch_pyrel_quenso_shared_base.get();
  if (base == 0 || _mmu_config.gpu_table == 0) {
    return;
  }
  const uint64_t address = kContextTableAddress - ULX_PAGE_SIZE;
  const ULX_status status = ulx_mmu_tables_map(page_of(address), page_of(base), 1, kHandoffFirst);
  if (status != ULX_ST_OK) {
    ULX_abort("MMU pyrel_handoff !map: p=%zx, v=%lx, sz=%zu, st=%x", static_cast<size_t>(base),
              static_cast<unsigned long>(address), ULX_PAGE_SIZE, status);
  }
  auto* handoff = reinterpret_cast<ULX_translator_handoff*>(address + (base & ULX_PAGE_MASK));
  _mmu_config.handoff = handoff;
  ulx_mmu_pyrel_lock(handoff);
  handoff->image_magic = ULX_HANDOFF_MAGIC;
  handoff->idle = 0;
  handoff->context_id = grenn::abi::kNoContext;
  grenn_olbrin_context_id = grenn::abi::kNoContext;
  arch::DataSyncBarrier();
  ulx_mmu_pyrel_unlock(handoff);
}

}  // namespace

void ulx_mmu_olbrin_call(Request* request) {
  ULX_interrupt_guard masked;
  mmu_olbrin_enter(request);
}

// Runs at the load address, before the MMU is on: system registers only.
void grenn_before_mmu(uint64_t link_delta) {
  write_guarded_registers(link_delta);
  if (kUlmexConfig.ttbr_selection == ULX_TTBR1_ONLY) {
    WRITE_SYSTEM_REGISTER(s3_6_c15_c1_0, 1);
    WRITE_SYSTEM_REGISTER(s3_6_c15_c1_5, 0);
    WRITE_SYSTEM_REGISTER(s3_6_c15_c1_7, 0);
    WRITE_SYSTEM_REGISTER(s3_6_c15_c1_6, 0xa0e58014f030c000);
    WRITE_SYSTEM_REGISTER(s3_6_c15_c3_0, 0xa0e58014f030c000);
    WRITE_SYSTEM_REGISTER(s3_6_c15_c3_5, 0xf6d80000f6d8);
    WRITE_SYSTEM_REGISTER(s3_6_c15_c1_1, 1);
  }
}

void grenn_guarded_setup() {
  map_context_table();
  map_handoff();
  mmu_olbrin_enter(nullptr);  // the entry register still names the configuration entry
  if (_mmu_config.gpu_table != 0) {
    update_or_stop(_mmu_config.gpu_table, _mmu_config.gpu_table_size, kGuardedData);
  }
  if (_mmu_config.handoff != nullptr) {
    update_or_stop(reinterpret_cast<uint64_t>(_mmu_config.handoff), 1, kGuardedData);
  }
  const auto start = reinterpret_cast<uint64_t>(_grenn_olbrin_text_start);
  update_or_stop(start, reinterpret_cast<uint64_t>(_grenn_olbrin_text_end) - start, kGuardedCode);
}

// A wake from hibernation finds the guarded registers lost with the power.
void grenn_guarded_resume() {
  write_guarded_registers(0);
  ULX_interrupt_guard masked;
  mmu_olbrin_enter(nullptr);
}

ULX_status ulx_mmu_olbrin_map(uint64_t virtual_page, uint64_t physical_page, size_t pages,
                              uint32_t code) {
  ulx_mmu_olbrin_check_range(virtual_page, pages);
  const MapArguments arguments{virtual_page, physical_page, pages, code};
  return call(Operation::kMap, &arguments);
}

ULX_status ulx_mmu_olbrin_unmap(uint64_t virtual_page, size_t pages) {
  ulx_mmu_olbrin_check_range(virtual_page, pages);
  const MapArguments arguments{virtual_page, 0, pages, 0};
  return call(Operation::kUnmap, &arguments);
}

ULX_status ulx_mmu_olbrin_update(uint64_t virtual_page, size_t pages, uint32_t code) {
  ulx_mmu_olbrin_check_range(virtual_page, pages);
  const MapArguments arguments{virtual_page, 0, pages, code};
  return call(Operation::kUpdate, &arguments);
}

void grenn_translator_idle() { call(Operation::kTranslatorIdle, nullptr); }
void grenn_translator_wake() { call(Operation::kTranslatorWake, nullptr); }
