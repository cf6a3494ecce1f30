/*
 * Runs the one kernel test case that the host asks for. main maps the test port before anything
 * else, because the case number is read through it, and then hands the table of cases to the
 * shared runner. The platform configuration is a separate constant that names the endpoints, among
 * them the test's own.
 */
#include "tests/images/ulmex_kernel/cases/cases.h"
#include "ulmex/corvo/platform.h"

using namespace ulmex_kernel;

namespace {

constexpr ULX_mbi_endpoint_config kEndpoints[] = {
    {ULX_EP_MANAGEMENT, "management", 8}, {ULX_EP_CRASHLOG, "crashlog", 8},
    {ULX_EP_SYSLOG, "syslog", 8},         {ULX_EP_ZORVIK, "zorvik", 8},
    {kTestEndpoint, "test", 8},
};

constexpr ulmex_support::CaseRow kCases[] = {
    {kStartUp, CheckStartUp},
    {kMemory, CheckMemory},
    {kScheduling, CheckScheduling},
    {kRegisters, CheckRegisters},
    {kContention, CheckContention},
    {kFaultInResolver, FaultInResolver},
    {kDeepStack, LeaveDeepStack},
    {kSleep, CheckSleep},
    {kBenchmarks, RunBenchmarks},
    {kServices, CheckServices},
    {kAbort, GiveUp},
    {kNullRead, ReadNothing},
    {kSpin, WaitForTheHost},
    {kConsole, TalkOverTheConsole},
    {kAbortWhileWriting, GiveUpTwice},
    {kInterrupts, CheckInterruptLines},
    {kOutbox, FillTheOutbox},
    {kInterruptInHandler, InterruptInHandler},
    {kSmashStack, SmashTheStack},
    {kMissingMethod, CallAMissingMethod},
};

}  // namespace

constinit const ULX_platform_config ULX_platform_configuration = {.endpoints = kEndpoints};

int main() {
  ulmex_support::MapTestPort();
  // kMainReturns has no row in the table: main just reaches its end, which returns 0.
  if (test_port::Case() != kMainReturns) {
    ulmex_support::RunCase(kCases);
  }
}
