/*
 * Brings the kernel up on the calling context, runs the table's row whose id the test port gives,
 * then parks the thread.
 */
#include "tests/images/ulmex_support/run_case.h"

#include "tests/images/support/test_port.h"
#include "ulmex/corvo/platform.h"
#include "ulmex/mbi/management.h"
#include "ulmex/power/power.h"
#include "ulmex/ulmex.h"

namespace ulmex_support {

void MapTestPort() { test_port::MappedAt(ulx_vm_map_device(test_port::kBase, test_port::kSize)); }

void RunCase(std::span<const CaseRow> cases) {
  TEST_CHECK_EQUAL(ULX_dev_control(ULX_DEV_WRAPPER, ULX_DEV_INIT), ULX_ST_OK);
  ULX_power_enable(true);
  // With no entry function, the caller itself carries on as "main".
  TEST_CHECK(ULX_thread_create("main", nullptr, nullptr, nullptr, 0, kMainPriority));
  ULX_mgmt_wait_for_services();
  ULX_scheduler_pause(1000);  // for the host to finish its greeting

  // An id that no row has runs nothing and never reaches Finish.
  for (const auto& [id, run] : cases) {
    if (id == test_port::Case()) {
      run();
      test_port::Finish();
    }
  }
  // RunCase must not return, so a resumed thread suspends itself again.
  for (;;) {
    ULX_thread_set_attribute(nullptr, ULX_THRATTR_STATE, ULX_THRSTATE_SUSPENDED);
  }
}

}  // namespace ulmex_support
