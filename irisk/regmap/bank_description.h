// The ISP's two register banks as the simulator's bank model sees them: where registers are, which
// table ports stand in front of which memories, what the hardware writes, what bulk copies leave
// out, which sections lose their state with the gated power domain, and where two drivers claim
// the same register. Expanded from isp_map.def at compile time, apart from the firmware's own
// tables (isp_map.h), so that a slip in one expansion shows as a disagreement with the other.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace irisk::regmap::bank {

inline constexpr uint64_t kBankAddresses[2] = {0x2'2B80'0000, 0x2'2B90'0000};
inline constexpr uint64_t kBankWindowBytes = 0x10'0000;
/// Registers lie below this offset in each bank.
inline constexpr uint32_t kModelledBytes = 0x98000;

/// A run of registers that belongs to one section; DMA register sets carry their channel.
struct Registers {
  uint32_t start;
  uint32_t bytes;
  uint32_t section;
  int32_t dma;  // -1 for plain registers
  bool input;
};

/// A memory behind a two-register port. The control word holds the word index (bits 0-15), the
/// auto-increment bit (16) and the copy select (bits 24-31: 0 = all copies on write, copy 1 on
/// read; n = copy n); each data access moves one word and advances the index, wrapping after the
/// last word of the copy.
struct TablePort {
  uint32_t table;
  uint32_t section;
  uint32_t port;
  uint32_t words;  // per copy
  uint32_t copies;
  uint32_t bits;       // of each entry
  bool writeExcluded;  // the hardware fills it
};

struct Range {
  uint32_t start;
  uint32_t bytes;
};

/// Registers that the hardware writes when a job completes, by section.
struct ResultRange {
  uint32_t section;
  uint32_t start;
  uint32_t bytes;
};

/// Registers that two blocks claim, and why the map keeps both claims.
struct SharedRegisters {
  uint32_t start;
  uint32_t bytes;
  const char* why;
};

inline constexpr Registers kRegisters[] = {
#define ISP_REGS(section, start, bytes) {start, bytes, section, -1, false},
#define ISP_DMA_IN(id, section, start, bytes) {start, bytes, section, id, true},
#define ISP_DMA_OUT(id, section, start, bytes) {start, bytes, section, id, false},
#include "irisk/regmap/isp_map.def"
};

inline constexpr TablePort kTablePorts[] = {
#define ISP_TABLE(id, name, section, port, words, copies, bits, dumpBytes, excluded) \
  {id, section, port, words, copies, bits, excluded != 0},
#include "irisk/regmap/isp_map.def"
};

namespace detail {
inline constexpr uint32_t kGroupSections[] = {
#define ISP_RESULT_GROUP(group, name, section) section,
#include "irisk/regmap/isp_map.def"
};
inline constexpr Range kResultRows[] = {
#define ISP_RESULT(group, start, bytes) {start, bytes},
#include "irisk/regmap/isp_map.def"
};
inline constexpr uint32_t kResultRowGroups[] = {
#define ISP_RESULT(group, start, bytes) group,
#include "irisk/regmap/isp_map.def"
};
}  // namespace detail

inline constexpr std::array<ResultRange, std::size(detail::kResultRows)> kResults = [] {
  std::array<ResultRange, std::size(detail::kResultRows)> rows{};
  for (size_t n = 0; n < rows.size(); ++n) {
    rows[n] = {detail::kGroupSections[detail::kResultRowGroups[n]], detail::kResultRows[n].start,
               detail::kResultRows[n].bytes};
  }
  return rows;
}();

inline constexpr Range kExcluded[] = {
#define ISP_EXCLUDED(start, bytes) {start, bytes},
#include "irisk/regmap/isp_map.def"
};

inline constexpr uint32_t kPipeSelects[] = {
#define ISP_PIPE_SELECT(index, offset) offset,
#include "irisk/regmap/isp_map.def"
};

