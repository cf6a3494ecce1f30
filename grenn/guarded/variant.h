// What grenn changes in the kernel's start and MMU calls. Normal code never edits a translation
// table: the kernel's map, unmap and update calls go through the guarded gate, as do the
// translator's idle and wake handshakes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ulmex/kernel/config_record.h"

void grenn_before_mmu(uint64_t link_delta);
void grenn_guarded_setup();
void grenn_guarded_resume();
ULX_status ulx_mmu_olbrin_map(uint64_t virtual_page, uint64_t physical_page, size_t pages,
                              uint32_t code);
ULX_status ulx_mmu_olbrin_unmap(uint64_t virtual_page, size_t pages);
ULX_status ulx_mmu_olbrin_update(uint64_t virtual_page, size_t pages, uint32_t code);
void grenn_translator_idle();
void grenn_translator_wake();

inline constexpr ULX_start_variant kGrennStartVariant{
    .text_descriptor = 0x4c3,
    .data_descriptor = 0x60000000000443,
    .cacheable_walks = false,
    .park_on_unexpected_reset = true,
    .before_mmu = grenn_before_mmu,
    .after_mmu = grenn_guarded_setup,
    .resume = grenn_guarded_resume,
    .map = ulx_mmu_olbrin_map,
    .unmap = ulx_mmu_olbrin_unmap,
    .update = ulx_mmu_olbrin_update,
    .translator_idle = grenn_translator_idle,
    .translator_wake = grenn_translator_wake,
};
