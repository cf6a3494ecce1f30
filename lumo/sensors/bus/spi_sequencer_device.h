// A sensor chip on the SPI sequencer, as its driver sees it: register reads and writes that run
// once and are waited for, and a burst program that the chip's data-ready line starts, whose
// records queue in a ring until the driver takes them on its run loop.
//
// One channel serves register accesses and another the bursts; a chip owns both. Threads only.
#pragma once

#include <cstdint>
#include <span>

#include "lumo/abi/status.h"
#include "lumo/kalp/RunLoop.h"
#include "ulmex/drivers/scm/dev_scm.h"
#include "ulmex/kernel/semaphore.h"

namespace lumo {

/// What a one-shot run's status means to a service.
KalpStatus ScmStatusToKalp(ULX_status status);

class SpiSequencerDevice {
 public:
  struct Wiring {
    ULX_device* scm;
    uint32_t chipSelect;
    uint32_t registerChannel;
    uint32_t burstChannel;
    uint32_t frequency;  // Hz
  };

  /// A register read sends the address with this bit, then one dummy byte per byte wanted.
  static constexpr uint8_t kReadBit = 0x80;
  static constexpr uint32_t kMaxTransfer = 128;
  /// The longest that a one-shot run may take.
  static constexpr int64_t kRunTimeoutUs = 50'000;

  /// The memory that the sequencer reads programs from and writes records to.
  struct Buffers {
    std::span<uint32_t> registerProgram;
    std::span<uint32_t> registerRing;
    std::span<uint32_t> burstProgram;
    std::span<uint32_t> burstRing;
  };

  constexpr SpiSequencerDevice(const Wiring& wiring, const Buffers& buffers)
      : wiring_(wiring), buffers_(buffers) {}

  /// Powers both channels on. Blocks.
  KalpStatus configure();

  // Both block for at most kRunTimeoutUs. A failed read leaves zeros in `data`.
  KalpStatus readRegisters(uint8_t address, uint8_t* data, uint32_t length);
  KalpStatus writeRegisters(uint8_t address, const uint8_t* data, uint32_t length);

  /// (Re)programs the burst channel to read `length` bytes from `address` on each data-ready
  /// pulse, or every `periodUs` when that is not 0, keeping up to `records` bursts; each one
  /// signals `source`. Drops unread bursts.
  KalpStatus startBursts(uint8_t address, uint32_t length, uint32_t records,
                         RunLoopEventSource& source, uint32_t periodUs = 0);
  void stopBursts();

  /// The oldest unread burst: its start time in µs and its bytes. False when there is none.
  bool takeBurst(uint64_t& timestamp, uint8_t* data, uint32_t length);

  /// Lets the next completed burst signal again.
  void rearm();

  uint32_t errors() const { return errors_; }

 private:
  KalpStatus run(uint32_t words, uint32_t resultWords, uint8_t* data);

  Wiring wiring_;
  Buffers buffers_;
  ULX_semaphore done_ = {};
  uint32_t errors_ = 0;
  uint32_t burstRecordWords_ = 0;
  bool bursting_ = false;
};

/// A device with its buffers: bursts of up to `kBurstBytes`, queued `kQueue` deep.
template <uint32_t kBurstBytes, uint32_t kQueue>
class SpiSequencerDeviceWith : public SpiSequencerDevice {
 public:
  explicit constexpr SpiSequencerDeviceWith(const Wiring& wiring)
      : SpiSequencerDevice(wiring, {registerProgram_, registerRing_, burstProgram_, burstRing_}) {}

 private:
  static constexpr uint32_t kTimestampWords = ulmex::scm::kTimestampWords;

  // One address word, then a word per byte; a ring of one record for the register channel.
  alignas(64) uint32_t registerProgram_[1 + kMaxTransfer] = {};
  alignas(64) uint32_t registerRing_[kTimestampWords + kMaxTransfer] = {};
  alignas(64) uint32_t burstProgram_[1 + kBurstBytes] = {};
  alignas(64) uint32_t burstRing_[(kTimestampWords + kBurstBytes) * kQueue] = {};
};

}  // namespace lumo
