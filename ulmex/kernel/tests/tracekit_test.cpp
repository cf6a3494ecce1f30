/*
 * Checks how time is charged to threads, interrupts and pauses, and which words the trace records
 * put into the ring. A case points the trace buffer at ring, enables the kinds of record it wants,
 * causes events and compares what Drain returns. Draining also empties the buffer, so each
 * comparison sees only the records made since the last one.
 */
#include <gmock/gmock.h>

#include "ulmex/testing/ulmex_test.h"

namespace ulmex::testing {
namespace {

using ::testing::_;
using ::testing::ElementsAre;

uint32_t ring[64];

std::vector<uint32_t> Drain() {
  std::vector<uint32_t> words(std::size(ring));
  // The read returns the number of words it delivered, and the vector is cut down to that.
  words.resize(ULX_tracekit_trace_buffer_read(words.data(), words.size()));
  return words;
}

ULMEX_TEST(Tracekit, ChargesEachContextItsOwnTime) {
  const uint32_t self = ULX_thread_get_current_id();
  ULX_timebase_delay_us(1000);
  {
    // The nested mask must not be counted twice: 2000 us masked count once as masked and also as
    // run time, 1000 + 2000 = 3000. The 4000 us in the interrupt are not charged to the thread.
    ULX_interrupt_guard outer;
    { ULX_interrupt_guard inner; }
    ULX_timebase_delay_us(2000);
  }
  RunAsInterrupt([] { ULX_timebase_delay_us(4000); });
  ULX_scheduler_pause(8000);
  EXPECT_NEAR(ULX_tracekit_get_time(self, ULX_TRACE_KIND_RUN), 3050, 50);
  EXPECT_NEAR(ULX_tracekit_get_time(self, ULX_TRACE_KIND_MASKED), 2050, 50);
  EXPECT_NEAR(ULX_tracekit_get_time(ULX_TRACE_ID_INTERRUPT, ULX_TRACE_KIND_RUN), 4050, 50);
  EXPECT_NEAR(ULX_tracekit_get_time(ULX_TRACE_ID_PAUSE, ULX_TRACE_KIND_RUN), 8000, 50);
  EXPECT_EQ(ULX_tracekit_get_ticks(self, ULX_TRACE_KIND_FIQ), 0u);
}

ULMEX_TEST(Tracekit, RecordsHaveTheirWireForm) {
  ULX_tracekit_trace_buffer_set({.words = ring, .capacity = std::size(ring)});
  EXPECT_EQ(ULX_tracekit_trace_buffer_enable(3, true), ULX_ST_INVALID_PARAMETER);
  ULX_tracekit_trace_buffer_enable(ULX_TRACE_USER_STRINGS, true);
  ULX_tracekit_trace_buffer_add_user_string("hello", 5);
  std::vector<uint32_t> words = Drain();
  // Each word carries three characters above an empty low byte: "hel", then "lo" and a zero.
  ASSERT_THAT(words, ElementsAre(_, _, 0x6c656800, 0x006f6c00));
  EXPECT_EQ(words[0], 5 | std::bit_width(words[1] >> 1) << 8 | 5 << 14);

  const uint32_t values[] = {0x11, 0x20};
  // The low bit of each payload word moves to the header, from bit 14 up. 7, 0x11 and 0x20 are
  // stored as 6, 0x10 and 0x20, and their low bits 1, 1 and 0 form 0b011.
  _ulx_tracekit_trace_buffer_add_user_id_event(7, 2, values);
  _ulx_tracekit_add_trace_vector_event(0x10005);
  words = Drain();
  ASSERT_THAT(words, ElementsAre(_, _, 6, 0x10, 0x20, 15 | 0x10005 << 6));
  EXPECT_EQ(words[0] & ~0x3f00, 13u | 0b011 << 14);

  ULX_tracekit_trace_buffer_enable(ULX_TRACE_CONTEXT_SWITCHES, true);
  // The gap of 1 << 21 ticks is too long for the two-word form, so a third word follows with its
  // upper part.
  RunAsInterrupt([] { Machine().Advance(0x200000 * sim::kTick); });
  words = Drain();
  ASSERT_THAT(words, ElementsAre(_, _, 1 << 1));
  EXPECT_EQ(words[0] & 0x7ff, 1u);
  EXPECT_EQ(words[1] & 0x7ff, 1u | ULX_TRACE_ID_INTERRUPT << 3);

  ULX_tracekit_trace_buffer_enable(ULX_TRACE_INTERRUPT_TIMING, true);
  ULX_restore_interrupts(ULX_disable_interrupts());
  words = Drain();
  ASSERT_EQ(words.size(), 2u);
  EXPECT_EQ((words[0] & 15) << 4 | (words[1] & 15), 0xb3u);
}

ULMEX_TEST(Tracekit, AFullRingDropsItsOldestAndMarksTheTime) {
  static int notifications = 0;
  static const ULX_device_methods methods{+[](ULX_device*, uint32_t operation, uintptr_t, void*) {
    notifications += operation == 12;
    return ULX_ST_OK;
  }};
  ULX_device reader{&methods};
  ULX_tracekit_trace_buffer_set({ring, 4, 3, &reader});
  for (uint32_t line = 1; line <= 4; ++line) {
    _ulx_tracekit_add_trace_vector_event(line);
  }
  // The ring has room for four words. The fourth event needs two, its own and the time mark 31, so
  // the first event is dropped.
  EXPECT_THAT(Drain(), ElementsAre(15 | 2 << 6, 15 | 3 << 6, 31, 15 | 4 << 6));
  EXPECT_EQ(notifications, 1);
}

}  // namespace
}  // namespace ulmex::testing
