/*
 * Stores a device's registers as 32-bit words under their aligned offsets, and lets a handler
 * registered at an offset take the place of the stored value. Narrow accesses pick their bits out
 * of the word, and 64-bit ones join or split two words.
 */
#include "sim/core/device.h"

namespace sim {
namespace {

base::Register32 WordHolding(uint64_t offset) { return {base::AlignDown(offset, 4)}; }

// Offset 6 with 2 bytes gives shift 16 and width 16, the upper half of the word at 4.
base::Field PartOfWord(uint64_t offset, unsigned bytes) {
  return {.shift = static_cast<uint8_t>(offset % 4 * 8), .width = static_cast<uint8_t>(bytes * 8)};
}

}  // namespace

uint64_t RegisterFile::Read(uint64_t offset, unsigned bytes) {
  // Handlers match the exact offset only, so a byte read further inside the register gets the
  // stored word.
  if (const auto reader = readers_.find(offset); reader != readers_.end()) {
    return reader->second() & base::LowBits(8 * bytes);
  }
  if (bytes == 8) {
    return Get(base::Register64{offset});
  }
  return Get(WordHolding(offset), PartOfWord(offset, bytes));
}

void RegisterFile::Write(uint64_t offset, unsigned bytes, uint64_t value) {
  if (const auto writer = writers_.find(offset); writer != writers_.end()) {
    writer->second(value);
  } else if (bytes == 8) {
    Set(base::Register64{offset}, value);
  } else {
    uint32_t& word = Word(WordHolding(offset));
    word = PartOfWord(offset, bytes).Set(word, value);
  }
}

// Looks up without inserting, unlike Word, so a register never written reads as 0.
uint32_t RegisterFile::Get(base::Register32 reg) const {
  const auto word = words_.find(reg.offset);
  return word != words_.end() ? word->second : 0;
}

uint64_t RegisterFile::Get(base::Register64 reg) const {
  const base::Register32 halves{reg.offset};
  return base::Join32(Get(halves[1]), Get(halves[0]));
}

void RegisterFile::Set(base::Register64 reg, uint64_t value) {
  const base::Register32 halves{reg.offset};
  Word(halves[0]) = base::Low32(value);
  Word(halves[1]) = base::High32(value);
}

void RegisterFile::ForgetRegisters() {
  for (auto& [offset, word] : words_) {
    word = 0;
  }
}

}  // namespace sim
