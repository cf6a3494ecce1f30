// Finds every area of a front-end statistics buffer (fe_stats.h) from its header alone.
//
// The header's offsets and sizes were written by firmware, but the buffer passed through the
// hardware and may lie in the host's memory, so nothing here trusts them: every place is computed
// in 64 bits and checked against the buffer's real length, and an area, bin or element that would
// pass it is refused (an empty span, no value, false) rather than read. Elements are copied out,
// since the luma sums can leave the packed elements and the slots at any alignment.
//
// The main area, as the hardware writes it, holds in this order each part whose enable is non-zero:
// the colour histogram, the histogram, histogram 0B, histogram 1, the luma row sums and the luma
// column sums. Let P be the end of those parts. From P the hardware packs one AE/AWB element for
// each window whose AE or AWB entry is enabled (96 bytes when its bit of `aeAwbExtendedMask` is
// set, else 64), then for each enabled AF window its 128-byte base and the parts that its masks
// select. The statistics processing then copies each element to a fixed slot: AE/AWB window i at P
// + 4736 + 96 i (a short element fills the first 64 bytes), AF window j at P + 5504 + 248 j with
// each part at its own place in the slot. Consumers read only the slots; a slot of a disabled
// window holds nothing.
//
// Reading and writing never block and touch nothing but the buffer; any task or handler may use
// them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>

#include "base/bytes.h"
#include "irisk/abi/fe_stats.h"

namespace irisk {

/// The parts of the main area, in the order in which the hardware writes them.
enum class eFEStatsMainPart : unsigned {
  kColorHistogram,
  kHistogram,
  kHistogram0B,
  kHistogram1,
  kLumaRowSums,
  kLumaColSums,
};
inline constexpr unsigned kFEStatsMainParts = 6;

inline constexpr uint32_t kColorHistogramBytes = 16384;
inline constexpr uint32_t kHistogramBytes = 3072;  // also histogram 0B
inline constexpr uint32_t kHistogram1Bytes = 4096;

// Inside the parts. These layouts are ours, shared by the firmware, the model and the consumers.
//
// The colour histogram carries the 32 x 32 chroma histogram of white balance: row r (0-31) is 64
// words from byte 4160 + 256 r, and its first 32 words are the bins of columns 0-31. Bin (c, r)
// counts the pixels whose chroma coordinates (fe_stats_config.h) have c and r as whole parts.
inline constexpr unsigned kChromaBins = 32;
inline constexpr uint32_t kChromaHistogramStart = 4160;
inline constexpr uint32_t kChromaHistogramRowBytes = 256;
// The histogram and histogram 0B: three histograms of 256 words, the first that of luma, whose bin
// 255 counts the saturated pixels. Histogram 1: four histograms of 256 words, one for each raw
// colour channel in the sensor's order.
inline constexpr unsigned kHistogramBins = 256;
inline constexpr unsigned kHistogramChannels = 3;
inline constexpr unsigned kHistogram1Channels = 4;
// The luma sums: `lumaRowSumHeight` bytes of 32-bit words, word i the luma sum over the four rows
// from 4i of the luma-sum region; bytes past the last whole word carry nothing. The column sums
// likewise over columns, in `lumaColSumWidth` bytes.
inline constexpr unsigned kLumaSumLines = 4;
// Thumbnails: per thumbnail pixel, row after row, `thumbnailCount` 16-bit samples, one for each
// enabled thumbnail in ascending order. Local histogram: per block, row after row, 64 16-bit bins.
inline constexpr uint32_t kLocalHistBlockBytes = 128;

inline constexpr uint32_t kAeAwbSlotsFromPacked = 4736;
inline constexpr uint32_t kAfSlotsFromPacked = 5504;
inline constexpr uint32_t kAeAwbSlotBytes = sizeof(_AEAWB_Stat_Elem);
inline constexpr uint32_t kAfSlotBytes = sizeof(_AF_Stat_Elem_Wexa);
/// What `mainStatsRoom` adds to the bytes of the histograms and luma sums.
inline constexpr uint32_t kMainStatsRoomExtra = 5120;

/// One cell of a focus region on the dense AF grid: its corner tiles (1-based column and row
/// numbers) and its pixel rectangle, statistics pixels.
struct sFEStatsAfCell {
  uint32_t topLeftColumn, topLeftRow;
  uint32_t topRightColumn, topRightRow;
  uint32_t bottomLeftColumn, bottomLeftRow;
  uint32_t bottomRightColumn, bottomRightRow;
  uint32_t x, y, width, height;
};

/// A place in the buffer. `bytes` is 0 for something that is not there.
struct sFEStatsPlace {
  uint64_t offset;
  uint32_t bytes;
};

/// The tile grid with its area, found once for reading many tiles.
struct sFEStatsTiles {
  std::span<const uint8_t> area;
  unsigned columns;
  unsigned rows;

