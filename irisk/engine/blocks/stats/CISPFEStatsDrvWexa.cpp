// The front-end statistics driver over a register shadow: construction, the default settings, and
// the plain setters of the measurements (windows, pixel filters, tiles, luma sums, histograms,
// thumbnails, local histogram, decimation, defective pixels) with their read-backs.

#include "irisk/engine/blocks/stats/CISPFEStatsDrvWexa.h"

#include <algorithm>
#include <span>

#include "irisk/drivers/festats/fe_stats_readback.h"
#include "irisk/engine/CIspHWRegConfigWexa.h"
#include "irisk/engine/blocks/CISPGOCDrvWexa.h"
#include "irisk/engine/blocks/CISPLSCDrvWexa.h"
#include "irisk/engine/blocks/CISPPDPDrvWexa.h"
#include "irisk/engine/blocks/register_write.h"
#include "irisk/engine/blocks/stats/block_checks.h"
#include "irisk/engine/blocks/stats/fe_stats_shadow.h"

namespace irisk {

using namespace fe_stats;

namespace {

// These sub-block positions are relative to the statistics block, so the instance's own offset has
// to be added: for instance 1 the black level sits at 0x30000 + 0x250 = 0x30250.
constexpr uint32_t kPdpOffset = 0x90;
constexpr uint32_t kBlcOffset = 0x250;
constexpr uint32_t kLscOffset = 0xA30;
constexpr uint32_t kIblcOffset = 0xC50;
constexpr uint32_t kAfIblcOffset = 0x9A8;
constexpr uint32_t kZeroDefaultsFirst = 0x4D8;
// Inclusive: the reset loop writes this word too, and (0x514 - 0x4D8) / 4 + 1 gives 16 words.
constexpr uint32_t kZeroDefaultsLast = 0x514;
constexpr uint32_t kDefectChannels = 4;
// Limits the pair index of both the histogram and histogram 0B, whose scale and offset tables are
// indexed directly after the check.
constexpr uint32_t kHistPairs = 3;
/// The decimation word's fields that the configuration writes.
constexpr uint32_t kDecimationBits = 0x7;

}  // namespace

// regConfig is dereferenced in the initialiser list, so it must not be null. A block offset other
// than 0x20000 is taken as 0x30000, and the section lookup applies the same choice to the
// argument: members are initialised in declaration order, sectionId_ before blockOffset_, so
// reading blockOffset_ there would use an unset value.
CISPFEStatsDrvWexa::CISPFEStatsDrvWexa(const char* name, vrm::CObject* parent,
                                       CIspHWRegConfigWexa* regConfig, uint32_t blockOffset)
    : CISPFEStatsDrv(name, parent),
      regConfig_(regConfig),
      sectionId_(
          regConfig->GetSectionIdFromOffset(blockOffset == kInstance0 ? kInstance0 : kInstance1)),
      blockOffset_(blockOffset == kInstance0 ? kInstance0 : kInstance1) {
  // Turns a block-relative offset into a word pointer inside the shadow, or null when the
  // configuration has no register space. The address is worked out once, here, so the register
  // space must stay in place for as long as the sub-drivers use it.
  auto block = [&](uint32_t offset) {
    return blocks::SubBlockOf(*regConfig, blockOffset_ + offset);
  };
  // PDP is given the configuration, its section and an absolute offset, while the other four get a
  // bare word pointer. That is why Reset has to widen the write window itself after switching the
  // lens shading.
  pdp_ = new CISPPDPDrvWexa("PDP", this, regConfig, sectionId_, blockOffset_ + kPdpOffset);
  blc_ = new CISPGOCDrvWexa("BLC", this, block(kBlcOffset));
  lsc_ = new CISPLSCDrvWexa("LSC", this, block(kLscOffset));
  iblc_ = new CISPGOCDrvWexa("IBLC", this, block(kIblcOffset));
  afiblc_ = new CISPGOCDrvWexa("AFIBLC", this, block(kAfIblcOffset));
}

// The sub-drivers were constructed with this object as their parent, and they are deleted in this
// body, before the base class's destructor runs.
CISPFEStatsDrvWexa::~CISPFEStatsDrvWexa() {
  delete pdp_;
  delete blc_;
  delete lsc_;
  delete iblc_;
  delete afiblc_;
}

// Reads the driver's own image even when a separate read image is set, so it answers with settings
// as programmed. Measured values go through ReadResult.
uint32_t CISPFEStatsDrvWexa::Read(uint32_t offset) const {
  return blocks::RegRead(*regConfig_, blockOffset_ + offset);
}

// Replaces all 32 bits and widens the write window. Where a word is shared by several setters,
// Modify is needed, or the neighbouring fields are lost.
void CISPFEStatsDrvWexa::Write(uint32_t offset, uint32_t value) {
  blocks::RegWrite(*regConfig_, blockOffset_ + offset, value);
}

// The mask here names the bits to change, whereas RegModify takes the bits to keep, hence the
// inversion. The value is cut to the mask first, so an oversized argument cannot spill into a
// neighbouring field: mask 0x703 with value 0xFFF stores 0x703.
void CISPFEStatsDrvWexa::Modify(uint32_t offset, uint32_t mask, uint32_t value) {
  blocks::RegModify(*regConfig_, blockOffset_ + offset, ~mask, value & mask);
}

// Takes the word from the read image if one is set, else from the driver's own. The value starts
// at 0, so a read that stores nothing gives 0 and not an indeterminate number.
uint32_t CISPFEStatsDrvWexa::ReadResult(uint32_t offset) const {
  uint32_t value = 0;
  CIspHWRegConfig* image = readConfig_ != nullptr ? readConfig_ : regConfig_;
  image->ReadRegValue(blockOffset_ + offset, value);
  return value;
}

// A region is two adjacent words, the start corner at `start` and the end corner 4 bytes later,
// each with x in the low half and y in the high half. The arguments are corners, not sizes.
// Coordinates are cut by the mask, not clamped: with kAligned, x0 = 103 is stored as 100.
void CISPFEStatsDrvWexa::RegionWrite(uint32_t start, uint32_t x0, uint32_t y0, uint32_t x1,
                                     uint32_t y1, uint32_t mask) {
  // Bits in kRegionKept belong to neither coordinate and survive the write.
  Modify(start, ~kRegionKept, (x0 & mask) | (y0 & mask) << 16);
  Modify(start + 4, ~kRegionKept, (x1 & mask) | (y1 & mask) << 16);
}

// The counterpart of RegionWrite: it relies on the same layout, with the end word 4 bytes after
// the start word. It returns the coordinates as stored, so after an aligned write they may be
// lower than those the caller passed.
sBTRect CISPFEStatsDrvWexa::RegionRead(uint32_t start) const {
  return RegionOf([this](Register32 reg) { return Read(static_cast<uint32_t>(reg.offset)); },
                  Register32{start}, Register32{start + 4});
}

// Callers name a table by its instance 0 id; instance 1's copy lies a fixed step further on. The
// result indexes kMemTables directly, so both ids must exist there.
uint32_t CISPFEStatsDrvWexa::Table(uint32_t table0) const {
  return Instance() == 0 ? table0 : table0 + kInstanceTableStep;
}

// Shared path of the table transfers below. A count above the table's wordsPerCopy is cut without
// notice, and the return value is 0 in that case too, so it does not tell the caller how many
// words were moved.
int CISPFEStatsDrvWexa::TableAccess(uint32_t table0, uint32_t* buffer, uint32_t first,
                                    uint32_t count, bool write) {
  const uint32_t table = Table(table0);
  const uint32_t entries = std::min(count, regmap::kMemTables[table].wordsPerCopy);
  // Writes must land in the driver's own image. Reads prefer the read image, as ReadResult does,
  // because table contents may be results.
  CIspHWRegConfig* image = write || readConfig_ == nullptr ? regConfig_ : readConfig_;
  image->AccessTable(table, buffer, entries, first, 0, write ? 1 : 0);
  return 0;
}

// Order matters: known zeros, then supplied defaults, then the switches, so that supplied pairs
// cannot undo the lens shading being off or the measurements being on. The remembered frame size
// is left alone.
int CISPFEStatsDrvWexa::Reset() {
  // Of the default settings only one run is known: sixteen zeros from 0x04D8. They go first, so
  // that the full set, when the build supplies one, has the last word.
  for (uint32_t offset = kZeroDefaultsFirst; offset <= kZeroDefaultsLast; offset += 4) {
    Write(offset, 0);
  }
  // Both blocks take the same (offset, value) pairs, relative to their own offset.
  const std::span<const uint32_t> pairs = suppliedDefaults;
  // Testing n + 1 against the size skips an empty span without unsigned wrap-around and ignores an
  // unpaired last word: with five words, n = 0 and n = 2 are written and n = 4 stops the loop.
  for (size_t n = 0; n + 1 < pairs.size(); n += 2) {
    // A pair replaces the whole word, so its value must carry every field of that register.
    Write(pairs[n], pairs[n + 1]);
  }
  // The sub-driver writes through its pointer, so the window is widened over its word here.
  lsc_->Enable(false);
  regConfig_->WriteWindowWiden(blockOffset_ + kLscOffset);
  // The row-sum and histogram switches change one field, so the other bits of those words keep
  // what the defaults just gave them. Histogram1Enable has no effect in this class, and column
  // sums are not switched on here.
  LumaRowSumEnable(true);
  HistogramEnable(true);
  Histogram1Enable(true);
  ColorHistogramEnable(true);
  return 0;
}

int CISPFEStatsDrvWexa::Standby(bool) { return 0; }

// The two sizes have different destinations. The first pair is just remembered for FrameWidth and
// FrameHeight; the second pair goes into the frame-size register. Swapping them would program the
// wrong size without an error.
int CISPFEStatsDrvWexa::Config(uint16_t width, uint16_t height, eFEFirstPixelType firstPixel,
                               uint16_t frameWidth, uint16_t frameHeight) {
  frameWidth_ = width;
  frameHeight_ = height;
  // The first-pixel type goes into both the front-end and the back-end word, which must agree on
  // the colour order. It is not shifted by the field, unlike the sizes below, so this depends on
  // the field starting at bit 0.
  Modify(kFirstPixel.offset, kFirstPixelType.Mask(), firstPixel);
  Modify(kBackEndFirstPixel.offset, kFirstPixelType.Mask(), firstPixel);
  Modify(kFrameSize.offset, kFrameWidth.Mask() | kFrameHeight.Mask(),
         kFrameWidth(frameWidth) | kFrameHeight(frameHeight));
  return 0;
}

// Uses the same field layout as the front-end frame size but its own register, and leaves the
// remembered size unchanged.
int CISPFEStatsDrvWexa::StatBESrcFrameSizeSet(uint16_t width, uint16_t height) {
  Modify(kBackEndFrameSize.offset, kFrameWidth.Mask() | kFrameHeight.Mask(),
         kFrameWidth(width) | kFrameHeight(height));
  return 0;
}

// AE/AWB windows and pixel filters.

int CISPFEStatsDrvWexa::AWBAECongfig(uint16_t window, bool enable) {
  if (!BLOCK_INDEX_WITHIN(window, kAeAwbWindows)) {
    return -1;
  }
  // The window's word also holds its pixel-filter selection, so just the enable bit is replaced.
  // Windows can therefore be enabled and given filters in either order.
  Modify(kAeAwbWindow[window].offset, kWindowEnable.Mask(), kWindowEnable(enable));
  return 0;
}

bool CISPFEStatsDrvWexa::IsAWBAEWindowEnable(uint16_t window) {
  // An index out of range answers false, which a caller cannot tell from a disabled window.
  if (!BLOCK_INDEX_WITHIN(window, kAeAwbWindows)) {
    return false;
  }
  return kWindowEnable.Get(Read(kAeAwbWindow[window].offset)) != 0;
}

int CISPFEStatsDrvWexa::AWBAEWindowCongfig(uint16_t window, uint16_t x0, uint16_t y0, uint16_t x1,
                                           uint16_t y1) {
  if (!BLOCK_INDEX_WITHIN(window, kAeAwbWindows)) {
    return -1;
  }
  // AE/AWB windows keep their start and end registers in two separate tables, so the words are
  // written one by one here instead of through RegionWrite. Corners are rounded down to multiples
  // of 4.
  Modify(kAeAwbStart[window].offset, ~kRegionKept, (x0 & kAligned) | (y0 & kAligned) << 16);
  Modify(kAeAwbEnd[window].offset, ~kRegionKept, (x1 & kAligned) | (y1 & kAligned) << 16);
  return 0;
}

int CISPFEStatsDrvWexa::AWBAEPixelFilterSel(uint16_t window, uint8_t a, uint8_t b, uint8_t c,
                                            uint8_t d) {
  if (!BLOCK_INDEX_WITHIN(window, kAeAwbWindows)) {
    return -1;
  }
  Modify(kAeAwbWindow[window].offset, kPixelSelect.Mask(), PixelSelect(a, b, c, d));
  return 0;
}

int CISPFEStatsDrvWexa::AWBAEWindowGet(uint16_t window, sBTRect* rect) {
  if (!BLOCK_INDEX_WITHIN(window, kAeAwbWindows)) {
    return -1;
  }
  *rect = RegionOf([this](Register32 reg) { return Read(static_cast<uint32_t>(reg.offset)); },
                   kAeAwbStart[window], kAeAwbEnd[window]);
  return 0;
}

// Bit 0 is the condition, bit 1 the flag and bits 8-10 the colour, which together make the mask
// 0x703. Colour 5, condition 1 and flag true give 0x500 | 1 | 2 = 0x503; larger values are cut to
// their field, so they cannot reach other bits.
int CISPFEStatsDrvWexa::PixelFilterConfig(uint16_t filter, eFEStatsColor color,
                                          eFEStatsPFCondSel condition, bool flag) {
  if (!BLOCK_INDEX_WITHIN(filter, kPixelFilters)) {
    return -1;
  }
  Modify(kPixelFilter[filter].offset, 0x703, (color & 7u) << 8 | (condition & 1u) | flag << 1);
  return 0;
}

int CISPFEStatsDrvWexa::PixelFilterWinConfig(uint16_t filter, uint32_t v1, uint32_t v2, uint32_t v3,
                                             uint32_t v4, int32_t threshold1, int32_t threshold2,
                                             int32_t v5, int32_t v6) {
  if (!BLOCK_INDEX_WITHIN(filter, kPixelFilters)) {
    return -1;
  }
  // Two 16-bit values share a word and lose their upper bits: v1 = 0x12345 is stored as 0x2345.
  Write(kPixelFilterWindowA[filter].offset, (v1 & 0xFFFF) | (v2 & 0xFFFF) << 16);
  Write(kPixelFilterWindowB[filter].offset, (v3 & 0xFFFF) | (v4 & 0xFFFF) << 16);
  // The thresholds are signed and stored as 17-bit two's complement, with bits 17-31 of the
  // register kept. So -1 becomes 0x1FFFF, and the representable range is -65536 to 65535.
  Modify(kPixelFilterE[filter].offset, 0x1FFFF, static_cast<uint32_t>(threshold1));
  Modify(kPixelFilterF[filter].offset, 0x1FFFF, static_cast<uint32_t>(threshold2));
  Write(kPixelFilterG[filter].offset, static_cast<uint32_t>(v5));
  Write(kPixelFilterH[filter].offset, static_cast<uint32_t>(v6));
  return 0;
}

int CISPFEStatsDrvWexa::PixelFilterLumaMinMaxConfig(uint16_t filter, uint16_t minimum,
                                                    uint16_t maximum) {
  if (!BLOCK_INDEX_WITHIN(filter, kPixelFilters)) {
    return -1;
  }
  // Minimum in the low half, maximum in the high half: 16 and 4095 give 0x0FFF0010. The cast comes
  // before the shift so that a maximum with its top bit set is not shifted as a signed int.
  Write(kPixelFilterLuma[filter].offset, minimum | static_cast<uint32_t>(maximum) << 16);
  return 0;
}

// Tiles and luma sums.

int CISPFEStatsDrvWexa::TileRegisonSet(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
  RegionWrite(kTileStart.offset, x0, y0, x1, y1, kAligned);
  return 0;
}

int CISPFEStatsDrvWexa::TileIntervalSet(uint16_t vertical, uint16_t horizontal) {
  // The new word is built from the current one, so this is a read followed by a whole write and
  // not a Modify. Note the argument order, vertical before horizontal.
  Write(kTileInterval.offset, IntervalWord(Read(kTileInterval.offset), vertical, horizontal));
  return 0;
}

int CISPFEStatsDrvWexa::TilePixelFilterSel(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
  Modify(kTilePixelSelect.offset, kPixelSelect.Mask(), PixelSelect(a, b, c, d));
  return 0;
}

int CISPFEStatsDrvWexa::LumaRowSumEnable(bool enable) {
  // Row and column sums share one register, and each setter touches its own field, so switching
  // one leaves the other running.
  Modify(kLumaSums.offset, kRowSums.Mask(), kRowSums(enable));
  return 0;
}

int CISPFEStatsDrvWexa::LumaColSumEnable(bool enable) {
  Modify(kLumaSums.offset, kColumnSums.Mask(), kColumnSums(enable));
  return 0;
}

int CISPFEStatsDrvWexa::LumaRowSumRegionSet(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
  RegionWrite(kLumaSumStart.offset, x0, y0, x1, y1, kAligned);
  return 0;
}

// Histograms: the histogram, histogram 0B (the block's second), and the absent histogram 1.

int CISPFEStatsDrvWexa::HistogramEnable(bool enable) {
  Modify(kHist.offset, kHistEnable.Mask(), kHistEnable(enable));
  return 0;
}

int CISPFEStatsDrvWexa::HistogramConfig(eFEStatsColor color) {
  Modify(kHist.offset, kHistColor.Mask(), kHistColor(color));
  return 0;
}

// This getter also writes: the word is stored back unchanged, which widens the write window over
// the register. Do not treat it as free of side effects.
int CISPFEStatsDrvWexa::HistogramConfigGet(eFEStatsColor* color) {
  const uint32_t word = Read(kHist.offset);
  *color = static_cast<eFEStatsColor>(kHistColor.Get(word));
  Write(kHist.offset, word);
  return 0;
}

int CISPFEStatsDrvWexa::HistogramScaleOffsetSet(uint16_t pair, uint32_t first, uint16_t second) {
  if (!BLOCK_INDEX_WITHIN(pair, kHistPairs)) {
    return -1;
  }
  // The first value takes a full word. The second is 16 bits wide and is zero-extended, so the
  // upper half of its register is cleared.
  Write(kHistScale[pair].offset, first);
  Write(kHistOffset[pair].offset, second);
  return 0;
}

// The scale is read through its field while the setter stores all 32 bits, so a value with bits
// outside that field does not read back as it was set.
int CISPFEStatsDrvWexa::HistogramScaleOffsetGet(uint16_t pair, uint32_t* first, uint16_t* second) {
  if (!BLOCK_INDEX_WITHIN(pair, kHistPairs)) {
    return -1;
  }
  *first = kHistScaleBits.Get(Read(kHistScale[pair].offset));
  *second = static_cast<uint16_t>(Read(kHistOffset[pair].offset));
  return 0;
}

int CISPFEStatsDrvWexa::HistogramRegionSet(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
  RegionWrite(kHistStart.offset, x0, y0, x1, y1, kAligned);
  return 0;
}

// Reports success without touching a register, although the colour, scale, offset and region
// setters of 0B below do write theirs.
int CISPFEStatsDrvWexa::Histogram0BEnable(bool) { return 0; }

int CISPFEStatsDrvWexa::Histogram0BConfig(eFEStatsColor color) {
  Modify(kHist0B.offset, kHistColor.Mask(), kHistColor(color));
  return 0;
}

int CISPFEStatsDrvWexa::Histogram0BConfigGet(eFEStatsColor* color) {
  const uint32_t word = Read(kHist0B.offset);
  *color = static_cast<eFEStatsColor>(kHistColor.Get(word));
  // As with the first histogram, reading the colour stores the word again and widens the write
  // window.
  Write(kHist0B.offset, word);
  return 0;
}

int CISPFEStatsDrvWexa::Histogram0BScaleOffsetSet(uint16_t pair, uint32_t first, uint16_t second) {
  if (!BLOCK_INDEX_WITHIN(pair, kHistPairs)) {
    return -1;
  }
  Write(kHist0BScale[pair].offset, first);
  Write(kHist0BOffset[pair].offset, second);
  return 0;
}

int CISPFEStatsDrvWexa::Histogram0BScaleOffsetGet(uint16_t pair, uint32_t* first,
                                                  uint16_t* second) {
  if (!BLOCK_INDEX_WITHIN(pair, kHistPairs)) {
    return -1;
  }
  *first = kHistScaleBits.Get(Read(kHist0BScale[pair].offset));
  *second = static_cast<uint16_t>(Read(kHist0BOffset[pair].offset));
  return 0;
}

int CISPFEStatsDrvWexa::Histogram0BRegionSet(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
  RegionWrite(kHist0BStart.offset, x0, y0, x1, y1, kAligned);
  return 0;
}

int CISPFEStatsDrvWexa::Histogram1Enable(bool) { return 0; }
int CISPFEStatsDrvWexa::Histogram1ScaleOffsetSet(uint16_t, uint32_t, uint16_t) { return 0; }

// The outputs are set to 0 so that the caller does not use uninitialised values. The pair index is
// ignored, so an out-of-range one succeeds too.
int CISPFEStatsDrvWexa::Histogram1ScaleOffsetGet(uint16_t, uint32_t* first, uint16_t* second) {
  *first = 0;
  *second = 0;
  return 0;
}

int CISPFEStatsDrvWexa::Histogram1RegionSet(uint32_t, uint32_t, uint32_t, uint32_t) { return 0; }

// Defective pixels and decimation.

int CISPFEStatsDrvWexa::DPREnable(bool enable) {
  // Bit 0 has the opposite sense of the argument: enabling stores 0 and disabling stores 1.
  Modify(kDpr.offset, 1, enable ? 0 : 1);
  return 0;
}

int CISPFEStatsDrvWexa::DPRThresholdSet(eFEStatsChannel, uint8_t, uint16_t) { return 0; }

// An invalid channel gives 0, the same answer as a channel with no defects. The count is a
// measurement, so it comes through ReadResult.
uint32_t CISPFEStatsDrvWexa::DefectivePixelsGet(eFEStatsChannel channel) {
  if (!BLOCK_INDEX_WITHIN(channel, kDefectChannels)) {
    return 0;
  }
  return ReadResult(kDefectCount[channel].offset);
}

// The arguments act as flags, not factors: 2 and 4 both store 1. The no-decimation bit is set just
// when both are 0, so (2, 0) sets the first direction alone. Bits above the low three are kept.
int CISPFEStatsDrvWexa::DecimationConfig(uint8_t horizontal, uint8_t vertical) {
  Modify(kDecimation.offset, kDecimationBits,
         kNoDecimation(horizontal == 0 && vertical == 0) | kDecimationFirst(horizontal != 0) |
             kDecimationSecond(vertical != 0));
  return 0;
}

// Returns the stored flags, so after DecimationConfig(4, 0) it gives 1 and 0, not the original 4.
int CISPFEStatsDrvWexa::DecimationGet(uint8_t* horizontal, uint8_t* vertical) {
  const uint32_t word = Read(kDecimation.offset);
  *horizontal = static_cast<uint8_t>(kDecimationFirst.Get(word));
  *vertical = static_cast<uint8_t>(kDecimationSecond.Get(word));
  return 0;
}

int CISPFEStatsDrvWexa::SDECRegionSet(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
  // kPrecise leaves corners unrounded, in contrast to the tile, luma-sum and histogram regions.
  RegionWrite(kDecimationStart.offset, x0, y0, x1, y1, kPrecise);
  return 0;
}

int CISPFEStatsDrvWexa::DecimationClipPreserveSet(bool preserve) {
  Modify(kDecimation.offset, kClipPreserve.Mask(), kClipPreserve(preserve));
  return 0;
}

// Regions as programmed.

int CISPFEStatsDrvWexa::RegionGet(eCFEStatComponent component, sBTRect* rect) {
  // The components that have a region word pair of their own in this block.
  static constexpr struct {
    eCFEStatComponent component;
    uint32_t start;
  } kRegions[] = {
      {kFEStatColorHistogram, kColorHistStart.offset}, {kFEStatLumaRowSums, kLumaSumStart.offset},
      {kFEStatHistogram, kHistStart.offset},           {kFEStatTiles, kTileStart.offset},
      {kFEStatLensShading, kLscRegionStart.offset},    {kFEStatThumbnails, kThumbnailStart.offset},
      {kFEStatLocalHistogram, kLocalHistStart.offset}, {kFEStatHistogram0B, kHist0BStart.offset},
  };
  // The table holds start offsets alone, since RegionRead finds the end word next to the start. A
  // component may be added here only if its registers follow that layout.
  for (const auto& row : kRegions) {
    if (row.component == component) {
      *rect = RegionRead(row.start);
      return 0;
    }
  }
  // The black levels have their regions in sub-drivers, so they cannot be listed in the table.
  if (component == kFEStatBlackLevel) {
    blc_->RegionGet(rect);
  } else if (component == kFEStatInverseBlackLevel) {
    // The statistics commands set this region on both the image and the AF black level; the
    // latter answers.
    iblc_->RegionGet(rect);
    afiblc_->RegionGet(rect);
  }
  // A component that matches nothing above also ends here, with the rectangle untouched. A result
  // of 0 thus does not prove that it was filled.
  return 0;
}

// Thumbnails and the local histogram.

int CISPFEStatsDrvWexa::ThumbnailRegionSet(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
  // One region serves the whole set of thumbnails; enable, input and generator are set per
  // thumbnail.
  RegionWrite(kThumbnailStart.offset, x0, y0, x1, y1, kPrecise);
  return 0;
}

int CISPFEStatsDrvWexa::ThumbnailEnable(uint16_t thumbnail, bool enable) {
  if (!BLOCK_INDEX_WITHIN(thumbnail, kThumbnails)) {
    return -1;
  }
  Modify(kThumbnail[thumbnail].offset, kThumbnailEnable.Mask(), kThumbnailEnable(enable));
  return 0;
}

int CISPFEStatsDrvWexa::ThumbnailConfig(uint16_t thumbnail, eFEStatsThumbnailGenSel generation,
                                        eFEStatsThumbnailInputSel input) {
  if (!BLOCK_INDEX_WITHIN(thumbnail, kThumbnails)) {
    return -1;
  }
  // Input and generator change in one read-modify-write, and the enable bit in the same word keeps
  // its state.
  Modify(kThumbnail[thumbnail].offset, kThumbnailInput.Mask() | kThumbnailGenerator.Mask(),
         kThumbnailInput(input) | kThumbnailGenerator(generation));
  return 0;
}

int CISPFEStatsDrvWexa::ThumbnailDownsampleFactorSet(uint16_t x, uint16_t y) {
  // The size, step and scale words are derived together from the two factors, so they must be
  // written as a set; replacing one alone would leave the three inconsistent.
  const sThumbnailWords words = ThumbnailWords(x, y);
  Write(kThumbnailSize.offset, words.size);
  Write(kThumbnailStep.offset, words.step);
  Write(kThumbnailScale.offset, words.scale);
  return 0;
}

int CISPFEStatsDrvWexa::LocalHistRegionSet(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
  RegionWrite(kLocalHistStart.offset, x0, y0, x1, y1, kPrecise);
  return 0;
}

int CISPFEStatsDrvWexa::LocalHistogramEnable(bool enable) {
  Modify(kLocalHist.offset, kLocalHistEnable.Mask(), kLocalHistEnable(enable));
  return 0;
}

int CISPFEStatsDrvWexa::LocalHistogramConfig(eFEStatsLocalHistInputSel input) {
  Modify(kLocalHist.offset, kLocalHistInput.Mask(), kLocalHistInput(input));
  return 0;
}

int CISPFEStatsDrvWexa::LocalHistogramBlockSizeSet(uint16_t width, uint16_t height) {
  // Width goes in the low half and height in the high half. The bits that region words keep are
  // kept here as well.
  Modify(kLocalHistBlock.offset, ~kRegionKept, (width & kPrecise) | (height & kPrecise) << 16);
  return 0;
}

// What this block does not have.

int CISPFEStatsDrvWexa::FPNSRegionSet(uint32_t, uint32_t, uint32_t, uint32_t) { return 0; }
int CISPFEStatsDrvWexa::FPNSEnable(bool) { return 0; }
int CISPFEStatsDrvWexa::FPNSConfigSet(const sCFEStatFPNSConfig*) { return 0; }
int CISPFEStatsDrvWexa::FPNSSizeSet(const sCFEStatFPNSSize*) { return 0; }
// The buffer is not filled, even for a read, so the caller must not take its contents as a
// histogram.
int CISPFEStatsDrvWexa::ComponentHist1MemAccess(uint32_t*, uint32_t, uint32_t, bool) { return 0; }

// Tables.

int CISPFEStatsDrvWexa::SlinEnable(bool enable) {
  Modify(kSLin.offset, 1, enable ? 0 : 1);
  return 0;
}

// The transfer is a write whatever the last argument says, and the channel does not select a
// table.
int CISPFEStatsDrvWexa::SLinMemAccess(eFEStatsChannel, uint32_t* buffer, uint32_t first,
                                      uint32_t count, bool) {
  return TableAccess(kSLinTable, buffer, first, count, true);
}

int CISPFEStatsDrvWexa::ColorHistMemAccess(uint32_t* buffer, uint32_t first, uint32_t count,
                                           bool write) {
  return TableAccess(kColorHistTable, buffer, first, count, write);
}

int CISPFEStatsDrvWexa::ComponentHistMemAccess(uint32_t* buffer, uint32_t first, uint32_t count,
                                               bool write) {
  return TableAccess(kComponentHistTable, buffer, first, count, write);
}

// Results and the header.

int CISPFEStatsDrvWexa::AWBAEStatsGet(_AEAWB_Stat_Elem* element, uint16_t window) {
  if (!BLOCK_INDEX_WITHIN(window, kAeAwbWindows)) {
    return -1;
  }
  // Window results are read from the read image, whereas the statistics header below is filled
  // from the driver's own settings.
  AeAwbElementRead([this](Register32 reg) { return ReadResult(static_cast<uint32_t>(reg.offset)); },
                   window, element);
  return 0;
}

int CISPFEStatsDrvWexa::AFStatsGet(_AF_Stat_Elem_Wexa* element, uint16_t window) {
  if (!BLOCK_INDEX_WITHIN(window, kAfWindows)) {
    return -1;
  }
  AfElementRead([this](Register32 reg) { return ReadResult(static_cast<uint32_t>(reg.offset)); },
                window, element);
  return 0;
}

int CISPFEStatsDrvWexa::AFStatsGet_8Bit(_AF_Stat_Elem_8Bit_Wexa* element, uint16_t window) {
  if (!BLOCK_INDEX_WITHIN(window, kAfWindows)) {
    return -1;
  }
  // Same windows and index limit as AFStatsGet, but decoded into the 8-bit record.
  AfElement8BitRead(
      [this](Register32 reg) { return ReadResult(static_cast<uint32_t>(reg.offset)); }, window,
      element);
  return 0;
}

int CISPFEStatsDrvWexa::StatsHdrGet(_FE_3A_Stats_Wexa* header) {
  // The header describes the programmed settings, so it is read from the image this driver writes.
  // It reflects the registers at the moment of the call, and later setters do not change a header
  // already filled.
  HeaderFill([this](Register32 reg) { return Read(static_cast<uint32_t>(reg.offset)); }, header);
  return 0;
}

int CISPFEStatsDrvWexa::StatsAFHdrUpdate(_FE_3A_Stats_Wexa* header) {
  HeaderFocusUpdate([this](Register32 reg) { return Read(static_cast<uint32_t>(reg.offset)); },
                    header);
  return 0;
}

}  // namespace irisk
