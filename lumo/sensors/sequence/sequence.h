// A bus-neutral sequence of steps for a chip behind the sequencer (read, write, register read,
// register write), and what it becomes on each bus: the program words that the sequencer sends,
// the count of words that a run leaves in its result record, and the bytes that a driver gets
// back from those words.
//
// On SPI a program word is one bus word (1, 2 or 4 bytes) and every word read is a result word;
// on I2C the words are the master's command words (start, address, data, read count, stop) and a
// result word holds one byte. Pure arithmetic; any thread.
#pragma once

#include <cstdint>
#include <span>

#include "base/layout.h"

namespace lumo {

struct SequenceStep {
  enum Operation : uint8_t {
    kRead = 1,
    kWrite = 2,
    kRegisterRead = 3,
    kRegisterWrite = 4,
    kMarkA = 5,  // no bus words
    kMarkB = 6,
  };
  static constexpr uint8_t kInline = 0x01;  // in `flags`: `data` is the value itself

  uint64_t data;    // the value, or the address of the bytes; a register step's register
  uint16_t length;  // bytes, of reads and writes
  uint8_t operation;
  uint8_t flags;

  const uint8_t* bytes() const {
    return (flags & kInline) != 0 ? reinterpret_cast<const uint8_t*>(&data)
                                  : reinterpret_cast<const uint8_t*>(data);
  }
};
ASSERT_SIZE(SequenceStep, 16);

/// How one chip's registers and data look on its bus.
struct BusSettings {
  uint32_t reserved;
  uint32_t registerBytes;  // of a register address
  uint32_t elementBytes;   // of a data element: 1, 2 or 4; 0 means 1
  uint8_t bigEndian;
  uint8_t fillChoice;  // dummy read words are 0xFF bytes when 0, else 0x00
  uint8_t debug;       // bit 0: log each sequence; bit 1: dump the I2C command words
  uint8_t zero;
  uint32_t writeMask;  // of a register write; 0 means all ones
  uint32_t writeBits;
  uint32_t readMask;  // of a register read; 0 means all ones
  uint32_t readBits;

  static constexpr uint8_t kDebugSequence = 0x01;
  static constexpr uint8_t kDebugWords = 0x02;

  uint32_t element() const { return elementBytes == 0 ? 1 : elementBytes; }
  uint32_t registerRead(uint64_t reg) const {
    return (static_cast<uint32_t>(reg) & (readMask == 0 ? ~0u : readMask)) | readBits;
  }
  uint32_t registerWrite(uint64_t reg) const {
    return (static_cast<uint32_t>(reg) & (writeMask == 0 ? ~0u : writeMask)) | writeBits;
  }
};
ASSERT_SIZE(BusSettings, 32);

/// The encoder of one bus. The program of `BuildProgram` has `CountProgramWords` words.
class BusEncoder {
 public:
  virtual uint32_t CountProgramWords(std::span<const SequenceStep> steps,
                                     const BusSettings& settings) const = 0;
  virtual uint32_t CountResultWords(std::span<const SequenceStep> steps,
                                    const BusSettings& settings) const = 0;
  virtual void BuildProgram(std::span<const SequenceStep> steps, const BusSettings& settings,
                            std::span<uint32_t> program) const = 0;
  /// The read steps' bytes from a run's result words, end to end; gives their count.
  virtual uint32_t Unpack(std::span<const SequenceStep> steps, const BusSettings& settings,
                          std::span<const uint32_t> results, std::span<uint8_t> out) const = 0;
  /// Whether the program is I2C command words.
  virtual bool IsCommandWords() const { return false; }

 protected:
  ~BusEncoder() = default;
};

/// SPI: `wordBytes` bytes per bus word, 1, 2 or 4.
class SpiEncoder final : public BusEncoder {
 public:
  explicit constexpr SpiEncoder(uint32_t wordBytes) : wordBytes_(wordBytes) {}

  uint32_t CountProgramWords(std::span<const SequenceStep> steps,
                             const BusSettings& settings) const override;
  uint32_t CountResultWords(std::span<const SequenceStep> steps,
                            const BusSettings& settings) const override;
  void BuildProgram(std::span<const SequenceStep> steps, const BusSettings& settings,
                    std::span<uint32_t> program) const override;
  uint32_t Unpack(std::span<const SequenceStep> steps, const BusSettings& settings,
                  std::span<const uint32_t> results, std::span<uint8_t> out) const override;

 private:
  uint32_t Words(const SequenceStep& step) const;

  uint32_t wordBytes_;
};

/// I2C command words for the chip at a 7-bit address: `IOSMBDevice`'s encoding.
class IOSMBDevice final : public BusEncoder {
 public:
  static constexpr uint32_t kStart = 0x100;
  static constexpr uint32_t kStop = 0x200;
  static constexpr uint32_t kRead = 0x400;
  static constexpr uint32_t kReadAddress = 0x001;

  explicit constexpr IOSMBDevice(uint8_t address) : address_(address) {}

  uint32_t CountProgramWords(std::span<const SequenceStep> steps,
                             const BusSettings& settings) const override;
  uint32_t CountResultWords(std::span<const SequenceStep> steps,
                            const BusSettings& settings) const override;
  void BuildProgram(std::span<const SequenceStep> steps, const BusSettings& settings,
                    std::span<uint32_t> program) const override;
  uint32_t Unpack(std::span<const SequenceStep> steps, const BusSettings& settings,
                  std::span<const uint32_t> results, std::span<uint8_t> out) const override;
  bool IsCommandWords() const override { return true; }

  uint8_t address() const { return address_; }

 private:
  uint8_t address_;
};

}  // namespace lumo
