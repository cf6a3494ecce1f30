// A chip of the sensor tests' own on the simulator's I2C bus: 16-bit-addressed byte registers
// that write down every transaction they answer, so that a driver is judged by what reaches the
// wire.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "sim/core/clock.h"
#include "sim/devices/buses/targets.h"

namespace irisk {

/// A chip of 16-bit-addressed byte registers that writes down every transaction it answers. It
/// answers nothing while it is absent.
class RecordingChip final : public sim::I2cTarget {
 public:
  struct Transaction {
    bool read;
    uint16_t reg;  // where it started
    std::vector<uint8_t> bytes;
    sim::Time at;
  };

  explicit RecordingChip(const sim::Clock& clock) : registers(0x10000), clock_(clock) {}

  bool Start(bool read) override {
    if (!present) {
      return false;
    }
    log.push_back({.read = read, .reg = pointer_, .bytes = {}, .at = clock_.Now()});
    written_ = 0;
    return true;
  }
  bool WriteByte(uint8_t byte) override {
    Transaction& now = log.back();
    if (written_ < 2) {
      pointer_ = static_cast<uint16_t>(written_ == 0 ? byte << 8 : (pointer_ & 0xFF00) | byte);
      now.reg = pointer_;
    } else {
      registers[pointer_] = byte;
      now.bytes.push_back(byte);
      if (onWrite) {
        onWrite(pointer_, byte);
      }
      ++pointer_;
    }
    ++written_;
    return true;
  }
  uint8_t ReadByte() override {
    const uint16_t reg = pointer_++;
    const uint8_t byte = readHook ? readHook(reg) : registers[reg];
    log.back().bytes.push_back(byte);
    return byte;
  }

  /// The transactions since the last call, as "W 0100 01" or "R 0000 02 48"; a write of the
  /// register address alone (before a read) is left out.
  std::vector<std::string> Take() {
    std::vector<std::string> lines;
    for (const Transaction& t : log) {
      if (!t.read && t.bytes.empty()) {
        continue;
      }
      char head[16];
      std::snprintf(head, sizeof head, "%c %04X", t.read ? 'R' : 'W', t.reg);
      std::string line = head;
      for (uint8_t byte : t.bytes) {
        char text[4];
        std::snprintf(text, sizeof text, " %02X", byte);
        line += text;
      }
      lines.push_back(line);
    }
    log.clear();
    return lines;
  }

  bool present = true;
  std::vector<uint8_t> registers;
  /// When set, answers each byte read in place of the register file (a paged window, say).
  std::function<uint8_t(uint16_t reg)> readHook;
  /// Called after each register byte is written: a test's chip acts on its own registers here.
  std::function<void(uint16_t reg, uint8_t value)> onWrite;
  std::vector<Transaction> log;

 private:
  const sim::Clock& clock_;
  uint16_t pointer_ = 0;
  unsigned written_ = 0;
};

}  // namespace irisk
