/*
 * Runs step sequences on a sequencer channel, either once with the caller waiting or repeatedly
 * with results queued in a ring. Both ways release the channel, let load() encode the program and
 * clear the ring, then attach callbacks and set the trigger. A one-shot run sleeps on done_ until
 * a callback signals it; an armed channel signals an event source, after which take() removes
 * records one at a time. done_ and runStatus_ belong to the controller, not the channel, so
 * one-shot runs on the same controller must not overlap.
 */
#include "lumo/sensors/bus/scm_controller.h"

#include <algorithm>
#include <cstring>

#include "base/bits.h"
#include "lumo/kalp/kalp.h"
#include "ulmex/drivers/scm/scm_common.h"
#include "ulmex/drivers/scm/scm_registers.h"
#include "ulmex/kernel/cache.h"
#include "ulmex/kernel/interrupt.h"
#include "ulmex/kernel/vm.h"

namespace lumo {
namespace {

using ulmex::scm::kTimestampWords;

// 24 ticks make one microsecond.
constexpr uint32_t kTicksPerUs = SCMController::kClockHz / 1'000'000;
constexpr uint32_t kFillWord = 0xCCCCCCCC;  // what an unwritten program or ring word reads
constexpr uint32_t kMaxBytes = 0xFFFF;      // of a program or a ring
constexpr size_t kLineWords = 64 / sizeof(uint32_t);

struct StatusRow {
  ULX_status scm;
  KalpStatus kalp;
};

constexpr StatusRow kStatusMap[] = {
    {ULX_ST_INVALID_PARAMETER, KALP_ST_BAD_ARGUMENT},
    {ULX_ST_MISALIGNED, KALP_ST_MISALIGNED},
    {ULX_ST_BUSY, KALP_ST_BUSY},
    {ULX_ST_NOT_READY, KALP_ST_NOT_READY},
    {ULX_ST_IO_ERROR, KALP_ST_DEVICE_FAULT},
    {ULX_ST_NOT_SUPPORTED, KALP_ST_UNSUPPORTED},
    {ULX_ST_NOT_FOUND, KALP_ST_NOT_FOUND},
    {ULX_ST_FULL, KALP_ST_LENGTH_MISMATCH},
    {ULX_ST_TIMEOUT, KALP_ST_TIMEOUT},
    {ScmChannel::kCancelled, KALP_ST_CANCELLED},
};

uint64_t Physical(const void* address) {
  uint64_t physical = 0;
  KALP_ASSERT_OK(ULX_vm_virt_to_phys(reinterpret_cast<uintptr_t>(address), &physical));
  return physical;
}

void SignalSource(uint32_t, void* user) { RunLoopEventSource_signalHook(user); }

/// Sequencer ticks to µs of the always-on timebase.
uint64_t RecordTime(const uint32_t* high, const uint32_t* low) {
  // The mask keeps the low 22 bits of the high word, and the cast comes before the shift so that
  // they survive it. High 1 and low 0 make 4294967296 ticks, or 178956970 µs once the division
  // drops the remainder.
  const uint64_t ticks = static_cast<uint64_t>(*high & 0x3FFFFF) << 32 | *low;
  return ticks / kTicksPerUs;
}

[[noreturn]] void Stop(int line) { Kalp_assert_fail("SCMController", line, 0); }

/// A sequencer that refuses a set-up it was built for has a fault of its own, or of ours.
void Require(ULX_status status, const char* controller, int line) {
  if (ULX_ST_IS_ERROR(status)) [[unlikely]] {
    Kalp_assert_fail(controller, line, status);
  }
}

}  // namespace

uint32_t scm_interrupt_record(ULX_device*, uint32_t channel, void* user, uint32_t kind,
                              ULX_status status, uint64_t detail) {
  auto& history = *static_cast<ScmInterruptHistory*>(user);
  history.entries[history.next] = {.timestamp = Kalp_get_current_timestamp(),
                                   .kind = kind,
                                   .channel = channel,
                                   .status = status,
                                   .detail = detail};
  // The index wraps from 9 to 0, so the eleventh record replaces the first, while count goes on
  // rising and shows that older entries were lost.
  history.next = (history.next + 1) % ScmInterruptHistory::kEntries;
  ++history.count;
  return 0;
}

KalpStatus ScmStatusToKalp(ULX_status status) {
  for (const StatusRow& row : kStatusMap) {
    if (row.scm == status) {
      return row.kalp;
    }
  }
  // A status without a row is judged by bits 31 and 28: either one set makes it a general error,
  // neither makes it a success.
  return (status & 0x90000000) != 0 ? KALP_ST_ERROR : KALP_ST_OK;
}

void DumpSequence(const char* name, std::span<const SequenceStep> steps,
                  const BusSettings& settings) {
  const unsigned bits = settings.registerBytes * 8;
  for (const SequenceStep& step : steps) {
    switch (step.operation) {
      case SequenceStep::kRead:
        KALP_LOG("%s: Read      [%02x]", name, step.length);
        break;
      case SequenceStep::kWrite:
        // A write of length 0 has no first byte to show, so 0 is logged without touching bytes().
        KALP_LOG("%s: Write     [%02x] %02x...", name, step.length,
                 step.length != 0 ? step.bytes()[0] : 0);
        break;
      case SequenceStep::kRegisterRead:
        KALP_LOG("%s: ReadReg%02u [%02x]", name, bits, static_cast<unsigned>(step.data));
        break;
      case SequenceStep::kRegisterWrite:
        KALP_LOG("%s: WriteReg%02u[%02x]", name, bits, static_cast<unsigned>(step.data));
        break;
      default:
        break;
    }
  }
}

void DumpI2cWords(std::span<const uint32_t> words) {
  KALP_LOG("+---------------------\\");
  for (const uint32_t word : words) {
    KALP_LOG("| %08x %s%s%s | %#04x |", word, (word & IOSMBDevice::kRead) != 0 ? "R" : " ",
             (word & IOSMBDevice::kStop) != 0 ? "P" : " ",
             (word & IOSMBDevice::kStart) != 0 ? "S" : " ", word & 0xFF);
  }
  KALP_LOG("\\---------------------+");
}

void SCMController::load(ScmChannel& channel, std::span<const SequenceStep> steps,
                         const BusSettings& settings, const BusEncoder& encoder, uint32_t runs) {
  for (const SequenceStep& step : steps) {
    // An operation past kMarkB stops the firmware here, before the encoder sees the steps or the
    // buffers are changed.
    if (step.operation > SequenceStep::kMarkB) {
      Stop(__LINE__);
    }
  }
  if ((settings.debug & BusSettings::kDebugSequence) != 0) {
    DumpSequence("DumpSequence", steps, settings);
  }
  const uint32_t words = encoder.CountProgramWords(steps, settings);
  const uint32_t results = encoder.CountResultWords(steps, settings);
  const uint32_t recordWords = kTimestampWords + results;
  // Each buffer has two limits, the bytes that kMaxBytes allows and the room the channel has. A
  // program of 16383 words (65532 bytes) is within the first; 16384 words make 65536 bytes and
  // stop the firmware.
  if (words * 4 > kMaxBytes || words > channel.program.size() ||
      recordWords * 4 * runs > kMaxBytes || recordWords * runs > channel.ring.size()) {
    Stop(__LINE__);
  }
  // The words past the program, up to the end of its last cache line, read as filler.
  const size_t programEnd =
      std::min(channel.program.size(), base::AlignUp<size_t>(words, kLineWords));
  // With 16 words to a cache line, a program of 20 words is filled up to word 32; a buffer that
  // ends sooner ends the filling.
  std::fill(channel.program.begin() + words, channel.program.begin() + programEnd, kFillWord);
  encoder.BuildProgram(steps, settings, channel.program.first(words));
  if ((settings.debug & BusSettings::kDebugWords) != 0 && encoder.IsCommandWords()) {
    DumpI2cWords(channel.program.first(words));
  }
  // The sequencer is given the program's physical address, so the words must have left the CPU's
  // cache before that happens below.
  ULX_cache_clean(channel.program.data(), words * sizeof(uint32_t));
  // Filler replaces the old results, and the clean after it leaves no dirty line that could later
  // be written back over what the sequencer stores.
  std::fill_n(channel.ring.begin(), recordWords * runs, kFillWord);
  ULX_cache_clean(channel.ring.data(), recordWords * runs * sizeof(uint32_t));
  // Only the span is kept, so the caller's step array must stay alive and unchanged until the last
  // result has been unpacked.
  channel.steps = steps;
  channel.resultWords = results;
  channel.runs = runs;
  const uint32_t number = channel.number;
  Require(ULX_scm_set_sequence(&scm_, number, Physical(channel.program.data()), words, 0),
          "SCMController", __LINE__);
  Require(ULX_scm_set_result_ring(&scm_, number, channel.ring.data(), recordWords * runs, results,
                                  runs, 0),
          "SCMController", __LINE__);
}

void SCMController::countError(ScmChannel& channel, ULX_status status) {
  const auto bump = [](uint8_t& count) { count = count == 0xFF ? count : count + 1; };
  bump(channel.errors);
  // A status that is not in the list makes the search return the end, index 10, which is the extra
  // last counter; 0x80000006 gets index 2.
  const auto* counted = std::ranges::find(ScmChannel::kCountedStatuses, status);
  bump(channel.errorsByStatus[counted - std::begin(ScmChannel::kCountedStatuses)]);
  // Two failures are kept; flipping the index between 0 and 1 lets a new one replace the older.
  ScmChannel::Failure& failure = channel.failures[channel.nextFailure];
  std::memcpy(failure.head, channel.ring.data(),
              std::min(sizeof failure.head, channel.ring.size_bytes()));
  failure.timestamp = Kalp_get_current_timestamp();
  channel.nextFailure ^= 1;
}

// A ring holds whole records from its start, so a record's words lie together.
void SCMController::unpack(ScmChannel& channel, const BusSettings& settings,
                           const BusEncoder& encoder, std::span<uint8_t> out) {
  // Reads the unread record in place, past its timestamp words, without consuming it. Callers must
  // therefore know that a record exists, invalidate the ring beforehand and consume only
  // afterwards.
  const ULX_scm_channel_state& state = *ULX_scm_channel(&scm_, channel.number);
  const std::span<const uint32_t> words(state.unread_word(kTimestampWords), channel.resultWords);
  std::memcpy(channel.lastResult, words.data(),
              std::min<size_t>(sizeof channel.lastResult, words.size_bytes()));
  encoder.Unpack(channel.steps, settings, words, out);
}

void SCMController::RunEnded(uint32_t, void* controller) {
  auto& self = *static_cast<SCMController*>(controller);
  self.runStatus_ = ULX_ST_OK;
  ULX_semaphore_signal(&self.done_);
}

// Wakes the waiter just as a finished run does, so a recovery is reported as cancelled at once
// instead of as a timeout later.
void SCMController::RunCancelled(uint32_t, void* controller) {
  auto& self = *static_cast<SCMController*>(controller);
  self.runStatus_ = ScmChannel::kCancelled;
  ULX_semaphore_signal(&self.done_);
}

void SCMController::installInterruptRecord() {
  // Each channel's set-up comes through here, but the handler is set for the whole sequencer, so
  // once is enough.
  if (!recording_) {
    recording_ = true;
    ULX_scm_set_interrupt_handler(&scm_, scm_interrupt_record, &interrupts_);
  }
}

KalpStatus SCMController::runOnce(ScmChannel& channel, std::span<const SequenceStep> steps,
                                  const BusSettings& settings, const BusEncoder& encoder,
                                  std::span<uint8_t> out) {
  // The constructor is constexpr and leaves done_ zeroed, so the first run initialises the
  // semaphore.
  if (!initialised_) {
    ULX_semaphore_init(&done_);
    initialised_ = true;
  }
  const uint32_t number = channel.number;
  ULX_scm_channel_release(&scm_, number);
  load(channel, steps, settings, encoder, 1);
  // From here on a refusal is kept in status instead of stopping the firmware: the remaining steps
  // are skipped, and control still reaches the error count and the release at the end.
  ULX_status status =
      ULX_scm_set_callback(&scm_, number, ULX_SCM_CALLBACK_EVENT, 0, RunEnded, this);
  if (status == ULX_ST_OK) {
    status = ULX_scm_set_callback(&scm_, number, ULX_SCM_CALLBACK_RECOVERY, 0, RunCancelled, this);
  }
  ULX_semaphore_try(&done_);  // a signal left over from a run that timed out
  // Reset before the start, because a callback may write it as soon as the channel runs.
  runStatus_ = ULX_ST_OK;
  channel.mode = 1;
  channel.running = true;
  if (status == ULX_ST_OK) {
    // The event interrupt is enabled before the start so that even a very short run wakes the
    // waiter.
    ULX_scm_interrupt_enable(&scm_, number, ULX_SCM_CALLBACK_EVENT);
    status = ULX_scm_set_trigger(&scm_, number, true);
  }
  if (status == ULX_ST_OK) {
    status = ULX_scm_start_once(&scm_, number);
  }
  if (status == ULX_ST_OK) {
    // Any outcome but a timeout is taken to mean that a callback signalled, and runStatus_ then
    // tells a finished run from a cancelled one.
    status = ULX_semaphore_wait_timeout(&done_, kRunTimeoutUs) == ULX_ST_TIMEOUT ? ULX_ST_TIMEOUT
                                                                                 : runStatus_;
  }
  uint32_t records = 0;
  if (status == ULX_ST_OK) {
    ULX_scm_get_available(&scm_, number, &records);
    // A run that ended but left no record is a failure too, and is counted as one.
    status = records == 0 ? ULX_ST_EMPTY : ULX_ST_OK;
  }
  // The sequencer writes the ring in memory, so stale cache lines must go before the CPU reads it.
  // A run with an empty `out`, such as a register write, skips this and leaves lastResult as it
  // was.
  if (status == ULX_ST_OK && !out.empty()) {
    ULX_dcache_invalidate(channel.ring.data(), channel.ring.size_bytes());
    unpack(channel, settings, encoder, out);
  }
  // This has to follow unpack(), which still reads the record in the ring.
  if (records != 0) {
    ULX_scm_consume(&scm_, number, records);
  }
  // Detached so that a recovery after this run does not signal done_ when nobody waits for it.
  ULX_scm_set_callback(&scm_, number, ULX_SCM_CALLBACK_RECOVERY, 0, nullptr, nullptr);
  if (status != ULX_ST_OK) {
    countError(channel, status);
    std::fill(out.begin(), out.end(), 0);
  }
  channel.running = false;
  ULX_scm_channel_release(&scm_, number);
  return ScmStatusToKalp(status);
}

KalpStatus SCMController::start(ScmChannel& channel, std::span<const SequenceStep> steps,
                                const BusSettings& settings, const BusEncoder& encoder,
                                uint32_t runs, RunLoopEventSource& source, uint32_t periodUs) {
  // A channel that is already armed is shut down first, so that it is not running while load()
  // rewrites its buffers.
  stop(channel);
  const uint32_t number = channel.number;
  ULX_scm_channel_release(&scm_, number);
  load(channel, steps, settings, encoder, runs);
  // The callback holds the source by address, so the source must outlive the armed channel.
  Require(ULX_scm_set_callback(&scm_, number, ULX_SCM_CALLBACK_EVENT, 0, SignalSource, &source),
          "SCMController", __LINE__);
  ULX_scm_interrupt_enable(&scm_, number, ULX_SCM_CALLBACK_EVENT);
  channel.mode = periodUs == 0 ? 4 : 3;
  if (periodUs == 0) {
    Require(ULX_scm_set_start_mode(&scm_, number, true, false), "SCMController", __LINE__);
  } else {
    // A periodic channel has the sequencer start its period afresh as the period is set.
    ULX_scm_channel(&scm_, number)->restart_period = true;
    // The period is passed in ticks less one: 1000 µs is 24000 ticks, passed as 23999. Periods up
    // to 178956970 µs fit the 32-bit product.
    Require(ULX_scm_set_period(&scm_, number, true, periodUs * kTicksPerUs - 1), "SCMController",
            __LINE__);
  }
  // The trigger goes on last, when program, ring, callback and the start mode or period are in
  // place.
  Require(ULX_scm_set_trigger(&scm_, number, true), "SCMController", __LINE__);
  channel.running = true;
  return KALP_ST_OK;
}

void SCMController::stop(ScmChannel& channel) {
  if (!channel.running) {
    return;
  }
  // With this cleared, take() returns false even if records are still in the ring.
  channel.running = false;
  ULX_scm_channel_release(&scm_, channel.number);
  ULX_scm_reset_ring(&scm_, channel.number, nullptr);
}

bool SCMController::take(ScmChannel& channel, const BusSettings& settings,
                         const BusEncoder& encoder, uint64_t& timestamp, std::span<uint8_t> out) {
  uint32_t records = 0;
  ULX_scm_get_available(&scm_, channel.number, &records);
  if (!channel.running || records == 0) {
    return false;
  }
  ULX_dcache_invalidate(channel.ring.data(), channel.ring.size_bytes());
  const ULX_scm_channel_state& state = *ULX_scm_channel(&scm_, channel.number);
  // Words 0 and 1 of a record are the high and low parts of its time; they too must be read before
  // the record is consumed.
  timestamp = RecordTime(state.unread_word(0), state.unread_word(1));
  unpack(channel, settings, encoder, out);
  // One record goes per call, so a reader that wants to empty the ring calls take() until it
  // returns false.
  ULX_scm_consume(&scm_, channel.number, 1);
  return true;
}

void SCMController::rearm(ScmChannel& channel) {
  // A stopped channel stays silent, as its interrupt is not enabled again.
  if (channel.running) {
    ULX_scm_interrupt_enable(&scm_, channel.number, ULX_SCM_CALLBACK_EVENT);
  }
}

// Mode 0: clock idles low, data on the rising edge; 1: falling; 2 and 3 likewise with it high.
KalpStatus SPISCMController::configureSpi(uint32_t channel, uint32_t chipSelect,
                                          const SpiSettings& spi) {
  if (spi.frequency == 0) {
    Kalp_assert_fail_msg("SPISCMController", __LINE__, "Invalid spi frequency");
  }
  if (spi.mode > 3) {
    Kalp_assert_fail_msg("SPISCMController", __LINE__, "Invalid spi mode");
  }
  // Every chip on this bus is set up with both trigger descriptors in mode 1; only the first is
  // used.
  ULX_scm_channel_config config{.channel = channel,
                                .timestamps = true,
                                .triggers = {{.source = chipSelect, .mode = 1}, {.mode = 1}},
                                .spi = {.frequency = spi.frequency,
                                        .polarity = spi.mode >> 1,
                                        .phase = spi.mode & 1,
                                        .word_bits = spi.wordBits}};
  // The mode's upper bit became the polarity and its lower bit the phase: mode 2 gives 1 and 0,
  // mode 3 gives 1 and 1.
  Require(ULX_scm_configure_channel(device(), channel, config), "SPISCMController", __LINE__);
  installInterruptRecord();
  return KALP_ST_OK;
}

// Fixes mode 3 and 8-bit words; a chip that needs anything else goes through configureSpi().
KalpStatus SPISCMController::configureChannel(uint32_t channel, uint32_t chipSelect,
                                              uint32_t frequency) {
  return configureSpi(channel, chipSelect, {.frequency = frequency, .mode = 3, .wordBits = 8});
}

// The chip select and frequency have no effect on I2C, where the configuration carries just the
// channel and its timestamps.
KalpStatus I2CSCMController::configureChannel(uint32_t channel, uint32_t, uint32_t) {
  const ULX_scm_channel_config config{.channel = channel, .timestamps = true};
  Require(ULX_scm_configure_channel(device(), channel, config), "I2CSCMController", __LINE__);
  installInterruptRecord();
  return KALP_ST_OK;
}

}  // namespace lumo
