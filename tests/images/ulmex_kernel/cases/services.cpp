// The host's services, and the ways in which an image stops.

#include "base/fourcc.h"
#include "tests/images/ulmex_kernel/cases/cases.h"
#include "ulmex/corvo/platform.h"
#include "ulmex/crashlog/crashlog.h"
#include "ulmex/syslog/syslog.h"
#include "ulmex/zorvik/zorvik.h"

namespace ulmex_kernel {
namespace {

uint64_t rounds = 0;

uint64_t CountRounds(void*, uint32_t, uint64_t*) { return ++rounds; }

// Each stops the image in its own function, so that the host can find that in the call stack.

[[gnu::noinline]] void AbortOnPurpose(int reason) { ULX_abort("gave up for reason %d", reason); }

[[gnu::noinline]] uint32_t LoadFrom(const volatile uint32_t* address) { return *address; }

[[gnu::noinline]] void SpinUntilStopped() {
  for (;;) {
    asm volatile("" ::: "memory");
  }
}

}  // namespace

void CheckServices() {
  // The main thread, adopted from the boot context, runs with FIQs unmasked like the others.
  TEST_CHECK_EQUAL(ULX_enable_fiq(false), 1);
  TEST_CHECK_EQUAL(ULX_enable_fiq(true), 0);
  uint32_t revision = 0;
  test_port::Report("revision status", ULX_platform_get_chip_revision(&revision));
  test_port::Report("revision", revision);
  test_port::Report("line", __LINE__ + 1);
  test_port::Report("logged", ULX_LOG(ULX_LOG_NOTICE, "revision %#x, and all is well", revision));
  ULX_LOG(ULX_LOG_NOTICE, "%0100d", 42);  // longer than an entry
  test_port::Report("group", ulx_zorvik_group_add({.key = ULX_zorvik_pack_name("TSRounds"),
                                                   .name = "Rounds",
                                                   .group = "Test",
                                                   .routine = CountRounds}));
}

/// The host has stopped reading: the outbox takes its eight entries, and no more.
void FillTheOutbox() {
  while (test_port::Argument() == 0) {
    ULX_scheduler_pause(100);
  }
  const uint32_t handle = ULX_mbi_handle(ULX_MBI_HOST_ROUTE, kTestEndpoint);
  ULX_status status = ULX_mbi_endpoint_send_msg(handle, 0, ULX_MBI_NO_WAIT);
  test_port::Report("first", status);
  for (uint64_t word = 1; word < 8 && status == ULX_ST_OK; ++word) {
    status = ULX_mbi_endpoint_send_msg(handle, word, ULX_MBI_NO_WAIT);
  }
  test_port::Report("filled", status);
  test_port::Report("full", ULX_mbi_endpoint_send_msg(handle, 8, ULX_MBI_NO_WAIT));
  const int64_t start = ULX_timebase_get_time();
  test_port::Report("timeout", ULX_mbi_endpoint_send_msg(handle, 8, 1000));
  test_port::Report("waited", ULX_timebase_get_time() - start);
}

/// With a message log that the last words sent overrun.
void GiveUp() {
  TEST_CHECK_EQUAL(ULX_mbi_log_create(ULX_MBI_HOST_ROUTE, 4), ULX_ST_OK);
  const uint32_t handle = ULX_mbi_handle(ULX_MBI_HOST_ROUTE, kTestEndpoint);
  for (uint64_t word = 1; word <= 6; ++word) {
    TEST_CHECK_EQUAL(ULX_mbi_endpoint_send_msg(handle, word, ULX_MBI_WAIT_FOREVER), ULX_ST_OK);
  }
  AbortOnPurpose(7);
}

/// A section whose writer stops the image once more.
void GiveUpTwice() {
  ULX_crashlog_register_handler(
      base::FourCc("Tbad"), 1,
      [](void*, void*, size_t) -> size_t { ULX_abort("and again while writing"); }, nullptr);
  AbortOnPurpose(8);
}

/// The guard lies just above the array, so that eight bytes too many overwrite it and nothing
/// beyond; the check as the function returns stops the image.
[[gnu::noinline]] void SmashTheStack() {
  char bytes[16];
  char* volatile target = bytes;
  volatile size_t length = sizeof bytes + 8;
  for (size_t i = 0; i < length; ++i) {
    target[i] = 'x';
  }
  test_port::Report("first", static_cast<uint8_t>(bytes[0]));
}

[[gnu::noinline]] void CallAMissingMethod() {
  static constexpr ULX_device_methods kLeftOut{};
  static constexpr ULX_device_methods kNulled{.transfer = nullptr};
  ULX_device device{.methods = test_port::Argument() == 0 ? &kLeftOut : &kNulled};
  size_t count = 0;
  test_port::Report("status", ULX_dev_transfer(&device, ULX_XFER_FILL, nullptr, &count));
}

void ReadNothing() {
  const volatile uint32_t* volatile nowhere = nullptr;
  test_port::Report("read", LoadFrom(nowhere));
}

void WaitForTheHost() { SpinUntilStopped(); }

}  // namespace ulmex_kernel
