// Threads and their synchronisation, while interrupts arrive at any instruction.

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "arch/cpu.h"
#include "tests/images/ulmex_kernel/cases/cases.h"

// `from` and `to` each hold 64 words, which is 32 registers of 16 bytes.
extern "C" void HoldSimdRegisters(const uint64_t* from, uint64_t* to, uint64_t spins);

namespace ulmex_kernel {
namespace {

constexpr uint32_t kQuantumMicroseconds = 200;

void (*noise_action)() = nullptr;

/// The test lowers the line when it sees this entered.
extern "C" void OnNoise(void*) { noise_action(); }

void StartNoise(void (*action)()) {
  // Set before the line is enabled, because OnNoise calls it without a test for null.
  noise_action = action;
  _ulx_scheduler_init_quantum(0, kQuantumMicroseconds);
  ULX_interrupt_attach(kNoiseLine, OnNoise, nullptr);
  ULX_interrupt_enable(kNoiseLine);
}

/// Fills the SIMD registers and the rounding mode from the seed, spins, and checks them.
void HoldSimdState(uint64_t seed, uint64_t spins) {
  uint64_t before[64];
  uint64_t after[64];
  for (uint64_t& word : before) {
    // Each word follows from the one before, modulo 2^64, so the seed alone fixes the whole
    // pattern. Even seed 0 works, as the first word is then 1.
    word = seed = seed * 6364136223846793005 + 1;
  }
  const uint64_t old_control = READ_SYSTEM_REGISTER(fpcr);
  // Moves the seed's top two bits to bits 22 and 23, the rounding mode in FPCR. Top bits 0b10 give
  // 0x80'0000.
  const uint64_t control = seed >> 62 << 22;
  WRITE_SYSTEM_REGISTER(fpcr, control);
  HoldSimdRegisters(before, after, spins);
  TEST_CHECK(memcmp(before, after, sizeof(before)) == 0);
  TEST_CHECK_EQUAL(READ_SYSTEM_REGISTER(fpcr), control);
  // Puts the caller's rounding mode back, so that later arithmetic on this thread is not affected.
  WRITE_SYSTEM_REGISTER(fpcr, old_control);
}

void CheckTimeSlices() {
  volatile char last = 0;
  uint32_t turns = 0;
  const int64_t end = ULX_timebase_get_time() + 20 * kQuantumMicroseconds;
  auto spin = [&] {
    const char self = ULX_thread_get_current_id();
    while (ULX_timebase_get_time() < end) {
      // Keeps the comparison and the store together. A switch between them would let the other
      // thread change `last` and upset the count. The guard ends with each pass, so slices can
      // still change hands.
      ULX_scheduler_guard undisturbed;
      turns += last != self;
      last = self;
    }
  };
  ULX_thread* threads[] = {Spawn("first", 10, spin), Spawn("second", 10, spin)};
  std::ranges::for_each(threads, ULX_thread_join);
  // The run lasts 20 quanta, 4000 µs, and two threads of equal priority take turns, so about 20
  // changes are due. The first pass counts as one, as `last` starts at 0.
  TEST_CHECK(turns >= 17 && turns <= 21);
}

/// The urgent thread must get the lock although a hog keeps its owner from running.
void CheckInheritance() {
  ULX_lock lock;
  volatile bool done = false;
  auto owner = [&] {
    ULX_lock_guard guard(&lock);
    ULX_timebase_delay_us(300);
  };
  auto hog = [&] {
    while (!done) {
    }
  };
  ULX_thread* low = Spawn("owner", 5, owner);
  // Lets the owner, at priority 5, run and take the lock. It holds it for 300 µs, so it still has
  // it when main goes on.
  ULX_scheduler_pause(100);
  ULX_thread* medium = Spawn("hog", 20, hog);
  // Makes sure that the lock is really contended. From here the hog at 20 outranks the owner at 5,
  // and main gets the lock only if the owner runs with main's priority. Otherwise `done` would
  // never be set and the test would hang.
  TEST_CHECK(ULX_lock_owner(&lock) == low);
  { ULX_lock_guard guard(&lock); }
  done = true;
  ULX_thread_join(medium);
  ULX_thread_join(low);
}

void CheckTimedWaits() {
  ULX_semaphore semaphore;
  auto signaller = [&] {
    ULX_scheduler_pause(500);
    ULX_semaphore_signal(&semaphore);
  };
  const int64_t start = ULX_timebase_get_time();
  ULX_thread* thread = Spawn("signaller", 40, signaller);
  // The signal comes at 500 µs. The first wait gives up at 300, and the second, which could last
  // until 600, ends with the signal. Dividing by 100 leaves a margin: 3 stands for 300 to 399 µs,
  // 5 for 500 to 599.
  TEST_CHECK_EQUAL(ULX_semaphore_wait_timeout(&semaphore, 300), ULX_ST_TIMEOUT);
  TEST_CHECK_EQUAL((ULX_timebase_get_time() - start) / 100, 3);
  TEST_CHECK_EQUAL(ULX_semaphore_wait_timeout(&semaphore, 300), ULX_ST_OK);
  TEST_CHECK_EQUAL((ULX_timebase_get_time() - start) / 100, 5);
  ULX_thread_join(thread);
}

/// A thread that has suspended itself for good is ended by another, and keeps the stack it was
/// given: a stack that somebody else may take over.
void CheckTermination() {
  alignas(16) static uint64_t stack[kStackSize / sizeof(uint64_t)];
  static volatile bool parked = false;
  const auto park = [](void*) {
    parked = true;
    ULX_thread_set_attribute(nullptr, ULX_THRATTR_STATE, ULX_THRSTATE_SUSPENDED);
  };
  ULX_thread* thread = ULX_thread_create("parked", park, nullptr, stack, sizeof stack, 5);
  TEST_CHECK(thread != ULX_THREAD_NONE);
  while (!parked) {
    // Pausing, not spinning, gives the thread at priority 5 the processor.
    ULX_scheduler_pause(100);
  }
  // Fetched while the thread exists, to show after the join that the id no longer leads to a
  // thread.
  const uint32_t id = ULX_thread_get_id_from_thread_pointer(thread);
  TEST_CHECK_EQUAL(ULX_thread_terminate(nullptr), ULX_ST_INVALID_PARAMETER);
  TEST_CHECK_EQUAL(ULX_thread_terminate(_ulx_thread_get_current_thread_pointer()),
                   ULX_ST_INVALID_PARAMETER);
  // The lowest word of the stack, far below the few frames that the parked thread uses. Whoever
  // owned the stack next could have written it, so ending and joining the thread must leave it
  // alone.
  stack[0] = 0x5EED;
  TEST_CHECK_EQUAL(ULX_thread_terminate(thread), ULX_ST_OK);
  TEST_CHECK_EQUAL(ULX_thread_join(thread), ULX_ST_OK);
  TEST_CHECK(ulx_thread_from_id(id) == nullptr);
  TEST_CHECK_EQUAL(stack[0], 0x5EEDu);
}

}  // namespace

void CheckScheduling() {
  // The action is empty: here the interrupts only disturb the timing.
  StartNoise([] {});
  for (int round = 0; round < 5; ++round) {
    CheckTimeSlices();
    CheckInheritance();
    CheckTimedWaits();
  }
  CheckTermination();
}

/// Both lines stay up throughout, so a line that the controller unmasked again would never let go.
void CheckInterruptLines() {
  static uint32_t runs = 0;
  constexpr uint32_t kBeyondTheLines = 0x10080;
  TEST_CHECK_EQUAL(ULX_interrupt_attach(kBeyondTheLines, OnNoise, nullptr),
                   ULX_ST_INVALID_PARAMETER);
  const auto once = [](void*) {
    __atomic_fetch_add(&runs, 1, __ATOMIC_RELAXED);
    // The line stays up, so the handler has to disable it or it would be entered again without
    // end.
    ULX_interrupt_disable(kNoiseLine);
  };
  TEST_CHECK_EQUAL(ULX_interrupt_attach(kNoiseLine, once, nullptr), ULX_ST_OK);
  ULX_interrupt_enable(kNoiseLine);
  ULX_scheduler_pause(1000);
  TEST_CHECK_EQUAL(__atomic_load_n(&runs, __ATOMIC_RELAXED), 1);
  // With the line still up, enabling it takes the interrupt at once, so the count is 2 without a
  // pause.
  ULX_interrupt_enable(kNoiseLine);
  TEST_CHECK_EQUAL(__atomic_load_n(&runs, __ATOMIC_RELAXED), 2);
  // Nothing is attached to this line. The test passes if the thread still gets through the pause.
  ULX_interrupt_enable(kSilentLine);
  ULX_scheduler_pause(1000);

  // Software may raise only a line configured for it, and the raise is taken once.
  static uint32_t raised = 0;
  constexpr uint32_t kSoftwareLine = ulmex::kic::ExternalInterrupt(9);
  TEST_CHECK_EQUAL(ULX_interrupt_raise(kSoftwareLine), ULX_ST_NOT_SUPPORTED);
  TEST_CHECK_EQUAL(ULX_interrupt_raise(kBeyondTheLines), ULX_ST_INVALID_PARAMETER);
  TEST_CHECK_EQUAL(ULX_kic_configure_line(kSoftwareLine, ULX_INTERRUPT_SOFTWARE | 1),
                   ULX_ST_NOT_SUPPORTED);
  TEST_CHECK_EQUAL(ULX_kic_configure_line(kSoftwareLine, ULX_INTERRUPT_SOFTWARE), ULX_ST_OK);
  const auto count = [](void*) { __atomic_fetch_add(&raised, 1, __ATOMIC_RELAXED); };
  TEST_CHECK_EQUAL(ULX_interrupt_attach(kSoftwareLine, count, nullptr), ULX_ST_OK);
  ULX_interrupt_enable(kSoftwareLine);
  TEST_CHECK_EQUAL(ULX_interrupt_raise(kSoftwareLine), ULX_ST_OK);
  ULX_scheduler_pause(1000);
  TEST_CHECK_EQUAL(__atomic_load_n(&raised, __ATOMIC_RELAXED), 1);
}

void CheckRegisters() {
  static ULX_semaphore preempt;
  static volatile bool done = false;
  StartNoise([] {
    // The handler overwrites the SIMD registers of whatever it interrupted, then wakes the
    // intruder, which does the same from a more urgent thread. The two holders also take slices
    // from each other, so their registers are tested against all three kinds of switch.
    HoldSimdState(ulx_timebase_get_ticks(), 1);
    ULX_semaphore_signal(&preempt);
  });
  auto intruder = [] {
    for (uint64_t seed = 0; !done; ++seed) {
      ULX_semaphore_wait(&preempt);
      HoldSimdState(~seed, 50);
    }
  };
  auto holder = [] {
    for (uint64_t round = 0; round < 400; ++round) {
      // The id in the low bits gives the holders different patterns: round 2 on thread 5 starts
      // from 0x205.
      HoldSimdState(round << 8 | ULX_thread_get_current_id(), 3000);
    }
  };
  ULX_thread* urgent = Spawn("intruder", 40, intruder);
  ULX_thread* holders[] = {Spawn("first", 10, holder), Spawn("second", 10, holder)};
  std::ranges::for_each(holders, ULX_thread_join);
  // The intruder may be waiting on `preempt` and sees this only after another signal, so the noise
  // must still be running.
  done = true;
  ULX_thread_join(urgent);
}

/// Three threads and a handler feed one short queue, and two threads drain it. Every item must
/// arrive once, and a counter under a lock must miss no step.
void CheckContention() {
  struct Item {
    uint64_t value;
    // Shows an item that was copied in part or mixed with another, as the two halves would no
    // longer match.
    uint64_t inverse;
  };
  constexpr uint64_t kItemsEach = 1500;
  static ULX_queue queue;
  static ULX_lock lock;
  static uint64_t sent_by_handler = 0;
  static volatile uint64_t sent = 0;
  static volatile uint64_t received = 0;
  const auto add_slowly = [](volatile uint64_t& total, uint64_t value) {
    ULX_lock_guard guard(&lock);
    const uint64_t before = total;
    // Stretches the time between reading and writing the total, so that a lock that let two
    // threads in would lose a step. It also puts the heap under contention.
    free(malloc(value % 200));
    total = before + value;
  };

  ULX_queue_init(&queue, 3, sizeof(Item));
  StartNoise([] {
    const Item item{7, ~uint64_t{7}};
    // A handler must not block, so a full queue drops the item and only accepted ones are counted.
    // The handler alone writes this total, so it needs no lock.
    sent_by_handler += ULX_queue_try_add(&queue, &item) == ULX_ST_OK ? item.value : 0;
  });
  auto producer = [&] {
    for (uint64_t i = 1; i <= kItemsEach; ++i) {
      const Item item{i * ULX_thread_get_current_id(), ~(i * ULX_thread_get_current_id())};
      // The limit runs from 0 to 19 µs, which covers both an immediate refusal and a real wait. An
      // item that timed out was not queued and is offered again.
      while (ULX_queue_add_timeout(&queue, &item, i % 20) == ULX_ST_TIMEOUT) {
        ULX_scheduler_pause(3);
      }
      add_slowly(sent, item.value);
    }
  };
  auto consumer = [&] {
    // A value of 0 ends the consumer. Producers count from 1 and the handler sends 7.
    for (Item item; ULX_queue_remove(&queue, &item) == ULX_ST_OK && item.value != 0;) {
      TEST_CHECK_EQUAL(item.inverse, ~item.value);
      add_slowly(received, item.value);
    }
  };
  ULX_thread* consumers[] = {Spawn("consumer", 11, consumer), Spawn("consumer", 13, consumer)};
  ULX_thread* producers[] = {Spawn("producer", 11, producer), Spawn("producer", 12, producer),
                             Spawn("producer", 14, producer)};
  std::ranges::for_each(producers, ULX_thread_join);
  // Stops the handler before the end marks go in, so that no item can arrive behind them. There
  // are two marks because each consumer stops at its first.
  ULX_interrupt_disable(kNoiseLine);
  const Item end{};
  ULX_queue_add(&queue, &end);
  ULX_queue_add(&queue, &end);
  std::ranges::for_each(consumers, ULX_thread_join);
  TEST_CHECK(sent_by_handler != 0);
  TEST_CHECK_EQUAL(received, sent + sent_by_handler);
}

void CheckSleep() {
  const int64_t start = ULX_timebase_get_time();
  test_port::Print("pausing\n");
  ULX_scheduler_pause(30'000);
  TEST_CHECK(arm_hb_sleep_count == 1 && arm_hb_wake_count == 1);
  // 30 means 30.0 to 30.9 ms, so the clock must have gone on counting while the core slept.
  TEST_CHECK_EQUAL((ULX_timebase_get_time() - start) / 1000, 30);
  HoldSimdState(1, 1);
}

}  // namespace ulmex_kernel
