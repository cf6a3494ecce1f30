// A periodic channel that reads the counter chip, on either bus.

#include <iterator>

#include "tests/images/ulmex_drivers/cases/cases.h"
#include "ulmex/drivers/scm/scm_common.h"

namespace ulmex_drivers {
namespace {

using ulmex::scm::kTimestampWords;

constexpr uint32_t kChannel = 2;
constexpr uint32_t kPeriodTicks = 24'000;
constexpr uint32_t kDataWords = 2;
// Drain finds the data at words 2 and 3 of a record, so it relies on the timestamp taking two
// words.
constexpr uint32_t kRecordWords = kTimestampWords + kDataWords;
constexpr uint32_t kRingRecords = 7;
// Less than half of the ring, so four more records fit after the threshold is reached.
constexpr uint32_t kBatchRecords = 3;

// No multiple of a record, so that records wrap in their middle.
alignas(128) uint32_t ring[kRingRecords * kRecordWords + 1];
// Signalled by the threshold, recovery and error callbacks; whoever wakes must find out for itself
// what happened.
ULX_semaphore attention;
bool recovered = false;

// Sets up the periodic channel and checks its records. Start comes first, then AwaitBatch and
// Drain in turn. Start may be called again after a recovery: the time check begins afresh, but the
// count must carry on from the last record.
class CounterReader {
 public:
  // The program is kept as a view and its physical address goes to the sequencer, so the words
  // must outlive the channel's use of them. The callers' programs are static.
  CounterReader(ULX_dev_scm& scm, std::span<const uint32_t> program)
      : scm_(&scm), program_(program) {}

  void Start() {
    const ULX_scm_channel_config config{.timestamps = true,
                                        .triggers = {{.source = kCounterChipSelect}},
                                        .spi = {.frequency = 6'000'000, .word_bits = 8}};
    uint64_t address = 0;
    TEST_CHECK_OK(ULX_vm_virt_to_phys(reinterpret_cast<uintptr_t>(program_.data()), &address));
    TEST_CHECK_OK(ULX_scm_configure_channel(scm_, kChannel, config));
    TEST_CHECK_OK(ULX_scm_set_sequence(scm_, kChannel, address, program_.size(), 0));
    TEST_CHECK_OK(ULX_scm_set_result_ring(scm_, kChannel, ring, std::size(ring), kDataWords,
                                          kRingRecords, 0));
    TEST_CHECK_OK(ULX_scm_set_callback(
        scm_, kChannel, ULX_SCM_CALLBACK_THRESHOLD, kBatchRecords,
        [](uint32_t, void* user) { Signal(user); }, &attention));
    // The period is given less one: 23'999 here makes records 24'000 ticks apart, as Drain checks.
    TEST_CHECK_OK(ULX_scm_set_period(scm_, kChannel, true, kPeriodTicks - 1));
    // The trigger comes last, when program, ring, callback and period are in place.
    TEST_CHECK_OK(ULX_scm_set_trigger(scm_, kChannel, true));
    last_ticks_ = 0;
  }

  /// Checks that the unread records follow the last one in count and time.
  ULX_status Drain() {
    uint32_t records = 0;
    TEST_CHECK_OK(ULX_scm_get_available(scm_, kChannel, &records));
    const ULX_scm_channel_state& state = *ULX_scm_channel(scm_, kChannel);
    for (uint32_t at = 0; at < records * kRecordWords; at += kRecordWords) {
      const uint32_t ticks = *state.unread_word(at + 1);
      // Zero stands for no earlier record, so the first one after Start is not compared. The
      // unsigned difference stays right when the ticks wrap.
      TEST_CHECK(last_ticks_ == 0 || ticks - last_ticks_ == kPeriodTicks);
      // Each data word carries one byte, high byte first: 0x01 and 0x2c make 300. One lost or
      // repeated record breaks the sequence.
      TEST_CHECK_EQUAL(*state.unread_word(at + 2) << 8 | *state.unread_word(at + 3), ++count);
      last_ticks_ = ticks;
    }
    // The status is left to the caller, because CheckSequencerRing expects an overflow here after
    // a long pause.
    return ULX_scm_consume(scm_, kChannel, records);
  }

  void AwaitBatch() {
    // Start does not enable this interrupt, so it is enabled before every wait.
    ULX_scm_interrupt_enable(scm_, kChannel, ULX_SCM_CALLBACK_THRESHOLD);
    ULX_semaphore_wait(&attention);
  }

  // The last value checked. It starts at 0, so the chip's first reading has to be 1.
  uint32_t count = 0;

