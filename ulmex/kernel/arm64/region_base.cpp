// Handing a translation base register over to tables that the kernel does not own.

#include "arch/cpu.h"
#include "ulmex/kernel/arm64/start.h"
#include "ulmex/kernel/cache.h"
#include "ulmex/kernel/mmu.h"
#include "ulmex/kernel/port.h"

namespace {

void set_control(base::Field64 field, uint64_t value) {
  MODIFY_SYSTEM_REGISTER(tcr_el1, field.Mask(), field(value));
  arch::InstructionBarrier();
}

}  // namespace

ULX_status ULX_mmu_switch_region_base(uint32_t which, uint64_t table_base, unsigned size_bits) {
  if (which > 1) {
    return ULX_ST_INVALID_PARAMETER;
  }
  const ulx_tcr::Half& half = ulx_tcr::kHalves[which];
  ulx_mmu_guard lock;
  const bool fiqs_were_enabled = ULX_enable_fiq(false);

  set_control(half.walks_disabled, true);
  ULX_dcache_clean_whole();
  ulx_port_flush_translations();
  _mmu_config.spaces[0] = {};

  if (size_bits != 0) {
    if (which == 0) {
      WRITE_SYSTEM_REGISTER(ttbr0_el1, table_base);
    } else {
      WRITE_SYSTEM_REGISTER(ttbr1_el1, table_base);
    }
    set_control(half.size_offset, 64 - size_bits);
    set_control(half.walks_disabled, false);
  }
  ULX_enable_fiq(fiqs_were_enabled);
  return ULX_ST_OK;
}
