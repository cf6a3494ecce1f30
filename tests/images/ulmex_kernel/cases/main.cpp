// Brings the kernel up as a product image does, power thread included, and runs the chosen case.

#include "tests/images/ulmex_kernel/cases/cases.h"
#include "ulmex/corvo/platform.h"
#include "ulmex/mbi/management.h"
#include "ulmex/power/power.h"

using namespace ulmex_kernel;

namespace {

constexpr ULX_mbi_endpoint_config kEndpoints[] = {
    {ULX_EP_MANAGEMENT, "management", 8},
    {ULX_EP_CRASHLOG, "crashlog", 8},
};

constexpr struct {
  Case id;
  void (*run)();
} kCases[] = {
    {kStartUp, CheckStartUp},       {kMemory, CheckMemory},
    {kScheduling, CheckScheduling}, {kRegisters, CheckRegisters},
    {kContention, CheckContention}, {kFaultInResolver, FaultInResolver},
    {kDeepStack, LeaveDeepStack},   {kSleep, CheckSleep},
    {kBenchmarks, RunBenchmarks},
};

}  // namespace

constinit const ULX_platform_config ULX_platform_configuration = {.endpoints = kEndpoints};

int main() {
  test_port::MappedAt(ulx_vm_map_device(test_port::kBase, test_port::kSize));
  if (test_port::Case() == kMainReturns) {
    return 0;
  }
  TEST_CHECK_EQUAL(ULX_dev_control(ULX_DEV_WRAPPER, ULX_DEV_INIT), ULX_ST_OK);
  ULX_power_enable(true);
  TEST_CHECK(ULX_thread_create("main", nullptr, nullptr, nullptr, 0, kMainPriority));
  ULX_mgmt_wait_for_services();
  ULX_scheduler_pause(1000);  // for the host to finish its greeting

  for (const auto& [id, run] : kCases) {
    if (id == test_port::Case()) {
      run();
      test_port::Finish();
    }
  }
  ULX_thread_set_attribute(nullptr, ULX_THRATTR_STATE, ULX_THRSTATE_SUSPENDED);
}
