// Structured records, through a coalescer and the transport on endpoint 8.

#include "tests/images/ulmex_drivers/cases/cases.h"
#include "ulmex/bruvo/bruvo.h"
#include "ulmex/bruvo/log.h"

namespace ulmex_drivers {

/// Argument bit 0: the coalescer writes in ring mode, without checksums. An identifier chunk comes
/// before every second chunk.
void EmitStructuredLog() {
  static constexpr ulmex::bruvo::Identifier kIdentifiers[] = {
      {1, 2, {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x1b, 0x1c, 0x1d}},
      {3, 4, {0xf0, 0xf1, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa, 0xfb, 0xfc, 0xfd}},
  };
  static ULX_workloop loop;
  static ULX_log_buffer buffer{.size = 0x2000, .identifiers = kIdentifiers};
  static ULX_dev_log_coalescer coalescer{
      {.methods = &ULX_dev_log_coalescer_dispatch}, &buffer, &loop};
  static ULX_log_channel channel{.tag1 = 1, .tag2 = 2, .minimum_level = 3};
  // This one keeps its records in a ring of its own until a flush.
  static uint8_t ring[256];
  static ULX_log_channel ringed{.tag1 = 3, .tag2 = 4, .ring = {ring}};
  coalescer.mode = (test_port::Argument() & 1) != 0 ? ULX_log_coalescer_mode::ring
                                                    : ULX_log_coalescer_mode::stream;
  coalescer.max_channels = 2;
  coalescer.identifier_interval = 2;
  TEST_CHECK_OK(ULX_workloop_create(&loop, "log", nullptr, 0x1000, 20));
  Open(ULX_dev_log_coalescer_tx_mbi);
  TEST_CHECK_OK(ULX_dev_control(&ULX_dev_log_coalescer_tx_mbi, ULX_LOG_TX_ADD_BUFFER, &buffer));
  ulx_log_wait_for_buffer(&buffer);
  Open(coalescer);
  TEST_CHECK_OK(ULX_dev_control(&coalescer, ULX_LOG_COALESCER_ADD_CHANNEL, &channel));
  TEST_CHECK_OK(ULX_dev_control(&coalescer, ULX_LOG_COALESCER_ADD_CHANNEL, &ringed));

  TEST_CHECK_OK(ULX_BRUVO(&ringed, 6, "kept for %d %s", 2, "moments"));
  TEST_CHECK_OK(ULX_BRUVO(&channel, 5, "the %s has %d legs", "spider", 8));
  TEST_CHECK_OK(ULX_BRUVO(&channel, 2, "too quiet to be %s", "heard"));
  TEST_CHECK_OK(ULX_BRUVO(&channel, 4, "and this is %s", static_cast<const char*>(nullptr)));
  TEST_CHECK_OK(ULX_dev_control(&coalescer, ULX_DEV_NOTIFY));
}

/// The coalescer shares its work loop with the transport, as lumo's does, so it cannot wait there
/// for the host to read. While the host holds its reads back, records go on until the host's buffer
/// and then the channel's ring are full. Figures: "kept", the records taken before the first that
/// was refused, and "room", what the host's buffer had left then.
void FillStructuredLog() {
  constexpr uint32_t kMost = 1000;
  static ULX_workloop loop;
  static ULX_log_buffer buffer{.size = 0x1000};
  static ULX_dev_log_coalescer coalescer{
      {.methods = &ULX_dev_log_coalescer_dispatch}, &buffer, &loop};
  static uint8_t ring[512];
  static ULX_log_channel channel{.tag1 = 5, .tag2 = 6, .ring = {ring}};
  TEST_CHECK_OK(ULX_workloop_create(&loop, "log", nullptr, 0x1000, 20));
  ULX_dev_log_coalescer_tx_mbi.loop = &loop;
  Open(ULX_dev_log_coalescer_tx_mbi);
  TEST_CHECK_OK(ULX_dev_control(&ULX_dev_log_coalescer_tx_mbi, ULX_LOG_TX_ADD_BUFFER, &buffer));
  ulx_log_wait_for_buffer(&buffer);
  Open(coalescer);
  TEST_CHECK_OK(ULX_dev_control(&coalescer, ULX_LOG_COALESCER_ADD_CHANNEL, &channel));

  uint32_t kept = 0;
  while (kept < kMost && ULX_BRUVO(&channel, 4, "record %u", kept) == ULX_ST_OK) {
    ++kept;
    ULX_scheduler_pause(100);  // the loop moves the ring's records on meanwhile
  }
  TEST_CHECK(kept < kMost);
  test_port::Report("kept", kept);
  test_port::Report("room", buffer.ring.room());
  // The rest is to go without waiting for the ring's threshold.
  TEST_CHECK_OK(ULX_dev_control(&coalescer, ULX_DEV_NOTIFY));
}

}  // namespace ulmex_drivers