 private:
  ULX_device* scm_;
  std::span<const uint32_t> program_;
  uint32_t last_ticks_ = 0;
};

/// Without timestamps, the ring that a channel gets by default has no room at all.
void CheckDefaultRing(ULX_dev_scm& scm) {
  constexpr uint32_t kSpare = kChannel + 1;
  // The channel's register block plus the pointer's offset: for channel 3, 0x100 + 0x180 + 0x48 =
  // 0x2c8.
  constexpr uint32_t kReadPointer = 0x100 + 0x80 * kSpare + 0x48;
  TEST_CHECK_OK(ULX_scm_configure_channel(
      &scm, kSpare, {.triggers = {{.source = kCounterChipSelect}}, .spi = {.word_bits = 8}}));
  TEST_CHECK_OK(ULX_scm_channel_reset_buffers(&scm, kSpare, true));
  // Starts at 1, so that the zero checked below must have come from the call.
  uint32_t records = 1;
  TEST_CHECK_OK(ULX_scm_get_available(&scm, kSpare, &records));
  TEST_CHECK_EQUAL(records, 0);
  // Consuming from a ring without room must leave the read pointer alone; the register is then
  // compared with the physical start of the ring.
  TEST_CHECK_OK(ULX_scm_consume(&scm, kSpare, 1));
  uint64_t pointer = 0;
  size_t length = sizeof pointer;
  TEST_CHECK_OK(ULX_scm_read_registers(&scm, kReadPointer, sizeof pointer, &pointer, &length));
  uint64_t ring = 0;
  TEST_CHECK_OK(
      ULX_vm_virt_to_phys(reinterpret_cast<uintptr_t>(ULX_scm_channel(&scm, kSpare)->ring), &ring));
  TEST_CHECK_EQUAL(pointer, ring);
  TEST_CHECK_OK(ULX_scm_channel_power_off(&scm, kSpare));
}

/// A ring without room holds no record, so what the block drops there is no loss to report.
void CheckRingWithoutRoom(ULX_dev_scm& scm) {
  constexpr uint32_t kSpare = kChannel + 1;
  TEST_CHECK_OK(ULX_scm_configure_channel(
      &scm, kSpare,
      {.timestamps = true, .triggers = {{.source = kCounterChipSelect}}, .spi = {.word_bits = 8}}));
  // Uses the other channel's buffer with a length of zero, so the record started below has nowhere
  // to go.
  TEST_CHECK_OK(ULX_scm_set_result_ring(&scm, kSpare, ring, 0, 0, 0, 0));
  TEST_CHECK_OK(ULX_scm_set_trigger(&scm, kSpare, true));
  TEST_CHECK_OK(ULX_scm_start_once(&scm, kSpare));
  ULX_scheduler_pause(1'000);
  uint32_t dropped = 1;
  TEST_CHECK_EQUAL(ULX_scm_reset_ring(&scm, kSpare, &dropped), ULX_ST_OK);
  TEST_CHECK_EQUAL(dropped, 0);
  TEST_CHECK_EQUAL(ULX_scm_channel(&scm, kSpare)->read_index, 0);
  TEST_CHECK_OK(ULX_scm_set_trigger(&scm, kSpare, false));
  TEST_CHECK_OK(ULX_scm_channel_power_off(&scm, kSpare));
}

/// Refusals come before anything changes, and a channel powered twice is counted once.
void CheckLimits(ULX_dev_scm& scm) {
  TEST_CHECK_EQUAL(ULX_scm_set_threshold(&scm, kChannel, 256), ULX_ST_INVALID_PARAMETER);
  TEST_CHECK_OK(ULX_scm_set_threshold(&scm, kChannel, 255));
  TEST_CHECK_EQUAL(ULX_scm_set_period(&scm, kChannel, true, 1u << 30), ULX_ST_INVALID_PARAMETER);
  // Taken before two refused configurations and a repeated one of the powered channel. None of the
  // three may change it.
  const uint32_t powered = scm._wake_count;
  TEST_CHECK_EQUAL(ULX_scm_configure_channel(&scm, kChannel + 2, {.trigger_count = 3}),
                   ULX_ST_INVALID_PARAMETER);
  TEST_CHECK_EQUAL(ULX_scm_configure_channel(&scm, kChannel + 2, {.triggers = {{.source = 17}}}),
                   ULX_ST_INVALID_PARAMETER);
  TEST_CHECK_OK(ULX_scm_configure_channel(
      &scm, kChannel, {.triggers = {{.source = kCounterChipSelect}}, .spi = {.word_bits = 8}}));
  TEST_CHECK_EQUAL(scm._wake_count, powered);
}

struct SeenError {
  uint32_t channel;
  uint32_t kind;
  ULX_status status;
  uint64_t detail;
};
SeenError seen_error;

// Stores the error before it signals, so the waiting case finds it complete. Returning 1 claims
// the error; an argument other than zero makes it return 0 and leave the error unclaimed.
uint32_t RecordError(ULX_device*, uint32_t channel, void* user, uint32_t kind, ULX_status status,
                     uint64_t detail) {
  seen_error = {channel, kind, status, detail};
  Signal(user);
  return test_port::Argument() == 0 ? 1 : 0;
}

}  // namespace

// Follows the counter to at least 300, overruns the ring on purpose, checks the spare channel and
// the limits, and ends with the rules for idling. The reader's channel stays powered until then.
void CheckSequencerRing() {
  static constexpr uint32_t kProgram[] = {0x80, 0, 0};
  Open(spi);
  Open(spi_sequencer);
  CounterReader reader(spi_sequencer, kProgram);
  reader.Start();
  while (reader.count < 300) {
    reader.AwaitBatch();
    TEST_CHECK_OK(reader.Drain());
  }

  // A reader that stays away finds the oldest records, and hears of the loss.
  const uint32_t before = reader.count;
  ULX_scheduler_pause(20'000);
  TEST_CHECK_EQUAL(reader.Drain(), ULX_SCM_ST_OVERFLOW);
  // The count rises by exactly the seven records that the ring holds. As Drain also checks that
  // they follow on, these are the oldest and the later ones were dropped.
  TEST_CHECK_EQUAL(reader.count - before, kRingRecords);

  CheckDefaultRing(spi_sequencer);
  CheckRingWithoutRoom(spi_sequencer);
  CheckLimits(spi_sequencer);
  // Refused while a channel is powered; the same call succeeds once kChannel is off.
  TEST_CHECK_EQUAL(ULX_dev_control(&spi_sequencer, ULX_DEV_IDLE), ULX_ST_NOT_READY);
  TEST_CHECK_OK(ULX_scm_set_trigger(&spi_sequencer, kChannel, false));
  TEST_CHECK_OK(ULX_scm_channel_power_off(&spi_sequencer, kChannel));
  TEST_CHECK_OK(ULX_dev_control(&spi_sequencer, ULX_DEV_IDLE));
  // An idle sequencer powers no channel until it wakes.
  const ULX_scm_channel_config config{.triggers = {{.source = kCounterChipSelect}},
                                      .spi = {.word_bits = 8}};
  TEST_CHECK_EQUAL(ULX_scm_configure_channel(&spi_sequencer, kChannel, config), ULX_ST_NOT_READY);
  // The refused configuration must leave no trace: the channel stays off and the wake count stays
  // at 0 until the sequencer wakes.
  TEST_CHECK(!ULX_scm_channel(&spi_sequencer, kChannel)->power_enabled);
  TEST_CHECK_EQUAL(spi_sequencer._wake_count, 0);
  TEST_CHECK_OK(ULX_dev_control(&spi_sequencer, ULX_DEV_WAKE));
  TEST_CHECK_OK(ULX_scm_configure_channel(&spi_sequencer, kChannel, config));
  TEST_CHECK_EQUAL(spi_sequencer._wake_count, 1);
}

void CheckSequencerRecovery() {
  using namespace ulmex::smb::command;
  // Address 0x1e moves up one bit to 0x3c, with the read flag beside it; the second word reads two
  // bytes and stops.
  static constexpr uint32_t kProgram[] = {kStart | kCounterAddress << 1 | kReadAddress,
                                          kRead | kStop | kDataWords};
  ULX_dev_scm& scm = i2c_sequencers[0];
  Open(pmgr);
  Open(smbus[0]);
  Open(scm);
  CounterReader reader(scm, kProgram);
  reader.Start();
  // Sets the flag before signalling, so that the loop sees it when it wakes.
  const auto on_recovery = [](uint32_t, void* user) {
    recovered = true;
    Signal(user);
  };
  TEST_CHECK_OK(
      ULX_scm_set_callback(&scm, kChannel, ULX_SCM_CALLBACK_RECOVERY, 0, on_recovery, &attention));
  while (reader.count < 40) {
    reader.AwaitBatch();
    TEST_CHECK_OK(reader.Drain());
    // The records already in the ring are drained before Start sets the ring up again. The flag is
    // cleared first, so a recovery during Start is not forgotten.
    if (recovered) {
      recovered = false;
      reader.Start();
    }
  }
  test_port::Report("errors", ULX_scm_channel(&scm, kChannel)->error_count);
}

/// The block's error goes to the recorder with the channel that started last, and stops the block.
void CheckSequencerError() {
  static constexpr uint32_t kProgram[] = {0x80, 0, 0};
  Open(spi);
  Open(spi_sequencer);
  // Installed before the channel starts, so that even its first error reaches the recorder.
  ULX_scm_set_interrupt_handler(&spi_sequencer, RecordError, &attention);
  CounterReader reader(spi_sequencer, kProgram);
  reader.Start();
  ULX_semaphore_wait(&attention);
  TEST_CHECK_EQUAL(seen_error.channel, kChannel);
  TEST_CHECK_EQUAL(seen_error.kind, ULX_SCM_ERROR_SECOND);
  TEST_CHECK_EQUAL(seen_error.status, ULX_ST_IO_ERROR);
  // The detail comes without the two lowest bits: 0x1233 is seen as 0x1230.
  TEST_CHECK_EQUAL(seen_error.detail, kSequencerErrorStatus & ~uint64_t{3});
  uint32_t control = 1;
  size_t length = sizeof control;
  TEST_CHECK_OK(ULX_scm_read_registers(&spi_sequencer, 0, sizeof control, &control, &length));
  // The enable bit, read back from the block's control register, must be clear after the error.
  TEST_CHECK_EQUAL(control & ulmex::scm::control::kEnable, 0);
}

}  // namespace ulmex_drivers
