// The statistics pipe's autofocus: sixteen windows and a grid of tiles, over the Bayer luma or the
// camera luma, through horizontal FIR, band-pass and IIR filters; and the statistics header and
// result elements that the driver fills from the registers.

#include <cstring>
#include <iterator>

#include "base/address.h"
#include "irisk/drivers/festats/CFEStatsDrvWexa.h"
#include "irisk/drivers/festats/fe_stats_access.h"
#include "irisk/drivers/frontend/table_port.h"

namespace irisk {
namespace {

using namespace fe_stats;

// Valid entries are 0 to 256. AFLutMemAccess masks an address to nine bits, which still reaches
// 511, so it needs this bound to turn away 257 to 511.
constexpr uint32_t kAfLutEntries = 257;
constexpr uint32_t kBayerBandPassFilters = 4;
constexpr uint32_t kCamBandPassFilters = 2;
// A band-pass filter's registers start with the eight horizontal coefficients at indexes 0 to 7,
// and the three vertical ones follow at 8 to 10. The vertical accessors add this count to find
// theirs, so changing it moves both sets.
constexpr uint32_t kBandPassHorizontal = 8;
constexpr uint32_t kBandPassVertical = 3;
constexpr uint32_t kIirCoefficients = 6;

/// The output word of each eAFTileOutSelMode; any other mode gives 0.
constexpr uint32_t kTileOutputWords[] = {0x000FFFFF, 0x000453F0, 0x000450F0};

// The mode is used directly as the table index, so the enumerators' values must keep matching the
// table's order. Mode 2 gives 0x000450F0; mode 3 fails the bound check and gives 0.
uint32_t TileOutputWord(eAFTileOutSelMode mode) {
  return mode < std::size(kTileOutputWords) ? kTileOutputWords[mode] : 0;
}

/// Sets `bit` of `word` to `on`.
constexpr uint32_t WithBit(uint32_t word, unsigned bit, bool on) {
  // The shift binds tighter than | and &, so the mask is built first. With word 0x5, setting bit 1
  // gives 0x7 and clearing bit 2 gives 0x1. `bit` must stay below 32.
  return on ? word | 1u << bit : word & ~(1u << bit);
}

/// The first register of band-pass filter `n` of the colour space, or none.
bool BandPassFilter(eFEAF2DFitlerColorSpace space, uint16_t n, Register32* first) {
  // The two colour spaces have different limits: n = 2 is valid for kFEAFBayerY but not for
  // kFEAFCamY. When the result is false, *first is left alone, so callers must test the result
  // before using it.
  if (space == kFEAFBayerY && n < kBayerBandPassFilters) {
    *first = kAfBayerBandPassFilter.At(n, kBandPassStride);
    return true;
  }
  if (space == kFEAFCamY && n < kCamBandPassFilters) {
    *first = kAfCamBandPassFilter.At(n, kBandPassStride);
    return true;
  }
  return false;
}

}  // namespace

// Each call also clears the window's two count fields, even when it enables the window.
// AFCountValidPixEnableSet and AFCountCamYValidPixEnableSet therefore have to run after this call
// for counting to stay on.
int CFEStatsDrvWexa::AFCongfig(uint16_t window, bool enable) {
  if (window >= kAfWindows) {
    return -1;
  }
  const base::RegisterBlock registers = Registers();
  // The new word is put together in a local and written once, so the register never holds the new
  // enable with the old count fields.
  uint32_t value = kWindowEnable.Set(registers.Read(kAfWindow[window]), enable);
  value = kAfCamYCount.Set(kAfCount.Set(value, 0), 0);
  registers.Write(kAfWindow[window], value);
  return 0;
}

// Only the window index is checked; the coordinates go on to RegionWrite as given. Focus windows
// are written as kPrecise, whereas the tile grid in AFTileRegisonSet uses kAligned.
int CFEStatsDrvWexa::AFWindowCongfig(uint16_t window, uint32_t x0, uint32_t y0, uint32_t x1,
                                     uint32_t y1) {
  if (window >= kAfWindows) {
    return -1;
  }
  RegionWrite(Registers(), kAfStart[window], kAfEnd[window], x0, y0, x1, y1, kPrecise);
  return 0;
}

// An index past the last window counts as disabled. The bound is tested first, so kAfWindow is not
// indexed out of range.
bool CFEStatsDrvWexa::IsAFWindowEnable(uint16_t window) {
  return window < kAfWindows && Registers().Read(kAfWindow[window], kWindowEnable) != 0;
}

// With a bad index the result is -1 and *region keeps its old content.
int CFEStatsDrvWexa::AFWindowGet(uint16_t window, sBTRect* region) {
  if (window >= kAfWindows) {
    return -1;
  }
  *region = RegionRead(Registers(), kAfStart[window], kAfEnd[window]);
  return 0;
}

// Here `windows` is a bit mask, not an index as in the other window setters: 0x0005 changes
// windows 0 and 2. The four flags are packed with m0 lowest, so m0 and m2 alone give 5. An empty
// mask changes nothing and still returns 0.
int CFEStatsDrvWexa::AFHorzFiltSumModeSet(uint16_t windows, bool m0, bool m1, bool m2, bool m3) {
  const uint32_t modes = uint32_t{m0} | uint32_t{m1} << 1 | uint32_t{m2} << 2 | uint32_t{m3} << 3;
  for (uint32_t a = 0; a < kAfWindows; ++a) {
    if ((windows >> a & 1) != 0) {
      Registers().Update(kAfWindow[a], kAfHorizontalSum, modes);
    }
  }
  return 0;
}

// The flags go to bits 8 to 11 of the window's register, and only the lowest bit of each argument
// counts, so 2 clears a bit just as 0 does. With p and r set to 1 and the others 0, bits 8 to 11
// become 0x500. The rest of the word, including the window enable, comes from the read and is
// written back.
int CFEStatsDrvWexa::AFBayerY_FIRBP_HIIR_VIIR_SumModeSet(uint16_t window, uint8_t p, uint8_t q,
                                                         uint8_t r, uint8_t s) {
  if (window >= kAfWindows) {
    return -1;
  }
  const base::RegisterBlock registers = Registers();
  uint32_t value = registers.Read(kAfWindow[window]);
  value = WithBit(WithBit(value, 8, p & 1), 9, q & 1);
  registers.Write(kAfWindow[window], WithBit(WithBit(value, 10, r & 1), 11, s & 1));
  return 0;
}

// Uses bits 12 and 13, between those of AFBayerY_FIRBP_HIIR_VIIR_SumModeSet (8 to 11) and
// AFCamYSumModeSet (14 and 15). All three share one register for each window, so each must read it
// before writing.
int CFEStatsDrvWexa::AFBayerYSumModeSet(uint16_t window, uint8_t p, uint8_t q) {
  if (window >= kAfWindows) {
    return -1;
  }
  const uint32_t value = Registers().Read(kAfWindow[window]);
  Registers().Write(kAfWindow[window], WithBit(WithBit(value, 12, p & 1), 13, q & 1));
  return 0;
}

// Bits 14 and 15 of the same window register; as with the Bayer modes, only the lowest bit of p
// and q is looked at.
int CFEStatsDrvWexa::AFCamYSumModeSet(uint16_t window, uint8_t p, uint8_t q) {
  if (window >= kAfWindows) {
    return -1;
  }
  const uint32_t value = Registers().Read(kAfWindow[window]);
  Registers().Write(kAfWindow[window], WithBit(WithBit(value, 14, p & 1), 15, q & 1));
  return 0;
}

namespace {
// Sets one field in every window's register, whether or not that window is enabled, so a window
// that is switched on later already carries the setting.
void AllWindows(base::RegisterBlock registers, base::Field field, bool on) {
  for (uint32_t a = 0; a < kAfWindows; ++a) {
    registers.Update(kAfWindow[a], field, on);
  }
}
}  // namespace

int CFEStatsDrvWexa::AFSumEnableSet(bool on) {
  AllWindows(Registers(), kAfSum, on);
  return 0;
}

int CFEStatsDrvWexa::AFSum2EnableSet(bool on) {
  AllWindows(Registers(), kAfSum2, on);
  return 0;
}

// A later AFCongfig clears this field again for the window it configures, so this call belongs
// after the windows have been set up.
int CFEStatsDrvWexa::AFCountValidPixEnableSet(bool on) {
  AllWindows(Registers(), kAfCount, on);
  return 0;
}

// AFCongfig also resets this field, so the same order applies as for AFCountValidPixEnableSet.
int CFEStatsDrvWexa::AFCountCamYValidPixEnableSet(bool on) {
  AllWindows(Registers(), kAfCamYCount, on);
  return 0;
}

// The flags land in bits 0, 2, 3, 4 and 6, while bits 1 and 5 keep what the register held. With
// all of them 1, the bits set are 0x5D. Only the lowest bit of each argument counts.
int CFEStatsDrvWexa::AFThdModeSet(uint8_t a, uint8_t, uint8_t c, uint8_t d, uint8_t e, uint8_t f) {
  uint32_t value = Registers().Read(kAfThresholdModes);
  value = WithBit(WithBit(WithBit(value, 0, a & 1), 2, c & 1), 3, d & 1);
  Registers().Write(kAfThresholdModes, WithBit(WithBit(value, 4, e & 1), 6, f & 1));
  return 0;
}

// The selection is cut to one bit, so 2 selects the same input as 0.
int CFEStatsDrvWexa::AFInSelSet(uint32_t select) {
  Registers().Update(kAfInput, kAfInputSelect, select & 1);
  return 0;
}

// The register bit has the opposite sense to the argument: enabling writes 0 and disabling writes
// 1.
int CFEStatsDrvWexa::AFLutEnable(bool enable) {
  Registers().Update(kAfLut, kOn, !enable);
  return 0;
}

// Moves entries between the buffer and the table in the direction given by `write`. The address
// wraps at 512, so 0x200 means entry 0. A start from 257 to 511 transfers nothing, leaves the
// buffer alone and still returns 0.
int CFEStatsDrvWexa::AFLutMemAccess(uint32_t* buffer, uint32_t address, uint32_t count,
                                    bool write) {
  const uint32_t first = address & 0x1FF;
  if (first < kAfLutEntries) {
    // The count is cut to what is left of the table: address 250 with count 20 moves 7 entries.
    // Comparing count with 257 - first, not first + count with 257, avoids wrapping on a huge
    // count, and first < 257 keeps the subtraction from going below zero.
    PortAccess(Registers(), kAfLutIndex, kAfLutData, buffer, first,
               count < kAfLutEntries - first ? count : kAfLutEntries - first, write);
  }
  return 0;
}

// kAfFilters is shared by all the filter enables: these four use bits 4 to 7 and the setters below
// use bits 12 to 19. Each setter reads the word first so that it does not switch off the filters
// set by the others.
int CFEStatsDrvWexa::AFHorzFiltEnableSet(bool f0, bool f1, bool f2, bool f3) {
  const uint32_t value = Registers().Read(kAfFilters);
  Registers().Write(kAfFilters,
                    WithBit(WithBit(WithBit(WithBit(value, 4, f0), 5, f1), 6, f2), 7, f3));
  return 0;
}

// Bits 12 and 13 of the shared filter word.
int CFEStatsDrvWexa::AFBayerYBPFiltEnableSet(bool a, bool b) {
  const uint32_t value = Registers().Read(kAfFilters);
  Registers().Write(kAfFilters, WithBit(WithBit(value, 12, a), 13, b));
  return 0;
}

// Bits 14 and 15 of the shared filter word, next to the band-pass pair.
int CFEStatsDrvWexa::AFBayerYFiltEnableSet(bool a, bool b) {
  const uint32_t value = Registers().Read(kAfFilters);
  Registers().Write(kAfFilters, WithBit(WithBit(value, 14, a), 15, b));
  return 0;
}

int CFEStatsDrvWexa::AFCamYFiltEnableSet(bool a, bool b) {
  const uint32_t value = Registers().Read(kAfFilters);
  Registers().Write(kAfFilters, WithBit(WithBit(value, 16, a), 17, b));
  return 0;
}

// The horizontal IIR filter has bit 18 to itself and the vertical one has bit 19, so the two can
// be switched separately and in either order.
int CFEStatsDrvWexa::AFBayerYHIIRFiltEnableSet(bool on) {
  Registers().Write(kAfFilters, WithBit(Registers().Read(kAfFilters), 18, on));
  return 0;
}

int CFEStatsDrvWexa::AFBayerYVIIRFiltEnableSet(bool on) {
  Registers().Write(kAfFilters, WithBit(Registers().Read(kAfFilters), 19, on));
  return 0;
}

// Only the lowest bit of the mode is used, so 2 acts as 0.
int CFEStatsDrvWexa::AFFiltIIRBoundarySet(uint8_t mode) {
  Registers().Update(kAfIirBoundary, kOn, mode & 1);
  return 0;
}

// The 4 by 4 table is written row by row: k = 6 takes coefficients[1][2]. The cast to uint16_t
// stops sign extension, so -1 is written as 0x0000FFFF and not as 0xFFFFFFFF.
int CFEStatsDrvWexa::AFHorzFiltCoefSet(const int16_t (*coefficients)[4]) {
  for (uint32_t k = 0; k < 16; ++k) {
    Registers().Write(kAfHorizontalCoeff[k], static_cast<uint16_t>(coefficients[k / 4][k % 4]));
  }
  return 0;
}

// Undoes AFHorzFiltCoefSet with the same row order. Narrowing to int16_t drops the upper half of
// the register and restores the sign, so 0xFFFF comes back as -1.
int CFEStatsDrvWexa::AFHorzFiltCoefGet(int16_t (*coefficients)[4]) {
  for (uint32_t k = 0; k < 16; ++k) {
    coefficients[k / 4][k % 4] = static_cast<int16_t>(Registers().Read(kAfHorizontalCoeff[k]));
  }
  return 0;
}

// Expects three coefficients. As with the horizontal filter, the cast keeps a negative value
// within the low sixteen bits.
int CFEStatsDrvWexa::AFbayerYCSCCoeffSet(const int16_t* coefficients) {
  for (uint32_t k = 0; k < 3; ++k) {
    Registers().Write(kAfBayerLuma[k], static_cast<uint16_t>(coefficients[k]));
  }
  return 0;
}

int CFEStatsDrvWexa::AFbayerYCSCCoeffGet(int16_t* coefficients) {
  for (uint32_t k = 0; k < 3; ++k) {
    coefficients[k] = static_cast<int16_t>(Registers().Read(kAfBayerLuma[k]));
  }
  return 0;
}

// Replaces the whole register without reading it, so both flags must be given on every call.
// `first` is the higher bit: first alone writes 2, second alone writes 1.
int CFEStatsDrvWexa::AFVNFConfig(bool first, bool second) {
  Registers().Write(kAfVnf, uint32_t{first} << 1 | uint32_t{second});
  return 0;
}

namespace {
/// The band-pass configuration packing: bit `low` := a, two bits above := b, bit `low` + 8 := c,
/// two bits above := d.
void BandPassConfig(base::RegisterBlock registers, Register32 reg, unsigned low, uint8_t a,
                    uint8_t b, uint8_t c, uint8_t d) {
  // Three bits are replaced at `low` and three more eight bits above it; everything else in the
  // register stays. For low = 0 the mask is 0x0707, and a = 1, b = 2, c = 0, d = 3 give 0x0605.
  const uint32_t mask = 0x7u << low | 0x7u << (low + 8);
  const uint32_t bits =
      (a & 1u) << low | (b & 3u) << (low + 1) | (c & 1u) << (low + 8) | (d & 3u) << (low + 9);
  registers.Modify(reg, mask, bits);
}
}  // namespace

// Works on the lower half of kAfBayerBandPass. AFYBPConfigSet2 uses the upper half, with mask
// 0x07070000, so neither call disturbs the other's settings.
int CFEStatsDrvWexa::AFYBPConfigSet(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
  BandPassConfig(Registers(), kAfBayerBandPass, 0, a, b, c, d);
  return 0;
}

int CFEStatsDrvWexa::AFYBPConfigSet2(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
  BandPassConfig(Registers(), kAfBayerBandPass, 16, a, b, c, d);
  return 0;
}

int CFEStatsDrvWexa::AFCamYBPConfigSet(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
  BandPassConfig(Registers(), kAfCamBandPass, 0, a, b, c, d);
  return 0;
}

// A filter number outside the colour space's range writes nothing and still returns 0, unlike the
// window setters, which return -1. `coefficients` must hold eight values.
int CFEStatsDrvWexa::SetAFYBPHorizCoeff(eFEAF2DFitlerColorSpace space, uint16_t n,
                                        const int16_t* coefficients) {
  Register32 first{};
  if (!BandPassFilter(space, n, &first)) {
    return 0;
  }
  for (uint32_t k = 0; k < kBandPassHorizontal; ++k) {
    Registers().Write(first[k], static_cast<uint16_t>(coefficients[k]));
  }
  return 0;
}

// For a filter that does not exist the buffer is not filled although the result is 0, so a caller
// that may ask for one should initialise the buffer first.
int CFEStatsDrvWexa::GetAFYBPHorizCoeff(eFEAF2DFitlerColorSpace space, uint16_t n,
                                        int16_t* coefficients) {
  Register32 first{};
  if (!BandPassFilter(space, n, &first)) {
    return 0;
  }
  for (uint32_t k = 0; k < kBandPassHorizontal; ++k) {
    coefficients[k] = static_cast<int16_t>(Registers().Read(first[k]));
  }
  return 0;
}

// The three vertical coefficients go to indexes 8 to 10 from the filter's first register, behind
// the horizontal ones.
int CFEStatsDrvWexa::SetAFYBPVertCoeff(eFEAF2DFitlerColorSpace space, uint16_t n,
                                       const int16_t* coefficients) {
  Register32 first{};
  if (!BandPassFilter(space, n, &first)) {
    return 0;
  }
  for (uint32_t k = 0; k < kBandPassVertical; ++k) {
    Registers().Write(first[kBandPassHorizontal + k], static_cast<uint16_t>(coefficients[k]));
  }
  return 0;
}

// As in the horizontal getter, an unknown filter leaves the buffer unchanged and returns 0.
int CFEStatsDrvWexa::GetAFYBPVertCoeff(eFEAF2DFitlerColorSpace space, uint16_t n,
                                       int16_t* coefficients) {
  Register32 first{};
  if (!BandPassFilter(space, n, &first)) {
    return 0;
  }
  for (uint32_t k = 0; k < kBandPassVertical; ++k) {
    coefficients[k] = static_cast<int16_t>(Registers().Read(first[kBandPassHorizontal + k]));
  }
  return 0;
}

namespace {
/// The IIR filters exist only for the Bayer luma's filter 0.
bool HasIir(eFEAF2DFitlerColorSpace space, uint16_t n) { return space == kFEAFBayerY && n == 0; }

// Both IIR filters have the same layout of six consecutive coefficients, so the caller only
// chooses the first register.
void IirWrite(base::RegisterBlock registers, Register32 first, const int16_t* coefficients) {
  for (uint32_t k = 0; k < kIirCoefficients; ++k) {
    registers.Write(first[k], static_cast<uint16_t>(coefficients[k]));
  }
}

void IirRead(base::RegisterBlock registers, Register32 first, int16_t* coefficients) {
  for (uint32_t k = 0; k < kIirCoefficients; ++k) {
    coefficients[k] = static_cast<int16_t>(registers.Read(first[k]));
  }
}
}  // namespace

// Does nothing and returns 0 unless HasIir accepts the pair, so the camera luma and Bayer filters
// 1 to 3 are passed over silently.
int CFEStatsDrvWexa::AFHIIRCoeffSet(eFEAF2DFitlerColorSpace space, uint16_t n,
                                    const int16_t* coefficients) {
  if (HasIir(space, n)) {
    IirWrite(Registers(), kAfHiirCoeff, coefficients);
  }
  return 0;
}

// The six values are filled only for a pair that HasIir accepts; otherwise they keep what the
// caller put there.
int CFEStatsDrvWexa::AFHIIRCoeffGet(eFEAF2DFitlerColorSpace space, uint16_t n,
                                    int16_t* coefficients) {
  if (HasIir(space, n)) {
    IirRead(Registers(), kAfHiirCoeff, coefficients);
  }
  return 0;
}

int CFEStatsDrvWexa::AFVIIRCoeffSet(eFEAF2DFitlerColorSpace space, uint16_t n,
                                    const int16_t* coefficients) {
  if (HasIir(space, n)) {
    IirWrite(Registers(), kAfViirCoeff, coefficients);
  }
  return 0;
}

int CFEStatsDrvWexa::AFVIIRCoeffGet(eFEAF2DFitlerColorSpace space, uint16_t n,
                                    int16_t* coefficients) {
  if (HasIir(space, n)) {
    IirRead(Registers(), kAfViirCoeff, coefficients);
  }
  return 0;
}

// Any nonzero argument sets its bit, whereas the sum mode setters look only at the lowest bit, so
// 2 means on here. The bits are 2, 3, 6 and 7; all four together are 0xCC.
int CFEStatsDrvWexa::AFCamYOutputFunctionSet(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
  uint32_t value = Registers().Read(kAfCamOutput);
  value = WithBit(WithBit(WithBit(WithBit(value, 2, a != 0), 3, b != 0), 6, c != 0), 7, d != 0);
  Registers().Write(kAfCamOutput, value);
  return 0;
}

namespace {
// Pairs bits[k] with values[k], so the two lists must be in the same order; the positions
// themselves may be in any order. All six changes are gathered into one word and written at once,
// leaving the other bits of the register as they were.
void SixBits(base::RegisterBlock registers, Register32 reg, const unsigned (&bits)[6],
             const uint8_t (&values)[6]) {
  uint32_t value = registers.Read(reg);
  for (uint32_t k = 0; k < 6; ++k) {
    value = WithBit(value, bits[k], values[k] != 0);
  }
  registers.Write(reg, value);
}
}  // namespace

// The last three flags sit sixteen bits above the first three: a at 4 and d at 20, and so on.
int CFEStatsDrvWexa::AFBayerYOutputFunctionSet(uint8_t a, uint8_t b, uint8_t c, uint8_t d,
                                               uint8_t e, uint8_t f) {
  SixBits(Registers(), kAfBayerOutput, {4, 5, 6, 20, 21, 22}, {a, b, c, d, e, f});
  return 0;
}

// Shares kAfBayerOutput with AFBayerYOutputFunctionSet but uses none of its bits, so the two can
// be called in either order.
int CFEStatsDrvWexa::AFBayerY_FIRBP_VIIR_OutputFunctionSet(uint8_t a, uint8_t b, uint8_t c,
                                                           uint8_t d, uint8_t e, uint8_t f) {
  SixBits(Registers(), kAfBayerOutput, {2, 3, 7, 18, 19, 23}, {a, b, c, d, e, f});
  return 0;
}

int CFEStatsDrvWexa::AFHorzFiltThdSet(uint16_t t0, uint16_t t1, uint16_t t2, uint16_t t3) {
  const uint16_t thresholds[] = {t0, t1, t2, t3};
  for (uint32_t k = 0; k < 4; ++k) {
    Registers().Write(kAfHorizontalThreshold[k], thresholds[k]);
  }
  return 0;
}

// An index above 3 is ignored and the call still returns 0.
int CFEStatsDrvWexa::AFbayerYBPThdSet(uint16_t k, uint32_t value) {
  if (k < 4) {
    Registers().Write(kAfBandPassThreshold[k], value);
  }
  return 0;
}

int CFEStatsDrvWexa::AFcamYThdF0Set(uint32_t value) {
  Registers().Write(kAfCamThresholdF0, value);
  return 0;
}

int CFEStatsDrvWexa::AFcamYThdF1Set(uint32_t value) {
  Registers().Write(kAfCamThresholdF1, value);
  return 0;
}

int CFEStatsDrvWexa::AFhiirBayerYThdSet(uint32_t value) {
  Registers().Write(kAfHiirThreshold, value);
  return 0;
}

int CFEStatsDrvWexa::AFviirBayerYThdSet(uint32_t value) {
  Registers().Write(kAfViirThreshold, value);
  return 0;
}

int CFEStatsDrvWexa::AFHorzClipThresSet(uint16_t a, uint16_t b, uint16_t c) {
  // The first and last registers take the same threshold: b, a, c, b.
  const uint16_t clips[] = {b, a, c, b};
  // With a = 10, b = 20 and c = 30 the registers receive 20, 10, 30, 20.
  for (uint32_t k = 0; k < 4; ++k) {
    Registers().Write(kAfHorizontalClip[k], clips[k]);
  }
  return 0;
}

int CFEStatsDrvWexa::AFCamYFiltClipThresSet(uint16_t value) {
  Registers().Write(kAfCamClip, value);
  return 0;
}

int CFEStatsDrvWexa::AFBayerYFiltClipThresSet(uint16_t value) {
  Registers().Write(kAfBayerClip, value);
  return 0;
}

// The AF tiles.

void CFEStatsDrvWexa::AFTileRegisonSet(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
  RegionWrite(Registers(), kAfTileStart, kAfTileEnd, x0, y0, x1, y1, kAligned);
}

// The vertical interval comes first, the reverse of the x, y order used for regions.
void CFEStatsDrvWexa::AFTileIntervalSet(uint16_t y, uint16_t x) {
  IntervalWrite(Registers(), kAfTileInterval, y, x);
}

void CFEStatsDrvWexa::AFTileOutSelectSet(eAFTileOutSelMode mode) {
  Registers().Write(kAfTileOutput, TileOutputWord(mode));
}

// Uses the same words as AFTileOutSelectSet. Disabling writes 0 whatever the mode is, and an
// unknown mode also writes 0 even when enable is true.
void CFEStatsDrvWexa::AFTileIntegralModeSet(eAFTileOutSelMode mode, bool enable) {
  Registers().Write(kAfTileIntegral, enable ? TileOutputWord(mode) : 0);
}

// The flags fill the lowest four bits with a lowest, the packing AFHorzFiltSumModeSet uses for a
// window: a and d alone give 9.
int CFEStatsDrvWexa::AFTileConfigHorizSumModeSet(bool a, bool b, bool c, bool d) {
  Registers().Update(kAfTile, base::Field{.shift = 0, .width = 4},
                     uint32_t{a} | uint32_t{b} << 1 | uint32_t{c} << 2 | uint32_t{d} << 3);
  return 0;
}

// The first two arguments go to bits 12 and 13 and the remaining four to 8 to 11, so argument
// order differs from bit order. With only a and c set, bits 8 to 13 become 0x1100.
int CFEStatsDrvWexa::AFTileConfigBayerYSumModeSet(bool a, bool b, bool c, bool d, bool e, bool f) {
  SixBits(Registers(), kAfTile, {12, 13, 8, 9, 10, 11},
          {uint8_t{a}, uint8_t{b}, uint8_t{c}, uint8_t{d}, uint8_t{e}, uint8_t{f}});
  return 0;
}

int CFEStatsDrvWexa::AFTileConfigCamYSumModeSet(bool a, bool b) {
  const uint32_t value = Registers().Read(kAfTile);
  Registers().Write(kAfTile, WithBit(WithBit(value, 14, a), 15, b));
  return 0;
}

// Bit 24 of the tile word; AFTileCountCamYValidPixEnableSet uses bit 25. Both keep the sum modes
// in the lower bits.
int CFEStatsDrvWexa::AFTileCountValidPixEnableSet(bool on) {
  Registers().Write(kAfTile, WithBit(Registers().Read(kAfTile), 24, on));
  return 0;
}

int CFEStatsDrvWexa::AFTileCountCamYValidPixEnableSet(bool on) {
  Registers().Write(kAfTile, WithBit(Registers().Read(kAfTile), 25, on));
  return 0;
}

// Sets where the tiles go but does not start the output, which AFTileDMAOutputEnable switches
// separately. The size is given in bytes and written in 32-bit words, rounded down: 1022 becomes
// 255. Only the address is stored, so the caller must keep the buffer alive while the hardware
// uses it.
int CFEStatsDrvWexa::AFTileDMATransfer(void* address, uint32_t bytes) {
  const uint32_t device = address == nullptr ? 0 : static_cast<uint32_t>(base::ToAddress(address));
  AddressWrite(Dma(), kAfTileAddress, device);
  Dma().Write(kAfTileSize, bytes / 4);
  return 0;
}

int CFEStatsDrvWexa::AFTileDMAOutputEnable(bool enable) {
  Dma().Update(kAfTileOutputEnable, kOn, enable);
  return 0;
}

}  // namespace irisk
