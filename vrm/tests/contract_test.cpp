// The contract's cases on the native kernel.

#include "vrm/testing/contract/contract.h"

#include <gtest/gtest.h>

#include "vrm/log/CLogger.h"
#include "vrm/testing/CNativeRig.h"

namespace vrm::contract {

void Fail(const char* file, int line, const char* condition) {
  std::fputs(CNativeRig::LogTake().c_str(), stderr);
  CLogger::Fail("REQUIRE: ", file, line, condition);
}

namespace {

class Contract : public testing::TestWithParam<sCase> {};

TEST_P(Contract, Holds) {
  CNativeRig rig({.channels = true});
  contract::Run(GetParam());
}

std::string NameOf(const testing::TestParamInfo<sCase>& info) { return info.param.name; }
auto Values(std::span<const sCase> cases) { return testing::ValuesIn(cases.begin(), cases.end()); }

INSTANTIATE_TEST_SUITE_P(Kernel, Contract, Values(KernelCases()), NameOf);
INSTANTIATE_TEST_SUITE_P(IOObjects, Contract, Values(IOObjectCases()), NameOf);
INSTANTIATE_TEST_SUITE_P(Host, Contract, Values(HostCases()), NameOf);
INSTANTIATE_TEST_SUITE_P(Memory, Contract, Values(MemoryCases()), NameOf);

}  // namespace

void PrintTo(const sCase& contractCase, std::ostream* out) { *out << contractCase.name; }

}  // namespace vrm::contract