/// The DMA channels that a section programs, as runs of ids in the section's list order.
struct SectionDmaRun {
  uint32_t section;
  uint32_t first;
  uint32_t last;
};
inline constexpr SectionDmaRun kSectionDma[] = {
#define ISP_SECTION_DMA(section, first, last) {section, first, last},
#include "irisk/regmap/isp_map.def"
};

/// The sections a data source reads from; -1 for none.
inline constexpr int32_t kSourceSections[][2] = {
#define ISP_SOURCE(source, first, second) {first, second},
#include "irisk/regmap/isp_map.def"
};

/// The sections that a destination from 540 up ends in; -1 for none.
struct DestinationSections {
  uint32_t destination;
  int32_t sections[4];
};
inline constexpr DestinationSections kDestinations[] = {
#define ISP_DESTINATION(destination, first, second, third, fourth) \
  {destination, {first, second, third, fourth}},
#include "irisk/regmap/isp_map.def"
};

/// How far a 28-byte channel's length register is shifted: bytes = register << shift.
struct LengthShift {
  uint32_t dma;
  uint32_t shift;
};
inline constexpr LengthShift kLengthShifts[] = {
#define ISP_LENGTH_SHIFT(id, shift, inChannelTable) {id, shift},
#include "irisk/regmap/isp_map.def"
};

/// Channels followed by a compression block, and those whose buffer is half as long for the pixel
/// formats 20 and 21.
inline constexpr uint32_t kCompressing[] = {
#define ISP_COMPRESSION(id) id,
#include "irisk/regmap/isp_map.def"
};
inline constexpr uint32_t kHalfLength[] = {
#define ISP_HALF_LENGTH(id) id,
#include "irisk/regmap/isp_map.def"
};

/// The third bank, which holds the micro-controllers' memories and control registers.
inline constexpr uint64_t kThirdBankAddress = 0x2'2BA0'0000;

struct DirectWindow {
  uint64_t address;
  uint32_t bytes;
};

/// What drivers write in the third bank directly, past the shadows.
inline constexpr DirectWindow kDirectWindows[] = {
#define ISP_DIRECT(name, offset, bytes) {kThirdBankAddress + offset, bytes},
#include "irisk/regmap/isp_map.def"
};

/// The sections whose registers and tables are lost when power domain 7 goes off.
inline constexpr uint32_t kGatedSections[] = {
#define ISP_GATED(section) section,
#include "irisk/regmap/isp_map.def"
};

namespace detail {
struct Block {
  const char* name;
  uint32_t start;
  uint32_t bytes;
};
inline constexpr Block kBlocks[] = {
#define ISP_BLOCK(name, parent, section, start, bytes) {#name, start, bytes},
#include "irisk/regmap/isp_map.def"
};
constexpr bool Same(const char* a, const char* b) {
  while (*a != 0 && *a == *b) {
    ++a;
    ++b;
  }
  return *a == *b;
}
constexpr Block Find(const char* name) {
  for (const Block& block : kBlocks) {
    if (Same(block.name, name)) {
      return block;
    }
  }
  return {name, 0, 0};
}
constexpr SharedRegisters Shared(const char* first, const char* second, const char* why) {
  Block a = Find(first);
  Block b = Find(second);
  uint32_t start = a.start > b.start ? a.start : b.start;
  uint32_t end = a.start + a.bytes < b.start + b.bytes ? a.start + a.bytes : b.start + b.bytes;
  return {start, end > start ? end - start : 0, why};
}
}  // namespace detail

/// Where a block that a driver programs lies: its first register and its bytes, 0 bytes for a
/// name that the map does not have.
struct BlockPlace {
  uint32_t start;
  uint32_t bytes;
};
constexpr BlockPlace FindBlock(const char* name) {
  const detail::Block block = detail::Find(name);
  return {block.start, block.bytes};
}

inline constexpr SharedRegisters kShared[] = {
#define ISP_OVERLAP(first, second, why) detail::Shared(#first, #second, why),
#include "irisk/regmap/isp_map.def"
};

}  // namespace irisk::regmap::bank
