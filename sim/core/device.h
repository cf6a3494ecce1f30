// What a hardware model shows to the bus.
#pragma once

#include <cstdint>
#include <functional>
#include <unordered_map>
#include <unordered_set>

#include "base/registers.h"

namespace sim {

class Device {
 public:
  Device() = default;
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;
  virtual ~Device() = default;

  /// `bytes` is 1, 2 or 4; or 8 at a wide register.
  virtual uint64_t Read(uint64_t offset, unsigned bytes) = 0;
  virtual void Write(uint64_t offset, unsigned bytes, uint64_t value) = 0;

  /// Whether a 64-bit access here must be seen once and whole, as at a FIFO. Anywhere else it
  /// arrives as two 32-bit accesses, low word first.
  virtual bool IsWide(uint64_t /*offset*/) const { return false; }
};

/// A device whose registers read back what was written, except those given a behaviour:
///
///     OnWrite(kStatus, [this](uint32_t bits) { Word(kStatus) &= ~bits; UpdateLine(); });
///     OnRead(kLevel, [this] { return fifo_.size(); });
class RegisterFile : public Device {
 public:
  uint64_t Read(uint64_t offset, unsigned bytes) override;
  void Write(uint64_t offset, unsigned bytes, uint64_t value) override;
  bool IsWide(uint64_t offset) const override { return wide_.contains(offset); }

  // The stored values, with no behaviour set off.
  uint32_t& Word(base::Register32 reg) { return words_[reg.offset]; }
  uint32_t Get(base::Register32 reg) const;
  uint32_t Get(base::Register32 reg, base::Field field) const { return field.Get(Get(reg)); }
  uint64_t Get(base::Register64 reg) const;
  void Set(base::Register32 reg, uint32_t value) { Word(reg) = value; }
  void Set(base::Register64 reg, uint64_t value);

  /// Zeroes every stored value, as losing power does.
  void ForgetRegisters();

  /// The handler gives the value.
  template <typename Value>
  void OnRead(base::Register<Value> reg, std::function<uint64_t()> handler) {
    NoteWidth(reg);
    readers_[reg.offset] = std::move(handler);
  }

  /// The handler takes the value, which is not stored.
  template <typename Value>
  void OnWrite(base::Register<Value> reg, std::function<void(uint64_t)> handler) {
    NoteWidth(reg);
    writers_[reg.offset] = std::move(handler);
  }

  /// The value is stored, and then the handler is told.
  template <typename Value>
  void AfterWrite(base::Register<Value> reg, std::function<void(uint64_t)> handler) {
    OnWrite(reg, [this, reg, handler = std::move(handler)](uint64_t value) {
      Set(reg, static_cast<Value>(value));
      handler(value);
    });
  }

 private:
  template <typename Value>
  void NoteWidth(base::Register<Value> reg) {
    if (sizeof(Value) == 8) {
      wide_.insert(reg.offset);
    }
  }

  std::unordered_map<uint64_t, uint32_t> words_;
  std::unordered_map<uint64_t, std::function<uint64_t()>> readers_;
  std::unordered_map<uint64_t, std::function<void(uint64_t)>> writers_;
  std::unordered_set<uint64_t> wide_;
};

}  // namespace sim
