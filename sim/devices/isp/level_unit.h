// A gain/offset/clip unit of the front end: four channels, one for each Bayer colour c, at some
// offset U of its block. Bit 0 of U+0 bypasses it. Gain g_c is the 16 bits of U+0x14 + 4c shifted
// left by bits 20-22 of that word, 4096 = 1.0; offsets a_c and b_c are the signed 17 bits of
// U+0x24 + 4c and U+0x34 + 4c; clips l_c = max(0, the signed 17 bits of U+0x44 + 4c) and h_c = the
// 16 bits of U+0x54 + 4c (0 = 65535). A value v becomes
//   v' = clamp((v + a_c) g_c / 4096 + b_c, l_c, h_c),
// the division truncating toward 0. A unit whose four gains are 0 passes v unchanged.
#pragma once

#include <algorithm>
#include <cstdint>

namespace sim {

struct LevelUnit {
  /// One channel's values, held apart to run along the pixels of one colour.
  struct Channel {
    bool on = false;
    int64_t gain = 0, first = 0, second = 0, low = 0, high = 0;

    int64_t Apply(int64_t v) const {
      if (!on) {
        return v;
      }
      return std::clamp((v + first) * gain / 4096 + second, low, high);
    }
  };

  bool on = false;
  int64_t gain[4]{}, first[4]{}, second[4]{}, low[4]{}, high[4]{};

  Channel Of(unsigned colour) const {
    return {on, gain[colour], first[colour], second[colour], low[colour], high[colour]};
  }
  int64_t Apply(unsigned colour, int64_t v) const { return Of(colour).Apply(v); }

  /// The unit at `unit`, its registers read through `word(offset)`.
  template <typename Word>
  static LevelUnit At(uint32_t unit, const Word& word) {
    LevelUnit u;
    if ((word(unit) & 1) != 0) {
      return u;  // bypassed
    }
    const auto signed17 = [](uint32_t value) {
      return static_cast<int64_t>(value & 0x1FFFF) - ((value & 0x10000) != 0 ? 0x20000 : 0);
    };
    for (unsigned c = 0; c < 4; ++c) {
      const uint32_t gain = word(unit + 0x14 + 4 * c);
      u.gain[c] = int64_t{gain & 0xFFFF} << (gain >> 20 & 7);
      u.on = u.on || u.gain[c] != 0;
      u.first[c] = signed17(word(unit + 0x24 + 4 * c));
      u.second[c] = signed17(word(unit + 0x34 + 4 * c));
      // The clips hold the result to the 16 bits of a pixel; a high clip of 0 is none.
      u.low[c] = std::max<int64_t>(0, signed17(word(unit + 0x44 + 4 * c)));
      const int64_t high = word(unit + 0x54 + 4 * c) & 0xFFFF;
      u.high[c] = std::max(u.low[c], high == 0 ? int64_t{65535} : high);
    }
    return u;
  }
};

}  // namespace sim
