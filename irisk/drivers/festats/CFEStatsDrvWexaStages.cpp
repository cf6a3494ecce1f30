// The statistics pipe's stages: windows, histograms, the colour histogram and its conversions,
// tiles, pixel filters, thumbnails, local histograms and the back end's noise filter.

#include <iterator>

#include "base/address.h"
#include "base/layout.h"
#include "irisk/drivers/festats/CFEStatsDrvWexa.h"
#include "irisk/drivers/festats/fe_stats_access.h"
#include "irisk/drivers/frontend/CGOCDrvWexa.h"
#include "irisk/drivers/frontend/CLSCDrvWexa.h"
#include "irisk/drivers/frontend/table_port.h"

namespace irisk {
namespace {

using namespace fe_stats;

// A null pointer becomes address 0 without going through base::ToAddress. Other addresses are cut
// to their low 32 bits, the width of the value handed to the DMA registers.
uint32_t DeviceAddress(const void* address) {
  return address == nullptr ? 0 : static_cast<uint32_t>(base::ToAddress(address));
}

}  // namespace

// Sets up both statistics buffers. Sizes and strides arrive in bytes and are written in 32-bit
// words, so they should be multiples of 4; any remainder is dropped. The buffers stay the caller's
// and must outlive their use by the hardware.
int CFEStatsDrvWexa::StatsDMATransfer(void* a, void* b, uint32_t sizeA, uint32_t sizeB,
                                      uint32_t strideA, uint32_t strideB) {
  const base::RegisterBlock dma = Dma();
  AddressWrite(dma, kStatsAddressA, DeviceAddress(a));
  AddressWrite(dma, kStatsAddressB, DeviceAddress(b));
  dma.Write(kStatsSizeA, sizeA / 4);
  dma.Write(kStatsSizeB, sizeB / 4);
  // Each stride gets thirteen bits, A in the low half and B from bit 16: strides of 4096 and 2048
  // bytes give 0x02000400. The largest that fits is 32764 bytes, as 32768 would wrap to 0. The
  // bits in kRegionKept are left out of the mask and so keep their value.
  dma.Modify(kStrides, ~kRegionKept, (strideA / 4 & 0x1FFF) | (strideB / 4 & 0x1FFF) << 16);
  return 0;
}

// Changes only the enable field, so the pixel selection made by AWBAEPixelFilterSel stays in the
// register. AFCongfig differs here, since it also resets count fields.
int CFEStatsDrvWexa::AWBAECongfig(uint16_t window, bool enable) {
  if (window >= kAeAwbWindows) {
    return -1;
  }
  Registers().Update(kAeAwbWindow[window], kWindowEnable, enable);
  return 0;
}

// Rejects a bad index before it can reach the register arrays. The region is written as kAligned,
// unlike a focus window's kPrecise.
int CFEStatsDrvWexa::AWBAEWindowCongfig(uint16_t window, uint32_t x0, uint32_t y0, uint32_t x1,
                                        uint32_t y1) {
  if (window >= kAeAwbWindows) {
    return -1;
  }
  RegionWrite(Registers(), kAeAwbStart[window], kAeAwbEnd[window], x0, y0, x1, y1, kAligned);
  return 0;
}

// The selection shares its register with the window's enable, so only its own field is updated and
// the window may be enabled before or after.
int CFEStatsDrvWexa::AWBAEPixelFilterSel(uint16_t window, uint8_t a, uint8_t b, uint8_t c,
                                         uint8_t d) {
  if (window >= kAeAwbWindows) {
    return -1;
  }
  Registers().Update(kAeAwbWindow[window], kPixelSelect, PixelSelect(a, b, c, d));
  return 0;
}

// An index that is out of range reads as disabled, and the test order keeps it from being used on
// the register array.
bool CFEStatsDrvWexa::IsAWBAEWindowEnable(uint16_t window) {
  return window < kAeAwbWindows && Registers().Read(kAeAwbWindow[window], kWindowEnable) != 0;
}

int CFEStatsDrvWexa::AWBAEWindowGet(uint16_t window, sBTRect* region) {
  if (window >= kAeAwbWindows) {
    return -1;
  }
  *region = RegionRead(Registers(), kAeAwbStart[window], kAeAwbEnd[window]);
  return 0;
}

// The eighteen values are six rows of three, written row by row: k = 7 takes offsets[2][1]. Only
// the low sixteen bits are kept, so -1 is written as 0xFFFF.
int CFEStatsDrvWexa::AWBAEStatsDBOffsetSet(const int (*offsets)[3]) {
  for (uint32_t k = 0; k < 18; ++k) {
    Registers().Write(kAeAwbOffset[k], static_cast<uint32_t>(offsets[k / 3][k % 3]) & 0xFFFF);
  }
  return 0;
}

// Reads in the same row order. The sixteen bits are returned without sign extension, so the
// results lie between 0 and 65535.
int CFEStatsDrvWexa::AWBAEStatsDBOffsetGet(int (*offsets)[3]) {
  for (uint32_t k = 0; k < 18; ++k) {
    offsets[k / 3][k % 3] = static_cast<int>(Registers().Read(kAeAwbOffset[k]) & 0xFFFF);
  }
  return 0;
}

// Gains use the same six by three order and sixteen-bit cut as the offsets.
int CFEStatsDrvWexa::AWBAEStatsDBGainSet(const int (*gains)[3]) {
  for (uint32_t k = 0; k < 18; ++k) {
    Registers().Write(kAeAwbGain[k], static_cast<uint32_t>(gains[k / 3][k % 3]) & 0xFFFF);
  }
  return 0;
}

int CFEStatsDrvWexa::AWBAEStatsDBGainGet(int (*gains)[3]) {
  for (uint32_t k = 0; k < 18; ++k) {
    gains[k / 3][k % 3] = static_cast<int>(Registers().Read(kAeAwbGain[k]) & 0xFFFF);
  }
  return 0;
}

// The histograms. Each control word is copied into the DMA area, which the hardware reads there.

int CFEStatsDrvWexa::HistogramEnable(bool enable) {
  Registers().Update(kHist, kHistEnable, enable);
  // The copy is made from the register after the update, so it carries the colour as well as the
  // enable, whichever was set last. Copying before the update would leave the DMA area one setting
  // behind.
  Dma().Write(kHistCopy, Registers().Read(kHist));
  return 0;
}

// Enable and colour are fields of one word, so a colour change has to refresh the DMA copy too.
int CFEStatsDrvWexa::HistogramConfig(eFEStatsColor color) {
  Registers().Update(kHist, kHistColor, color);
  Dma().Write(kHistCopy, Registers().Read(kHist));
  return 0;
}

// Reads the control register itself, not the copy in the DMA area.
int CFEStatsDrvWexa::HistogramConfigGet(eFEStatsColor* color) {
  *color = static_cast<eFEStatsColor>(Registers().Read(kHist, kHistColor));
  return 0;
}

// Both registers of the channel are replaced whole. A channel out of range writes neither and
// returns -1.
int CFEStatsDrvWexa::HistogramScaleOffsetSet(uint16_t channel, uint32_t scale, uint16_t offset) {
  if (channel >= kHistChannels) {
    return -1;
  }
  Registers().Write(kHistOffset[channel], offset);
  Registers().Write(kHistScale[channel], scale);
  return 0;
}

// Only the kHistScaleBits part of the scale register is returned, so bits written outside that
// field do not come back. On -1 both outputs keep their old values.
int CFEStatsDrvWexa::HistogramScaleOffsetGet(uint16_t channel, uint32_t* scale, uint16_t* offset) {
  if (channel >= kHistChannels) {
    return -1;
  }
  *scale = Registers().Read(kHistScale[channel], kHistScaleBits);
  *offset = static_cast<uint16_t>(Registers().Read(kHistOffset[channel]));
  return 0;
}

int CFEStatsDrvWexa::HistogramRegionSet(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
  RegionWrite(Registers(), kHistStart, kHistEnd, x0, y0, x1, y1, kAligned);
  return 0;
}

// The 0B histogram has its own control word and its own DMA copy, refreshed in the same
// update-then-copy order.
int CFEStatsDrvWexa::Histogram0BEnable(bool enable) {
  Registers().Update(kHist0B, kHistEnable, enable);
  Dma().Write(kHist0BCopy, Registers().Read(kHist0B));
  return 0;
}

int CFEStatsDrvWexa::Histogram0BConfig(eFEStatsColor color) {
  Registers().Update(kHist0B, kHistColor, color);
  Dma().Write(kHist0BCopy, Registers().Read(kHist0B));
  return 0;
}

int CFEStatsDrvWexa::Histogram0BConfigGet(eFEStatsColor* color) {
  *color = static_cast<eFEStatsColor>(Registers().Read(kHist0B, kHistColor));
  return 0;
}

// Takes the same channel range as the first histogram but writes separate registers, so the two
// can be scaled differently.
int CFEStatsDrvWexa::Histogram0BScaleOffsetSet(uint16_t channel, uint32_t scale, uint16_t offset) {
  if (channel >= kHistChannels) {
    return -1;
  }
  Registers().Write(kHist0BOffset[channel], offset);
  Registers().Write(kHist0BScale[channel], scale);
  return 0;
}

int CFEStatsDrvWexa::Histogram0BScaleOffsetGet(uint16_t channel, uint32_t* scale,
                                               uint16_t* offset) {
  if (channel >= kHistChannels) {
    return -1;
  }
  *scale = Registers().Read(kHist0BScale[channel], kHistScaleBits);
  *offset = static_cast<uint16_t>(Registers().Read(kHist0BOffset[channel]));
  return 0;
}

int CFEStatsDrvWexa::Histogram0BRegionSet(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
  RegionWrite(Registers(), kHist0BStart, kHist0BEnd, x0, y0, x1, y1, kAligned);
  return 0;
}

int CFEStatsDrvWexa::ComponentHistMemAccess(uint32_t* buffer, uint32_t address, uint32_t count,
                                            bool write) {
  // The start address wraps at 1024, so 1024 means entry 0. The table's entry count is passed
  // along with the caller's count.
  TableAccess(Registers(), kComponentHistIndex, kComponentHistData, kComponentHistEntries, buffer,
              address & 0x3FF, count, write);
  return 0;
}

// Row and column sums are separate fields of kLumaSums, so switching one leaves the other running.
int CFEStatsDrvWexa::LumaRowSumEnable(bool enable) {
  Registers().Update(kLumaSums, kRowSums, enable);
  return 0;
}

int CFEStatsDrvWexa::LumaColSumEnable(bool enable) {
  Registers().Update(kLumaSums, kColumnSums, enable);
  return 0;
}

// RegionGet reads this pair of registers back for kFEStatLumaRowSums.
int CFEStatsDrvWexa::LumaRowSumRegionSet(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
  RegionWrite(Registers(), kLumaSumStart, kLumaSumEnd, x0, y0, x1, y1, kAligned);
  return 0;
}

int CFEStatsDrvWexa::TileRegisonSet(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
  RegionWrite(Registers(), kTileStart, kTileEnd, x0, y0, x1, y1, kAligned);
  return 0;
}

// Takes the vertical interval first, as AFTileIntervalSet does.
int CFEStatsDrvWexa::TileIntervalSet(uint16_t y, uint16_t x) {
  IntervalWrite(Registers(), kTileInterval, y, x);
  return 0;
}

// Packs the four choices with PixelSelect, as AWBAEPixelFilterSel does, but there is one selection
// for the tiles instead of one for each window.
int CFEStatsDrvWexa::TilePixelFilterSel(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
  Registers().Update(kTilePixelSelect, kPixelSelect, PixelSelect(a, b, c, d));
  return 0;
}

// One flag drives two outputs in the DMA area, so the tile output cannot be switched here without
// the miscellaneous one.
int CFEStatsDrvWexa::TileMiscStatDMAOutputEnable(bool enable) {
  Dma().Update(kMiscOutput, kOn, enable);
  Dma().Update(kTileOutput, kOn, enable);
  return 0;
}

// The register bit is inverted: enabling writes 0.
int CFEStatsDrvWexa::DPREnable(bool enable) {
  Registers().Update(kDpr, kOn, !enable);
  return 0;
}

// A channel above 3 gives 0, which looks the same as a channel with no defects counted.
uint32_t CFEStatsDrvWexa::DefectivePixelsGet(eFEStatsChannel channel) {
  return channel < 4 ? Registers().Read(kDefectCount[channel]) : 0;
}

// Builds the filter's control word from one read and writes it once. The condition keeps only its
// lowest bit and goes to bit 0, the flag to bit 1 and the colour to bits 8 to 10. Condition 1 with
// the flag set and colour 5 gives 0x503 in those bits.
int CFEStatsDrvWexa::PixelFilterConfig(uint16_t filter, eFEStatsColor color,
                                       eFEStatsPFCondSel condition, bool flag) {
  if (filter >= kPixelFilters) {
    return -1;
  }
  const base::RegisterBlock registers = Registers();
  uint32_t value = registers.Read(kPixelFilter[filter]);
  value = base::Field{.shift = 0}.Set(value, condition & 1u);
  value = base::Field{.shift = 1}.Set(value, flag);
  registers.Write(kPixelFilter[filter], base::Field{.shift = 8, .width = 3}.Set(value, color));
  return 0;
}

int CFEStatsDrvWexa::PixelFilterWinConfig(uint16_t filter, uint16_t a, uint16_t b, uint16_t c,
                                          uint16_t d, int e, int f, int g, int h) {
  if (filter >= kPixelFilters) {
    return -1;
  }
  const base::RegisterBlock registers = Registers();
  // Each pair shares a register, with the second value in the upper half. Widening to uint32_t
  // before the shift matters: a uint16_t would be promoted to int, and values from 0x8000 up would
  // shift into its sign bit.
  registers.Write(kPixelFilterWindowA[filter], a | uint32_t{b} << 16);
  registers.Write(kPixelFilterWindowB[filter], c | uint32_t{d} << 16);
  // e and f are seventeen-bit fields and leave the rest of their registers alone, while g and h
  // below replace theirs whole.
  registers.Update(kPixelFilterE[filter], base::Field{.shift = 0, .width = 17}, e);
  registers.Update(kPixelFilterF[filter], base::Field{.shift = 0, .width = 17}, f);
  registers.Write(kPixelFilterG[filter], static_cast<uint32_t>(g));
  registers.Write(kPixelFilterH[filter], static_cast<uint32_t>(h));
  return 0;
}

// The minimum fills the low half and the maximum the high half: 16 and 235 give 0x00EB0010. The
// order of the two is not checked, so the caller must pass them the right way round.
int CFEStatsDrvWexa::PixelFilterLumaMinMaxConfig(uint16_t filter, uint16_t minimum,
                                                 uint16_t maximum) {
  if (filter >= kPixelFilters) {
    return -1;
  }
  Registers().Write(kPixelFilterLuma[filter], minimum | uint32_t{maximum} << 16);
  return 0;
}

// Finds the region of a stage either in this driver's registers or, for the black level stages, by
// asking the objects behind blc_, iblc_ and afIblc_. Those pointers are used without a test, so
// they must be set before these components are requested.
int CFEStatsDrvWexa::RegionGet(eCFEStatComponent component, sBTRect* region) {
  const base::RegisterBlock registers = Registers();
  switch (component) {
    case kFEStatBlackLevel:
      return blc_->RegionGet(region);
    case kFEStatInverseBlackLevel:
      // Both blocks answer into the one rectangle; the focus path's is the one left.
      iblc_->RegionGet(region);
      return afIblc_->RegionGet(region);
    case kFEStatColorHistogram:
      *region = RegionRead(registers, kColorHistStart, kColorHistEnd);
      return 0;
    case kFEStatLumaRowSums:
      *region = RegionRead(registers, kLumaSumStart, kLumaSumEnd);
      return 0;
    case kFEStatHistogram:
      *region = RegionRead(registers, kHistStart, kHistEnd);
      return 0;
    case kFEStatTiles:
      *region = RegionRead(registers, kTileStart, kTileEnd);
      return 0;
    // Unlike the black level cases, the lens shading region is read straight from its registers.
    case kFEStatLensShading:
      *region = RegionRead(registers, kLscRegionStart, kLscRegionEnd);
      return 0;
    case kFEStatThumbnails:
      *region = RegionRead(registers, kThumbnailStart, kThumbnailEnd);
      return 0;
    case kFEStatLocalHistogram:
      *region = RegionRead(registers, kLocalHistStart, kLocalHistEnd);
      return 0;
    case kFEStatHistogram0B:
      *region = RegionRead(registers, kHist0BStart, kHist0BEnd);
      return 0;
    // An unknown component leaves *region as it was and still returns 0, so the result does not
    // show whether the rectangle was filled.
    default:
      return 0;
  }
}

int CFEStatsDrvWexa::BLCClipMaxSet(const uint16_t* values) {
  for (uint32_t k = 0; k < 4; ++k) {
    Registers().Write(kBlcClipMax[k], values[k]);
  }
  return 0;
}

// Takes nine values in a flat array and keeps seventeen bits of each in two's complement, so -256
// is written as 0x1FF00. Values from -65536 to 65535 keep their sign and size; others lose their
// upper bits.
int CFEStatsDrvWexa::LocalStatCCMSet(const int* values) {
  for (uint32_t k = 0; k < 9; ++k) {
    Registers().Write(kLocalStatMatrix[k], static_cast<uint32_t>(values[k]) & 0x1FFFF);
  }
  return 0;
}

// Both sets hold three values and have the same seventeen-bit range as the matrix.
int CFEStatsDrvWexa::LocalStatOffsetSet(const int* a, const int* b) {
  for (uint32_t k = 0; k < 3; ++k) {
    Registers().Write(kLocalStatOffsetA[k], static_cast<uint32_t>(a[k]) & 0x1FFFF);
    Registers().Write(kLocalStatOffsetB[k], static_cast<uint32_t>(b[k]) & 0x1FFFF);
  }
  return 0;
}

// The bit is inverted, as in DPREnable: true writes 0.
int CFEStatsDrvWexa::SlinEnable(bool enable) {
  Registers().Update(kSLin, kOn, !enable);
  return 0;
}

int CFEStatsDrvWexa::SLinMemAccess(eFEStatsChannel, uint32_t* buffer, uint32_t address,
                                   uint32_t count, bool write) {
  // The nine-bit mask makes address 512 start again at entry 0.
  TableAccess(Registers(), kSLinIndex, kSLinData, kSLinEntries, buffer, address & 0x1FF, count,
              write);
  return 0;
}

// The casts keep a negative coefficient in the low sixteen bits, so -1 is written as 0x0000FFFF.
int CFEStatsDrvWexa::LTMCoeffAvgYSet(int16_t a, int16_t b, int16_t c) {
  Registers().Write(kLtmAverageLuma[0], static_cast<uint16_t>(a));
  Registers().Write(kLtmAverageLuma[1], static_cast<uint16_t>(b));
  Registers().Write(kLtmAverageLuma[2], static_cast<uint16_t>(c));
  return 0;
}

// Keeps three flags in agreement: kNoDecimation is set exactly when both arguments are 0. Any
// nonzero argument counts as on, so (2, 0) sets the first flag and clears the second and
// kNoDecimation. A single write means the register never holds a contradictory mix.
int CFEStatsDrvWexa::DecimationConfig(uint8_t first, uint8_t second) {
  const base::RegisterBlock registers = Registers();
  uint32_t value = registers.Read(kDecimation);
  value = kNoDecimation.Set(value, first == 0 && second == 0);
  value = kDecimationFirst.Set(value, first != 0);
  registers.Write(kDecimation, kDecimationSecond.Set(value, second != 0));
  return 0;
}

// Returns the stored flags and not the values first passed in: after DecimationConfig(2, 0),
// *first is 1.
int CFEStatsDrvWexa::DecimationGet(uint8_t* first, uint8_t* second) {
  const uint32_t value = Registers().Read(kDecimation);
  *first = static_cast<uint8_t>(kDecimationFirst.Get(value));
  *second = static_cast<uint8_t>(kDecimationSecond.Get(value));
  return 0;
}

// Lives in the same register as the decimation flags, so only this field is updated.
int CFEStatsDrvWexa::DecimationClipPreserveSet(bool preserve) {
  Registers().Update(kDecimation, kClipPreserve, preserve);
  return 0;
}

int CFEStatsDrvWexa::SDECRegionSet(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
  RegionWrite(Registers(), kDecimationStart, kDecimationEnd, x0, y0, x1, y1, kPrecise);
  return 0;
}

// Thumbnails and the local histogram.

int CFEStatsDrvWexa::ThumbnailRegionSet(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
  RegionWrite(Registers(), kThumbnailStart, kThumbnailEnd, x0, y0, x1, y1, kPrecise);
  return 0;
}

// Each thumbnail has its own control register, and a bad index returns -1 without touching any of
// them.
int CFEStatsDrvWexa::ThumbnailEnable(uint16_t thumbnail, bool enable) {
  if (thumbnail >= kThumbnails) {
    return -1;
  }
  Registers().Update(kThumbnail[thumbnail], kThumbnailEnable, enable);
  return 0;
}

// Generator and input change together in one write. The word is read first, so the enable set by
// ThumbnailEnable is kept.
int CFEStatsDrvWexa::ThumbnailConfig(uint16_t thumbnail, eFEStatsThumbnailGenSel generator,
                                     eFEStatsThumbnailInputSel input) {
  if (thumbnail >= kThumbnails) {
    return -1;
  }
  const base::RegisterBlock registers = Registers();
  const uint32_t value = kThumbnailGenerator.Set(registers.Read(kThumbnail[thumbnail]), generator);
  registers.Write(kThumbnail[thumbnail], kThumbnailInput.Set(value, input));
  return 0;
}

// ThumbnailWords turns the two factors into three register words that belong together, so they
// should be changed only as a set. The registers are not indexed by thumbnail.
int CFEStatsDrvWexa::ThumbnailDownsampleFactorSet(uint16_t h, uint16_t v) {
  const sThumbnailWords words = ThumbnailWords(h, v);
  const base::RegisterBlock registers = Registers();
  registers.Write(kThumbnailSize, words.size);
  registers.Write(kThumbnailStep, words.step);
  registers.Write(kThumbnailScale, words.scale);
  return 0;
}

// The address also acts as the switch: a null pointer turns the output off and any other turns it
// on, so there is no separate enable as there is for the AF tiles.
int CFEStatsDrvWexa::ThumbnailDMATransfer(void* address, uint32_t bytes) {
  const base::RegisterBlock dma = Dma();
  dma.Update(kThumbnailOutput, kOn, address != nullptr);
  // The low six bits are cleared, so 0x10000050 becomes 0x10000040. The buffer has to start on a
  // 64-byte boundary, or the address written would lie before it.
  dma.Write(kThumbnailAddress, DeviceAddress(address) & 0xFFFFFFC0);
  // The size is written in units of two bytes, not four as for the statistics buffers: 4096
  // becomes 2048.
  dma.Write(kThumbnailBytes, bytes / 2);
  return 0;
}

int CFEStatsDrvWexa::LocalHistRegionSet(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
  RegionWrite(Registers(), kLocalHistStart, kLocalHistEnd, x0, y0, x1, y1, kPrecise);
  return 0;
}

// Enable and input are separate fields of kLocalHist, so this call and LocalHistogramConfig can
// come in either order.
int CFEStatsDrvWexa::LocalHistogramEnable(bool enable) {
  Registers().Update(kLocalHist, kLocalHistEnable, enable);
  return 0;
}

int CFEStatsDrvWexa::LocalHistogramConfig(eFEStatsLocalHistInputSel input) {
  Registers().Update(kLocalHist, kLocalHistInput, input);
  return 0;
}

// Width goes to the low half and height to the high half, thirteen bits each: 64 by 48 gives
// 0x00300040. A size of 8192 or more loses its upper bits, and 8192 itself becomes 0.
int CFEStatsDrvWexa::LocalHistogramBlockSizeSet(uint16_t width, uint16_t height) {
  Registers().Modify(kLocalHistBlock, 0x1FFF1FFF, (width & 0x1FFFu) | (height & 0x1FFFu) << 16);
  return 0;
}

// Follows the same rules as ThumbnailDMATransfer: null turns the output off, the address is cut to
// a 64-byte boundary and the size is halved.
int CFEStatsDrvWexa::LocalHistogramDMATransfer(void* address, uint32_t bytes) {
  const base::RegisterBlock dma = Dma();
  dma.Update(kLocalHistOutput, kOn, address != nullptr);
  dma.Write(kLocalHistAddress, DeviceAddress(address) & 0xFFFFFFC0);
  dma.Write(kLocalHistBytes, bytes / 2);
  return 0;
}

// The back end's noise filter.

int CFEStatsDrvWexa::StatsBeVNFConfig(bool a, bool b, bool c, bool d, bool e) {
  // The first flag is stored inverted and the other four as given, so all false writes 1 and all
  // true writes 0x1E. The whole register is replaced, so each call must supply every flag.
  Registers().Write(kBeVnf, uint32_t{!a} | uint32_t{b} << 1 | uint32_t{c} << 2 | uint32_t{d} << 3 |
                                uint32_t{e} << 4);
  return 0;
}

// The field is three bits wide, so the useful range is 0 to 7.
int CFEStatsDrvWexa::StatsBeVNFSetMemMaxStdY(uint8_t value) {
  Registers().Update(kBeVnfMaxStdY, base::Field{.shift = 0, .width = 3}, value);
  return 0;
}

// The table must hold 33 entries. Each fills a twelve-bit field, so values should not exceed 4095.
int CFEStatsDrvWexa::StatsBeVNFSetLUTStdY(const uint16_t* table) {
  for (uint32_t k = 0; k < 33; ++k) {
    Registers().Update(kBeVnfStdY[k], base::Field{.shift = 0, .width = 12}, table[k]);
  }
  return 0;
}

int CFEStatsDrvWexa::StatsBeVNFSetLUTDotDetect(const uint16_t* table) {
  for (uint32_t k = 0; k < 33; ++k) {
    Registers().Update(kBeVnfDotDetect[k], base::Field{.shift = 0, .width = 12}, table[k]);
  }
  return 0;
}

// Both arrays must hold 25 entries. A coefficient is stored as eight magnitude bits with its sign
// flag apart at bit 31, not in two's complement: 5 with sign 1 gives 0x80000005 when bits 8 to 30
// are clear. Those middle bits are carried over from the read.
int CFEStatsDrvWexa::StatsBeVNFSetCoeff(const uint8_t* coefficients, const uint8_t* signs) {
  for (uint32_t k = 0; k < 25; ++k) {
    const base::RegisterBlock registers = Registers();
    const uint32_t value =
        base::Field{.shift = 0, .width = 8}.Set(registers.Read(kBeVnfCoeff[k]), coefficients[k]);
    registers.Write(kBeVnfCoeff[k], base::Field{.shift = 31}.Set(value, signs[k]));
  }
  return 0;
}

// The mask covers ten bits for a and three bits from bit 16 for b: a = 0x155 and b = 5 give
// 0x00050155. Larger values are cut, so a = 1024 becomes 0.
int CFEStatsDrvWexa::StatsBeVNFSetPhiParam(uint16_t a, uint16_t b) {
  Registers().Modify(kBeVnfPhi, 0x000703FF, (a & 0x3FFu) | (b & 0x7u) << 16);
  return 0;
}

// Fifteen bits are available, so the largest value that fits is 32767.
int CFEStatsDrvWexa::StatsBeVNFSetMinDenom(uint16_t value) {
  Registers().Update(kBeVnfMinDenom, base::Field{.shift = 0, .width = 15}, value);
  return 0;
}

// The two clip limits are twelve-bit fields in separate registers. Neither setter compares them,
// so the caller must keep the minimum below the maximum.
int CFEStatsDrvWexa::StatsBeVNFSetClipMin(uint16_t value) {
  Registers().Update(kBeVnfClipMin, base::Field{.shift = 0, .width = 12}, value);
  return 0;
}

int CFEStatsDrvWexa::StatsBeVNFSetClipMax(uint16_t value) {
  Registers().Update(kBeVnfClipMax, base::Field{.shift = 0, .width = 12}, value);
  return 0;
}

}  // namespace irisk
