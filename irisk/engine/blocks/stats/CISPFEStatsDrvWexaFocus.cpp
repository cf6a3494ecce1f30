// The front-end statistics driver's focus statistics over a register shadow: the sixteen AF
// windows and their switches, the AF filters and their thresholds, clips and output functions, the
// AF look-up table and tiles, and the noise filter in front of the statistics.

#include "irisk/drivers/festats/fe_stats_readback.h"
#include "irisk/engine/CIspHWRegConfigWexa.h"
#include "irisk/engine/blocks/stats/CISPFEStatsDrvWexa.h"
#include "irisk/engine/blocks/stats/block_checks.h"
#include "irisk/engine/blocks/stats/fe_stats_shadow.h"

namespace irisk {

using namespace fe_stats;

namespace {

constexpr uint32_t kLow16 = 0xFFFF;
constexpr uint32_t kLow12 = 0xFFF;
constexpr uint32_t kHorizontalFilters = 4;
constexpr uint32_t kHorizontalTaps = 4;
constexpr uint32_t kHorizontalTapWords = 8;  // of a 2D filter
// The vertical taps follow the eight horizontal words of the same filter: 8 * 4 bytes gives the
// offset 0x20, and the three words lie at 0x20, 0x24 and 0x28.
constexpr uint32_t kVerticalTapWords = 3;
constexpr uint32_t kVerticalTapOffset = 0x20;
constexpr uint32_t kIirTaps = 6;
constexpr uint32_t kBandPassThresholds = 4;
constexpr uint32_t kVnfLevels = 33;
constexpr uint32_t kVnfTaps = 25;

/// A switch in its place: 1 when `value` is not 0.
constexpr uint32_t On(uint32_t value, uint32_t bit) { return (value != 0 ? 1u : 0u) << bit; }
// Looks at the lowest bit only, where On tests the whole value: 2 gives 0 here and 1 from On. The
// two are therefore not interchangeable for uint8_t arguments.
constexpr uint32_t Bit0(uint32_t value, uint32_t bit) { return (value & 1u) << bit; }
// Builds a mask from bit numbers, which must be below 32: Bits({8, 9, 10, 11}) is 0xF00. Setters
// pair it with On or Bit0 on the same numbers, so a bit added to one side must be added to the
// other.
constexpr uint32_t Bits(std::initializer_list<uint32_t> bits) {
  uint32_t mask = 0;
  for (uint32_t bit : bits) {
    mask |= 1u << bit;
  }
  return mask;
}

/// The AF tile outputs that each mode selects.
constexpr uint32_t TileOutputs(eAFTileOutSelMode mode) {
  // The switch works on the number, so a mode outside the three handled values is accepted and
  // yields 0, which selects no output.
  switch (static_cast<uint32_t>(mode)) {
    case 0:
      // The twenty low bits, all set.
      return 0xFFFFF;
    case 1:
      return 0x453F0;
    case 2:
      // Mode 1 without bits 8 and 9; the other seven bits are the same.
      return 0x450F0;
    default:
      return 0;
  }
}

/// The first word of 2D filter `filter` of a luma, or 0 for a filter that the luma lacks.
constexpr uint32_t BandPassFilter(eFEAF2DFitlerColorSpace space, uint16_t filter) {
  // The Bayer luma has filters 0 to 3 and the camera luma 0 and 1, each a fixed stride apart:
  // Bayer filter 3 starts three strides after the first. Callers take 0 as failure, which works
  // only as long as no filter block starts at offset 0.
  if (space == kFEAFBayerY && filter < 4) {
    return static_cast<uint32_t>(kAfBayerBandPassFilter.offset) + kBandPassStride * filter;
  }
  if (space == kFEAFCamY && filter < 2) {
    return static_cast<uint32_t>(kAfCamBandPassFilter.offset) + kBandPassStride * filter;
  }
  return 0;
}

}  // namespace

// The mask covers both valid-pixel count switches while the value sets only the enable bit, so
// each call, enabling or disabling, also turns the two counts off for this window.
// AFCountValidPixEnableSet and AFCountCamYValidPixEnableSet therefore have to come after it.
int CISPFEStatsDrvWexa::AFCongfig(uint16_t window, bool enable) {
  if (!BLOCK_INDEX_WITHIN(window, kAfWindows)) {
    return -1;
  }
  Modify(kAfWindow[window].offset, kWindowEnable.Mask() | kAfCount.Mask() | kAfCamYCount.Mask(),
         kWindowEnable(enable));
  return 0;
}

// A window number out of range also gives false, so the result does not tell a bad index from a
// disabled window.
bool CISPFEStatsDrvWexa::IsAFWindowEnable(uint16_t window) {
  if (!BLOCK_INDEX_WITHIN(window, kAfWindows)) {
    return false;
  }
  return kWindowEnable.Get(Read(kAfWindow[window].offset)) != 0;
}

int CISPFEStatsDrvWexa::AFWindowCongfig(uint16_t window, uint16_t x0, uint16_t y0, uint16_t x1,
                                        uint16_t y1) {
  if (!BLOCK_INDEX_WITHIN(window, kAfWindows)) {
    return -1;
  }
  // Each corner is one word, with x in the low half and y from bit 16, both cut to the kPrecise
  // bits. The bits in kRegionKept stay outside the mask so that moving a window does not disturb
  // them.
  Modify(kAfStart[window].offset, ~kRegionKept, (x0 & kPrecise) | (y0 & kPrecise) << 16);
  Modify(kAfEnd[window].offset, ~kRegionKept, (x1 & kPrecise) | (y1 & kPrecise) << 16);
  return 0;
}

// Decodes the two corner words that AFWindowCongfig writes. With a bad window number it returns -1
// and leaves `rect` as it was.
int CISPFEStatsDrvWexa::AFWindowGet(uint16_t window, sBTRect* rect) {
  if (!BLOCK_INDEX_WITHIN(window, kAfWindows)) {
    return -1;
  }
  *rect = RegionOf([this](Register32 reg) { return Read(static_cast<uint32_t>(reg.offset)); },
                   kAfStart[window], kAfEnd[window]);
  return 0;
}

// The per-window switches.

int CISPFEStatsDrvWexa::AFHorzFiltSumModeSet(uint16_t windows, bool m0, bool m1, bool m2, bool m3) {
  // The flags are built at bits 0 to 3 without a further shift, so they rely on the horizontal sum
  // field starting at bit 0 of the window word.
  const uint32_t modes = On(m0, 0) | On(m1, 1) | On(m2, 2) | On(m3, 3);
  for (uint32_t j = 0; j < kAfWindows; ++j) {
    // `windows` is a set of bits and not an index: 0x0005 changes windows 0 and 2. A selected
    // window gets all four flags replaced, the others keep theirs, and an empty set writes nothing
    // and still returns 0.
    if ((windows >> j & 1) != 0) {
      Modify(kAfWindow[j].offset, kAfHorizontalSum.Mask(), modes);
    }
  }
  return 0;
}

// Takes bits 8 to 11 of the window word. Only the lowest bit of each argument counts, so an even
// nonzero value clears the switch.
int CISPFEStatsDrvWexa::AFBayerY_FIRBP_HIIR_VIIR_SumModeSet(uint16_t window, uint8_t fir,
                                                            uint8_t hiir, uint8_t viir,
                                                            uint8_t fourth) {
  if (!BLOCK_INDEX_WITHIN(window, kAfWindows)) {
    return -1;
  }
  Modify(kAfWindow[window].offset, Bits({8, 9, 10, 11}),
         Bit0(fir, 8) | Bit0(hiir, 9) | Bit0(viir, 10) | Bit0(fourth, 11));
  return 0;
}

int CISPFEStatsDrvWexa::AFBayerYSumModeSet(uint16_t window, uint8_t a, uint8_t b) {
  if (!BLOCK_INDEX_WITHIN(window, kAfWindows)) {
    return -1;
  }
  // Next to the four switches at bits 8 to 11 and apart from them, so the two setters can be
  // called in any order.
  Modify(kAfWindow[window].offset, Bits({12, 13}), Bit0(a, 12) | Bit0(b, 13));
  return 0;
}

int CISPFEStatsDrvWexa::AFCamYSumModeSet(uint16_t window, uint8_t a, uint8_t b) {
  if (!BLOCK_INDEX_WITHIN(window, kAfWindows)) {
    return -1;
  }
  Modify(kAfWindow[window].offset, Bits({14, 15}), Bit0(a, 14) | Bit0(b, 15));
  return 0;
}

/// Sets or clears `field` in all sixteen window words through `modify`.
static void AllWindows(auto&& modify, Field field, bool on) {
  // The write comes in as a callable because this is a free function with no driver object of its
  // own. Disabled windows are changed too.
  for (uint32_t j = 0; j < kAfWindows; ++j) {
    modify(static_cast<uint32_t>(kAfWindow[j].offset), field.Mask(), field(on));
  }
}

int CISPFEStatsDrvWexa::AFSumEnableSet(bool enable) {
  AllWindows([this](uint32_t o, uint32_t m, uint32_t v) { Modify(o, m, v); }, kAfSum, enable);
  return 0;
}

int CISPFEStatsDrvWexa::AFSum2EnableSet(bool enable) {
  AllWindows([this](uint32_t o, uint32_t m, uint32_t v) { Modify(o, m, v); }, kAfSum2, enable);
  return 0;
}

// Applies to all windows at once, but a later AFCongfig clears the bit again for the window it
// configures.
int CISPFEStatsDrvWexa::AFCountValidPixEnableSet(bool enable) {
  AllWindows([this](uint32_t o, uint32_t m, uint32_t v) { Modify(o, m, v); }, kAfCount, enable);
  return 0;
}

// As with the other count switch, AFCongfig on a window undoes this for that window.
int CISPFEStatsDrvWexa::AFCountCamYValidPixEnableSet(bool enable) {
  AllWindows([this](uint32_t o, uint32_t m, uint32_t v) { Modify(o, m, v); }, kAfCamYCount, enable);
  return 0;
}

// Filter switches, modes and output functions.

int CISPFEStatsDrvWexa::AFInSelSet(uint32_t select) {
  Modify(kAfInput.offset, kAfInputSelect.Mask(), kAfInputSelect(select & 1));
  return 0;
}

// The second argument is ignored. The rest go to bits 0, 2, 3, 4 and 6, and bits 1 and 5 are left
// out of the mask so that they keep their state.
int CISPFEStatsDrvWexa::AFThdModeSet(uint8_t a, uint8_t, uint8_t c, uint8_t d, uint8_t e,
                                     uint8_t f) {
  Modify(kAfThresholdModes.offset, Bits({0, 2, 3, 4, 6}),
         Bit0(a, 0) | Bit0(c, 2) | Bit0(d, 3) | Bit0(e, 4) | Bit0(f, 6));
  return 0;
}

// The filter switches share one word: horizontal at bits 4 to 7, then the Bayer pairs at 12 to 15,
// the camera pair at 16 and 17, and the two IIR filters at 18 and 19. Each setter masks only its
// own bits, so their order does not matter.
int CISPFEStatsDrvWexa::AFHorzFiltEnableSet(bool f0, bool f1, bool f2, bool f3) {
  Modify(kAfFilters.offset, Bits({4, 5, 6, 7}), On(f0, 4) | On(f1, 5) | On(f2, 6) | On(f3, 7));
  return 0;
}

int CISPFEStatsDrvWexa::AFBayerYBPFiltEnableSet(bool a, bool b) {
  Modify(kAfFilters.offset, Bits({12, 13}), On(a, 12) | On(b, 13));
  return 0;
}

int CISPFEStatsDrvWexa::AFBayerYFiltEnableSet(bool a, bool b) {
  Modify(kAfFilters.offset, Bits({14, 15}), On(a, 14) | On(b, 15));
  return 0;
}

int CISPFEStatsDrvWexa::AFCamYFiltEnableSet(bool a, bool b) {
  Modify(kAfFilters.offset, Bits({16, 17}), On(a, 16) | On(b, 17));
  return 0;
}

int CISPFEStatsDrvWexa::AFBayerYHIIRFiltEnableSet(bool enable) {
  Modify(kAfFilters.offset, Bits({18}), On(enable, 18));
  return 0;
}

int CISPFEStatsDrvWexa::AFBayerYVIIRFiltEnableSet(bool enable) {
  Modify(kAfFilters.offset, Bits({19}), On(enable, 19));
  return 0;
}

int CISPFEStatsDrvWexa::AFFiltIIRBoundarySet(uint8_t mode) {
  Modify(kAfIirBoundary.offset, 1, mode & 1u);
  return 0;
}

// The register bit has the opposite sense: 0 turns the table on and 1 turns it off.
int CISPFEStatsDrvWexa::AFLutEnable(bool enable) {
  Modify(kAfLut.offset, 1, enable ? 0 : 1);
  return 0;
}

// Replaces the whole word, and the arguments run from the higher bit down: `first` is bit 1 and
// `second` bit 0, so (true, false) writes 2.
int CISPFEStatsDrvWexa::AFVNFConfig(bool first, bool second) {
  Write(kAfVnf.offset, On(first, 1) | On(second, 0));
  return 0;
}

/// Band-pass configuration fields: 1, 2, 1 and 2 bits from `shift`.
static uint32_t BandPassConfig(uint8_t a, uint8_t b, uint8_t c, uint8_t d, uint32_t shift) {
  // Before the shift, `a` is bit 0, `b` bits 1 and 2, `c` bit 8 and `d` bits 9 and 10; excess bits
  // are dropped. With a = 1, b = 2, c = 1 and d = 3 the result is 0x705, or 0x7050000 with a shift
  // of 16.
  return ((a & 1u) | (b & 3u) << 1 | (c & 1u) << 8 | (d & 3u) << 9) << shift;
}
// Covers bits 0 to 2 and 8 to 10, exactly the places that BandPassConfig can fill. Widening a
// field there means widening this mask as well.
static constexpr uint32_t kBandPassFields = 0x707;

int CISPFEStatsDrvWexa::AFYBPConfigSet(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
  Modify(kAfBayerBandPass.offset, kBandPassFields, BandPassConfig(a, b, c, d, 0));
  return 0;
}

// The second configuration sits in the upper half of the word that AFYBPConfigSet uses; mask and
// value are shifted alike, so neither call touches the other's half.
int CISPFEStatsDrvWexa::AFYBPConfigSet2(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
  Modify(kAfBayerBandPass.offset, kBandPassFields << 16, BandPassConfig(a, b, c, d, 16));
  return 0;
}

int CISPFEStatsDrvWexa::AFCamYBPConfigSet(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
  Modify(kAfCamBandPass.offset, kBandPassFields, BandPassConfig(a, b, c, d, 0));
  return 0;
}

// Any nonzero argument switches its output on, as the output function setters use On and not Bit0.
int CISPFEStatsDrvWexa::AFCamYOutputFunctionSet(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
  Modify(kAfCamOutput.offset, Bits({2, 3, 6, 7}), On(a, 2) | On(b, 3) | On(c, 6) | On(d, 7));
  return 0;
}

// The last three flags repeat the places of the first three sixteen bits higher: 4, 5, 6 and 20,
// 21, 22.
int CISPFEStatsDrvWexa::AFBayerYOutputFunctionSet(uint8_t a, uint8_t b, uint8_t c, uint8_t d,
                                                  uint8_t e, uint8_t f) {
  Modify(kAfBayerOutput.offset, Bits({4, 5, 6, 20, 21, 22}),
         On(a, 4) | On(b, 5) | On(c, 6) | On(d, 20) | On(e, 21) | On(f, 22));
  return 0;
}

// Shares its word with AFBayerYOutputFunctionSet and fills the gaps that one leaves. Together they
// cover bits 2 to 7 and 18 to 23 with no overlap, so neither resets the other.
int CISPFEStatsDrvWexa::AFBayerY_FIRBP_VIIR_OutputFunctionSet(uint8_t a, uint8_t b, uint8_t c,
                                                              uint8_t d, uint8_t e, uint8_t f) {
  Modify(kAfBayerOutput.offset, Bits({2, 3, 7, 18, 19, 23}),
         On(a, 2) | On(b, 3) | On(c, 7) | On(d, 18) | On(e, 19) | On(f, 23));
  return 0;
}

// Coefficients.

int CISPFEStatsDrvWexa::SetAF2DFilterCoef(const int16_t*) { return 0; }
int CISPFEStatsDrvWexa::GetAF2DFilterCoef(int16_t*) { return 0; }

int CISPFEStatsDrvWexa::AFbayerYCSCCoeffSet(const int16_t* coefficients) {
  for (uint32_t k = 0; k < 3; ++k) {
    Modify(kAfBayerLuma[k].offset, kLow16, static_cast<uint16_t>(coefficients[k]));
  }
  return 0;
}

int CISPFEStatsDrvWexa::AFbayerYCSCCoeffGet(int16_t* coefficients) {
  for (uint32_t k = 0; k < 3; ++k) {
    coefficients[k] = static_cast<int16_t>(Read(kAfBayerLuma[k].offset));
  }
  return 0;
}

int CISPFEStatsDrvWexa::AFHorzFiltCoefSet(const int16_t (*coefficients)[4]) {
  for (uint32_t k = 0; k < kHorizontalFilters * kHorizontalTaps; ++k) {
    // One word per tap, filter by filter: k = 6 is tap 2 of filter 1.
    Write(kAfHorizontalCoeff[k].offset, static_cast<uint16_t>(coefficients[k / 4][k % 4]));
  }
  return 0;
}

int CISPFEStatsDrvWexa::AFHorzFiltCoefGet(int16_t (*coefficients)[4]) {
  for (uint32_t k = 0; k < kHorizontalFilters * kHorizontalTaps; ++k) {
    coefficients[k / 4][k % 4] = static_cast<int16_t>(Read(kAfHorizontalCoeff[k].offset));
  }
  return 0;
}

// `coefficients` must hold eight values. A filter that the luma lacks, such as camera filter 2,
// returns -1 before anything is written.
int CISPFEStatsDrvWexa::SetAFYBPHorizCoeff(eFEAF2DFitlerColorSpace space, uint16_t filter,
                                           const int16_t* coefficients) {
  const uint32_t first = BandPassFilter(space, filter);
  if (first == 0) {
    return -1;
  }
  for (uint32_t k = 0; k < kHorizontalTapWords; ++k) {
    Write(first + 4 * k, static_cast<uint16_t>(coefficients[k]));
  }
  return 0;
}

int CISPFEStatsDrvWexa::GetAFYBPHorizCoeff(eFEAF2DFitlerColorSpace space, uint16_t filter,
                                           int16_t* coefficients) {
  const uint32_t first = BandPassFilter(space, filter);
  if (first == 0) {
    return -1;
  }
  for (uint32_t k = 0; k < kHorizontalTapWords; ++k) {
    coefficients[k] = static_cast<int16_t>(Read(first + 4 * k));
  }
  return 0;
}

// Takes three values, where the horizontal setter takes eight. Both find the filter through
// BandPassFilter, so they accept the same filter numbers.
int CISPFEStatsDrvWexa::SetAFYBPVertCoeff(eFEAF2DFitlerColorSpace space, uint16_t filter,
                                          const int16_t* coefficients) {
  const uint32_t first = BandPassFilter(space, filter);
  if (first == 0) {
    return -1;
  }
  for (uint32_t k = 0; k < kVerticalTapWords; ++k) {
    Write(first + kVerticalTapOffset + 4 * k, static_cast<uint16_t>(coefficients[k]));
  }
  return 0;
}

int CISPFEStatsDrvWexa::GetAFYBPVertCoeff(eFEAF2DFitlerColorSpace space, uint16_t filter,
                                          int16_t* coefficients) {
  const uint32_t first = BandPassFilter(space, filter);
  if (first == 0) {
    return -1;
  }
  for (uint32_t k = 0; k < kVerticalTapWords; ++k) {
    // Only the low sixteen bits are taken, as a signed value, which undoes the uint16_t cast of
    // the setter.
    coefficients[k] = static_cast<int16_t>(Read(first + kVerticalTapOffset + 4 * k));
  }
  return 0;
}

/// The IIR filters exist for the Bayer luma's index 0 only.
static bool HasIir(eFEAF2DFitlerColorSpace space, uint16_t index) {
  // The four IIR coefficient methods all test this first and return -1 for the camera luma or any
  // other index, without touching registers or the caller's array.
  return space == kFEAFBayerY && index == 0;
}

// Expects six coefficients. They are written under a 16-bit mask, unlike the band-pass taps, which
// replace their whole words.
int CISPFEStatsDrvWexa::AFHIIRCoeffSet(eFEAF2DFitlerColorSpace space, uint16_t index,
                                       const int16_t* coefficients) {
  if (!HasIir(space, index)) {
    return -1;
  }
  for (uint32_t k = 0; k < kIirTaps; ++k) {
    Modify(kAfHiirCoeff[k].offset, kLow16, static_cast<uint16_t>(coefficients[k]));
  }
  return 0;
}

int CISPFEStatsDrvWexa::AFHIIRCoeffGet(eFEAF2DFitlerColorSpace space, uint16_t index,
                                       int16_t* coefficients) {
  if (!HasIir(space, index)) {
    return -1;
  }
  for (uint32_t k = 0; k < kIirTaps; ++k) {
    coefficients[k] = static_cast<int16_t>(Read(kAfHiirCoeff[k].offset));
  }
  return 0;
}

// Same six-value layout and the same limits as the horizontal IIR filter, in registers of its own.
int CISPFEStatsDrvWexa::AFVIIRCoeffSet(eFEAF2DFitlerColorSpace space, uint16_t index,
                                       const int16_t* coefficients) {
  if (!HasIir(space, index)) {
    return -1;
  }
  for (uint32_t k = 0; k < kIirTaps; ++k) {
    Modify(kAfViirCoeff[k].offset, kLow16, static_cast<uint16_t>(coefficients[k]));
  }
  return 0;
}

int CISPFEStatsDrvWexa::AFVIIRCoeffGet(eFEAF2DFitlerColorSpace space, uint16_t index,
                                       int16_t* coefficients) {
  if (!HasIir(space, index)) {
    return -1;
  }
  for (uint32_t k = 0; k < kIirTaps; ++k) {
    coefficients[k] = static_cast<int16_t>(Read(kAfViirCoeff[k].offset));
  }
  return 0;
}

// Thresholds and clips: whole words.

int CISPFEStatsDrvWexa::AFHorzFiltThdSet(uint32_t t0, uint32_t t1, uint32_t t2, uint32_t t3) {
  const uint32_t thresholds[4] = {t0, t1, t2, t3};
  for (uint32_t k = 0; k < 4; ++k) {
    Write(kAfHorizontalThreshold[k].offset, thresholds[k]);
  }
  return 0;
}

int CISPFEStatsDrvWexa::AFbayerYThdF0Set(uint32_t) { return 0; }
int CISPFEStatsDrvWexa::AFbayerYThdF1Set(uint32_t) { return 0; }

// One of four thresholds is chosen by `index`; 4 and above return -1 and write nothing.
int CISPFEStatsDrvWexa::AFbayerYBPThdSet(uint16_t index, uint32_t value) {
  if (!BLOCK_INDEX_WITHIN(index, kBandPassThresholds)) {
    return -1;
  }
  Write(kAfBandPassThreshold[index].offset, value);
  return 0;
}

int CISPFEStatsDrvWexa::AFhiirBayerYThdSet(uint32_t threshold) {
  Write(kAfHiirThreshold.offset, threshold);
  return 0;
}

int CISPFEStatsDrvWexa::AFviirBayerYThdSet(uint32_t threshold) {
  Write(kAfViirThreshold.offset, threshold);
  return 0;
}

int CISPFEStatsDrvWexa::AFcamYThdF0Set(uint32_t threshold) {
  Write(kAfCamThresholdF0.offset, threshold);
  return 0;
}

int CISPFEStatsDrvWexa::AFcamYThdF1Set(uint32_t threshold) {
  Write(kAfCamThresholdF1.offset, threshold);
  return 0;
}

// The arguments do not follow the order of the words: a = 10, b = 20 and c = 30 are stored as 20,
// 10, 30, 20.
int CISPFEStatsDrvWexa::AFHorzClipThresSet(uint32_t a, uint32_t b, uint32_t c) {
  // The second threshold goes to the first and the last word.
  Write(kAfHorizontalClip[0].offset, b);
  Write(kAfHorizontalClip[1].offset, a);
  Write(kAfHorizontalClip[2].offset, c);
  Write(kAfHorizontalClip[3].offset, b);
  return 0;
}

int CISPFEStatsDrvWexa::AFCamYFiltClipThresSet(uint32_t threshold) {
  Write(kAfCamClip.offset, threshold);
  return 0;
}

int CISPFEStatsDrvWexa::AFBayerYFiltClipThresSet(uint32_t threshold) {
  Write(kAfBayerClip.offset, threshold);
  return 0;
}

// The AF look-up table and tiles.

int CISPFEStatsDrvWexa::AFLutMemAccess(uint32_t* buffer, uint32_t first, uint32_t count,
                                       bool write) {
  // Serves reads and writes alike, which is why the buffer is not const. The status is the one
  // that TableAccess returns, so unlike with most setters here it is not a fixed 0.
  return TableAccess(kAfLutTable, buffer, first, count, write);
}

int CISPFEStatsDrvWexa::AFTileRegisonSet(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
  // Tiles use the kAligned form of the coordinates, as the colour histogram's region does, while
  // the AF windows use kPrecise.
  RegionWrite(kAfTileStart.offset, x0, y0, x1, y1, kAligned);
  return 0;
}

int CISPFEStatsDrvWexa::AFTileIntervalSet(uint16_t vertical, uint16_t horizontal) {
  // IntervalWord is given the present word along with the new intervals, and its result replaces
  // the whole register.
  Write(kAfTileInterval.offset, IntervalWord(Read(kAfTileInterval.offset), vertical, horizontal));
  return 0;
}

// Overwrites the whole selection, so modes do not add up. A mode that TileOutputs does not know
// writes 0 and turns off all outputs.
int CISPFEStatsDrvWexa::AFTileOutSelectSet(eAFTileOutSelMode mode) {
  Write(kAfTileOutput.offset, TileOutputs(mode));
  return 0;
}

// Uses the same masks as the output selection, so passing one mode to both calls marks the same
// outputs. With `on` false the mode is ignored and the word becomes 0.
int CISPFEStatsDrvWexa::AFTileIntegralModeSet(eAFTileOutSelMode mode, bool on) {
  Write(kAfTileIntegral.offset, on ? TileOutputs(mode) : 0);
  return 0;
}

// The tile switches share one word: these four at bits 0 to 3, the Bayer luma at 8 to 13, the
// camera luma at 14 and 15, and the pixel counts at 24 and 25. Each setter masks its own bits and
// leaves the rest.
int CISPFEStatsDrvWexa::AFTileConfigHorizSumModeSet(bool a, bool b, bool c, bool d) {
  Modify(kAfTile.offset, Bits({0, 1, 2, 3}), On(a, 0) | On(b, 1) | On(c, 2) | On(d, 3));
  return 0;
}

// The first two arguments take the upper bits 12 and 13 and the other four go to 8 to 11, so the
// argument order is not the bit order. With only `a` and `c` true, the value is 0x1100.
int CISPFEStatsDrvWexa::AFTileConfigBayerYSumModeSet(bool a, bool b, bool c, bool d, bool e,
                                                     bool f) {
  Modify(kAfTile.offset, Bits({12, 13, 8, 9, 10, 11}),
         On(a, 12) | On(b, 13) | On(c, 8) | On(d, 9) | On(e, 10) | On(f, 11));
  return 0;
}

int CISPFEStatsDrvWexa::AFTileConfigCamYSumModeSet(bool a, bool b) {
  Modify(kAfTile.offset, Bits({14, 15}), On(a, 14) | On(b, 15));
  return 0;
}

int CISPFEStatsDrvWexa::AFTileCountValidPixEnableSet(bool enable) {
  Modify(kAfTile.offset, Bits({24}), On(enable, 24));
  return 0;
}

int CISPFEStatsDrvWexa::AFTileCountCamYValidPixEnableSet(bool enable) {
  Modify(kAfTile.offset, Bits({25}), On(enable, 25));
  return 0;
}

// The back-end noise filter in front of the statistics.

int CISPFEStatsDrvWexa::StatsBeVNFConfig(bool enable, bool a, bool b, bool c, bool d) {
  // Bit 0 is a disable bit, hence the negation: enable with `a` alone writes 0x2, and everything
  // false writes 0x1. The whole word is replaced, so all five settings must be passed each time.
  Write(kBeVnf.offset, On(!enable, 0) | On(a, 1) | On(b, 2) | On(c, 3) | On(d, 4));
  return 0;
}

int CISPFEStatsDrvWexa::StatsBeVNFSetMemMaxStdY(uint8_t value) {
  // The field has three bits and the value is passed as it is, so the limit of 7 rests on the
  // mask.
  Modify(kBeVnfMaxStdY.offset, 0x7, value);
  return 0;
}

// `table` must hold 33 entries, of which twelve bits each are stored, so 4095 is the largest value
// that fits.
int CISPFEStatsDrvWexa::StatsBeVNFSetLUTStdY(const uint16_t* table) {
  for (uint32_t k = 0; k < kVnfLevels; ++k) {
    Modify(kBeVnfStdY[k].offset, kLow12, table[k]);
  }
  return 0;
}

int CISPFEStatsDrvWexa::StatsBeVNFSetLUTDotDetect(const uint16_t* table) {
  for (uint32_t k = 0; k < kVnfLevels; ++k) {
    Modify(kBeVnfDotDetect[k].offset, kLow12, table[k]);
  }
  return 0;
}

int CISPFEStatsDrvWexa::StatsBeVNFSetCoeff(const uint8_t* magnitudes, const uint8_t* signs) {
  for (uint32_t k = 0; k < kVnfTaps; ++k) {
    // Sign and magnitude, not two's complement: the magnitude is in the low eight bits and the
    // sign in bit 31. Magnitude 5 with sign 1 gives 0x80000005. Only the lowest bit of each sign
    // entry counts, and both arrays need 25 entries.
    Modify(kBeVnfCoeff[k].offset, 0x800000FF, magnitudes[k] | Bit0(signs[k], 31));
  }
  return 0;
}

int CISPFEStatsDrvWexa::StatsBeVNFSetPhiParam(uint16_t first, uint16_t second) {
  // `first` has ten bits and `second` three bits from bit 16: 5 and 3 give 0x30005. Larger values
  // wrap and do not saturate, so a `first` of 1024 is stored as 0.
  Modify(kBeVnfPhi.offset, 0x703FF, (first & 0x3FFu) | (second & 7u) << 16);
  return 0;
}

int CISPFEStatsDrvWexa::StatsBeVNFSetMinDenom(uint16_t value) {
  // Fifteen bits, so the top bit of the argument has no place in the field.
  Modify(kBeVnfMinDenom.offset, 0x7FFF, value);
  return 0;
}

int CISPFEStatsDrvWexa::StatsBeVNFSetClipMin(uint16_t value) {
  Modify(kBeVnfClipMin.offset, kLow12, value);
  return 0;
}

// The two clip limits are separate twelve-bit fields and are not compared with each other, so
// keeping the minimum at or below the maximum is up to the caller.
int CISPFEStatsDrvWexa::StatsBeVNFSetClipMax(uint16_t value) {
  Modify(kBeVnfClipMax.offset, kLow12, value);
  return 0;
}

}  // namespace irisk
