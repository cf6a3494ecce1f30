#include "dravo/shim/page.h"

#include <utility>

#include "dravo/control/text_log.h"
#include "ulmex/kernel/abort.h"
#include "ulmex/kernel/config.h"
#include "ulmex/kernel/vm.h"

namespace dravo {

void Page::map() {
  const ULX_status status = ULX_mmu_map(
      ULX_mmu_page_for_ptr(window), ULX_mmu_page_for_ptr(physical), 1, base::ToUnderlying(style));
  ULX_REQUIRE(status == ULX_ST_OK, status, physical);
  mapped = true;
  data = reinterpret_cast<uint8_t*>(window + physical % ULX_PAGE_SIZE);
}

void Page::unmap() {
  if (std::exchange(mapped, false)) {
    ULX_mmu_unmap(ULX_mmu_page_for_ptr(window), 1);
  }
}

void Page::dump() const {
  dravo_log_printf("\tStyle: %d\n", base::ToUnderlying(style));
  dravo_log_printf("\tData VA: 0x%08llx\n", ForLog(data));
  dravo_log_printf("\tData PA: 0x%016llx\n", ForLog(physical));
  dravo_log_printf("\tLength: 0x%08x\n", length);
  dravo_log_printf("\tCompTime: 0x%016llx\n", ForLog(completion_time));
  dravo_log_printf("\tOwner: 0x%08llx\n", ForLog(owner));
}

PagePool::PagePool() {
  uintptr_t window = ULX_vm_allocate_virtual_space(ULX_VM_REGION_EXPORT, kPages * ULX_PAGE_SIZE);
  ULX_REQUIRE(window != 0);
  for (Page& page : pages_) {
    page.window = window;
    window += ULX_PAGE_SIZE;
    free.push(&page);  // the last does not fit, and is never used
  }
}

void PagePool::release(Page* page) {
  page->unmap();
  free.push(page);
}

}  // namespace dravo
