// The packets that the ISP's PIO DMA engines walk, decoded as the hardware reads them.
//
// A classic packet is a header word and the data words that follow it:
//   bit 0       the register address advances after each word (clear: every word to one port)
//   bit 1       a second flag, which the engine ignores
//   bits 2-17   the register's byte offset from the window; offset bits 18 and up are not carried
//   bits 18-29  the count of data words less one (1 to 4096 words)
//   bit 30      window 1, bit 31 the base-1 window (it wins when both are set)
// A generic packet is four words that point at their data:
//   word 0 bits 0-2 = 7 (what marks it), 14 the source advances, 15 the destination advances,
//          16 the source is a register, 17 the destination is a register, 18 and 19 the source's
//          window 1 or base-1 window, 20 the source is memory, 21 and 22 the destination's
//          window 1 or base-1 window, 23 the destination is memory, 24-31 source bits 0-7;
//   word 1 bits 0-27 source bits 8-35, 28-31 destination bits 0-3;
//   word 2 destination bits 4-35;   word 3 the length in bytes.
// A register address is an offset from the base of its window, which the engine's registers set.
// A classic header whose bits 0-2 read 7 would be taken for a generic packet; the firmware never
// sets bit 1, so none does.
#pragma once

#include <cstdint>
#include <span>

namespace sim::pio {

enum class Window : uint8_t { kBank0, kBank1, kBase1 };

inline constexpr uint32_t kMaximumClassicWords = 4096;
inline constexpr uint32_t kGenericWords = 4;

struct ClassicHeader {
  uint32_t offset;
  uint32_t words;
  bool advances;
  Window window;
};

/// One side of a generic packet.
struct Endpoint {
  bool is_register;
  Window window;     // of a register
  uint64_t address;  // a memory address, or a register's offset from its window
  bool advances;
};

struct GenericPacket {
  Endpoint source;
  Endpoint destination;
  uint32_t bytes;
};

bool IsGeneric(uint32_t first_word);
ClassicHeader DecodeClassic(uint32_t header);
/// Fails the run on flags that contradict each other.
GenericPacket DecodeGeneric(std::span<const uint32_t, kGenericWords> words);

}  // namespace sim::pio
