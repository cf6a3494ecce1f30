// The Vomb image that the firmware carries when no other is linked in: a labelled placeholder of
// the loader's segment format, which loads and runs nothing. Its register lists write two marker
// words, so that a load can be seen in the Vomb's window.
//
// Layout: the register pre-load list, core 0's code, core 1's data, the post-load list, the
// segment table and the trailer; 12320 bytes in all.

#include <array>
#include <bit>

#include "lumo/audio/platform/graph.h"
#include "ulmex/drivers/cpu/cpu_image.h"

namespace lumo {
namespace {

constexpr uint32_t kPreBytes = 32;
constexpr uint32_t kCore0Bytes = 8192;
constexpr uint32_t kCore1Bytes = 3920;
constexpr uint32_t kPostBytes = 16;
constexpr uint32_t kSegments = 4;
constexpr uint32_t kTableBytes = kSegments * sizeof(ULX_cpu_segment_entry);
constexpr uint32_t kImageBytes =
    kPreBytes + kCore0Bytes + kCore1Bytes + kPostBytes + kTableBytes + sizeof(ULX_cpu_trailer);
static_assert(kImageBytes == 12320);

constexpr char kLabel[] = "Vomb placeholder firmware: no audio processing. Link a real image.";

// Words of the Vomb's register window that the lists write, as {offset, value}.
constexpr uint32_t kPre[kPreBytes / 4] = {0xF01F00, 0x504C4345, 0xF01F04, 1,
                                          0xF01F08, 0,          0xF01F0C, 0};
constexpr uint32_t kPost[kPostBytes / 4] = {0xF01F04, 2, 0xF01F08, kImageBytes};

template <typename T>
constexpr void Put(std::array<uint8_t, kImageBytes>& image, uint32_t at, const T& value) {
  const auto bytes = std::bit_cast<std::array<uint8_t, sizeof(T)>>(value);
  for (size_t i = 0; i < bytes.size(); ++i) {
    image[at + i] = bytes[i];
  }
}

constexpr std::array<uint8_t, kImageBytes> Build() {
  std::array<uint8_t, kImageBytes> image{};
  uint32_t at = 0;
  for (uint32_t word : kPre) {
    Put(image, at, word);
    at += 4;
  }
  const uint32_t core0 = at;
  for (size_t i = 0; i < sizeof kLabel; ++i) {
    image[core0 + i] = static_cast<uint8_t>(kLabel[i]);
  }
  at += kCore0Bytes;
  const uint32_t core1 = at;
  at += kCore1Bytes;
  const uint32_t post = at;
  for (uint32_t word : kPost) {
    Put(image, at, word);
    at += 4;
  }
  const uint32_t table = at;
  const ULX_cpu_segment_entry entries[kSegments] = {
      {0xF01F00, 0, kPreBytes, 0, 0, 0},
      {0x000000, core0, kCore0Bytes, 0, 0, 0},
      {0x100000, core1, kCore1Bytes, 0, 0, 0},
      {0xF01F00, post, kPostBytes, 0, 0, 0},
  };
  for (const ULX_cpu_segment_entry& entry : entries) {
    Put(image, at, entry);
    at += sizeof entry;
  }
  Put(image, at,
      ULX_cpu_trailer{ULX_CPU_TRAILER_MAGIC, ULX_CPU_TRAILER_VERSION, table, kSegments, {}});
  return image;
}

constexpr std::array<uint8_t, kImageBytes> kImage = Build();

}  // namespace

[[gnu::weak]] std::span<const uint8_t> vq571aon_default_firmware() { return kImage; }

}  // namespace lumo
