/*
 * Runs the group of contract cases that a number picks, and passes each failed condition to the
 * test port.
 */
#include "tests/images/framework/runner/runner.h"

#include <iterator>

#include "tests/images/support/test_port.h"
#include "vrm/testing/contract/contract.h"

void vrm::contract::Fail(const char* file, int line, const char* condition) {
  test_port::Fail("%s:%d: %s", file, line, condition);
}

bool framework_probe::ContractRun(uint32_t testCase) {
  using namespace vrm::contract;
  // The order follows the first four values of Case, because testCase is the index: kHostContract
  // is 2 and picks HostCases().
  const std::span<const sCase> groups[] = {KernelCases(), IOObjectCases(), HostCases(),
                                           MemoryCases()};
  if (testCase >= std::size(groups)) {
    return false;
  }
  for (const sCase& contractCase : groups[testCase]) {
    test_port::Print("%s\n", contractCase.name);
    Run(contractCase);
  }
  test_port::Report("cases", groups[testCase].size());
  return true;
}
