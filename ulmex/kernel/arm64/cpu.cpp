// The core's identity and implementation registers, and the bookkeeping of a hibernation.

#include "ulmex/kernel/cpu.h"

#include "arch/cpu.h"
#include "ulmex/kernel/abort.h"
#include "ulmex/kernel/arm64/start.h"
#include "ulmex/kernel/config.h"
#include "ulmex/kernel/parameters.h"

#define POWER_SAVE_AREA [[gnu::section(".ulx.power")]]

extern "C" {
POWER_SAVE_AREA ULX_hibernate_context arm_hb_context;
POWER_SAVE_AREA ULX_hibernate_fp_context arm_fp_context;
POWER_SAVE_AREA ULX_hibernate_context* arm_hb_context_addr;
POWER_SAVE_AREA ULX_hibernate_fp_context* arm_fp_context_addr;
POWER_SAVE_AREA uint32_t arm_hb_sleep_count;
POWER_SAVE_AREA uint32_t arm_hb_wake_count;
POWER_SAVE_AREA uint64_t arm_resume_flag;
POWER_SAVE_AREA void (*arm_resume_address)();

void _arm_arch_resume();
}

namespace {

using base::Bit64;

// MIDR_EL1. Implementer 0 is the code that Arm leaves to software.
constexpr uint64_t kChipCore = 0x000f0000;
constexpr base::Field64 kPartNumber{.shift = 4, .width = 12};
constexpr uint64_t kVariantAndRevision = 0x00f0000f;
constexpr uint64_t kCoreWithPrefetchErratum = kChipCore | kPartNumber(0x00e);

constexpr uint64_t kRetentionSupport = 0b1100;  // AIDR_EL1

struct CoreType {
  uint16_t part;
  uint8_t core_class;
};

constexpr CoreType kCoreTypes[] = {
    {0x00d, 2}, {0x00f, 2},  {0x015, 3},  {0x240, 4},  {0x241, 4},  {0x243, 5},
    {0x244, 5}, {0x026, 6},  {0x250, 7},  {0x251, 7},  {0x260, 8},  {0x261, 8},
    {0x00e, 9}, {0x014, 10}, {0x242, 11}, {0x245, 12}, {0x252, 13}, {0x262, 14},
};

// The bits below are the chip's recommended settings; their registers have no published names.

void configure_class_2() {
  if (_ulx_patch_armv8_ignorenthint.get() != 0) {
    MODIFY_SYSTEM_REGISTER(s3_0_c15_c10_1, 0, Bit64(20));
  }
  MODIFY_SYSTEM_REGISTER(s3_0_c15_c3_1, 0, Bit64(2));
  MODIFY_SYSTEM_REGISTER(s3_0_c15_c4_1, 0, Bit64(39));
  MODIFY_SYSTEM_REGISTER(s3_0_c15_c10_1, 0, Bit64(17) | Bit64(19));
}

void configure_class_9_or_10(uint32_t core_class) {
  if (_ulx_patch_armv8_ignorenthint.get() != 0) {
    MODIFY_SYSTEM_REGISTER(s3_0_c15_c1_3, 0, Bit64(46));
  }
  MODIFY_SYSTEM_REGISTER(s3_0_c15_c10_0, 0, Bit64(50));
  if (core_class == 10 && _ulx_patch_armv8_single_issue_neon.get() != 0) {
    MODIFY_SYSTEM_REGISTER(s3_5_c15_c13_6, 0, Bit64(10));
  }
}

void pulse_prefetcher() {
  constexpr uint64_t kPrefetchStop = Bit64(37);
  WRITE_SYSTEM_REGISTER(ttbr0_el1, READ_SYSTEM_REGISTER(ttbr0_el1));
  arch::InstructionBarrier();
  const uint64_t settings = READ_SYSTEM_REGISTER(s3_0_c15_c10_0);
  WRITE_SYSTEM_REGISTER(s3_0_c15_c10_0, settings | kPrefetchStop);
  arch::InstructionBarrier();
  WRITE_SYSTEM_REGISTER(s3_0_c15_c10_0, settings);
  arch::InstructionBarrier();
}

}  // namespace

uint32_t ulx_arch_check_midr() {
  const uint64_t midr = READ_SYSTEM_REGISTER(midr_el1);
  for (const CoreType& type : kCoreTypes) {
    if ((midr & ~kVariantAndRevision) == (kChipCore | kPartNumber(type.part))) {
      return type.core_class;
    }
  }
  ULX_abort("!MIDR: 0x%llx", static_cast<unsigned long long>(midr));
}

void ulx_arch_configure_core() {
  const uint32_t core_class = ulx_arch_check_midr();
  if (core_class == 2) {
    configure_class_2();
  } else if (core_class == 9 || core_class == 10) {
    configure_class_9_or_10(core_class);
  }
  if (core_class == 2 || core_class == 9 || core_class == 10) {
    constexpr base::Field64 kTuning{.shift = 32, .width = 3};
    MODIFY_SYSTEM_REGISTER(s3_0_c15_c8_0, kTuning.Mask(), kTuning(4));
  }
  const bool has_small_page_switch = core_class <= 6 || (core_class >= 9 && core_class <= 12);
  if (has_small_page_switch && ULX_PAGE_SHIFT == 12) {
    MODIFY_SYSTEM_REGISTER(s3_0_c15_c1_2, 0, Bit64(34));
  }
  if (const uint32_t hertz = _ulx_patch_armv8_timer_frequency.get(); hertz != 0) {
    WRITE_SYSTEM_REGISTER(cntfrq_el0, hertz);
  }
  arch::InstructionBarrier();
}

bool ulx_arch_needs_wait_workaround() {
  return READ_SYSTEM_REGISTER(midr_el1) == kCoreWithPrefetchErratum;
}

uint32_t ulx_arch_retention_capability() {
  return READ_SYSTEM_REGISTER(aidr_el1) & kRetentionSupport;
}

bool ulx_arch_has_retention() { return ulx_arch_retention_capability() != 0; }

void _ulx_arch_wait_for_interrupt_hwp_workaround() {
  pulse_prefetcher();
  arch::DataSyncBarrier();
  arch::WaitForInterrupt();
}

void ulx_arch_cancel_hibernate() {
  if (arm_resume_flag == ULX_RESUME_PENDING) {
    arm_resume_flag = 0;
  }
}

// The C++ halves of the routines in hibernate.S.

extern "C" void ulx_arch_prepare_retention() {
  if (ulx_arch_needs_wait_workaround()) {
    pulse_prefetcher();
  }
}

extern "C" int ulx_arch_note_hibernation(ULX_hibernate_context* context,
                                         ULX_hibernate_fp_context* fp_context) {
  arm_hb_context_addr = context;
  arm_fp_context_addr = fp_context;
  ++arm_hb_sleep_count;
  arm_resume_address = _arm_arch_resume;
  arm_resume_flag = ULX_RESUME_PENDING;
  return 1;
}

extern "C" ULX_hibernate_fp_context* ulx_arch_note_resume() {
  ulx_call_hook<kUlmexConfig.variant.resume>();
  arm_resume_flag = ULX_RESUME_DONE;
  ++arm_hb_wake_count;
  return arm_fp_context_addr;
}
