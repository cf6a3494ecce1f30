// The back-end scaler driver's picture-tile operations.

#include "irisk/engine/blocks/CISPBESProcDrvWexa.h"

#include <cstring>

#include "arch/cache.h"
#include "base/arithmetic.h"
#include "irisk/algo/AlgoMisc.h"
#include "irisk/engine/CISPLogicalDMAManagerWexa.h"
#include "irisk/engine/CIspHWRegConfigWexa.h"
#include "irisk/regmap/isp_map.h"
#include "vrm/log/report.h"

namespace irisk {

namespace {

/// The same fields of both scalers: scaler 0 in section 36, scaler 1 in section 37.
struct sScaler {
  uint32_t configuration, sourceSize, outputSize, ddaX, ddaY, tile;
  uint32_t lumaHorz, lumaVert, chromaHorz, chromaVert;
  uint32_t tapShift;  // of the luma vertical tap code; the chroma one follows 3 bits higher
  uint32_t pipeSelect;
  uint32_t sources[5];
};
constexpr sScaler kScalers[2] = {
    {0x64000,
     0x64004,
     0x64008,
     0x644F0,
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
     0x70010,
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
constexpr uint32_t kSizeKeep = 0xE000E000;
constexpr uint32_t kRatioLimit = 0x40000;  // 4.0 in 16.16
/// The channels that the driver takes from the DMA manager, by its own index.
constexpr struct {
  uint32_t index, id;
} kChannels[] = {{0, 191}, {1, 176}, {2, 178},  {5, 183}, {6, 184},
                 {7, 189}, {8, 190}, {11, 192}, {12, 177}};
constexpr uint32_t kHeaderWords = 2;
constexpr uint32_t kRecordWords = 6;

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
  if (manager != nullptr) {
    for (const auto& channel : kChannels) {
      dma_[channel.index] = manager->GetDma(static_cast<_eISPHWWexaDMAId>(channel.id), 0);
    }
  }
  Reset();
}

CISPBESProcDrvWexa::~CISPBESProcDrvWexa() = default;

uint32_t CISPBESProcDrvWexa::Read(uint32_t offset) const {
  uint32_t value = 0;
  config_->ReadRegValue(offset, value);
  return value;
}

void CISPBESProcDrvWexa::Field(uint32_t offset, uint32_t shift, uint32_t bits,
                               uint32_t value) const {
  const uint32_t mask = (bits >= 32 ? 0xFFFFFFFF : (1u << bits) - 1) << shift;
  config_->WriteRegValue(offset, (Read(offset) & ~mask) | ((value << shift) & mask));
}

bool CISPBESProcDrvWexa::Supported(uint32_t scaler, const char* operation) const {
  if (scaler < 2) {
    return true;
  }
  if (operation != nullptr) {
    VRM_ERROR("%s(): Scaler %d is not supported in Wexa's BES.\n", operation, scaler);
  }
  return false;
}

// The block's default register tables are data of the hardware that this build does not carry;
// the reset turns both scalers off and forgets the coefficient selections.
int CISPBESProcDrvWexa::Reset() {
  EnableScaler(false, 0);
  EnableScaler(false, 1);
  for (uint32_t n = 0; n < 3; ++n) {
    horzCoeffSel_[n] = vertCoeffSel_[n] = chromaVertCoeffSel_[n] = -1;
  }
  warpMode_ = 0;
  return 0;
}

void CISPBESProcDrvWexa::SetSrcSize(uint32_t width, uint32_t height, uint32_t scaler) {
  if (!Supported(scaler, nullptr)) {
    return;
  }
  const uint32_t offset = kScalers[scaler].sourceSize;
  config_->WriteRegValue(offset,
                         (Read(offset) & kSizeKeep) | (width & 0x1FFF) | (height & 0x1FFF) << 16);
}

void CISPBESProcDrvWexa::EnableScaler(bool on, uint32_t scaler) {
  if (Supported(scaler, "EnableScaler")) {
    Field(kScalers[scaler].configuration, 0, 1, on ? 0 : 1);
  }
}

void CISPBESProcDrvWexa::SetDDAStep(uint32_t x, uint32_t y, uint32_t scaler) {
  if (Supported(scaler, nullptr)) {
    Field(kScalers[scaler].ddaX, 0, 24, x);
    Field(kScalers[scaler].ddaY, 0, 24, y);
  }
}

void CISPBESProcDrvWexa::SetScalerVertNumTap(uint32_t taps, uint32_t scaler) {
  if (Supported(scaler, "SetScalerVertNumTap")) {
    const sScaler& s = kScalers[scaler];
    Field(s.configuration, s.tapShift, 3, (taps - 1) % 8);
    Field(s.configuration, s.tapShift + 3, 3, (taps - 1) % 8);
  }
}

void CISPBESProcDrvWexa::Coefficients(uint32_t offset, const int16_t* table) const {
  for (uint32_t n = 0; n < kCoefficients; ++n) {
    config_->WriteRegValue(offset + 4 * n, static_cast<uint16_t>(table[n]));
  }
}

void CISPBESProcDrvWexa::SetOutputPictureSizeFormat(uint16_t inputWidth, uint16_t inputHeight,
                                                    uint16_t outputWidth, uint16_t outputHeight,
                                                    uint16_t extraLines, uint32_t format,
                                                    uint8_t option1, uint8_t option2,
                                                    uint8_t scaler, bool computeCoeffs, uint8_t,
                                                    uint32_t dmaFormat, bool fourTaps) {
  if ((format == 0 || format == 2) && scaler == 0) {
    VRM_ERROR("Does not support 1 plane for Cutra WARP\n");
    return;
  }
  if (!Supported(scaler, "SetOutputPictureSizeFormat")) {
    return;
  }
  const sScaler& s = kScalers[scaler];
  const uint32_t planar = format >= 4 && format <= 6 ? 1 : 0;
  const uint32_t fmt14 = dmaFormat == 0x14 || dmaFormat == 0x15 ? 1 : 0;
  const uint32_t second = planar != 0 ? (option2 & 1u) : 0;
  if (scaler == 0) {
    Field(s.configuration, 1, 4, planar | fmt14 << 1 | (option1 & 1u) << 2 | second << 3);
  } else {
    Field(s.configuration, 1, 5, planar | fmt14 << 2 | (option1 & 1u) << 3 | second << 4);
  }
  config_->WriteRegValue(s.outputSize, (Read(s.outputSize) & kSizeKeep) | (outputWidth & 0x1FFF) |
                                           ((outputHeight + extraLines) & 0x1FFF) << 16);
  if (!computeCoeffs) {
    return;
  }
  const uint32_t hRatio = Ratio(inputWidth, outputWidth);
  const uint32_t vRatio = Ratio(inputHeight, outputHeight);
  SetDDAStep(hRatio, vRatio, scaler);
  AlgoMisc* misc = AlgoMisc::mpInstance;
  if (misc == nullptr) {
    return;  // no coefficient calculator: the tables stay as they are
  }
  int8_t selection = -1;
  const int16_t* horizontal = misc->GetBESCoeffs(hRatio, selection);
  if (selection != horzCoeffSel_[scaler]) {
    Coefficients(s.lumaHorz, horizontal);
    Coefficients(s.chromaHorz, horizontal);
    horzCoeffSel_[scaler] = selection;
  }
  int8_t vSel = -1;
  const int16_t* vertical =
      fourTaps ? misc->GetBESCoeffs4Taps(vRatio, vSel) : misc->GetBESCoeffs(vRatio, vSel);
  SetScalerVertNumTap(fourTaps ? 3 : 8, scaler);
  Coefficients(s.lumaVert, vertical);
  vertCoeffSel_[scaler] = vSel;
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
  if (!Supported(scaler, "SetupWarpConfig")) {
    return;
  }
  const sScaler& s = kScalers[scaler];
  Field(s.configuration, s.tapShift, 3, taps % 8);
  Field(s.configuration, s.tapShift + 3, 3, taps % 8);
  if (scaler == 0) {
    Field(s.configuration, 11, 2, widthClass % 4);
    Field(s.configuration, 13, 1, pass & 1);
    Field(kWarpSettings2, 0, 2, m % 4);
    Field(kWarpSettings2, 2, 1, n & 1);
  }
}

void CISPBESProcDrvWexa::SetBesProcTileConfig(uint8_t scaler, bool a, bool b, bool c) {
  if (Supported(scaler, nullptr)) {
    config_->WriteRegValue(kScalers[scaler].tile, (a ? 4u : 0u) | (b ? 2u : 0u) | (c ? 1u : 0u));
  }
}

void CISPBESProcDrvWexa::ConfigInputSource(uint32_t scaler, uint32_t source) {
  if (Supported(scaler, "ConfigInputSource")) {
    // A shadow keeps a pipe-select register's value for the job's start.
    config_->WriteRegValue(regmap::kPipeSelectRegisters[kScalers[scaler].pipeSelect],
                           source < 5 ? kScalers[scaler].sources[source] : 0);
  }
}

uint32_t CISPBESProcDrvWexa::GetBesProcCompDmaDstLumaTileOffset() const {
  return Read(kLumaTileOffset);
}

uint32_t CISPBESProcDrvWexa::GetBesProcCompDmaDstChromaTileOffset() const {
  return Read(kChromaTileOffset);
}

// Each strip's record maps the top corners of its row, (0, Y) and (32 tx, Y): x and y in 1/16
// pixel, and the perspective weight W - 1 in 16.16.
void CISPBESProcDrvWexa::SetWarperM3DmaBuffer(const float* matrices, uint32_t stripCount,
                                              uint32_t stripHeight, uint32_t inputWidth,
                                              uint32_t inputHeight, uint32_t outputWidth,
                                              uint32_t outputHeight, uint32_t param1,
                                              uint32_t param2, uint32_t opcode, void* buffer,
                                              uint32_t capacity, uint32_t* words) {
  const uint32_t tx = outputWidth == 0 ? 1 : ((outputWidth - 1) >> 5) + 1;
  const uint32_t rowTiles = ((stripCount * stripHeight) >> 5) & 0xFF;
  const uint32_t stripTiles = (stripHeight >> 5) & 0xFF;
  const uint32_t strips = rowTiles >= stripTiles ? base::DivideOrZero(rowTiles, stripTiles) : 0;
  const uint32_t records = rowTiles >= stripTiles ? (strips > 1 ? strips : 1) + 1 : 0;
  // Each strip reads a matrix of its own: no more strips than matrices, and no more words than
  // the buffer holds.
  if (kHeaderWords + kRecordWords * records > capacity || (strips > 1 ? strips : 1) > stripCount) {
    VRM_ERROR("%s: a warp of %u strips does not fit %u words\n", Name(), strips, capacity);
    *words = 0;
    return;
  }
  auto* bytes = static_cast<uint8_t*>(buffer);
  const uint16_t code = static_cast<uint16_t>(opcode);
  std::memcpy(bytes, &code, sizeof(code));
  const uint8_t header[6] = {static_cast<uint8_t>(tx),     static_cast<uint8_t>(rowTiles),
                             static_cast<uint8_t>(tx),     static_cast<uint8_t>(stripTiles),
                             static_cast<uint8_t>(param1), static_cast<uint8_t>(param2)};
  std::memcpy(bytes + 2, header, sizeof(header));
  if (warpMode_ == 1 || warpMode_ == 2) {
    testCounter_ = (testCounter_ + 1) % 4;
  }
  auto* out = reinterpret_cast<int32_t*>(bytes + 4 * kHeaderWords);
  const auto corner = [&](const float* m, float x, float y, int32_t* record) {
    float w = m[6] * x + m[7] * y + m[8];
    if (warpMode_ == 1) {
      w = 1.0f + 0.25f * static_cast<float>(testCounter_);
    } else if (warpMode_ == 2 && inputHeight > 4.999999925494195 * outputHeight &&
               inputWidth > 4.999999925494195 * outputWidth) {
      w = 0.2f + 0.3f * 0.25f * static_cast<float>(testCounter_);
    }
    record[0] = base::SaturatingCast<int32_t>(16.0f * (m[0] * x + m[1] * y + m[2]));
    record[1] = base::SaturatingCast<int32_t>(16.0f * (m[3] * x + m[4] * y + m[5]));
    record[2] = base::SaturatingCast<int32_t>(65536.0f * (w - 1.0f));
  };
  for (uint32_t j = 0; j < records; ++j) {
    // The closing record repeats the last strip's matrix at the bottom of the last strip.
    const bool closing = j + 1 == records;
    const float* m = matrices + 9 * (closing ? records - 2 : j);
    const float y = static_cast<float>((closing ? strips : j) * stripHeight);
    corner(m, 0.0f, y, out + kRecordWords * j);
    corner(m, static_cast<float>(32 * tx), y, out + kRecordWords * j + 3);
  }
  *words = kHeaderWords + kRecordWords * records;
  arch::CleanDataCache(buffer, *words * 4);
}

}  // namespace irisk
