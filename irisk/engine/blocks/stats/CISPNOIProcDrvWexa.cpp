// The noise-processing driver over a register shadow: construction and defaults, the converters
// and gamma tables, and the spatial and chroma noise filters' configuration and tables.

#include "irisk/engine/blocks/stats/CISPNOIProcDrvWexa.h"

#include <algorithm>
#include <cmath>

#include "irisk/engine/CIspHWRegConfigWexa.h"
#include "irisk/engine/blocks/register_write.h"
#include "irisk/engine/blocks/stats/noise_registers.h"

namespace irisk {

using namespace noise;

namespace {

/// The default registers that the block's description gives; a build may supply the rest.
constexpr uint32_t kQuotedDefaults[] = {
    0x50004, 0x02520420,  // 1056 x 594
    0x50164, 1,           // the temporal filter bypassed
    0x50288, 0x1000,     0x50460, 0x1C1E4, 0x505C0, 4, 0x940FC, 0x08000000, 0x94BB4, 0x08000000,
};

// As a 17-bit two's complement number, signedValues[0] = 0x1DF00 reads as -8448 (0x1DF00 -
// 0x20000). ConfigNF does not read the reserved fields, so changing them here has no effect on the
// registers.
constexpr sNFConfiguration kNFDefaults = {
    .reserved1 = 0,
    .enable2 = 1,
    .reserved3 = {0, 1},
    .enable8 = 1,
    .reserved6 = {1, 0, 0},
    .enable16 = 1,
    .enable17 = 0,
    .enable18 = 0,
    .signedValues = {0x1DF00, 0, 0},
    .unsignedValues = {0xFFFF, 0xFFFF, 0xFFFF},
    .value = 0,
};

constexpr sCNFConfiguration kCNFDefaults = {
    .enable5 = 1,
    .enable6 = 1,
    .enable7 = 1,
    .enable14 = 1,
    .enable15 = 1,
    .modeBit4 = 0,
    .modeBit3 = 0,
    .modeSelect = 0,
    .modeBit0 = 0,
    .shapeA = {1, 1, 0, 0},
    .weightA = 1,
    .weightB = 1,
    .signedLimits = {0, 0},
    .unsignedLimits = {0xFFFF, 0xFFFF},
    .switches = {0, 0, 0, 0},
    .switchMode = 0,
    .shapeC = {1, 1},
    .shapeB = {1, 1},
    .shapeCLow = {0, 0},
    .shapeBLow = {0, 0},
    .levels = {1, 1},
    .reserved35 = 0,
    .scale = 1,
    .thresholds = {16, 12, 12},
};

// Read as five rows of five, the taps are symmetric about entry 12, the centre, which is 0.
// NFBlockInit still enables all 25 taps, the centre included.
constexpr uint8_t kDefaultKernel[CISPNOIProcDrvWexa::kKernelTaps] = {
    1, 2, 2, 2, 1, 2, 3, 4, 3, 2, 2, 4, 0, 4, 2, 2, 3, 4, 3, 2, 1, 2, 2, 2, 1};
// The largest value that the 11-bit mask in CNFFiltCoeffSet lets through; the horizontal default
// is likewise the 15-bit maximum.
constexpr uint16_t kCnfCoefficientDefault = 0x7FF;
constexpr uint16_t kCnfHorizontalDefault = 0x7FFF;
constexpr uint8_t kVerticalShiftDefault = 4;
constexpr uint32_t kVerticalEntries = 65;
constexpr uint32_t kVerticalRamp = 48;
constexpr uint32_t kLumaEntries = 33;
// 17 x 17, the element count of cbNoiseLut_ and crNoiseLut_; it has to change together with
// kChromaSide.
constexpr uint32_t kChromaEntries = 289;

// The bits of kNfControl that ConfigNF owns. They share no bit with kCnfControlSwitches, so
// ConfigNF and ConfigCNF can each rewrite their part of the register without disturbing the
// other's.
constexpr uint32_t kNfSwitches = 1u << 2 | 1u << 8 | 1u << 16 | 1u << 17 | 1u << 18;
constexpr uint32_t kCnfEnables = 1u << 5 | 1u << 6 | 1u << 7;
constexpr uint32_t kCnfControlSwitches = kCnfEnables | 1u << 14 | 1u << 15;

/// The converter's base register, or 0 for a component that is no converter of this block.
constexpr uint32_t ConverterBase(eCNoiClrProcComponent component) {
  // The cases compare raw component numbers. Every CSC method tests for the 0 result and then does
  // nothing, so for any other component the setters write no register and the getters leave the
  // caller's arrays as they were.
  switch (static_cast<uint32_t>(component)) {
    case 0:
      return 0x5005C;
    case 2:
      return 0x500E8;
    case 5:
      return 0x5060C;
    case 7:
      return 0x50698;
    default:
      return 0;
  }
}

// Any nonzero value sets the bit, whereas Bit0 looks at the lowest bit only: for a value of 2, On
// gives 1 and Bit0 gives 0. Swapping the two changes the result for fields that hold more than 0
// or 1.
constexpr uint32_t On(uint32_t value, uint32_t bit) { return (value != 0 ? 1u : 0u) << bit; }
constexpr uint32_t Bit0(uint32_t value, uint32_t bit) { return (value & 1u) << bit; }
// Moves bit 16 up to the sign position and shifts back arithmetically, which also drops whatever
// the register holds above bit 16. 0x0FFFF gives 65535, 0x10000 gives -65536 and 0x1FFFF gives -1.
int32_t SignExtend17(uint32_t word) { return static_cast<int32_t>(word << 15) >> 15; }

/// Entry k of the default vertical filter table: a ramp from 4096 down to 0 at entry 48.
constexpr uint16_t VerticalDefault(uint32_t k) {
  // Computes 4096 * (48 - k) / 48 rounded to nearest; doubling both parts lets the half be added
  // in integers. Entry 1 is 385072 / 96 = 4011 (exactly 4010.67) and entry 47 is 8240 / 96 = 85.
  // The early 0 also keeps the unsigned 48 - k from wrapping for entries 49 to 64.
  return k >= kVerticalRamp
             ? 0
             : static_cast<uint16_t>((4096 * (kVerticalRamp - k) * 2 + kVerticalRamp) /
                                     (2 * kVerticalRamp));
}

}  // namespace

// regConfig must not be null: it is dereferenced in the initializer list, and Reset then writes
// through it. The driver keeps the pointer without owning it, so the register configuration has to
// outlive the driver. Reset is virtual, but called from here it runs this class's version even
// when a derived object is being built.
CISPNOIProcDrvWexa::CISPNOIProcDrvWexa(const char* name, vrm::CObject* parent,
                                       CIspHWRegConfigWexa* regConfig)
    : CISPNOIProcDrv(name, parent),
      regConfig_(regConfig),
      sectionId_(regConfig->GetSectionIdFromOffset(kSectionProbe)) {
  Reset();
}

CISPNOIProcDrvWexa::~CISPNOIProcDrvWexa() = default;

uint32_t CISPNOIProcDrvWexa::Read(uint32_t offset) const {
  return blocks::RegRead(*regConfig_, offset);
}

void CISPNOIProcDrvWexa::Write(uint32_t offset, uint32_t value) {
  blocks::RegWrite(*regConfig_, offset, value);
}

void CISPNOIProcDrvWexa::Modify(uint32_t offset, uint32_t mask, uint32_t value) {
  // RegModify is given the bits to keep, hence the inverted mask. Masking the value stops an
  // oversized field from spilling into its neighbours: with mask 0x7, a value of 9 is stored as 1.
  blocks::RegModify(*regConfig_, offset, ~mask, value & mask);
}

void CISPNOIProcDrvWexa::LoadDefaults() {
  for (size_t n = 0; n + 1 < std::size(kQuotedDefaults); n += 2) {
    Write(kQuotedDefaults[n], kQuotedDefaults[n + 1]);
  }
  // Supplied pairs come second, so they win over a quoted default for the same register. The n + 1
  // bound makes an empty span a no-op and ignores a last offset that has no value.
  for (size_t n = 0; n + 1 < suppliedDefaults.size(); n += 2) {
    Write(suppliedDefaults[n], suppliedDefaults[n + 1]);
  }
}

// The order matters: NFBlockInit changes some registers by read-modify-write and so builds on the
// loaded defaults, and its own settings win where both touch a register. The computed noise tables
// and strengths kept in the object are not cleared. The result is always 0.
int CISPNOIProcDrvWexa::Reset() {
  LoadDefaults();
  NFBlockInit();
  return 0;
}

int CISPNOIProcDrvWexa::IOConfig(const sNOIProcIOConfig* config) {
  // The temporal filter's region starts at the origin and takes the width and height themselves as
  // its second corner. The source size register is not touched here; that is SetSrcSize's job.
  CTFRegionSet(0, 0, config->width, config->height);
  return 0;
}

void CISPNOIProcDrvWexa::SetSrcSize(uint16_t width, uint16_t height) {
  Modify(kSourceSize.offset, kSourceWidth.Mask() | kSourceHeight.Mask(),
         kSourceWidth(width) | kSourceHeight(height));
}

// Converters.

void CISPNOIProcDrvWexa::CSCBypass(eCNoiClrProcComponent component, bool bypass) {
  if (const uint32_t c = ConverterBase(component); c != 0) {
    Modify(c + kCscBypass, 1, bypass ? 1 : 0);
  }
}

void CISPNOIProcDrvWexa::CSCOffsetSet(eCNoiClrProcComponent component, const int32_t* first,
                                      const int32_t* second) {
  if (const uint32_t c = ConverterBase(component); c != 0) {
    // Both arrays must hold three entries. Negative offsets are cut to the register's field by the
    // mask, and CSCOffsetGet restores their sign with SignExtend17.
    for (uint32_t k = 0; k < 3; ++k) {
      Write(c + kCscFirstOffsets + 4 * k, static_cast<uint32_t>(first[k]) & kSeventeenBits);
      Write(c + kCscSecondOffsets + 4 * k, static_cast<uint32_t>(second[k]) & kSeventeenBits);
    }
  }
}

void CISPNOIProcDrvWexa::CSCOffsetGet(eCNoiClrProcComponent component, int32_t* first,
                                      int32_t* second) {
  if (const uint32_t c = ConverterBase(component); c != 0) {
    for (uint32_t k = 0; k < 3; ++k) {
      first[k] = SignExtend17(Read(c + kCscFirstOffsets + 4 * k));
      second[k] = SignExtend17(Read(c + kCscSecondOffsets + 4 * k));
    }
  }
}

void CISPNOIProcDrvWexa::CSCCoefficientsSet(eCNoiClrProcComponent component, const int16_t* coeff) {
  if (const uint32_t c = ConverterBase(component); c != 0) {
    for (uint32_t k = 0; k < 9; ++k) {
      // Going through uint16_t keeps a negative coefficient out of the upper half of the word: -1
      // is written as 0xFFFF, not 0xFFFFFFFF. The getter's cast to int16_t brings the sign back.
      Write(c + kCscCoefficients + 4 * k, static_cast<uint16_t>(coeff[k]));
    }
  }
}

void CISPNOIProcDrvWexa::CSCCoefficientsGet(eCNoiClrProcComponent component, int16_t* coeff) {
  if (const uint32_t c = ConverterBase(component); c != 0) {
    for (uint32_t k = 0; k < 9; ++k) {
      coeff[k] = static_cast<int16_t>(Read(c + kCscCoefficients + 4 * k));
    }
  }
}

void CISPNOIProcDrvWexa::CSCClipSet(eCNoiClrProcComponent component, const int32_t* minimum,
                                    const uint32_t* maximum) {
  if (const uint32_t c = ConverterBase(component); c != 0) {
    for (uint32_t k = 0; k < 3; ++k) {
      // The lower limit is signed and the upper one is a plain 16-bit number, so CSCClipGet
      // sign-extends only the minimum. Values are masked, not saturated; the caller has to keep
      // them in range.
      Write(c + kCscClipMinimum + 4 * k, static_cast<uint32_t>(minimum[k]) & kSeventeenBits);
      Write(c + kCscClipMaximum + 4 * k, maximum[k] & 0xFFFF);
    }
  }
}

void CISPNOIProcDrvWexa::CSCClipGet(eCNoiClrProcComponent component, int32_t* minimum,
                                    uint32_t* maximum) {
  if (const uint32_t c = ConverterBase(component); c != 0) {
    for (uint32_t k = 0; k < 3; ++k) {
      minimum[k] = SignExtend17(Read(c + kCscClipMinimum + 4 * k));
      maximum[k] = Read(c + kCscClipMaximum + 4 * k) & 0xFFFF;
    }
  }
}

void CISPNOIProcDrvWexa::CSCClipCountGet(eCNoiClrProcComponent component, uint32_t* first,
                                         uint32_t* second) {
  if (const uint32_t c = ConverterBase(component); c != 0) {
    for (uint32_t k = 0; k < 3; ++k) {
      first[k] = Read(c + kCscFirstClipCount + 4 * k);
      second[k] = Read(c + kCscSecondClipCount + 4 * k);
    }
  }
}

// Gamma tables.

void CISPNOIProcDrvWexa::GammaBypass(eCNoiClrProcComponent component, bool bypass) {
  if (component == 1) {
    Modify(kGamma1Bypass.offset, 1, bypass ? 1 : 0);
  } else if (component == 6) {
    Modify(kGamma6Bypass.offset, 1, bypass ? 1 : 0);
  }
}

void CISPNOIProcDrvWexa::GammaMemAccess(eCNoiClrProcComponent component, uint32_t* values,
                                        uint32_t first, uint32_t copyIndex, uint32_t count,
                                        bool write) {
  // Table index 0 stands for "no table" here, which works only while neither gamma table has that
  // index. Components other than 1 and 6 leave the caller's values untouched.
  const uint32_t table = component == 1 ? kGamma1Table : component == 6 ? kGamma6Table : 0;
  if (table == 0) {
    return;
  }
  // Limits the request to the length of one copy of the table, so a larger count is shortened
  // without any sign to the caller.
  const uint32_t entries = std::min(count, regmap::kMemTables[table].wordsPerCopy);
  regConfig_->AccessTable(table, values, entries, first, copyIndex, write ? 1 : 0);
}

// The spatial noise filter.

void CISPNOIProcDrvWexa::NFBypass(bool bypass) {
  Modify(kNfControl.offset, kNfBypass.Mask(), kNfBypass(bypass));
}

void CISPNOIProcDrvWexa::ConfigNF(const sNFConfiguration* config) {
  // The control register is shared with the bypass and the chroma filter's switches, so only this
  // filter's bits are replaced. enable16 counts by its lowest bit, the other four by being
  // nonzero.
  Modify(kNfControl.offset, kNfSwitches,
         On(config->enable2, 2) | On(config->enable8, 8) | Bit0(config->enable16, 16) |
             On(config->enable17, 17) | On(config->enable18, 18));
  for (uint32_t k = 0; k < 3; ++k) {
    Write(kNfSignedValues[k].offset,
          static_cast<uint32_t>(config->signedValues[k]) & kSeventeenBits);
    Write(kNfUnsignedValues[k].offset, config->unsignedValues[k]);
  }
  Write(kNfValue.offset, config->value & 0x7FFFu);
}

void CISPNOIProcDrvWexa::NFstdYLUTAccess(uint16_t* table, uint8_t shift, bool write) {
  // The caller's table must have room for 33 entries in either direction. Only the low three bits
  // of the shift are kept.
  regConfig_->AccessTable(kNfLumaTable, table, kLumaEntries, 0, 0, write ? 1 : 0);
  Modify(kNfLumaShift.offset, 0x7, shift);
}

void CISPNOIProcDrvWexa::NFCbLUTAccess(uint16_t* table, bool write) {
  // The table is passed as 289 consecutive entries; NFApply hands over the first element of a 17 x
  // 17 array, so the rows follow one another.
  regConfig_->AccessTable(kNfCbTable, table, kChromaEntries, 0, 0, write ? 1 : 0);
}

void CISPNOIProcDrvWexa::NFCrLUTAccess(uint16_t* table, bool write) {
  regConfig_->AccessTable(kNfCrTable, table, kChromaEntries, 0, 0, write ? 1 : 0);
}

void CISPNOIProcDrvWexa::NFYCoeffAccess(uint8_t* coeff, bool* enable, bool write) {
  // One register holds both a tap and its enable, so the two arrays, of 25 entries each, travel
  // together. On a write they are only read; on a read both are overwritten.
  for (uint32_t k = 0; k < kKernelTaps; ++k) {
    const uint32_t offset = kNfKernel[k].offset;
    if (write) {
      Write(offset, kNfKernelEnable(enable[k]) | kNfKernelTap(coeff[k]));
    } else {
      const uint32_t word = Read(offset);
      coeff[k] = static_cast<uint8_t>(kNfKernelTap.Get(word));
      enable[k] = kNfKernelEnable.Get(word) != 0;
    }
  }
}

// The chroma noise filter.

void CISPNOIProcDrvWexa::ConfigCNF(const sCNFConfiguration* c) {
  // Only this register is merged, because the spatial filter shares it. The registers after it are
  // written whole, so bits without a field here become 0.
  Modify(kNfControl.offset, kCnfControlSwitches,
         On(c->enable5, 5) | On(c->enable6, 6) | On(c->enable7, 7) | Bit0(c->enable14, 14) |
             Bit0(c->enable15, 15));
  Write(kCnfMode.offset, Bit0(c->modeBit4, 4) | Bit0(c->modeBit3, 3) | (c->modeSelect & 3u) << 1 |
                             Bit0(c->modeBit0, 0));
  // Packs high[0] into bits 4-7, high[1] from bit 16 up, low[0] into bits 0-1 and low[1] into bits
  // 8-9. The default shapes, {1, 1} with {0, 0}, give 0x10010. shapeA carries both pairs in one
  // array of four, while shapes B and C have separate low arrays.
  auto shape = [](const uint8_t high[2], const uint8_t low[2]) {
    return (high[0] & 0xFu) << 4 | uint32_t{high[1]} << 16 | (low[0] & 3u) | (low[1] & 3u) << 8;
  };
  Write(kCnfShapeA.offset, shape(&c->shapeA[0], &c->shapeA[2]));
  Write(kCnfWeights[0].offset, c->weightA);
  Write(kCnfWeights[1].offset, c->weightB);
  for (uint32_t k = 0; k < 2; ++k) {
    Write(kCnfSignedLimits[k].offset, static_cast<uint32_t>(c->signedLimits[k]) & kSeventeenBits);
    Write(kCnfUnsignedLimits[k].offset, c->unsignedLimits[k]);
    Write(kCnfLevels[k].offset, c->levels[k] & 0xFu);
  }
  // The switches go in descending order, from bit 7 for the first to bit 4 for the last, with the
  // mode in bits 0-1. Switches {1, 0, 0, 1} with mode 2 give 0x92.
  Write(kCnfSwitches.offset, Bit0(c->switches[0], 7) | Bit0(c->switches[1], 6) |
                                 Bit0(c->switches[2], 5) | Bit0(c->switches[3], 4) |
                                 (c->switchMode & 3u));
  Write(kCnfShapeC.offset, shape(c->shapeC, c->shapeCLow));
  Write(kCnfShapeB.offset, shape(c->shapeB, c->shapeBLow));
  Write(kCnfScale.offset, c->scale);
  for (uint32_t k = 0; k < 3; ++k) {
    Write(kCnfThresholds[k].offset, c->thresholds[k]);
  }
}

void CISPNOIProcDrvWexa::EnableCNF(bool enable) {
  // Moves bits 5, 6 and 7 together. Enabling therefore sets all three even if ConfigCNF had chosen
  // only some of them, while bits 14 and 15 keep their state.
  Modify(kNfControl.offset, kCnfEnables, enable ? kCnfEnables : 0);
}

void CISPNOIProcDrvWexa::CNFFiltCoeffSet(const uint16_t* coeff) {
  for (uint32_t k = 0; k < 5; ++k) {
    // Expects five coefficients and keeps 11 bits of each without saturating, so 0x800 would be
    // stored as 0.
    Write(kCnfCoefficients[k].offset, coeff[k] & 0x7FFu);
  }
}

void CISPNOIProcDrvWexa::CNFHorzFiltCoeffSet(uint16_t coeff) {
  Write(kCnfHorizontal.offset, coeff & 0x7FFFu);
}

void CISPNOIProcDrvWexa::NFVertFiltLUTAccess(uint16_t* table, uint8_t shift, bool write) {
  regConfig_->AccessTable(kNfVerticalTable, table, kVerticalEntries, 0, 0, write ? 1 : 0);
  Modify(kNfVerticalShift.offset, 0x7, shift);
}

void CISPNOIProcDrvWexa::NFBlockInit() {
  // The member table is cleared before it is sent, so a repeated reset starts from zeros again.
  std::fill(std::begin(dotDetectLut_), std::end(dotDetectLut_), 0);
  NFDotDetectLUTAccess(dotDetectLut_, true);
  NFBypass(false);
  ConfigNF(&kNFDefaults);
  ConfigCNF(&kCNFDefaults);
  uint8_t kernel[kKernelTaps];
  bool enables[kKernelTaps];
  // NFYCoeffAccess takes non-const pointers because it also reads back, so the constant kernel is
  // copied into a local array first.
  std::copy(std::begin(kDefaultKernel), std::end(kDefaultKernel), kernel);
  std::fill(std::begin(enables), std::end(enables), true);
  NFYCoeffAccess(kernel, enables, true);
  NFPhiParamSet(0, 0);
  const uint16_t coefficients[5] = {kCnfCoefficientDefault, kCnfCoefficientDefault,
                                    kCnfCoefficientDefault, kCnfCoefficientDefault,
                                    kCnfCoefficientDefault};
  CNFFiltCoeffSet(coefficients);
  CNFHorzFiltCoeffSet(kCnfHorizontalDefault);
  uint16_t vertical[kVerticalEntries];
  // Entries 0 to 47 hold the falling ramp and the remaining 17, from 48 to 64, are 0.
  for (uint32_t k = 0; k < kVerticalEntries; ++k) {
    vertical[k] = VerticalDefault(k);
  }
  NFVertFiltLUTAccess(vertical, kVerticalShiftDefault, true);
  // Written back unchanged: only the write window grows.
  Write(kNfControl.offset, Read(kNfControl.offset));
}

// Sends what the object currently holds and computes nothing, so NFProcess or NFTablesCompute has
// to run first for the frame's values to take effect. Before any computation the members are all
// zero.
void CISPNOIProcDrvWexa::NFApply() {
  NFstdYLUTAccess(yNoiseLut_, 0, true);
  NFCbLUTAccess(&cbNoiseLut_[0][0], true);
  NFCrLUTAccess(&crNoiseLut_[0][0], true);
  Write(kNfStrength0.offset, nfStrength_[0]);
  // Two strengths share a register, the higher index in the upper half: strengths 5 and 9 at
  // indices 1 and 2 give 0x90005. Index 0 has a register to itself.
  Write(kNfStrength12.offset, uint32_t{nfStrength_[2]} << 16 | nfStrength_[1]);
  Write(kNfStrength34.offset, uint32_t{nfStrength_[4]} << 16 | nfStrength_[3]);
}

}  // namespace irisk
