// Device registers: named once, by offset and width, and reached through the block they belong to.
// Natively the same accesses go to the simulator's device models.
#pragma once

#include <cstdint>
#include <type_traits>

#include "base/bits.h"
#include "base/port.h"
#include PORT_HEADER(base, bus.h)

namespace base {

template <typename Word>
struct Register {
  uint64_t offset;

  /// One of an array of registers: `kScratch[7]`.
  constexpr Register operator[](uint64_t index) const { return At(index, sizeof(Word)); }

  /// The same register of another channel or instance, `stride` bytes apart.
  constexpr Register At(uint64_t index, uint64_t stride) const { return {offset + index * stride}; }

  constexpr bool operator==(const Register&) const = default;
};

using Register8 = Register<uint8_t>;
using Register16 = Register<uint16_t>;
using Register32 = Register<uint32_t>;
using Register64 = Register<uint64_t>;

/// The registers of one device. Every call makes exactly the accesses that it names, in program
/// order. None is atomic, and none is a barrier for ordinary memory.
class RegisterBlock {
 public:
  constexpr RegisterBlock() = default;
  constexpr explicit RegisterBlock(uint64_t base) : base_(base) {}

  constexpr uint64_t base() const { return base_; }
  constexpr bool IsMapped() const { return base_ != 0; }
  constexpr RegisterBlock SubBlock(uint64_t offset) const { return RegisterBlock(base_ + offset); }

  template <typename Word>
  Word Read(Register<Word> reg) const {
    return port::Load<Word>(base_ + reg.offset);
  }

  template <typename Word>
  Word Read(Register<Word> reg, BasicField<Word> field) const {
    return field.Get(Read(reg));
  }

  template <typename Word>
  void Write(Register<Word> reg, std::type_identity_t<Word> value) const {
    port::Store<Word>(base_ + reg.offset, value);
  }

  // These read, change and write back.

  template <typename Word>
  void Update(Register<Word> reg, BasicField<Word> field, auto value) const {
    Write(reg, field.Set(Read(reg), value));
  }

  template <typename Word>
  void Modify(Register<Word> reg, std::type_identity_t<Word> clear,
              std::type_identity_t<Word> set) const {
    Write(reg, (Read(reg) & ~clear) | set);
  }

  template <typename Word>
  void SetBits(Register<Word> reg, std::type_identity_t<Word> bits) const {
    Modify(reg, 0, bits);
  }

  template <typename Word>
  void ClearBits(Register<Word> reg, std::type_identity_t<Word> bits) const {
    Modify(reg, bits, 0);
  }

 private:
  uint64_t base_ = 0;
};

}  // namespace base
