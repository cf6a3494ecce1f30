#pragma once

#include <cstdint>

namespace framework_probe {

/// Runs a group of the contract's cases; false if `testCase` is none.
bool ContractRun(uint32_t testCase);

}  // namespace framework_probe
