// What the stages of the start-up share. Internal, and for start variants.

#pragma once

#include <cstdint>

#include "base/bits.h"

namespace ulx_tcr {

/// The fields that TCR_EL1 has once for each base register.
struct Half {
  base::Field64 size_offset;  // 64 less the space's size in bits
  base::Field64 walks_disabled;
  base::Field64 inner_cacheability;
  base::Field64 granule;
  uint64_t granule_4k;
  uint64_t granule_16k;
};

inline constexpr Half kHalves[] = {
    {{0, 6}, {7, 1}, {8, 2}, {14, 2}, 0, 2},
    {{16, 6}, {23, 1}, {24, 2}, {30, 2}, 2, 1},
};
inline constexpr base::Field64 kPhysicalSize{.shift = 32, .width = 3};
inline constexpr uint64_t kWriteBack = 1;

}  // namespace ulx_tcr

/// The size of the TTBR0 space in an image that uses both base registers.
inline constexpr unsigned ULX_SMALL_SPACE_BITS = 26;

inline constexpr uint64_t ULX_RESUME_PENDING = 0xcafe4b0b;
inline constexpr uint64_t ULX_RESUME_DONE = 0xbaadf1ac;

extern "C" {

// The power save area: what the reset code reads before it knows what kind of start this is.
extern uint64_t _ulx_crt_mmu_addr_space_size_log2;
extern uint64_t _ulx_crt_mmu_ttbr_select_bitmap;
extern uint64_t arm_resume_flag;
extern void (*arm_resume_address)();

/// What the loader passed in x0.
extern uint64_t ulx_loader_argument;

/// Programs the MMU, short of turning it on, and returns whether this start is a resume.
bool ulx_reset_prepare_mmu(uint64_t load_address, uint64_t data_slide);

[[noreturn]] void _ulx_arm_start_bootstrap_area(uint64_t load_address, uint64_t data_slide,
                                                uint64_t loader_argument);
}
