// A sensor chip behind a bus sequencer, as its driver sees it: register reads and writes that run
// once and are waited for, and a burst (a register read and so many bytes) that the chip's
// data-ready line or the sequencer's timer starts, whose results queue in a ring until the driver
// takes them on its run loop.
//
// The device holds the chip's bus settings and its two channels, one for register accesses and
// one for the bursts, and hands each request as a sequence of steps to the controller of its
// sequencer (scm_controller.h). Threads only.
#pragma once

#include <cstdint>
#include <span>

#include "lumo/abi/status.h"
#include "lumo/kalp/RunLoop.h"
#include "lumo/sensors/bus/scm_controller.h"
#include "lumo/sensors/sequence/sequence.h"
#include "ulmex/drivers/scm/scm_registers.h"

namespace lumo {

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
    uint8_t debug = 0;   // BusSettings::kDebugSequence, kDebugWords
  };

  /// An SPI register read sends the address with this bit; a write clears it.
  static constexpr uint8_t kReadBit = 0x80;
  static constexpr uint32_t kMaxTransfer = 128;
  /// Program words beyond the data: an I2C read's address, register, address again, and a count
  /// word for each 255 bytes.
  static constexpr uint32_t ProgramWords(uint32_t bytes) { return 4 + bytes; }

  /// The memory that the sequencer reads programs from and writes records to.
  struct Buffers {
    std::span<uint32_t> registerProgram;
    std::span<uint32_t> registerRing;
    std::span<uint32_t> burstProgram;
    std::span<uint32_t> burstRing;
  };

  constexpr SequencerDevice(const Wiring& wiring, const Buffers& buffers)
      : wiring_(wiring),
        settings_{.registerBytes = 1,
                  .writeMask = wiring.bus == Bus::kSpi ? uint32_t{0x7F} : 0,
                  .readBits = wiring.bus == Bus::kSpi ? uint32_t{kReadBit} : 0},
        i2c_(wiring.address),
        registers_{.number = wiring.registerChannel,
                   .program = buffers.registerProgram,
                   .ring = buffers.registerRing},
        bursts_{.number = wiring.burstChannel,
                .program = buffers.burstProgram,
                .ring = buffers.burstRing} {
    settings_.debug = wiring.debug;
  }

  /// Powers both channels on. Blocks.
  KalpStatus configure();

  // Both block for at most SCMController::kRunTimeoutUs. A failed read leaves zeros in `data`.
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

  /// Failed one-shot runs, up to 255.
  uint32_t errors() const { return registers_.errors; }
  /// The chip's I2C address; 0 on SPI.
  uint8_t address() const { return wiring_.address; }

 private:
  SCMController& controller() const;
  const BusEncoder& encoder() const;

  Wiring wiring_;
  BusSettings settings_;
  SpiEncoder spi_{1};
  IOSMBDevice i2c_;
  ScmChannel registers_;
  ScmChannel bursts_;
  SequenceStep registerSteps_[2] = {};
  SequenceStep burstSteps_[2] = {};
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
