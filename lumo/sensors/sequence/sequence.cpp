/*
 * Turns a sequence of steps into the words for a SPI or I2C bus, and the words that come back into
 * bytes. One pass over the steps counts the program words and a second fills a program of that
 * size, so both passes must treat a kind of step alike. After the run, Unpack walks the steps
 * again and takes the result words in step order, using results for reads alone. One run therefore
 * needs the same steps and settings throughout.
 */
#include "lumo/sensors/sequence/sequence.h"

#include <algorithm>

namespace lumo {
namespace {

bool IsRead(const SequenceStep& step) { return step.operation == SequenceStep::kRead; }

// Rounds up, so a partial last word counts: 6 bytes in 4-byte words give 9 / 4 = 2.
uint32_t Ceil(uint32_t n, uint32_t d) { return (n + d - 1) / d; }

/// The little-endian value of `bytes` bytes at `at`, of which only `available` exist.
uint32_t LoadLittle(const uint8_t* at, uint32_t bytes, uint32_t available) {
  uint32_t value = 0;
  // Bytes past `available` are not read and stay zero, so a 3-byte write in 2-byte words ends with
  // the third byte alone in the low half.
  for (uint32_t i = 0; i < bytes && i < available; ++i) {
    value |= uint32_t{at[i]} << (8 * i);
  }
  return value;
}

/// An I2C read count word holds at most this many bytes; a longer read takes several.
constexpr uint32_t kMaxCount = 0xFF;

}  // namespace

uint32_t SpiEncoder::Words(const SequenceStep& step) const {
  switch (step.operation) {
    case SequenceStep::kRead:
    case SequenceStep::kWrite:
      return Ceil(step.length, wordBytes_);
    case SequenceStep::kRegisterRead:
    case SequenceStep::kRegisterWrite:
      return 1;
    default:
      return 0;
  }
}

uint32_t SpiEncoder::CountProgramWords(std::span<const SequenceStep> steps,
                                       const BusSettings&) const {
  uint32_t words = 0;
  for (const SequenceStep& step : steps) {
    words += Words(step);
  }
  return words;
}

uint32_t SpiEncoder::CountResultWords(std::span<const SequenceStep> steps,
                                      const BusSettings&) const {
  uint32_t words = 0;
  for (const SequenceStep& step : steps) {
    words += IsRead(step) ? Words(step) : 0;
  }
  return words;
}

void SpiEncoder::BuildProgram(std::span<const SequenceStep> steps, const BusSettings& settings,
                              std::span<uint32_t> program) const {
  // Shifting a 32-bit value by 32 is undefined, so 4-byte words take ~0u directly. For 2-byte
  // words this is (1 << 16) - 1 = 0xFFFF.
  const uint32_t ones = wordBytes_ >= 4 ? ~0u : (1u << (8 * wordBytes_)) - 1;
  const uint32_t dummy = settings.fillChoice == 0 ? ones : 0;
  size_t at = 0;
  for (const SequenceStep& step : steps) {
    switch (step.operation) {
      case SequenceStep::kRead:
        std::fill_n(&program[at], Words(step), dummy);
        at += Words(step);
        break;
      case SequenceStep::kWrite:
        for (uint32_t offset = 0; offset < step.length; offset += wordBytes_) {
          program[at++] = LoadLittle(step.bytes() + offset, wordBytes_, step.length - offset);
        }
        break;
      case SequenceStep::kRegisterRead:
        program[at++] = settings.registerRead(step.data);
        break;
      case SequenceStep::kRegisterWrite:
        program[at++] = settings.registerWrite(step.data);
        break;
      default:
        break;
    }
  }
}

uint32_t SpiEncoder::Unpack(std::span<const SequenceStep> steps, const BusSettings&,
                            std::span<const uint32_t> results, std::span<uint8_t> out) const {
  uint32_t word = 0;
  uint32_t written = 0;
  for (const SequenceStep& step : steps) {
    if (!IsRead(step)) {
      continue;
    }
    if (wordBytes_ == 1) {  // the common case, a byte a word, without the inner loop
      // The min keeps the subtraction from wrapping when earlier reads have moved `word` past a
      // short result record: with 6 results and `word` at 8 it gives 6 - 6 = 0.
      const auto available =
          static_cast<uint32_t>(results.size() - std::min(results.size(), size_t{word}));
      const uint32_t bytes =
          std::min<uint32_t>({step.length, available, static_cast<uint32_t>(out.size()) - written});
      for (uint32_t i = 0; i < bytes; ++i) {
        out[written + i] = static_cast<uint8_t>(results[word + i]);
      }
      // Advances by the words the step asked for, not by the bytes copied, so the next read starts
      // at its own results.
      word += Words(step);
      written += bytes;
      continue;
    }
    for (uint32_t offset = 0; offset < step.length && word < results.size(); ++word) {
      // Lowest byte first, the reverse of LoadLittle. A 3-byte read in 2-byte words ignores the
      // high byte of its second word.
      for (uint32_t i = 0; i < wordBytes_ && offset < step.length; ++i, ++offset) {
        if (written < out.size()) {
          out[written++] = static_cast<uint8_t>(results[word] >> (8 * i));
        }
      }
    }
  }
  return written;
}

// A read needs its own address word unless one was just sent; a write continues the transfer of
// a register step or write just before it, and otherwise opens one.
uint32_t IOSMBDevice::CountProgramWords(std::span<const SequenceStep> steps,
                                        const BusSettings& settings) const {
  uint32_t words = 0;
  bool writing = false;
  for (const SequenceStep& step : steps) {
    switch (step.operation) {
      case SequenceStep::kRead:
        // One address word and then the count words: 512 bytes take 1 + 3. The max gives a read of
        // length 0 one count word, as in BuildProgram.
        words += 1 + Ceil(std::max<uint32_t>(step.length, 1), kMaxCount);
        writing = false;
        break;
      case SequenceStep::kWrite:
        words += step.length + (writing ? 0 : 1);
        writing = true;
        break;
      case SequenceStep::kRegisterRead:
      case SequenceStep::kRegisterWrite:
        words += settings.registerBytes + 1;
        writing = true;
        break;
      default:
        break;
    }
  }
  return words;
}

uint32_t IOSMBDevice::CountResultWords(std::span<const SequenceStep> steps,
                                       const BusSettings&) const {
  uint32_t bytes = 0;
  for (const SequenceStep& step : steps) {
    bytes += IsRead(step) ? step.length : 0;
  }
  return bytes;
}

void IOSMBDevice::BuildProgram(std::span<const SequenceStep> steps, const BusSettings& settings,
                               std::span<uint32_t> program) const {
  // The 7-bit address sits above the read bit: 0x0C gives 0x100 | 0x18 = 0x118.
  const uint32_t write = kStart | uint32_t{address_} << 1;
  size_t at = 0;
  bool writing = false;
  // The stop is a flag on the last word already written, not a word of its own, so the count has
  // no part for it.
  const auto stopBefore = [&] {
    if (at > 0) {
      program[at - 1] |= kStop;
    }
  };
  for (const SequenceStep& step : steps) {
    switch (step.operation) {
      case SequenceStep::kRead: {
        if (at == 0 || (program[at - 1] & kStart) == 0) {
          program[at++] = write | kReadAddress;
        }
        // The pieces of a long read share one address word: 512 bytes go as 255, 255 and 2. The
        // stop comes later, from the next transfer or the end of the program.
        for (uint32_t left = std::max<uint32_t>(step.length, 1); left != 0;) {
          const uint32_t count = std::min(left, kMaxCount);
          program[at++] = kRead | count;
          left -= count;
        }
        writing = false;
        break;
      }
      case SequenceStep::kWrite: {
        if (!writing) {
          stopBefore();
          program[at++] = write;
        }
        const uint32_t element = settings.element();
        for (uint32_t offset = 0; offset < step.length; offset += element) {
          const uint32_t left = step.length - offset;
          for (uint32_t i = 0; i < element && i < left; ++i) {
            // A big-endian chip gets each element from its last byte back: 2-byte elements go in
            // the order 1, 0, 3, 2. The min keeps a short last element inside the data, so 3 bytes
            // go as 1, 0, 2.
            const uint32_t index = settings.bigEndian != 0 ? std::min(element, left) - 1 - i : i;
            program[at++] = step.bytes()[offset + index];
          }
        }
        writing = true;
        break;
      }
      case SequenceStep::kRegisterRead:
      case SequenceStep::kRegisterWrite: {
        stopBefore();
        program[at++] = write;
        const uint32_t value = step.operation == SequenceStep::kRegisterRead
                                   ? settings.registerRead(step.data)
                                   : settings.registerWrite(step.data);
        for (uint32_t i = 0; i < settings.registerBytes; ++i) {
          const uint32_t shift = settings.bigEndian != 0 ? settings.registerBytes - 1 - i : i;
          // The mask keeps higher register bytes out of the bits that hold kStart, kStop and
          // kRead.
          program[at++] = (value >> (8 * shift)) & 0xFF;
        }
        writing = true;
        break;
      }
      default:
        break;
    }
  }
  stopBefore();
}

uint32_t IOSMBDevice::Unpack(std::span<const SequenceStep> steps, const BusSettings& settings,
                             std::span<const uint32_t> results, std::span<uint8_t> out) const {
  const uint32_t element = settings.element();
  uint32_t word = 0;
  uint32_t written = 0;
  for (const SequenceStep& step : steps) {
    if (!IsRead(step)) {
      continue;
    }
    for (uint32_t offset = 0; offset < step.length; offset += element) {
      const uint32_t size = std::min(element, uint32_t{step.length} - offset);
      for (uint32_t i = 0; i < size && word + i < results.size(); ++i) {
        // Result bytes arrive in the chip's order, so a big-endian element is filled from its end:
        // 0x12, 0x34 is stored as 0x34, 0x12.
        const uint32_t index = settings.bigEndian != 0 ? size - 1 - i : i;
        if (written + index < out.size()) {
          out[written + index] = static_cast<uint8_t>(results[word + i]);
        }
      }
      word += size;
      // The clamp keeps the returned count within `out`; once it is reached, the check above drops
      // the bytes of later elements.
      written = std::min<uint32_t>(written + size, static_cast<uint32_t>(out.size()));
    }
  }
  return written;
}

}  // namespace lumo
