// The layer between a chip's driver and a sequencer (SCM) device: `SCMController` turns a sequence
// of steps into the sequencer's program and result ring, runs it once and waits for it, or arms it
// to run on the chip's data-ready line or the sequencer's timer, takes the results, and keeps error
// statistics per channel. `SPISCMController` and `I2CSCMController` set a channel up for their
// bus; the words themselves are the bus encoder's (lumo/sensors/sequence).
//
// A channel serves one chip. Methods are for threads; the sequencer's callbacks only signal.
#pragma once

#include <cstdint>
#include <span>

#include "lumo/abi/status.h"
#include "lumo/kalp/RunLoop.h"
#include "lumo/sensors/sequence/sequence.h"
#include "ulmex/drivers/scm/dev_scm.h"
#include "ulmex/kernel/semaphore.h"

namespace lumo {

/// What a one-shot run's status means to a service.
KalpStatus ScmStatusToKalp(ULX_status status);

/// Logs each step of a sequence, under `name`.
void DumpSequence(const char* name, std::span<const SequenceStep> steps,
                  const BusSettings& settings);
/// Logs I2C command words as a box, with their start, read and stop flags.
void DumpI2cWords(std::span<const uint32_t> words);

/// What a sequencer's error interrupts and I2C recoveries left behind, newest at `next - 1`. Each
/// error also stops the firmware, unless it was a recovery, so the last entries say why.
struct ScmInterruptHistory {
  static constexpr uint32_t kEntries = 10;

  struct Entry {
    uint64_t timestamp;  // µs
    uint32_t kind;       // ULX_scm_error_kind
    uint32_t channel;
    ULX_status status;
    uint64_t detail;
  };

  Entry entries[kEntries];
  uint32_t next;
  uint32_t count;
};

/// The sequencer's error callback: keeps the error in the history at `user`, and leaves it
/// unclaimed. Interrupt context.
uint32_t scm_interrupt_record(ULX_device* scm, uint32_t channel, void* user, uint32_t kind,
                              ULX_status status, uint64_t detail);

/// One channel of a sequencer as a chip uses it: its buffers, and what its runs went through.
struct ScmChannel {
  /// A run that an I2C recovery stopped.
  static constexpr ULX_status kCancelled = 0x80000011;
  /// The statuses that are counted one by one; any other counts as the last.
  static constexpr ULX_status kCountedStatuses[] = {0x80000001, 0x80000002, 0x80000006, 0x80000007,
                                                    0x8000000A, 0x8000000B, 0x8000000C, 0x8000000E,
                                                    0x8000000F, 0x80000011};

  struct Failure {
    uint8_t head[16];  // of the failing run's result buffer
    uint64_t timestamp;
  };

  uint32_t number;
  std::span<uint32_t> program;
  std::span<uint32_t> ring;

  // The steps that the channel runs, for unpacking its results.
  std::span<const SequenceStep> steps = {};
  uint32_t resultWords = 0;  // per run
  uint32_t runs = 0;         // in the ring
  uint32_t mode = 0;         // 1 once, 2 burst, 3 periodic, 4 external trigger
  bool running = false;

  uint8_t errors = 0;  // saturating, as are the counts by status
  uint8_t errorsByStatus[std::size(kCountedStatuses) + 1] = {};
  Failure failures[2] = {};
  uint8_t nextFailure = 0;
  uint8_t lastResult[64] = {};
};

class SCMController {
 public:
  /// The longest that a one-shot run may take.
  static constexpr int64_t kRunTimeoutUs = 50'000;
  static constexpr uint32_t kClockHz = 24'000'000;  // the sequencer's, and its timestamps'

  explicit constexpr SCMController(ULX_device& scm) : scm_(scm) {}

  /// Powers the channel on for a chip at `chipSelect` (SPI) and `frequency`. A channel that the
  /// sequencer refuses stops the firmware, as does any refused set-up below.
  virtual KalpStatus configureChannel(uint32_t channel, uint32_t chipSelect,
                                      uint32_t frequency) = 0;

  /// Runs `steps` once and waits at most kRunTimeoutUs. The read steps' bytes go to `out`; a
  /// failed run leaves zeros there and is counted.
  KalpStatus runOnce(ScmChannel& channel, std::span<const SequenceStep> steps,
                     const BusSettings& settings, const BusEncoder& encoder,
                     std::span<uint8_t> out);
  /// Arms `steps` to run on each data-ready pulse, or every `periodUs` when that is not 0,
  /// keeping up to `runs` results; each signals `source`. Drops results not taken.
  KalpStatus start(ScmChannel& channel, std::span<const SequenceStep> steps,
                   const BusSettings& settings, const BusEncoder& encoder, uint32_t runs,
                   RunLoopEventSource& source, uint32_t periodUs);
  void stop(ScmChannel& channel);
  /// The oldest result: its time in µs and the read steps' bytes. False when there is none.
  bool take(ScmChannel& channel, const BusSettings& settings, const BusEncoder& encoder,
            uint64_t& timestamp, std::span<uint8_t> out);
  /// Lets the next completed run signal again.
  void rearm(ScmChannel& channel);

  ULX_device* device() { return &scm_; }
  const ScmInterruptHistory& interrupts() const { return interrupts_; }

 protected:
  ~SCMController() = default;

  /// On the first channel set up: the sequencer's errors go to the history from then on.
  void installInterruptRecord();

 private:
  /// The program and ring for `runs` runs; stops the firmware when they do not fit.
  void load(ScmChannel& channel, std::span<const SequenceStep> steps, const BusSettings& settings,
            const BusEncoder& encoder, uint32_t runs);
  void countError(ScmChannel& channel, ULX_status status);
  /// Copies the unread record's result words, and unpacks them.
  void unpack(ScmChannel& channel, const BusSettings& settings, const BusEncoder& encoder,
              std::span<uint8_t> out);

  static void RunEnded(uint32_t channel, void* controller);
  static void RunCancelled(uint32_t channel, void* controller);

  ULX_device& scm_;
  // The one-shot run being waited for; its status is set before the semaphore is signalled.
  ULX_semaphore done_ = {};
  volatile ULX_status runStatus_ = ULX_ST_OK;
  bool initialised_ = false;
  bool recording_ = false;
  ScmInterruptHistory interrupts_ = {};
};

/// The SPI sequencer. The chip's mode is 3 (clock idles high, data taken on the rising edge).
class SPISCMController final : public SCMController {
 public:
  struct SpiSettings {
    uint32_t frequency;  // Hz; 0 stops the firmware
    uint32_t mode;       // 0-3
    uint32_t wordBits;
  };

  using SCMController::SCMController;

  KalpStatus configureChannel(uint32_t channel, uint32_t chipSelect, uint32_t frequency) override;
  KalpStatus configureSpi(uint32_t channel, uint32_t chipSelect, const SpiSettings& settings);
};

/// An I2C sequencer, whose engine is an I2C master; its words are command words.
class I2CSCMController final : public SCMController {
 public:
  using SCMController::SCMController;

  KalpStatus configureChannel(uint32_t channel, uint32_t chipSelect, uint32_t frequency) override;
};

}  // namespace lumo