  /// The tile of a column and row of the grid, when the area holds it whole.
  bool Tile(unsigned column, unsigned row, _TILE_Stat_Elem* out) const {
    if (column >= columns || row >= rows) {
      return false;
    }
    const uint64_t at = (uint64_t{row} * columns + column) * sizeof *out;
    if (at > area.size() || sizeof *out > area.size() - at) {
      return false;
    }
    std::memcpy(out, area.data() + at, sizeof *out);
    return true;
  }
};

class CFEStatsReader {
 public:
  /// `length` is what the buffer really holds, not what its header says.
  CFEStatsReader(const void* buffer, size_t length)
      : bytes_(static_cast<const uint8_t*>(buffer)), length_(length) {}

  /// False when the buffer cannot hold a header or is not aligned for one; nothing else may be
  /// used.
  bool Valid() const {
    return bytes_ != nullptr && length_ >= sizeof(_FE_3A_Stats_Wexa) &&
           reinterpret_cast<uintptr_t>(bytes_) % alignof(_FE_3A_Stats_Wexa) == 0;
  }
  const _FE_3A_Stats_Wexa& Header() const {
    return *reinterpret_cast<const _FE_3A_Stats_Wexa*>(bytes_);
  }
  size_t Length() const { return length_; }
  /// The header's total size fits the buffer, so the hardware wrote nothing past it.
  bool CoversTotalSize() const { return Header().statsTotalSize <= length_; }

  /// The bytes at a place, or none when the place leaves the data areas or the buffer.
  std::span<const uint8_t> Area(sFEStatsPlace place) const {
    if (!Holds(place)) {
      return {};
    }
    return {bytes_ + place.offset, place.bytes};
  }

  std::span<const uint8_t> TileArea() const {
    return Area({Header().tileStatsOffset, Header().tileStatsBytes});
  }
  std::span<const uint8_t> ThumbnailArea() const {
    return Area({Header().thumbnailOffset, Header().thumbnailBytes});
  }
  std::span<const uint8_t> LocalHistArea() const {
    return Area({Header().localHistOffset, Header().localHistBytes});
  }
  std::span<const uint8_t> AfTileArea() const {
    return Area({Header().afTileStatsOffset, Header().afTileStatsBytes});
  }
  /// The bytes before the dense AF tile area and those after it to the buffer's end, which
  /// together hold every other area. Without a tile area in the buffer, the first is all of it.
  std::array<sFEStatsPlace, 2> AroundAfTiles() const {
    const std::span<const uint8_t> tiles = AfTileArea();
    if (tiles.empty()) {
      return {{{0, static_cast<uint32_t>(length_)}, {length_, 0}}};
    }
    const uint64_t start = static_cast<uint64_t>(tiles.data() - bytes_);
    const uint64_t end = start + tiles.size();
    return {{{0, static_cast<uint32_t>(start)}, {end, static_cast<uint32_t>(length_ - end)}}};
  }

  sFEStatsTiles Tiles() const { return {TileArea(), Header().tileColumns, Header().tileRows}; }
  /// The tile of a column and row of the tile grid.
  bool Tile(unsigned column, unsigned row, _TILE_Stat_Elem* out) const {
    return Tiles().Tile(column, row, out);
  }

  /// The 144 bytes of one tile of the dense AF grid.
  std::span<const uint8_t> AfTile(unsigned column, unsigned row) const {
    const _FE_3A_Stats_Wexa& h = Header();
    if (column >= h.afTileColumns || row >= h.afTileRows) {
      return {};
    }
    const uint64_t index = uint64_t{row} * h.afTileColumns + column;
    return Within(AfTileArea(), index * kAfTileBytes, kAfTileBytes);
  }

  /// Whether a part of the main area is present, and its size.
  uint32_t MainPartBytes(eFEStatsMainPart part) const {
    const _FE_3A_Stats_Wexa& h = Header();
    switch (part) {
      case eFEStatsMainPart::kColorHistogram:
        return h.colorHistEnable != 0 ? kColorHistogramBytes : 0;
      case eFEStatsMainPart::kHistogram:
        return h.histEnable != 0 ? kHistogramBytes : 0;
      case eFEStatsMainPart::kHistogram0B:
        return h.hist0BEnable != 0 ? kHistogramBytes : 0;
      case eFEStatsMainPart::kHistogram1:
        return h.hist1Enable != 0 ? kHistogram1Bytes : 0;
      case eFEStatsMainPart::kLumaRowSums:
        return h.lumaRowSumEnable != 0 ? h.lumaRowSumHeight : 0;
      case eFEStatsMainPart::kLumaColSums:
        return h.lumaColSumEnable != 0 ? h.lumaColSumWidth : 0;
    }
    return 0;
  }

