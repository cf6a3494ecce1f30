// A sensor chip on the SPI sequencer, as its driver sees it: register reads and writes that run
// once and are waited for, and a burst program that the chip's data-ready line starts, whose
// records queue in a ring until the driver takes them on its run loop.
//
// One channel serves register accesses and another the bursts; a chip owns both. Threads only.
#pragma once

#include <cstdint>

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

  explicit constexpr SpiSequencerDevice(const Wiring& wiring) : wiring_(wiring) {}

  /// Powers both channels on. Blocks.
  KalpStatus configure();

  // Both block for at most kRunTimeoutUs. A failed read leaves zeros in `data`.
  KalpStatus readRegisters(uint8_t address, uint8_t* data, uint32_t length);
  KalpStatus writeRegisters(uint8_t address, const uint8_t* data, uint32_t length);

  /// (Re)programs the burst channel to read `length` bytes from `address` on each data-ready
  /// pulse, keeping up to `records` bursts; each one signals `source`. Drops unread bursts.
  KalpStatus startBursts(uint8_t address, uint32_t length, uint32_t records,
                         RunLoopEventSource& source);
  void stopBursts();

  /// The oldest unread burst: its start time in µs and its bytes. False when there is none.
  bool takeBurst(uint64_t& timestamp, uint8_t* data, uint32_t length);

  /// Lets the next completed burst signal again.
  void rearm();

  uint32_t errors() const { return errors_; }

 private:
  KalpStatus run(uint32_t words, uint32_t resultWords, uint8_t* data);

  Wiring wiring_;
  ULX_semaphore done_ = {};
  uint32_t errors_ = 0;
  uint32_t burstRecordWords_ = 0;
  bool bursting_ = false;
};

}  // namespace lumo
