#include "sim/fuzz/generator.h"

#include <algorithm>
#include <cstring>

namespace sim::fuzz {

uint32_t Generator::Word() {
  constexpr uint32_t kEdges[] = {0, 1, 0xffff'ffff, 0x8000'0000, 0x7fff'ffff, 0xffff, 0x1'0000};
  if (Chance(0.2)) {
    return kEdges[Below(std::size(kEdges))];
  }
  return static_cast<uint32_t>(random_.Next());
}

uint32_t Generator::Pick(std::span<const uint32_t> named) {
  if (named.empty()) {
    return Word();
  }
  const uint64_t roll = Below(100);
  const uint32_t value = named[Below(named.size())];
  if (roll < 80) {
    return value;
  }
  if (roll < 88) {
    return Chance(0.5) ? value + 1 : value - 1;
  }
  if (roll < 92) {
    return *std::ranges::max_element(named) + 1;
  }
  return Word();
}

uint32_t Generator::Length(uint32_t limit) {
  switch (Below(9)) {
    case 0:
      return 0;
    case 1:
      return 1;
    case 2:
      return limit - 1;
    case 3:
      return limit;
    case 4:
      return limit + 1;
    case 5:
      return limit + static_cast<uint32_t>(Below(64));
    case 6:
      return Word();
    default:
      return limit == 0 ? 0 : static_cast<uint32_t>(Below(limit));
  }
}

uint32_t Generator::Index(uint32_t count) {
  switch (Below(8)) {
    case 0:
      return 0;
    case 1:
      return count - 1;
    case 2:
      return count;
    case 3:
      return count + 1;
    case 4:
      return Word();
    default:
      return count == 0 ? 0 : static_cast<uint32_t>(Below(count));
  }
}

uint32_t Generator::Address(uint32_t base, uint32_t size) {
  switch (Below(10)) {
    case 0:
      return 0;
    case 1:
      return base + size - 1;
    case 2:
      return base + size;
    case 3:
      return base + 1 + static_cast<uint32_t>(Below(7));
    case 4:
      return Word();
    default:
      return base + (size == 0 ? 0 : static_cast<uint32_t>(Below(size)) & ~3u);
  }
}

void Generator::Fill(std::span<uint8_t> bytes) {
  size_t at = 0;
  while (at < bytes.size()) {
    const size_t run = std::min<size_t>(bytes.size() - at, 8 * (1 + Below(8)));
    const uint64_t kind = Below(8);
    uint8_t* to = bytes.data() + at;
    if (kind < 2) {
      std::memset(to, kind == 0 ? 0 : 0xff, run);
    } else {
      size_t i = 0;
      for (; i + 8 <= run; i += 8) {
        const uint64_t word = random_.Next();
        std::memcpy(to + i, &word, 8);
      }
      if (i < run) {
        const uint64_t word = random_.Next();
        std::memcpy(to + i, &word, run - i);
      }
    }
    at += run;
  }
}

std::vector<uint8_t> Generator::Bytes(size_t count) {
  std::vector<uint8_t> bytes(count);
  Fill(bytes);
  return bytes;
}

}  // namespace sim::fuzz