  /// Where a part of the main area lies; `bytes` is 0 when the part is absent.
  sFEStatsPlace MainPartPlace(eFEStatsMainPart part) const {
    uint64_t offset = Header().mainStatsOffset;
    for (unsigned p = 0; p < static_cast<unsigned>(part); ++p) {
      offset += MainPartBytes(static_cast<eFEStatsMainPart>(p));
    }
    return {offset, MainPartBytes(part)};
  }
  std::span<const uint8_t> MainPart(eFEStatsMainPart part) const {
    return Area(MainPartPlace(part));
  }

  /// P: the end of the histograms and luma sums, where the packed elements begin.
  uint64_t PackedStart() const {
    const sFEStatsPlace last = MainPartPlace(eFEStatsMainPart::kLumaColSums);
    return last.offset + last.bytes;
  }

  /// The bytes of a part of the main area that precede the packed elements: the histograms and the
  /// luma sums present.
  uint64_t MainPartsBytes() const { return PackedStart() - Header().mainStatsOffset; }

  /// Whether an AE/AWB window delivers an element, and how long it is (0 when it delivers none).
  uint32_t AeAwbElemBytes(unsigned window) const {
    const _FE_3A_Stats_Wexa& h = Header();
    if (window >= kFEStatsAeAwbWindows ||
        (h.aeWindowEnable[window] == 0 && h.awbWindowEnable[window] == 0)) {
      return 0;
    }
    return (h.aeAwbExtendedMask >> window & 1) != 0 ? kAeAwbSlotBytes : kAeAwbElemShortBytes;
  }

  /// The size of a part of an AF window's element (0 when the window or the part is absent).
  uint32_t AfPartBytes(unsigned window, eAfElemPart part) const {
    const _FE_3A_Stats_Wexa& h = Header();
    if (window >= kFEStatsAfWindows || h.afWindowEnable[window] == 0) {
      return 0;
    }
    const uint16_t masks[kAfElemParts] = {0xFFFF, h.afPartAMask, h.afPartBMask, h.afCountMask};
    const unsigned p = static_cast<unsigned>(part);
    return (masks[p] >> window & 1) != 0 ? kAfElemPartPlaces[p].bytes : 0;
  }
  uint32_t AfElemBytes(unsigned window) const {
    uint32_t bytes = 0;
    for (unsigned p = 0; p < kAfElemParts; ++p) {
      bytes += AfPartBytes(window, static_cast<eAfElemPart>(p));
    }
    return bytes;
  }

  /// Where the hardware packed an AE/AWB window's element.
  sFEStatsPlace PackedAeAwbPlace(unsigned window) const {
    uint64_t offset = PackedStart();
    for (unsigned i = 0; i < window && i < kFEStatsAeAwbWindows; ++i) {
      offset += AeAwbElemBytes(i);
    }
    return {offset, AeAwbElemBytes(window)};
  }

  /// Where the hardware packed a part of an AF window's element.
  sFEStatsPlace PackedAfPlace(unsigned window, eAfElemPart part) const {
    uint64_t offset = PackedStart();
    for (unsigned i = 0; i < kFEStatsAeAwbWindows; ++i) {
      offset += AeAwbElemBytes(i);
    }
    for (unsigned j = 0; j < window && j < kFEStatsAfWindows; ++j) {
      offset += AfElemBytes(j);
    }
    for (unsigned p = 0; p < static_cast<unsigned>(part); ++p) {
      offset += AfPartBytes(window, static_cast<eAfElemPart>(p));
    }
    return {offset, AfPartBytes(window, part)};
  }

  /// The bytes that the hardware packs into the main area: what `mainStatsBytes` must say.
  uint64_t PackedBytes() const {
    uint64_t bytes = MainPartsBytes();
    for (unsigned i = 0; i < kFEStatsAeAwbWindows; ++i) {
      bytes += AeAwbElemBytes(i);
    }
    for (unsigned j = 0; j < kFEStatsAfWindows; ++j) {
      bytes += AfElemBytes(j);
    }
    return bytes;
  }

