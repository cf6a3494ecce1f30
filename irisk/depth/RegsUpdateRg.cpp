// The RG configuration: the RG block's window sizes and regions from the reference and target
// cameras, its 16 x 16 window mask and ramp table, the depth configuration's RG fields and the
// constants of the preset's family, and the few words of the output-control block that go with
// the all-stereo and flat presets.

#include <cmath>

#include "irisk/depth/RegsUpdate.h"

namespace irisk {

namespace {

bool IsAllStereoPreset(unsigned p) {
  return p == 11 || p == 12 || p == 13 || (p >= 21 && p <= 26) || (p >= 29 && p <= 31);
}

bool IsFlatPreset(unsigned p) { return p == 22 || p == 25 || p == 29 || p == 30; }

void SetBit(drusaRegs_t& regs, uint32_t offset, unsigned bit, bool on) {
  DrusaWrite(regs, {offset, static_cast<uint8_t>(bit), 1}, on ? 1 : 0);
}

struct sRgConstants {
  uint32_t w9058;
  uint32_t w905c;
  uint32_t w9060;
  uint32_t w9064;
  uint8_t byte9068;
};

constexpr sRgConstants kAllStereoConstants = {0x002E000B, 0x01500068, 0x29000540, 0xE000B800, 0x45};
constexpr sRgConstants kSwappedConstants = {0x015802AB, 0x01940164, 0x254, 0, 0x59};
constexpr sRgConstants kNarrowConstants = {0x01580003, 0x01940164, 0x254, 0, 0x59};
constexpr sRgConstants kPlainConstants = {0x015A0003, 0x01960166, 0x256, 0, 0x59};

// The two ramp tables: (2k + 1) / 32 to four decimals, and the alternative's sixteen steps.
constexpr double kRamp[16] = {0.0312, 0.0938, 0.1562, 0.2188, 0.2812, 0.3438, 0.4062, 0.4688,
                              0.5312, 0.5938, 0.6562, 0.7188, 0.7812, 0.8438, 0.9062, 0.9688};
constexpr double kAltRamp[16] = {0.0159, 0.0492, 0.0847, 0.1228, 0.1636, 0.2075, 0.2549, 0.3061,
                                 0.3617, 0.4222, 0.4884, 0.561,  0.641,  0.7297, 0.8286, 0.9394};

void WriteConstants(drusaRegs_t& regs, const PCEDepthConfig& config) {
  const unsigned p = config.preset;
  const bool narrow = p == 1 || p == 4 || p == 6 || p == 8;
  const sRgConstants& c = IsAllStereoPreset(p)   ? kAllStereoConstants
                          : config.swapCams != 0 ? kSwappedConstants
                          : narrow               ? kNarrowConstants
                                                 : kPlainConstants;
  regs.At(0x9058) = c.w9058;
  regs.At(0x905C) = c.w905c;
  regs.At(0x9060) = c.w9060;
  regs.At(0x9064) = c.w9064;
  DrusaWrite(regs, {0x9068, 0, 8}, c.byte9068);
  if (IsAllStereoPreset(p)) {
    SetBit(regs, 0x90AC, 0, true);
    DrusaWrite(regs, {0x90AC, 8, 8}, p == 22 || p == 29 ? 0 : 0x78);
    DrusaWrite(regs, {0x90AC, 16, 16}, 0x0A0F);
    SetBit(regs, 0x90A0, 16, true);
  }
}

/// Rows M to 15 - M of K ones, centred; two rows a word.
void WriteWindowMask(drusaRegs_t& regs, unsigned k) {
  const unsigned m = (16 - k) >> 1;
  uint32_t rows[16] = {};
  for (unsigned row = m; row <= 15 - m && row < 16; ++row) {
    rows[row] = ((1u << k) - 1) << m & 0xFFFF;
  }
  for (unsigned j = 0; j < 8; ++j) {
    regs.At(0x9280 + 4 * j) = rows[2 * j] | rows[2 * j + 1] << 16;
  }
}

void WriteRamp(drusaRegs_t& regs, bool alternative) {
  const double* ramp = alternative ? kAltRamp : kRamp;
  for (uint32_t copy : {0x9300u, 0x9340u, 0x9380u, 0x93C0u}) {
    for (uint32_t k = 0; k < 16; ++k) {
      DrusaWriteFixed(regs, {copy + 4 * k, 0, 14}, ramp[k], 13);
    }
  }
}

void WriteOutputControl(drusaRegs_t& regs, unsigned p) {
  if (IsAllStereoPreset(p)) {
    SetBit(regs, 0x1B028, 2, true);
    SetBit(regs, 0x1B02C, 2, true);
    DrusaWrite(regs, {0x1B030, 4, 2}, 1);
    SetBit(regs, 0x90A0, 20, true);
    SetBit(regs, 0x90A4, 28, true);
  }
  if (!IsFlatPreset(p)) {
    return;
  }
  SetBit(regs, 0x1B030, 4, false);
  regs.At(0x1B048) = (regs.At(0x1B048) & 0xFFF00008) | 0x1FFF3;
  SetBit(regs, 0x90A0, 20, false);
  DrusaWrite(regs, {0x9044, 0, 3}, 3);
  if (p == 29 || p == 30) {
    DrusaWrite(regs, {0x1B030, 0, 6}, 0x30);
    regs.At(0x1B048) = (regs.At(0x1B048) & 0xFFF00008) | 0x1FFF0;
    SetBit(regs, 0x1B028, 2, true);
    SetBit(regs, 0x1B02C, 2, true);
  }
}

}  // namespace

int RegsUpdateImpl::ProduceRgConfig() {
  const PCEDepthConfig& config = *config_;
  drusaRegs_t& regs = *working_;
  const unsigned p = config.preset;
  const CamParams& cam0 = calib_.cam[0];
  const CamParams& cam1 = calib_.cam[1];
  const int64_t w0 = cam0.width;
  const int64_t h0 = cam0.height;
  const double sigma = config.sensorScale;

  DrusaWrite(regs, {0x9040, 0, 7}, 1);
  DrusaWrite(regs, {0x9040, 8, 7}, (h0 >> 4) - 2);
  DrusaWrite(regs, {0x9040, 16, 7}, 1);
  DrusaWrite(regs, {0x9040, 24, 7}, (w0 >> 4) - 2);

  DrusaWrite(regs, {drusa::kRgRoi0X, 16, 10}, w0 / 2 - 8);
  DrusaWrite(regs, {drusa::kRgRoi0X, 0, 10}, 0);
  DrusaWrite(regs, {drusa::kRgRoi0Y, 16, 10}, h0 / 2 - 8);
  DrusaWrite(regs, {drusa::kRgRoi0Y, 0, 10}, 0);
  DrusaWrite(regs, {drusa::kRgSize, 0, 10}, w0 / 2 - 1);
  DrusaWrite(regs, {drusa::kRgSize, 16, 10}, h0 / 2 - 1);

  if (config.rgFullWidth != 0) {
    DrusaWrite(regs, {0x90C0, 0, 11}, 0);
    DrusaWrite(regs, {0x90C0, 16, 11}, int64_t{cam1.width} - 1);
  } else {
    DrusaWrite(regs, {0x90C0, 16, 11},
               DrusaCeil(sigma * (static_cast<double>(cam1.calibWidth) - 1 - marginRight_)));
    DrusaWrite(regs, {0x90C0, 0, 11},
               base::SaturatingCast<int64_t>(std::floor(sigma * marginLeft_)));
  }
  DrusaWrite(regs, {drusa::kRgReadHeight, 0, 11}, 0);
  DrusaWrite(regs, {drusa::kRgReadHeight, 16, 11}, int64_t{cam1.height} - 1);

  SetBit(regs, 0x9044, 7, true);
  DrusaWrite(regs, {0x9264, 16, 11}, w0 / 2 - 1);
  DrusaWrite(regs, {0x9264, 0, 11}, 0);
  DrusaWrite(regs, {0x9268, 16, 11}, h0 / 2 - 1);
  DrusaWrite(regs, {0x9268, 0, 11}, 0);

  DrusaWrite(regs, {0x90A0, 8, 8}, rgLevel1_);
  DrusaWrite(regs, {0x90A4, 0, 8}, config.rgLevels[0]);
  DrusaWrite(regs, {0x90A8, 0, 8}, rgLevel2_);
  DrusaWrite(regs, {0x90A8, 16, 8}, config.rgLevels[1]);
  DrusaWrite(regs, {0x90A8, 24, 8}, config.rgLevels[2]);

  for (uint8_t k = 0; k < 8; ++k) {
    DrusaWrite(regs, {0x90E4, static_cast<uint8_t>(4 * k), 4}, config.rgNibbles[k] & 0xF);
  }
  DrusaWrite(regs, {0x90F8, 0, 3}, config.rgCtl0);
  DrusaWrite(regs, {0x90F8, 4, 2}, config.rgCtl1);
  DrusaWrite(regs, {0x90F8, 8, 1}, config.rgCtl2);
  DrusaWrite(regs, {0x90FC, 0, 9}, config.rgCtl3);
  DrusaWrite(regs, {0x90FC, 9, 1}, config.rgCtl4);
  DrusaWrite(regs, {0x90FC, 16, 5}, config.rgCtl5);
  DrusaWrite(regs, {0x90FC, 24, 5}, config.rgCtl6);

  WriteConstants(regs, config);
  WriteWindowMask(regs, config.rgWindowSize);

  constexpr uint16_t kBinLimit[9] = {200, 160, 200, 200, 160, 200, 160, 200, 160};
  DrusaWrite(regs, {0x9198, 0, 9}, p < 9 ? kBinLimit[p] : 200);
  DrusaWrite(regs, {0x9194, 0, 16}, 0xFFFF);
  for (uint32_t offset = 0x91C0; offset <= 0x91FC; offset += 4) {
    regs.At(offset) = config.rgBinWord;
  }
  WriteRamp(regs, config.rgAltRamp != 0);

  if (IsAllStereoPreset(p)) {
    DrusaWrite(regs, {drusa::kRgControl, 0, 16}, 3435);
    SetBit(regs, 0x9130, 8, false);
  }
  DrusaWrite(regs, {0x90EC, 16, 16}, 1);
  SetBit(regs, 0x90A0, 20, config.swapCams != 0);
  WriteOutputControl(regs, p);
  return 0;
}

}  // namespace irisk
