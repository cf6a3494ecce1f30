// A sensor chip behind a bus sequencer, as its driver sees it: register reads and writes that run
// once and are waited for, and a burst program that the chip's data-ready line (or the sequencer's
// timer) starts, whose records queue in a ring until the driver takes them on its run loop.
//
// On SPI a program is the register byte (bit 7 set to read) and one word per byte after it; on I2C
// it is the master's command words: the chip's address with start, the register, and for a read a
// repeated start and the counts to read, the last word with stop. Either way a record holds one
// received byte per word.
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

class SequencerDevice {
 public:
  enum class Bus : uint8_t { kSpi, kI2c };

  struct Wiring {
    ULX_device* scm;
    Bus bus = Bus::kSpi;
    uint32_t chipSelect;  // SPI
    uint8_t address = 0;  // I2C, 7 bits
    uint32_t registerChannel;
    uint32_t burstChannel;
    uint32_t frequency;  // Hz
  };

  /// An SPI register read sends the address with this bit, then one dummy byte per byte wanted.
  static constexpr uint8_t kReadBit = 0x80;
  static constexpr uint32_t kMaxTransfer = 128;
  /// Program words beyond the data: an I2C read's address, register, address again, and a count
  /// word for each 255 bytes.
  static constexpr uint32_t ProgramWords(uint32_t bytes) { return 4 + bytes; }
  /// The longest that a one-shot run may take.
  static constexpr int64_t kRunTimeoutUs = 50'000;

  /// The memory that the sequencer reads programs from and writes records to.
  struct Buffers {
    std::span<uint32_t> registerProgram;
    std::span<uint32_t> registerRing;
    std::span<uint32_t> burstProgram;
    std::span<uint32_t> burstRing;
  };

  constexpr SequencerDevice(const Wiring& wiring, const Buffers& buffers)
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
  /// The chip's I2C address; 0 on SPI.
  uint8_t address() const { return wiring_.address; }

 private:
  KalpStatus run(uint32_t words, uint32_t resultWords, uint8_t* data);
  /// Writes the program of a read or write at `address` into `program`; gives its length.
  uint32_t readProgram(uint8_t address, uint32_t length, std::span<uint32_t> program) const;
  uint32_t writeProgram(uint8_t address, const uint8_t* data, uint32_t length,
                        std::span<uint32_t> program) const;

  Wiring wiring_;
  Buffers buffers_;
  ULX_semaphore done_ = {};
  uint32_t errors_ = 0;
  uint32_t burstRecordWords_ = 0;
  bool bursting_ = false;
};

/// A device with its buffers: bursts of up to `kBurstBytes`, queued `kQueue` deep.
template <uint32_t kBurstBytes, uint32_t kQueue>
class SequencerDeviceWith : public SequencerDevice {
 public:
  explicit constexpr SequencerDeviceWith(const Wiring& wiring)
      : SequencerDevice(wiring, {registerProgram_, registerRing_, burstProgram_, burstRing_}) {}

 private:
  static constexpr uint32_t kTimestampWords = ulmex::scm::kTimestampWords;

  // The words around the data, then a word per byte; a ring of one record for the register
  // channel.
  alignas(64) uint32_t registerProgram_[ProgramWords(kMaxTransfer)] = {};
  alignas(64) uint32_t registerRing_[kTimestampWords + kMaxTransfer] = {};
  alignas(64) uint32_t burstProgram_[ProgramWords(kBurstBytes)] = {};
  alignas(64) uint32_t burstRing_[(kTimestampWords + kBurstBytes) * kQueue] = {};
};

}  // namespace lumo