  /// The fixed slot of a window, whole; parts of an AF slot lie at `kAfElemPartPlaces`.
  sFEStatsPlace AeAwbSlotPlace(unsigned window) const {
    if (window >= kFEStatsAeAwbWindows) {
      return {0, 0};
    }
    return {PackedStart() + kAeAwbSlotsFromPacked + uint64_t{kAeAwbSlotBytes} * window,
            kAeAwbSlotBytes};
  }
  sFEStatsPlace AfSlotPlace(unsigned window) const {
    if (window >= kFEStatsAfWindows) {
      return {0, 0};
    }
    return {PackedStart() + kAfSlotsFromPacked + uint64_t{kAfSlotBytes} * window, kAfSlotBytes};
  }

  /// A window's slot, as the statistics processing left it.
  bool AeAwbSlot(unsigned window, _AEAWB_Stat_Elem* out) const {
    return CopyWithin(Area(AeAwbSlotPlace(window)), 0, out, sizeof *out);
  }
  bool AfSlot(unsigned window, _AF_Stat_Elem_Wexa* out) const {
    return CopyWithin(Area(AfSlotPlace(window)), 0, out, sizeof *out);
  }

  /// Row `row` (below kChromaBins) of the chroma histogram: the words of its kChromaBins bins,
  /// column 0 first, or none when the buffer does not hold them.
  std::span<const uint8_t> ChromaRow(unsigned row) const {
    if (row >= kChromaBins) {
      return {};
    }
    return Within(MainPart(eFEStatsMainPart::kColorHistogram),
                  kChromaHistogramStart + uint64_t{kChromaHistogramRowBytes} * row,
                  4 * kChromaBins);
  }
  /// Bin (column, row) of the chroma histogram, both below kChromaBins.
  std::optional<uint32_t> ChromaBin(unsigned column, unsigned row) const {
    if (column >= kChromaBins || row >= kChromaBins) {
      return std::nullopt;
    }
    return Word(MainPart(eFEStatsMainPart::kColorHistogram),
                kChromaHistogramStart + uint64_t{kChromaHistogramRowBytes} * row + 4 * column);
  }
  /// A bin of the histogram, of histogram 0B or of histogram 1; channel 0 of the first two is luma.
  std::optional<uint32_t> HistogramBin(eFEStatsMainPart part, unsigned channel,
                                       unsigned bin) const {
    if (channel >= HistogramChannels(part) || bin >= kHistogramBins) {
      return std::nullopt;
    }
    return Word(MainPart(part), 4 * (uint64_t{channel} * kHistogramBins + bin));
  }
  static unsigned HistogramChannels(eFEStatsMainPart part) {
    switch (part) {
      case eFEStatsMainPart::kHistogram:
      case eFEStatsMainPart::kHistogram0B:
        return kHistogramChannels;
      case eFEStatsMainPart::kHistogram1:
        return kHistogram1Channels;
      default:
        return 0;
    }
  }
  /// Word i of the luma row sums or column sums; there are bytes / 4 of them.
  std::optional<uint32_t> LumaSum(eFEStatsMainPart part, unsigned index) const {
    if (part != eFEStatsMainPart::kLumaRowSums && part != eFEStatsMainPart::kLumaColSums) {
      return std::nullopt;
    }
    return Word(MainPart(part), 4 * uint64_t{index});
  }

  /// Cell `cell` (row-major, below `regionCellCount`) of a focus region. The cell tables have room
  /// for 64 cells a region, so a larger count in the header is refused rather than followed.
  std::optional<sFEStatsAfCell> AfCell(eFEStatsAfRegion region, unsigned cell) const {
    const unsigned r = static_cast<unsigned>(region);
    const _FE_3A_Stats_Wexa& h = Header();
    if (r >= kFEStatsAfRegions || cell >= kFEStatsRegionColumnCells ||
        cell >= h.regionCellCount[r]) {
      return std::nullopt;
    }
    return sFEStatsAfCell{h.cellTopLeftColumn[r][cell],
                          h.cellTopLeftRow[r][cell],
                          h.cellTopRightColumn[r][cell],
                          h.cellTopRightRow[r][cell],
                          h.cellBottomLeftColumn[r][cell],
                          h.cellBottomLeftRow[r][cell],
                          h.cellBottomRightColumn[r][cell],
                          h.cellBottomRightRow[r][cell],
                          h.cellX[r][cell],
                          h.cellY[r][cell],
                          h.cellWidth[r][cell],
                          h.cellHeight[r][cell]};
  }

