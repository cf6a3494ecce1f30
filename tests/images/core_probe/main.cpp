// Firmware with no kernel, which proves the simulated core and the C++ runtime.

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <memory>

#include "arch/arm64/runtime.h"
#include "arch/cache.h"
#include "arch/timer.h"
#include "base/address.h"
#include "tests/images/core_probe/abi/cases.h"
#include "tests/images/support/test_port.h"

extern "C" {
void GuardedEntry();
extern uint8_t GuardedVectors[];
volatile uint64_t guarded_seen[2];  // SP and DAIF at the last entry
volatile uint64_t guarded_exceptions;
alignas(16) uint8_t guarded_stack[1024];
}

namespace core_probe {
namespace {

using test_port::Report;

constexpr base::RegisterBlock kDevice(kDeviceBase);
constexpr uint64_t kUnmapped = 0x1'2345'6788;

volatile uint64_t exceptions[4];  // synchronous, IRQ, FIQ, SError
alignas(4096) uint64_t boot_table[512];
volatile uint64_t interrupt_tick;
volatile double scratch = 1;
uint64_t starts;

/// Maps the gigabytes that hold RAM, the host's memory and the devices, one to one.
void TurnOnMmu() {
  constexpr uint64_t kGiB = 1 << 30;
  constexpr uint64_t kNormalBlock = 0x401;
  constexpr uint64_t kDeviceBlock = 0x405;
  uint64_t* table = boot_table;
  table[0] = kNormalBlock;
  table[kSharedCounter / kGiB] = kSharedCounter | kNormalBlock;
  table[kDeviceBase / kGiB] = kDeviceBase | kDeviceBlock;
  WRITE_SYSTEM_REGISTER(mair_el1, 0xff'00ff);
  WRITE_SYSTEM_REGISTER(tcr_el1, 0x2'0080'0019);  // 39 bits, 4 KB pages, TTBR0 only
  WRITE_SYSTEM_REGISTER(ttbr0_el1, base::ToAddress(table));
  MODIFY_SYSTEM_REGISTER(sctlr_el1, 0, arch::sctlr::kMmu);
  arch::InstructionBarrier();
}

uint64_t Checksum(unsigned rounds) {
  uint64_t hash = 1;
  double sum = 0;
  for (unsigned i = 1; i <= rounds; ++i) {
    hash = (hash ^ i) * 0x100'0000'01b3;
    sum += hash % 3 == 0 ? std::sqrt(i) : 1.0 / i;
  }
  return hash ^ static_cast<uint64_t>(sum * 1e6);
}

void SleepUntil(uint64_t tick) {
  arch::PhysicalTimer::SetDeadline(tick);
  arch::PhysicalTimer::SetControl(arch::timer_control::kEnable);
  while (interrupt_tick == 0) {
    arch::WaitForEvent();
  }
}

struct Constructed {
  uint64_t at_tick = arch::ReadCounter() + 1;
} constructed;

void CheckRuntime() {
  TEST_CHECK(constructed.at_tick != 0);
  TEST_CHECK_EQUAL(*std::make_unique<int>(7), 7);
  strtol("99999999999999999999", nullptr, 10);
  TEST_CHECK_EQUAL(errno, ERANGE);
  arch::MaintainWholeDataCache(arch::CacheOperation::kCleanInvalidate);
  TEST_CHECK_EQUAL(READ_SYSTEM_REGISTER(s3_0_c15_c10_1), 0);
  WRITE_SYSTEM_REGISTER(s3_0_c15_c10_1, 0x1234);
  TEST_CHECK_EQUAL(READ_SYSTEM_REGISTER(s3_0_c15_c10_1), 0x1234);
  test_port::Print("%.2f %zu\n", std::exp(scratch), sizeof(long));
}

void TakeTurns(uint64_t parity) {
  volatile uint64_t& counter = *base::ToPointer<uint64_t>(kSharedCounter);
  for (uint64_t turn = parity; turn < kTurns; turn += 2) {
    while (counter != turn) {
    }
    counter = turn + 1;
  }
}

[[gnu::noinline]] void Hang() {
  test_port::Print("about to hang\n");
  while (scratch > 0) {
  }
}

[[gnu::noinline]] void TouchNothing() { kDevice.Read(base::Register32{0x10'0000}); }

/// Maps kGuardedPage as the kernel maps guarded data: read-only, attribute 2, not executable.
void MapGuardedPage() {
  constexpr uint64_t kTable = 3;
  constexpr uint64_t kGuardedData = 0x4cb | base::Bit64(53);
  alignas(4096) static uint64_t level2[512];
  alignas(4096) static uint64_t level3[512];
  alignas(4096) static uint64_t page[512];
  level3[0] = base::ToAddress(page) | kGuardedData;
  level2[0] = base::ToAddress(level3) | kTable;
  boot_table[kGuardedPage >> 30] = base::ToAddress(level2) | kTable;
  arch::DataSyncBarrier();
  asm volatile("tlbi vmalle1\n dsb sy\n isb" ::: "memory");
}

void EnterGuarded(uint64_t page, uint64_t value) {
  register uint64_t x0 asm("x0") = page;
  register uint64_t x1 asm("x1") = value;
  asm volatile(".inst 0x00201421" : "+r"(x0), "+r"(x1) : : "x9", "x10", "memory");
}

void LeaveGuarded() { asm volatile(".inst 0x00201400" ::: "memory"); }

void Guarded(GuardedCase which) {
  if (which == kEnterWhileDisabled) {
    return EnterGuarded(kGuardedPage, 0);
  }
  if (which == kExitWhileNormal) {
    return LeaveGuarded();
  }
  WRITE_SYSTEM_REGISTER(s3_6_c15_c1_2, 1);
  WRITE_SYSTEM_REGISTER(s3_6_c15_c8_1, reinterpret_cast<uintptr_t>(&GuardedEntry));
  WRITE_SYSTEM_REGISTER(s3_6_c15_c10_2, base::ToAddress(GuardedVectors));
  MapGuardedPage();
  Report("daif_before", READ_SYSTEM_REGISTER(daif));
  EnterGuarded(kGuardedPage, 0x1234);
  Report("first_sp", guarded_seen[0]);
  EnterGuarded(kGuardedPage, 0x5678);
  Report("second_sp", guarded_seen[0]);
  Report("stack_top", base::ToAddress(guarded_stack) + sizeof guarded_stack);
  Report("guarded_daif", guarded_seen[1]);
  Report("daif_after", READ_SYSTEM_REGISTER(daif));
  Report("guarded_exceptions", guarded_exceptions);
  Report("value", *base::ToPointer<volatile uint64_t>(kGuardedPage));
  *base::ToPointer<volatile uint64_t>(kGuardedPage) = 1;  // faults outside the mode
}

/// A function in a page of data, run, written again through the same mapping and run again: each
/// run must see the instructions last written.
void RewrittenCode() {
  constexpr uint32_t kMoveToX0 = 0xd280'0000;  // MOVZ X0, #immediate
  constexpr uint32_t kReturn = 0xd65f'03c0;
  alignas(4096) static uint32_t code[1024];
  uint64_t results = 0;
  for (uint32_t immediate = 1; immediate <= 3; ++immediate) {
    code[0] = kMoveToX0 | immediate << 5;
    code[1] = kReturn;
    code[512] = immediate;  // data beside the code
    arch::CleanDataCache(code, sizeof code);
    arch::InvalidateInstructionCache();
    results = 10 * results + reinterpret_cast<uint64_t (*)()>(code)();
  }
  Report("results", results);
}

void Run(Case test_case, uint64_t argument) {
  switch (test_case) {
    case kDataAbort:
      return base::RegisterBlock(kUnmapped).Write(base::Register32{0}, 1);
    case kChecksum:
      return Report("checksum", Checksum(200'000));
    case kWideAccess:
      return kDevice.Write(kFifo, kDevice.Read(kFifo) + 1);
    case kTimer:
      SleepUntil(argument);
      return Report("tick", interrupt_tick);
    case kRuntime:
      return CheckRuntime();
    case kCountStarts:
      return Report("starts", ++starts);
    case kTakeTurns:
      return TakeTurns(argument);
    case kStraightCode:
      return Report("checksum", Checksum(8'000'000));
    case kHang:
      return Hang();
    case kStrayAccess:
      return TouchNothing();
    case kGuarded:
      return Guarded(static_cast<GuardedCase>(argument));
    case kRewrittenCode:
      return RewrittenCode();
  }
}

}  // namespace

extern "C" void ProbeMain(uint64_t exception_level) {
  TurnOnMmu();
  arch::InstallThreadLocalStorage();
  arch::RunStaticConstructors();
  arch::EnableIrqs();
  arch::EnableFiqs();
  Run(static_cast<Case>(test_port::Case()), test_port::Argument());
  Report("level", exception_level);
  Report("irqs", exceptions[1]);
  Report("fiqs", exceptions[2]);
  test_port::Finish();
}

extern "C" void ProbeException(uint64_t kind) {
  exceptions[kind] = exceptions[kind] + 1;
  if (kind == 0) {
    Report("esr", READ_SYSTEM_REGISTER(esr_el1));
    Report("far", READ_SYSTEM_REGISTER(far_el1));
    WRITE_SYSTEM_REGISTER(elr_el1, READ_SYSTEM_REGISTER(elr_el1) + 4);
    return;
  }
  interrupt_tick = arch::ReadCounter();
  scratch = std::sqrt(scratch + 2);
  arch::PhysicalTimer::SetControl(0);
  kDevice.Write(kAcknowledge, kind);
}

}  // namespace core_probe

void* arch::AllocateForNew(size_t bytes, size_t) {
  alignas(16) static uint8_t block[64];
  return bytes <= sizeof block ? block : nullptr;
}

void arch::FreeForDelete(void*) {}

void arch::StopOnRuntimeError(const char* reason) { test_port::Fail("%s", reason); }
