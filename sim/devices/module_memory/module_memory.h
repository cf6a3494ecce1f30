// The calibration memories of camera modules, as chips on the module's I2C bus: a 24LS128/256
// serial EEPROM, and the SN657095's memory with the power IC beside it. The NCP6904C's memory
// window lives with that chip's power registers (sim/devices/camera_power), over the same cells.
//
// Each can be told to misbehave as real parts do: be absent, stay busy for some starts, stop
// answering after some bytes of a transfer, or hold a bit stuck. Each keeps a log of the transfers
// that reached its cells, by memory address, so that a test sees how a driver split its reads.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "sim/core/clock.h"
#include "sim/devices/buses/i2c_register_chip.h"
#include "sim/devices/buses/targets.h"

namespace sim {

/// The cells of a memory: what it stores, the bits that are stuck, and the log of what reached it.
class MemoryCells {
 public:
  /// A new part comes erased: every byte 0xFF.
  explicit MemoryCells(uint32_t size) : bytes_(size, 0xFF) {}

  uint32_t size() const { return static_cast<uint32_t>(bytes_.size()); }
  /// The byte as a read sees it, stuck bits included. `address` wraps at the end.
  uint8_t Read(uint32_t address) const;
  /// Stores a byte; a stuck bit keeps its level.
  void Write(uint32_t address, uint8_t byte);
  /// Fills the memory from an image, as a programmer at the factory does, without logging; the
  /// rest stays erased. An image larger than the memory fails the run.
  void Load(std::span<const uint8_t> image);
  /// What is stored, stuck bits not applied.
  std::span<const uint8_t> stored() const { return bytes_; }

  /// Holds bit `bit` of the byte at `address` at `level`, for reads and writes alike.
  void StickBit(uint32_t address, unsigned bit, bool level);

  /// One transfer that reached the cells: its first memory address and its bytes.
  struct Access {
    bool write;
    uint32_t address;
    uint32_t length;
    bool operator==(const Access&) const = default;
  };
  const std::vector<Access>& log() const { return log_; }
  void ClearLog() { log_.clear(); }
  /// Opens a new entry; the bytes that follow lengthen it.
  void BeginAccess(bool write, uint32_t address) { log_.push_back({write, address, 0}); }
  void CountByte() {
    if (!log_.empty()) {
      ++log_.back().length;
    }
  }

 private:
  struct Stuck {
    uint32_t address;
    uint8_t mask;
    uint8_t level;
  };
  std::vector<uint8_t> bytes_;
  std::vector<Stuck> stuck_;
  std::vector<Access> log_;
};

/// The faults that a memory shows to the bus, the same for every kind.
struct MemoryFaults {
  /// No chip answers at the address.
  bool absent = false;
  /// So many of the next starts go unanswered, as while a part is busy.
  unsigned busy_starts = 0;
  /// After so many bytes of a transfer (counted from the first address byte of a write, from the
  /// first data byte of a read) the chip lets go: written bytes are refused and read bytes come
  /// back as the idle line, 0xFF. Until cleared.
  std::optional<unsigned> refuse_after;

  /// Whether a start is answered; counts a busy start down.
  bool TakeStart();
  bool Refuses(unsigned place) const { return refuse_after && place >= *refuse_after; }
};

/// A memory on I2C that takes a two-byte memory address and then data, and reads on from the
/// address last set: what the 24LS and the SN657095 share. The address wraps at the end of the
/// cells.
class SerialMemory : public I2cTarget {
 public:
  enum class AddressOrder { kHighByteFirst, kLowByteFirst };

  bool Start(bool read) override;
  bool WriteByte(uint8_t byte) override;
  uint8_t ReadByte() override;

  MemoryCells cells;
  MemoryFaults faults;

 protected:
  SerialMemory(uint32_t bytes, AddressOrder order) : cells(bytes), order_(order) {}
  ~SerialMemory() = default;

  /// Whether the part answers a start now, faults aside.
  virtual bool Answers() { return true; }
  /// Takes a data byte of a write for the address `pointer_`, and steps the address.
  virtual void Store(uint8_t byte) = 0;

  uint32_t pointer_ = 0;

 private:
  AddressOrder order_;
  unsigned placed_ = 0;  // bytes of the current transfer
};

/// A 24LS128 (16 KiB) or 24LS256 (32 KiB) serial EEPROM. A write sends the memory address high
/// byte first, then data; the data go into a 64-byte page that wraps inside itself and is
/// programmed at the stop, after which the part refuses its address for the write cycle. A read
/// continues from the address last set, across pages, and wraps at the end of the memory.
class Eeprom24ls final : public SerialMemory {
 public:
  static constexpr uint8_t kAddress = 0x51;
  static constexpr uint32_t kPageBytes = 64;
  // Ours: the data sheets give at most 5 ms; the part here takes all of it.
  static constexpr Time kWriteCycle = 5 * kMillisecond;

  /// `bytes` is 16384 or 32768.
  Eeprom24ls(const Clock& clock, uint32_t bytes);

  bool Start(bool read) override;
  void Stop() override;

  /// Starts refused while a write cycle ran.
  uint64_t refused_while_writing = 0;

 private:
  bool Answers() override;
  void Store(uint8_t byte) override;

  const Clock& clock_;
  Time writing_until_ = 0;
  std::vector<std::pair<uint32_t, uint8_t>> page_;  // data waiting for the stop
};

/// The SN657095 module power IC's memory: 4 KiB in four banks of 1024, at one of the addresses
/// 0x12, 0x34, 0x58 or 0x60. A write sends the memory address low byte first; the address steps
/// after each byte and wraps at 4 KiB. Writes take effect at once: no programming time is known
/// for the part, so none is modelled. The power IC itself answers at 0x48 with 'T' in its
/// register 0.
class Sn657095 final : public SerialMemory {
 public:
  static constexpr uint32_t kBytes = 4096;
  static constexpr uint8_t kPowerIcAddress = 0x48;
  static constexpr uint8_t kPowerIcIdentity = 'T';

  explicit Sn657095(uint8_t address);

  uint8_t address() const { return address_; }
  /// The power IC at 0x48, one register of 8-bit address; its identity does not take writes.
  I2cRegisterChip power_ic{1, 1};

 private:
  void Store(uint8_t byte) override;

  uint8_t address_;
};

}  // namespace sim
