// The raw scaler's defective-pixel correction and phase-detection pixel correction.

#include <algorithm>
#include <iterator>

#include "irisk/engine/CIspHWRegConfigWexa.h"
#include "irisk/engine/blocks/raw/CISPRawScaleDrvWexa.h"
#include "irisk/engine/blocks/register_write.h"
#include "irisk/records/dpc_records.h"
#include "irisk/records/pdaf_isp.h"

namespace irisk {

namespace {

// Programs the defect and phase-pixel stages, mostly through bit fields of one shared control word
// at 0x284. The setters use read-modify-write with a mask that names the bits to keep. Bit 0
// bypasses both stages whatever their own enable bits say, so the two enable queries test it as
// well. DPCConfig and PDCSetConfigFP own disjoint bits, but DPCConfig also rewrites bits 0, 2 and
// 3 and so overrides an earlier bypass, static-table or output call.
constexpr uint32_t kDpcControl = 0x284;
constexpr uint32_t kPdcControl = 0x288;
constexpr uint32_t kStaticTable = 0x290;
constexpr uint32_t kOutputAddress = 0x294;
constexpr uint32_t kThresholds = 0x298;
constexpr uint32_t kNibbles = 0x418;
constexpr uint32_t kLevel = 0x440;
constexpr uint32_t kModesA = 0x464;
constexpr uint32_t kModesB = 0x468;
constexpr uint32_t kCounts = 0x474;
constexpr uint32_t kOutputBits = 0x1FFFFFF;
constexpr uint32_t kDpcTable = 5;  // the first of seven, after the scaler's others
constexpr uint32_t kFocusPixelTable = 12;
constexpr uint32_t kPdcTable = 13;

// The shift binds tighter than the mask, so this is (word >> bit) & 1.
constexpr uint32_t Bit(uint32_t word, uint32_t bit) { return word >> bit & 1; }
constexpr uint32_t Bits(uint32_t word, uint32_t first, uint32_t count) {
  return word >> first & ((1u << count) - 1);
}

}  // namespace

void CISPRawScaleDrvWexa::PDCBypass(bool bypass) { RegModify(kDpcControl, ~1u, bypass ? 1 : 0); }

bool CISPRawScaleDrvWexa::IsPDCBypass() { return (Reg(kDpcControl) & 1) != 0; }

// Bit 13 must be set and bit 0 clear: 0x2000 gives true, 0x2001 false.
bool CISPRawScaleDrvWexa::IsFPCEnabled() { return (Reg(kDpcControl) & 0x2001) == 0x2000; }

bool CISPRawScaleDrvWexa::IsDPCEnabled() { return (Reg(kDpcControl) & 0x11) == 0x10; }

// Clears bits 1, 4, 5, 9 to 11 and 20. The bypass bit, the output bit 3 and the fields of
// PDCSetConfigFP stay as they were.
void CISPRawScaleDrvWexa::DPCDisable() { RegModify(kDpcControl, 0xFFEFF1CD, 0); }

void CISPRawScaleDrvWexa::DPCInputStaticTableConfig(uint32_t address) {
  if (address != 0) {
    // Address bits 2 to 27 keep their places, so 67 is stored as 64. The address goes in before
    // bits 1 and 2 switch the table on.
    RegModify(kStaticTable, 0xF0000003, ((address >> 2) & 0x3FFFFFF) << 2);
    RegModify(kDpcControl, ~6u, 6u);
  } else {
    // A zero address only switches the table off; the register keeps the old address.
    RegModify(kDpcControl, ~6u, 0);
  }
}

void CISPRawScaleDrvWexa::DPCOutputConfig(uint32_t address) {
  if (address != 0) {
    RegSet(kOutputAddress, address & kOutputBits);
    RegModify(kDpcControl, ~8u, 8u);
  } else {
    RegModify(kDpcControl, ~8u, 0);
  }
}

// Unlike DPCOutputConfig, this writes the address even when disabling and gives zero no special
// meaning.
void CISPRawScaleDrvWexa::DynamicDPCOutputConfig(bool enable, uint32_t address) {
  RegModify(kDpcControl, ~8u, enable ? 8u : 0u);
  RegSet(kOutputAddress, address & kOutputBits);
}

void CISPRawScaleDrvWexa::DPCDefectivePixelCountGet(uint32_t* a, uint32_t* b, uint32_t* c,
                                                    uint32_t* d) {
  *a = Reg(kCounts) & 0xFFFFFF;
  *b = Reg(kCounts + 4) & 0xFFFFFF;
  *c = Reg(kCounts + 8) & 0xFFFFFF;
  *d = Reg(kCounts + 12) & 0xFFFFFF;
}

void CISPRawScaleDrvWexa::DPCConfig(const sRawProcDPCSuleConfig* config) {
  const uint32_t w = config->word;
  // Bits 2 to 5 keep their places, 10 to 15 move to 6 to 11, and 17 to 19 move to 19 to 21, so a
  // word of 0xFFFF yields 0xFFD. Register bit 1, which belongs to the static table, is kept.
  RegModify(kDpcControl, 0xFFC7F002,
            Bit(w, 0) | Bits(w, 2, 4) << 2 | Bits(w, 10, 6) << 6 | Bits(w, 17, 3) << 19);
}

// Seven 33-entry tables for each colour channel (the seventh after the coefficients), three
// per-channel nibbles, twelve-bit correction coefficients, six mode nibbles and the level byte.
void CISPRawScaleDrvWexa::DPCConfigSettings(const sRawProcDPCSuleSettings* settings) {
  const uint16_t(*const tables[])[kDpcSuleLevels] = {
      settings->threshold0, settings->threshold1, settings->threshold2, settings->threshold3,
      settings->threshold4, settings->threshold5, settings->threshold6,
  };
  for (uint32_t c = 0; c < kDpcColourChannels; ++c) {
    if (HasTables()) {
      for (uint32_t t = 0; t < std::size(tables); ++t) {
        // AccessTable takes a writable pointer, so the const row goes through a local copy.
        uint16_t lut[kDpcSuleLevels];
        std::copy_n(tables[t][c], kDpcSuleLevels, lut);
        config_->AccessTable(Table(kDpcTable + t), lut, kDpcSuleLevels, 0, 0, 1);
      }
    }
    RegSet(kNibbles + 4 * c, (settings->maxCorner[c] & 0xFu) | (settings->maxEdge[c] & 0xFu) << 4 |
                                 (settings->tuningMode[c] & 0xFu) << 8);
    for (uint32_t j = 0; j < kDpcSuleHalves; ++j) {
      for (uint32_t k = 0; k < kDpcSuleHalfCoefficients; ++k) {
        // A channel spans 96 bytes and a half 48, so channel 1, half 1, coefficient 2 lands at
        // 0x330. The mask leaves twelve-bit two's complement: -1 becomes 0xFFF.
        RegSet(kThresholds + 96 * c + 48 * j + 4 * k,
               static_cast<uint16_t>(settings->correction[c][j][k]) & 0xFFFu);
      }
    }
  }
  const uint8_t* modes = settings->modes;
  // The first mode of each three takes the highest nibble: modes 1, 2, 3 give 0x132.
  RegSet(kModesA, (modes[1] & 0xFu) | (modes[2] & 0xFu) << 4 | (modes[0] & 0xFu) << 8);
  RegSet(kModesB, (modes[4] & 0xFu) | (modes[5] & 0xFu) << 4 | (modes[3] & 0xFu) << 8);
  // Multiplying by 257 repeats the byte: 0x12 becomes 0x1212.
  RegSet(kLevel, settings->level * 257u);
}

void CISPRawScaleDrvWexa::PDCSetConfigFP(const PDAF::ISP::PDC& pdc) {
  const uint32_t f = pdc.fpx.flags;
  const uint32_t w = pdc.fpc.control;
  // Only bits 12 to 18 and 22 to 25 change. Bit 1 of the control word lands in bit 13, which
  // IsFPCEnabled tests.
  RegModify(kDpcControl, 0xFC380FFF,
            Bit(f, 0) << 12 | Bit(w, 1) << 13 | Bit(f, 1) << 14 | Bit(f, 2) << 15 |
                Bits(w, 2, 3) << 16 | Bit(w, 5) << 22 | Bit(w, 6) << 23 | Bit(w, 7) << 24 |
                Bit(w, 8) << 25);
  RegModify(
      kPdcControl, 0xFFCC01BC,
      Bit(w, 9) | Bit(w, 10) << 1 | Bit(w, 11) << 6 | Bits(w, 12, 9) << 9 | Bits(w, 21, 2) << 20);
}

void CISPRawScaleDrvWexa::PDCSetFP(const PDAF::ISP::PDC& pdc) {
  PDCSetConfigFP(pdc);
  // Without tables, only the registers are written.
  if (HasTables()) {
    config_->AccessTable(Table(kFocusPixelTable), const_cast<uint32_t*>(&pdc.fpx.crosstalk[0][0]),
                         PDAF::ISP::kFpxTables * PDAF::ISP::kFpxTableWords, 0, 0, 1);
    config_->AccessTable(Table(kPdcTable), const_cast<uint32_t*>(pdc.fpc.threshold),
                         PDAF::ISP::kFpcThresholds, 0, 0, 1);
  }
  RegSet(0x74C, pdc.fpx.gridControl);
  const uint32_t* kernel = &pdc.fpc.kernel[0][0];
  // The kernels are read as one flat run; 100 words fit before the blend factor at 0x8E8.
  for (uint32_t i = 0; i < PDAF::ISP::kFpcKernels * PDAF::ISP::kFpcKernelWords; ++i) {
    RegSet(0x758 + 4 * i, kernel[i]);
  }
  RegSet(0x8E8, pdc.fpc.blendFactor);
  const uint32_t grid[] = {pdc.fpx.gridStep[0], pdc.fpx.gridStep[1], pdc.fpx.gridStart};
  for (uint32_t i = 0; i < 3; ++i) {
    RegSet(0x8F4 + 4 * i, grid[i]);
  }
  RegSet(0x908, pdc.fpc.iterations);
  for (uint32_t i = 0; i < PDAF::ISP::kFpcSpareWords; ++i) {
    RegSet(0x924 + 4 * i, pdc.fpc.spare[i]);
  }
}

}  // namespace irisk
