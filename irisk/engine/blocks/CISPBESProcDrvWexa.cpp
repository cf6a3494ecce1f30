// The back-end scaler driver: its registers, scalers, auxiliary pyramid and DMA channels.

#include "irisk/engine/blocks/CISPBESProcDrvWexa.h"

#include <cstring>

#include "arch/cache.h"
#include "base/arithmetic.h"
#include "irisk/engine/CISPLogicalDMAManagerWexa.h"
#include "irisk/engine/CIspHWRegConfigWexa.h"
#include "irisk/engine/blocks/bes_defaults.h"
#include "irisk/engine/blocks/register_write.h"
#include "irisk/records/coefficients/AlgoMisc.h"
#include "irisk/regmap/isp_map.h"
#include "vrm/log/report.h"

namespace irisk {

namespace {

/// The same fields of both scalers: scaler 0 in section 36, scaler 1 in section 37.
struct sScaler {
  uint32_t configuration, sourceSize, outputSize, cropX, ddaX, cropY, ddaY, tile;
  // Each of these is the first of 72 consecutive coefficient words, 4 bytes apart. For scaler 0
  // the luma horizontal table takes 0x64010 plus 288 bytes, which ends at 0x64130, where the luma
  // vertical one starts.
  uint32_t lumaHorz, lumaVert, chromaHorz, chromaVert;
  uint32_t tapShift;  // of the luma vertical tap code; the chroma one follows 3 bits higher
  // An index into regmap::kPipeSelectRegisters, not a register offset like the fields above.
  uint32_t pipeSelect;
  // The pipe-select value for each source number 0-4.
  uint32_t sources[5];
};
// The rows follow the field order of sScaler. The two scalers differ in more than their base
// address: the tap fields of scaler 1 start one bit higher, and its crop and step registers lie
// elsewhere in the section.
constexpr sScaler kScalers[2] = {
    {0x64000,
     0x64004,
     0x64008,
     0x644EC,
     0x644F0,
     0x644F4,
     0x644F8,
     0x64504,
     0x64010,
     0x64130,
     0x64250,
     0x64370,
     5,
     23,
     {15, 26, 27, 28, 38}},
    {0x70000,
     0x70004,
     0x70008,
     0x7000C,
     0x70010,
     0x70014,
     0x70018,
     0x704C4,
     0x7001C,
     0x7013C,
     0x7025C,
     0x7037C,
     6,
     22,
     {15, 26, 27, 0, 47}},
};
constexpr uint32_t kWarpSettings2 = 0x644E8;
constexpr uint32_t kSectionLookup = 0x94738;
// Bits 13-15 and 29-31 of a size register, around the two 13-bit sizes. They are read back and
// written again unchanged.
constexpr uint32_t kSizeKeep = 0xE000E000;
constexpr uint32_t kRatioLimit = 0x40000;  // 4.0 in 16.16
constexpr uint32_t kUnitRatio = 0x10000;

// The auxiliary pyramid.
constexpr uint32_t kAuxControl = 0x74000;
constexpr uint32_t kAuxSize0 = 0x74004;
constexpr uint32_t kAuxSize1 = 0x74008;
constexpr uint32_t kAuxSbm = 0x74034;
constexpr uint32_t kAuxLevel0 = 0x74054;
constexpr uint32_t kAuxLevels = 0x7406C;
constexpr uint32_t kAuxNormTable = 132;
constexpr uint32_t kAuxNormEntries = 35;

/// The channels that the driver takes from the DMA manager, by its own index.
constexpr struct {
  uint32_t index, id;
} kChannels[] = {{0, 191}, {1, 176}, {2, 178},  {5, 183}, {6, 184},
                 {7, 189}, {8, 190}, {11, 192}, {12, 177}};
/// The output channels: luma, and chroma after it.
constexpr uint32_t kScaler0Luma = 5;
constexpr uint32_t kScaler1Luma = 7;

// The step from input to output size in 16.16, rounded to nearest: one extra fraction bit is
// computed, then 1 is added and the bit dropped. For 2 to 3 that is 262144 / 3 = 87381, and 87382
// >> 1 = 43691, where plain division would give 43690. The product is 64 bits wide because an
// input of 32768 would already overflow 32. An output size of 0 gives 0.
uint32_t Ratio(uint32_t in, uint32_t out) {
  if (out == 0) {
    return 0;
  }
  const uint64_t ratio = (uint64_t{in} * (1u << 17) / out + 1) >> 1;
  return ratio > kRatioLimit ? kRatioLimit : static_cast<uint32_t>(ratio);
}

}  // namespace

CISPBESProcDrvWexa::CISPBESProcDrvWexa(const char* name, vrm::CObject* parent,
                                       CIspHWRegConfigWexa* config,
                                       CISPLogicalDMAManagerWexa* manager)
    : CISPBESProcDrv(name, parent), config_(config) {
  sectionId_ = config_->GetSectionIdFromOffset(kSectionLookup);
  suspendHook = &CISPBESProcDrvWexa::Suspend;
  resumeHook = &CISPBESProcDrvWexa::Resume;
  // Paired with the release in the destructor. The count behind it is shared by all drivers, so an
  // unpaired call would keep the micro-controllers from being stopped with the last driver.
  MicroControllersAcquire();
  if (manager != nullptr) {
    for (const auto& channel : kChannels) {
      dma_[channel.index] = manager->GetDma(static_cast<_eISPHWWexaDMAId>(channel.id), 0);
    }
  }
  gdcEnabled_ = false;
  // Comes last because it writes registers through config_ and calls the driver's other methods.
  Reset();
}

CISPBESProcDrvWexa::~CISPBESProcDrvWexa() { MicroControllersRelease(); }

uint32_t CISPBESProcDrvWexa::Read(uint32_t offset) const {
  return blocks::RegRead(*config_, offset);
}

// `value` is cut to the field, so an oversized value cannot spill into its neighbours: 13 bits at
// shift 16 give the mask 0x1FFF0000.
void CISPBESProcDrvWexa::Field(uint32_t offset, uint32_t shift, uint32_t bits,
                               uint32_t value) const {
  // A whole word needs no read of the old value, and shifting 1u by 32 would be undefined.
  if (bits >= 32) {
    blocks::RegWrite(*config_, offset, value);
    return;
  }
  const uint32_t mask = ((1u << bits) - 1) << shift;
  blocks::RegModify(*config_, offset, ~mask, (value << shift) & mask);
}

// `operation` is a complete format string with one %d for the scaler. Callers that pass null
// refuse the scaler silently.
bool CISPBESProcDrvWexa::Supported(uint32_t scaler, const char* operation) const {
  if (scaler < 2) {
    return true;
  }
  if (operation != nullptr) {
    VRM_ERROR(operation, scaler);
  }
  return false;
}

CISPLogicalDMA* CISPBESProcDrvWexa::Channel(uint32_t index) const {
  // An index beyond the table, or one without a channel, is ignored.
  return index < kDmaCount ? dma_[index] : nullptr;
}

void CISPBESProcDrvWexa::DefaultsWrite() const {
  // The coefficients of an unscaled stream come from the same calculator as the set-up's; without
  // it the tables stay as they are, as they would for the set-up.
  int8_t selection = -1;
  const int16_t* unscaled = AlgoMisc::mpInstance != nullptr
                                ? AlgoMisc::mpInstance->GetBESCoeffs(kUnitRatio, selection)
                                : nullptr;
  for (const bes_defaults::sDefault& row : bes_defaults::Table()) {
    if (row.kind == bes_defaults::eValue::kUnscaledCoefficients) {
      if (unscaled != nullptr) {
        Coefficients(row.first, unscaled);
      }
      continue;
    }
    // A row may cover a run of registers, 4 bytes apart, that all take the same value.
    for (uint32_t n = 0; n < row.words; ++n) {
      Field(row.first + 4 * n, 0, 32, row.value);
    }
  }
}

// The defaults go first, so that whatever they put into the configuration registers, the bypass
// bits written after them stand.
int CISPBESProcDrvWexa::Reset() {
  DefaultsWrite();
  EnableScaler(false, 0);
  EnableScaler(false, 1);
  for (uint32_t n = 0; n < 2; ++n) {
    // The tables may have just been replaced by defaults. With the old choice still remembered,
    // SetOutputPictureSizeFormat() could find its horizontal selection unchanged and skip the
    // write it needs.
    horzCoeffSel_[n] = vertCoeffSel_[n] = chromaVertCoeffSel_[n] = -1;
  }
  warpMode_ = 0;
  return 0;
}

int CISPBESProcDrvWexa::Standby(bool) { return 0; }

// Fills in the channel's settings only; EnableDMAInput() switches the channel on separately.
void CISPBESProcDrvWexa::SetInputDMASize(uint16_t width, uint16_t height, eDMAPixelFormat format,
                                         eBESProcDMA index) {
  if (CISPLogicalDMA* dma = Channel(index)) {
    sCISPLogicalDMASettings& s = dma->Settings();
    s.width = width;
    s.height = height;
    s.pixelFormat = format;
    s.flag[0] = 1;  // the size is set
    s.flag[1] = 0;
  }
}

void CISPBESProcDrvWexa::SetInputDMAAddress(uint64_t address, uint16_t stride, eBESProcDMA index) {
  if (CISPLogicalDMA* dma = Channel(index)) {
    sCISPLogicalDMASettings& s = dma->Settings();
    s.address = address;
    s.stride = stride;
    s.offset[1] = 0;
  }
}

void CISPBESProcDrvWexa::EnableDMAInput(bool on, eBESProcDMA index) {
  if (CISPLogicalDMA* dma = Channel(index)) {
    dma->SetEnable(on);
  }
}

void CISPBESProcDrvWexa::SetScalerCropStart(uint32_t x, uint32_t y, uint32_t scaler) {
  if (Supported(scaler, nullptr)) {
    // The integer start goes to bits 16-29; the fraction below it is cleared.
    Field(kScalers[scaler].cropX, 0, 30, (x & 0x3FFF) << 16);
    Field(kScalers[scaler].cropY, 0, 30, (y & 0x3FFF) << 16);
  }
}

void CISPBESProcDrvWexa::SetSrcSize(uint32_t width, uint32_t height, uint32_t scaler) {
  if (!Supported(scaler, nullptr)) {
    return;
  }
  const uint32_t offset = kScalers[scaler].sourceSize;
  // Both sizes go out in one write: 1920 by 1080 gives 0x04380780, plus the kept bits.
  Field(offset, 0, 32, (Read(offset) & kSizeKeep) | (width & 0x1FFF) | (height & 0x1FFF) << 16);
}

void CISPBESProcDrvWexa::EnableScaler(bool on, uint32_t scaler) {
  if (Supported(scaler, "EnableScaler(): Scaler %d is not supported in Wexa's BES.\n")) {
    Field(kScalers[scaler].configuration, 0, 1, on ? 0 : 1);
  }
}

void CISPBESProcDrvWexa::EnableScalerOutput(bool, uint32_t) {}

void CISPBESProcDrvWexa::EnableScalerInterleave(bool, uint32_t) {}

void CISPBESProcDrvWexa::SetDDAStep(uint32_t x, uint32_t y, uint32_t scaler) {
  if (Supported(scaler, nullptr)) {
    Field(kScalers[scaler].ddaX, 0, 24, x);
    Field(kScalers[scaler].ddaY, 0, 24, y);
  }
}

// The fields hold the value less one, so 8 is written as 7. Luma and chroma get the same code.
void CISPBESProcDrvWexa::SetScalerVertNumTap(eBESProcScl_Config_VertNumTap taps, uint32_t scaler) {
  if (Supported(scaler, "SetScalerVertNumTap(): Scaler %d is not supported in Wexa's BES.\n")) {
    const sScaler& s = kScalers[scaler];
    Field(s.configuration, s.tapShift, 3, (taps - 1) % 8);
    Field(s.configuration, s.tapShift + 3, 3, (taps - 1) % 8);
  }
}

void CISPBESProcDrvWexa::Coefficients(uint32_t offset, const int16_t* table) const {
  // Whole words, the high halves 0, written as one run.
  uint32_t words[kCoefficients];
  for (uint32_t n = 0; n < kCoefficients; ++n) {
    // Going through uint16_t prevents sign extension: -1 becomes 0x0000FFFF, not 0xFFFFFFFF.
    words[n] = static_cast<uint16_t>(table[n]);
  }
  blocks::RegWrites(*config_, offset, words, kCoefficients);
}

// `table` must have kCoefficients entries in either direction. Reading turns the low half back
// into a signed value, so 0xFFFF comes back as -1.
void CISPBESProcDrvWexa::CoefficientAccess(uint32_t offset, int16_t* table, bool write) const {
  if (write) {
    Coefficients(offset, table);
    return;
  }
  for (uint32_t n = 0; n < kCoefficients; ++n) {
    table[n] = static_cast<int16_t>(Read(offset + 4 * n) & 0xFFFF);
  }
}

void CISPBESProcDrvWexa::ScalerCoeffYHorzAccess(int16_t* buffer, uint32_t scaler, bool write) {
  if (Supported(scaler, "ScalerCoeffYHorzAccess(): Scaler %d is not supported in Wexa's BES.\n")) {
    CoefficientAccess(kScalers[scaler].lumaHorz, buffer, write);
  }
}

void CISPBESProcDrvWexa::ScalerCoeffYVertAccess(int16_t* buffer, uint32_t scaler, bool write) {
  if (Supported(scaler, "ScalerCoeffYVertAccess(): Scaler %d is not supported in Wexa's BES.\n")) {
    CoefficientAccess(kScalers[scaler].lumaVert, buffer, write);
  }
}

void CISPBESProcDrvWexa::ScalerCoeffCHHorzAccess(int16_t* buffer, uint32_t scaler, bool write) {
  if (Supported(scaler, "ScalerCoeffCHHorzAccess(): Scaler %d is not supported in Wexa's BES.\n")) {
    CoefficientAccess(kScalers[scaler].chromaHorz, buffer, write);
  }
}

void CISPBESProcDrvWexa::ScalerCoeffCHVertAccess(int16_t* buffer, uint32_t scaler, bool write) {
  if (Supported(scaler, "ScalerCoeffCHVertAccess(): Scaler %d is not supported in Wexa's BES.\n")) {
    CoefficientAccess(kScalers[scaler].chromaVert, buffer, write);
  }
}

void CISPBESProcDrvWexa::ChromaOffsetGet() {}

void CISPBESProcDrvWexa::SetAuxPyrProcSrcSize(uint32_t width0, uint32_t height0, uint32_t width1,
                                              uint32_t height1) {
  Field(kAuxSize0, 0, 13, width0);
  Field(kAuxSize0, 16, 13, height0);
  Field(kAuxSize1, 0, 13, width1);
  Field(kAuxSize1, 16, 13, height1);
}

// Bits 0 and 2 of the same register belong to SetAuxPyrProcConfig(). Both methods write single
// bits, so neither disturbs the other's and they may be called in either order.
void CISPBESProcDrvWexa::AuxPyrProcInputConfig(bool first, bool second, uint32_t third) {
  Field(kAuxControl, 4, 1, first ? 1 : 0);
  Field(kAuxControl, 3, 1, second ? 1 : 0);
  Field(kAuxControl, 1, 1, third & 1);
}

// Goes through the table interface, not through single registers; `buffer` must hold
// kAuxNormEntries words.
void CISPBESProcDrvWexa::AuxPyrProcAINormLutAccess(uint32_t* buffer, bool write) {
  config_->AccessTable(kAuxNormTable, buffer, kAuxNormEntries, 0, 0, write ? 1 : 0);
}

// The bit is inverted: 0 means on.
void CISPBESProcDrvWexa::AuxPyrProcSBMEnable(bool on) { Field(kAuxSbm, 0, 1, on ? 0 : 1); }

// The mask has one bit for level 0 and another for the further levels; they are switched together.
void CISPBESProcDrvWexa::AuxPyrProcHDRMaskEnable(bool on) {
  Field(kAuxLevel0, 3, 1, on ? 1 : 0);
  Field(kAuxLevels, 9, 1, on ? 1 : 0);
}

void CISPBESProcDrvWexa::SetAuxPyrProcConfig(bool on, bool second, uint32_t levels,
                                             uint32_t fourth) {
  Field(kAuxControl, 0, 1, fourth & 1);
  Field(kAuxControl, 2, 1, second ? 0 : 1);
  // Bit 0 of both level registers means off. Level 0 runs from one level up, the further levels
  // from two up.
  Field(kAuxLevel0, 0, 1, !on || levels == 0 ? 1 : 0);
  Field(kAuxLevels, 0, 1, !on || levels < 2 ? 1 : 0);
  // The field holds the level count less two, modulo 4: 2 gives 0, 3 gives 1 and 5 gives 3. Adding
  // 2 has the same result modulo 4 as subtracting it. Below two levels the field is 0.
  Field(kAuxLevels, 10, 2, levels >= 2 ? (levels + 2) % 4 : 0);
}

// Splits each address into a 64-byte aligned base and the remainder as an offset. A luma address
// ending in 0x25 has offset 37; a chroma address ending in 0x26 has offset 19, which is 38 bytes
// counted in pairs. Nothing is switched on here; EnableDMAOutput() does that.
void CISPBESProcDrvWexa::SetDMATransferAddress(uint64_t luma, uint64_t chroma, uint32_t lumaStride,
                                               uint32_t chromaStride, uint32_t scaler) {
  const uint32_t first = scaler == 0 ? kScaler0Luma : kScaler1Luma;
  if (CISPLogicalDMA* dma = Channel(first)) {
    sCISPLogicalDMASettings& s = dma->Settings();
    s.address = luma & ~uint64_t{63};
    s.offset[0] = static_cast<int32_t>(luma % 64);
    s.offset[1] = 0;
    s.stride = lumaStride;
  }
  if (CISPLogicalDMA* dma = Channel(first + 1)) {
    // The chroma offset counts pairs of bytes.
    sCISPLogicalDMASettings& s = dma->Settings();
    s.address = chroma & ~uint64_t{63};
    s.offset[0] = static_cast<int32_t>((chroma / 2) % 32);
    s.offset[1] = 0;
    s.stride = chromaStride;
  }
}

void CISPBESProcDrvWexa::EnableDMAOutput(bool luma, bool chroma, uint32_t scaler) {
  const uint32_t first = scaler == 0 ? kScaler0Luma : kScaler1Luma;
  if (CISPLogicalDMA* dma = Channel(first)) {
    dma->SetEnable(luma);
  }
  if (CISPLogicalDMA* dma = Channel(first + 1)) {
    dma->SetEnable(chroma);
  }
}

void CISPBESProcDrvWexa::EnableGDC(bool on, uint32_t) { gdcEnabled_ = on; }

void CISPBESProcDrvWexa::SetGDCOpticalCenter(int32_t, int32_t, uint32_t) {
  VRM_ERROR("Obsolete function, use SetGDCM3Buffer() instead");
}

void CISPBESProcDrvWexa::GDCLUTAccess(int16_t*, uint32_t, bool) {
  VRM_ERROR("Obsolete function, use SetGDCM3Buffer() instead");
}

void CISPBESProcDrvWexa::WarpLUTAccess() {}

// Replaces the whole configuration word of scaler 0, including the bypass bit, the format bits and
// the tap fields. Whatever EnableScaler(), SetOutputPictureSizeFormat() or SetupWarpConfig() put
// there earlier is lost, so their changes must come after this call.
void CISPBESProcDrvWexa::SetWarpConfig(uint32_t word) {
  Field(kScalers[0].configuration, 0, 32, word);
}

uint32_t CISPBESProcDrvWexa::GetWarpConfig() { return Read(kScalers[0].configuration); }

void CISPBESProcDrvWexa::SetOutputPictureSizeFormat(uint16_t inputWidth, uint16_t inputHeight,
                                                    uint16_t outputWidth, uint16_t outputHeight,
                                                    uint16_t extraLines, uint32_t format,
                                                    uint8_t outputOption1, uint8_t outputOption2,
                                                    uint8_t scaler, bool computeCoeffs, uint8_t,
                                                    uint32_t dmaFormat, bool fourTaps) {
  // Refused before any register is touched, so the earlier output set-up stays whole.
  if ((format == 0 || format == 2) && scaler == 0) {
    VRM_ERROR("Does not support 1 plane for Cutra WARP\n");
    return;
  }
  if (!Supported(scaler,
                 "SetOutputPictureSizeFormat(): Scaler %d is not supported in Wexa's BES.\n")) {
    return;
  }
  const sScaler& s = kScalers[scaler];
  const uint32_t planar = format >= 4 && format <= 6 ? 1 : 0;
  const uint32_t fmt14 = dmaFormat == 0x14 || dmaFormat == 0x15 ? 1 : 0;
  // The second option counts only for formats 4 to 6; for others its bit is written as 0.
  const uint32_t second = planar != 0 ? (outputOption2 & 1u) : 0;
  // The scalers pack the same flags differently: scaler 1 has an extra bit after the planar one,
  // written as 0. With all four flags set, scaler 0 gets 15 and scaler 1 gets 29. Either group
  // ends just below that scaler's tap fields.
  if (scaler == 0) {
    Field(s.configuration, 1, 4, planar | fmt14 << 1 | (outputOption1 & 1u) << 2 | second << 3);
  } else {
    Field(s.configuration, 1, 5, planar | fmt14 << 2 | (outputOption1 & 1u) << 3 | second << 4);
  }
  // The extra lines enlarge only the size in the register; the vertical ratio below is taken from
  // `outputHeight` alone.
  Field(s.outputSize, 0, 32,
        (Read(s.outputSize) & kSizeKeep) | (outputWidth & 0x1FFF) |
            ((outputHeight + extraLines) & 0x1FFF) << 16);
  // Without `computeCoeffs` the steps, tap counts and tables of the earlier set-up stay in force.
  if (!computeCoeffs) {
    return;
  }
  const uint32_t hRatio = Ratio(inputWidth, outputWidth);
  const uint32_t vRatio = Ratio(inputHeight, outputHeight);
  // Written before the calculator is looked up, so the steps follow the new sizes even when there
  // is no calculator.
  SetDDAStep(hRatio, vRatio, scaler);
  AlgoMisc* misc = AlgoMisc::mpInstance;
  if (misc == nullptr) {
    return;  // no coefficient calculator: the tables stay as they are
  }
  int8_t selection = -1;
  const int16_t* horizontal = misc->GetBESCoeffs(hRatio, selection);
  // Luma and chroma share one horizontal filter, and both tables are rewritten only when the
  // choice changes. This relies on horzCoeffSel_ matching what the registers hold, which is why
  // Reset() clears it.
  if (selection != horzCoeffSel_[scaler]) {
    Coefficients(s.lumaHorz, horizontal);
    Coefficients(s.chromaHorz, horizontal);
    horzCoeffSel_[scaler] = selection;
  }
  int8_t vSel = -1;
  const int16_t* vertical =
      fourTaps ? misc->GetBESCoeffs4Taps(vRatio, vSel) : misc->GetBESCoeffs(vRatio, vSel);
  SetScalerVertNumTap(fourTaps ? 3 : 8, scaler);
  // Unlike the horizontal tables, the vertical ones are written on each call; the selection is
  // recorded but not compared.
  Coefficients(s.lumaVert, vertical);
  vertCoeffSel_[scaler] = vSel;
  // Chroma takes the luma filter unless the format is planar without one of the two special DMA
  // formats. In that case the filter is chosen for twice the vertical ratio: a luma step of 1.5
  // picks the chroma filter for 3.0. Only the choice of filter is doubled, not the step register.
  if (fmt14 != 0 || planar == 0) {
    Coefficients(s.chromaVert, vertical);
    chromaVertCoeffSel_[scaler] = vSel;
  } else {
    int8_t cSel = -1;
    Coefficients(s.chromaVert, misc->GetBESCoeffs(2 * vRatio, cSel));
    chromaVertCoeffSel_[scaler] = cSel;
  }
}

void CISPBESProcDrvWexa::SetupWarpConfig(uint32_t, uint32_t, uint32_t, uint32_t taps,
                                         uint32_t widthClass, uint32_t, uint32_t, uint32_t scaler,
                                         uint32_t pass, uint32_t, uint32_t m, uint32_t n) {
  if (!Supported(scaler, "SetupWarpConfig(): Scaler %d is not supported in Wexa's BES.\n")) {
    return;
  }
  const sScaler& s = kScalers[scaler];
  // `taps` goes into both fields as it is, modulo 8, without the subtraction that
  // SetScalerVertNumTap() makes. The two methods write the same bits, so the later call decides.
  Field(s.configuration, s.tapShift, 3, taps % 8);
  Field(s.configuration, s.tapShift + 3, 3, taps % 8);
  // Bits 11 to 13 lie just above the tap fields of scaler 0. Those of scaler 1 start one bit
  // higher and reach bit 11, so writing these there would damage its chroma tap code.
  if (scaler == 0) {
    Field(s.configuration, 11, 2, widthClass % 4);
    Field(s.configuration, 13, 1, pass & 1);
    Field(kWarpSettings2, 0, 2, m % 4);
    Field(kWarpSettings2, 2, 1, n & 1);
  }
}

void CISPBESProcDrvWexa::SetBesProcTileConfig(uint8_t scaler, bool a, bool b, bool c) {
  if (Supported(scaler, nullptr)) {
    // Writes the whole register: `a` and `c` without `b` give 5.
    Field(kScalers[scaler].tile, 0, 32, (a ? 4u : 0u) | (b ? 2u : 0u) | (c ? 1u : 0u));
  }
}

void CISPBESProcDrvWexa::ConfigInputSource(uint32_t scaler, uint32_t source) {
  if (Supported(scaler, "ConfigInputSource(): Scaler %d is not supported in Wexa's BES.\n")) {
    // A shadow keeps a pipe-select register's value for the job's start.
    Field(regmap::kPipeSelectRegisters[kScalers[scaler].pipeSelect], 0, 32,
          source < 5 ? kScalers[scaler].sources[source] : 0);
  }
}

uint32_t CISPBESProcDrvWexa::GetBesProcCompDmaDstLumaTileOffset() const {
  return Read(kLumaTileOffset);
}

uint32_t CISPBESProcDrvWexa::GetBesProcCompDmaDstChromaTileOffset() const {
  return Read(kChromaTileOffset);
}

}  // namespace irisk
