/*
 * Turns the raw words of a PIO packet into the structures that describe it, from nothing but the
 * words handed in. IsGeneric tells the two kinds apart by the first word; neither decoder looks at
 * the kind again, so the caller has to ask first. A classic header decodes whatever its bits,
 * while each side of a generic packet goes through DecodeSide, which calls Fail on contradictory
 * flags.
 */
#include "sim/devices/isp/pio_packets.h"

#include "base/bits.h"
#include "sim/core/error.h"

namespace sim::pio {
namespace {

constexpr base::Field kKind{.shift = 0, .width = 3};
constexpr uint32_t kGenericKind = 7;

constexpr base::Field kClassicAdvances{.shift = 0};
constexpr base::Field kClassicOffset{.shift = 2, .width = 16};
constexpr base::Field kClassicCount{.shift = 18, .width = 12};
constexpr base::Field kClassicWindow1{.shift = 30};
constexpr base::Field kClassicBase1{.shift = 31};

/// The flags of one side of a generic packet, in word 0.
struct SideFlags {
  base::Field advances;
  base::Field is_register;
  base::Field window1;
  base::Field base1;
  base::Field is_memory;
};
// The two sides' flags are not one constant shift apart: the first two differ by 1 bit, the last
// three by 3, hence a table for each.
constexpr SideFlags kSource{
    {.shift = 14}, {.shift = 16}, {.shift = 18}, {.shift = 19}, {.shift = 20}};
constexpr SideFlags kDestination{
    {.shift = 15}, {.shift = 17}, {.shift = 21}, {.shift = 22}, {.shift = 23}};

constexpr base::Field kSourceLow{.shift = 24, .width = 8};       // of word 0
constexpr base::Field kSourceHigh{.shift = 0, .width = 28};      // of word 1
constexpr base::Field kDestinationLow{.shift = 28, .width = 4};  // of word 1

Endpoint DecodeSide(uint32_t flags, const SideFlags& side, uint64_t address, const char* name) {
  const bool is_register = side.is_register.Get(flags) != 0;
  const bool is_memory = side.is_memory.Get(flags) != 0;
  const bool window1 = side.window1.Get(flags) != 0;
  const bool base1 = side.base1.Get(flags) != 0;
  // Equal flags mean both or neither; past this check is_memory is just the opposite of
  // is_register, so the result carries only the latter.
  if (is_register == is_memory) {
    Fail("a generic PIO packet ({:#010x}) calls its {} {} memory and a register", flags, name,
         is_register ? "both" : "neither");
  }
  if (is_memory && (window1 || base1)) {
    Fail("a generic PIO packet ({:#010x}) gives its {}, which is memory, a register window", flags,
         name);
  }
  if (window1 && base1) {
    Fail("a generic PIO packet ({:#010x}) puts its {} in two register windows", flags, name);
  }
  // A memory side comes out as kBank0, which means nothing there.
  return {.is_register = is_register,
          .window = base1     ? Window::kBase1
                    : window1 ? Window::kBank1
                              : Window::kBank0,
          .address = address,
          .advances = side.advances.Get(flags) != 0};
}

}  // namespace

bool IsGeneric(uint32_t first_word) { return kKind.Get(first_word) == kGenericKind; }

ClassicHeader DecodeClassic(uint32_t header) {
  const Window window = kClassicBase1.Get(header) != 0     ? Window::kBase1
                        : kClassicWindow1.Get(header) != 0 ? Window::kBank1
                                                           : Window::kBank0;
  // The offset field counts words: 0x10 gives byte offset 0x40. A count field of 0 gives 1 word,
  // 0xFFF gives 4096.
  return {.offset = kClassicOffset.Get(header) * 4,
          .words = kClassicCount.Get(header) + 1,
          .advances = kClassicAdvances.Get(header) != 0,
          .window = window};
}

GenericPacket DecodeGeneric(std::span<const uint32_t, kGenericWords> words) {
  // Widened before the shift, since 28 bits moved up by 8 need 36: high 0x8000000 with low 0x10
  // gives 0x800000010.
  const uint64_t source = uint64_t{kSourceHigh.Get(words[1])} << 8 | kSourceLow.Get(words[0]);
  const uint64_t destination = uint64_t{words[2]} << 4 | kDestinationLow.Get(words[1]);
  // Braces evaluate in order, so a packet wrong on both sides is reported for its source.
  return {.source = DecodeSide(words[0], kSource, source, "source"),
          .destination = DecodeSide(words[0], kDestination, destination, "destination"),
          .bytes = words[3]};
}

}  // namespace sim::pio
