// The start-up's work, the translation tables and faults, judged by the processor itself.

#include <cerrno>
#include <cstdlib>

#include "tests/images/ulmex_kernel/cases/cases.h"
#include "ulmex/kernel/config.h"

extern "C" uintptr_t __stack_chk_guard;

namespace ulmex_kernel {
namespace {

// Volatile, so that CheckStartUp reads what start-up really left in memory and the compiler cannot
// answer from the initialiser.
volatile uint32_t initialised = 0x600dda7a;
volatile uint32_t zeroed[64];
// Runs as a static constructor, so the heap has to work before main is entered.
const void* const constructed = malloc(1);

uint32_t faults = 0;

// Skipping resumes after the store that faulted; a plain retry would fault on it again.
// WriteFaults depends on this resolver being registered, which CheckMemory does first.
ULX_exception_resolver skip_faults{[](ULX_register_frame*, ULX_exception_type) {
  ++faults;
  return ULX_EXCEPTION_HANDLED_SKIP;
}};

/// Whether a write to the address faults; if not, it has been made.
bool WriteFaults(uintptr_t address, uint32_t value = 0) {
  const uint32_t before = faults;
  // The "memory" clobber makes the compiler read `faults` again afterwards, as the exception
  // changes it behind the compiler's back.
  asm volatile("str %w0, [%1]" ::"r"(value), "r"(address) : "memory");
  return faults != before;
}

uint32_t wanted_interrupt = 0;

/// Unmasks, in a handler, what the host is about to raise, and waits for it.
extern "C" [[noreturn]] uint32_t UnmaskInHandler(ULX_register_frame*, ULX_exception_type) {
  if (wanted_interrupt == 0) {
    ULX_interrupt_enable(kSilentLine);
    // In daifclr, #2 clears the IRQ mask and #1, below, the FIQ mask.
    asm volatile("msr daifclr, #2" ::: "memory");
  } else {
    asm volatile("msr daifclr, #1" ::: "memory");
  }
  for (;;) {
    asm volatile("" ::: "memory");
  }
}

uint64_t PhysicalAddress(uintptr_t address) {
  uint64_t physical = 0;
  TEST_CHECK_EQUAL(ULX_vm_virt_to_phys(address, &physical), ULX_ST_OK);
  return physical;
}

void CheckRemoteBuffer() {
  void* buffer;
  ULX_mc_cookie cookie;
  TEST_CHECK_EQUAL(ULX_mc_register_remote(test_port::Argument(), ULX_PAGE_SIZE, &buffer, &cookie,
                                          ULX_MC_GUARDED),
                   ULX_ST_OK);
  const auto address = reinterpret_cast<uintptr_t>(buffer);
  TEST_CHECK(WriteFaults(address));
  ULX_mc_assume(cookie);
  TEST_CHECK(!WriteFaults(address + 8, 0xc0ffee));
  ULX_mc_release(cookie, true);
  // The same address took a write a moment ago, so a translation left behind by the release would
  // show here.
  TEST_CHECK(WriteFaults(address + 8));
  ULX_mc_unregister(cookie);
}

void CheckSplitBlock() {
  constexpr uintptr_t kWindow = 0x8'0000'0000;
  constexpr size_t kBlock = 0x200'0000;
  // Rounds down to a multiple of 32 MB, since -kBlock has all bits set from bit 25 up:
  // 0x9'0323'4000 becomes 0x9'0200'0000.
  const uint64_t physical = test_port::Argument() & -kBlock;
  ULX_mmu_map(kWindow / ULX_PAGE_SIZE, physical / ULX_PAGE_SIZE, kBlock / ULX_PAGE_SIZE,
              ULX_MMU_KERNEL_DATA);
  // Takes one page out of the middle of the block. Its neighbours, pages 2 and 4, and the block's
  // last byte must still translate as before; the odd offset of 5 shows that the position within a
  // page is kept.
  ULX_mmu_unmap(kWindow / ULX_PAGE_SIZE + 3, 1);
  TEST_CHECK(WriteFaults(kWindow + 3 * ULX_PAGE_SIZE));
  for (const size_t offset : {2 * ULX_PAGE_SIZE + 5, 4 * ULX_PAGE_SIZE, kBlock - 1}) {
    TEST_CHECK_EQUAL(PhysicalAddress(kWindow + offset), physical + offset);
  }
}

void CheckRelocatedStack() {
  void* memory = aligned_alloc(ULX_PAGE_SIZE, ULX_PAGE_SIZE);
  // The call replaces `stack` with the new address, while `memory` keeps the old one for the
  // comparison at the end.
  void* stack = memory;
  TEST_CHECK_EQUAL(ulx_stack_relocate(&stack, ULX_PAGE_SIZE), ULX_ST_OK);
  const auto base = reinterpret_cast<uintptr_t>(stack);
  // The words just below and just above the stack must fault, and its first word must take the 77.
  // Reading that through the old address proves that both lead to the same memory.
  TEST_CHECK(WriteFaults(base - 4) && WriteFaults(base + ULX_PAGE_SIZE) && !WriteFaults(base, 77));
  TEST_CHECK_EQUAL(*static_cast<volatile uint32_t*>(memory), 77);
}

}  // namespace

void CheckStartUp() {
  TEST_CHECK_EQUAL(initialised, 0x600dda7a);
  for (const volatile uint32_t& word : zeroed) {
    TEST_CHECK_EQUAL(word, 0);
  }
  TEST_CHECK_EQUAL(PhysicalAddress(ulx_image_layout.data.start), test_port::Argument());
  TEST_CHECK_EQUAL(__stack_chk_guard, _ulx_patch__ulx_stack_guard.get());
  // Twenty nines do not fit a 64-bit long, so strtol returns the largest value and sets errno. The
  // && makes sure that errno is read after the call.
  TEST_CHECK(strtol("99999999999999999999", nullptr, 10) > 0 && errno == ERANGE);
  TEST_CHECK_EQUAL(ULX_cache_get_line_size(), 64);
  test_port::Report("heap", reinterpret_cast<uintptr_t>(constructed));
}

void CheckMemory() {
  ULX_exception_add_resolver(&skip_faults);
  TEST_CHECK(WriteFaults(ulx_image_layout.text.start + ULX_PAGE_SIZE));
  // Asks twice: the kernel's own answer, then the processor's.
  TEST_CHECK(!ulx_vm_is_readable(0) && WriteFaults(0));
  CheckRemoteBuffer();
  CheckSplitBlock();
  CheckRelocatedStack();

  // A handler's fault is resolved on the handler stack.
  static bool faulted = false;
  _ulx_timer_call timer{.callback = [](void*) { faulted = WriteFaults(0); }};
  ULX_timer_call_after(&timer, 0);
  // The timer is due at once, and the pause gives its callback time to run before the flag is
  // checked.
  ULX_scheduler_pause(100);
  TEST_CHECK(faulted);
}

void LeaveDeepStack() {
  static auto dig = [] {
    // 0x1000 * 3 / 4 / 8 is 384 words, so 3072 of the stack's 4096 bytes.
    volatile uint64_t words[kStackSize * 3 / 4 / sizeof(uint64_t)] = {};
    // words[0] is zero and does not change the state, but reading it keeps the array in use. The
    // thread suspends itself inside this frame, so the stack stays deep.
    ULX_thread_set_attribute(nullptr, ULX_THRATTR_STATE, ULX_THRSTATE_SUSPENDED + words[0]);
  };
  Spawn("deep", kMainPriority + 1, dig);
}

void InterruptInHandler() {
  wanted_interrupt = test_port::Argument();
  static ULX_exception_resolver unmasking{UnmaskInHandler};
  ULX_exception_add_resolver(&unmasking);
  WriteFaults(8);
  TEST_CHECK(false);  // the resolver never returns
}

void FaultInResolver() {
  static ULX_exception_resolver faulty{[](ULX_register_frame*, ULX_exception_type) {
    // This second fault comes while the one from the write to 0 is still being resolved.
    WriteFaults(8);
    return ULX_EXCEPTION_HANDLED_SKIP;
  }};
  ULX_exception_add_resolver(&faulty);
  ULX_exception_add_resolver(&skip_faults);
  WriteFaults(0);
}

}  // namespace ulmex_kernel