  /// Sample `thumbnail` (0 to `thumbnailCount` - 1) of the thumbnail pixel at (x, y).
  std::optional<uint16_t> ThumbnailSample(unsigned x, unsigned y, unsigned thumbnail) const {
    const _FE_3A_Stats_Wexa& h = Header();
    const unsigned across = h.thumbnailDsX != 0 ? PackedWidth(h.thumbnailSize) / h.thumbnailDsX : 0;
    const unsigned down = h.thumbnailDsY != 0 ? PackedHeight(h.thumbnailSize) / h.thumbnailDsY : 0;
    if (h.thumbnailCount <= 0 || x >= across || y >= down ||
        thumbnail >= static_cast<unsigned>(h.thumbnailCount)) {
      return std::nullopt;
    }
    const uint64_t sample =
        (uint64_t{y} * across + x) * static_cast<unsigned>(h.thumbnailCount) + thumbnail;
    return Load<uint16_t>(ThumbnailArea(), 2 * sample);
  }

  /// Bin `bin` (below `localHistBins`) of the local-histogram block at (x, y).
  std::optional<uint16_t> LocalHistBin(unsigned x, unsigned y, unsigned bin) const {
    const _FE_3A_Stats_Wexa& h = Header();
    const unsigned across =
        h.localHistBlockW != 0 ? PackedWidth(h.localHistSize) / h.localHistBlockW : 0;
    const unsigned down =
        h.localHistBlockH != 0 ? PackedHeight(h.localHistSize) / h.localHistBlockH : 0;
    if (x >= across || y >= down || bin >= kLocalHistBlockBytes / 2) {
      return std::nullopt;
    }
    const uint64_t block = uint64_t{y} * across + x;
    return Load<uint16_t>(LocalHistArea(), block * kLocalHistBlockBytes + 2 * uint64_t{bin});
  }

 protected:
  bool Holds(sFEStatsPlace place) const {
    return place.bytes != 0 && place.offset >= kFEStatsDataOffset && place.offset <= length_ &&
           place.bytes <= length_ - place.offset;
  }

  static std::span<const uint8_t> Within(std::span<const uint8_t> area, uint64_t offset,
                                         uint64_t bytes) {
    if (offset > area.size() || bytes > area.size() - offset) {
      return {};
    }
    return area.subspan(offset, bytes);
  }
  static bool CopyWithin(std::span<const uint8_t> area, uint64_t offset, void* out, size_t bytes) {
    const std::span<const uint8_t> source = Within(area, offset, bytes);
    if (source.size() != bytes) {
      return false;
    }
    std::memcpy(out, source.data(), bytes);
    return true;
  }
  template <typename T>
  static std::optional<T> Load(std::span<const uint8_t> area, uint64_t offset) {
    const std::span<const uint8_t> source = Within(area, offset, sizeof(T));
    if (source.size() != sizeof(T)) {
      return std::nullopt;
    }
    return base::LoadUnaligned<T>(source.data());
  }
  static std::optional<uint32_t> Word(std::span<const uint8_t> area, uint64_t offset) {
    return Load<uint32_t>(area, offset);
  }

  const uint8_t* bytes_;
  size_t length_;
};

/// The same places, for the two that write a buffer: the statistics processing, which fills the
/// header and moves the packed elements to their slots, and the simulator's model of the hardware.
class CFEStatsWriter : public CFEStatsReader {
 public:
  CFEStatsWriter(void* buffer, size_t length)
      : CFEStatsReader(buffer, length), data_(static_cast<uint8_t*>(buffer)) {}

  _FE_3A_Stats_Wexa& MutableHeader() const { return *reinterpret_cast<_FE_3A_Stats_Wexa*>(data_); }
  std::span<uint8_t> MutableArea(sFEStatsPlace place) const {
    if (!Holds(place)) {
      return {};
    }
    return {data_ + place.offset, place.bytes};
  }

  /// Writes a window's slot: `bytes` of the element, from its start (64 for a short element).
  bool StoreAeAwbSlot(unsigned window, const _AEAWB_Stat_Elem& element, uint32_t bytes) const {
    const std::span<uint8_t> slot = MutableArea(AeAwbSlotPlace(window));
    if (slot.empty() || bytes > slot.size()) {
      return false;
    }
    std::memcpy(slot.data(), &element, bytes);
    return true;
  }
  /// Writes one part of an AF window's slot, leaving the rest of the slot as it was.
  bool StoreAfSlotPart(unsigned window, eAfElemPart part, const _AF_Stat_Elem_Wexa& element) const {
    const std::span<uint8_t> slot = MutableArea(AfSlotPlace(window));
    if (slot.empty()) {
      return false;
    }
    const sAfElemPartPlace place = kAfElemPartPlaces[static_cast<unsigned>(part)];
    std::memcpy(slot.data() + place.offset,
                reinterpret_cast<const uint8_t*>(&element) + place.offset, place.bytes);
    return true;
  }

 private:
  uint8_t* data_;
};

}  // namespace irisk
