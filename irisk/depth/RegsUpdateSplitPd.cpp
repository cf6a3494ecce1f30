// The split-PD configuration. The engine reads the sensor's two phase-detection images on read
// channels 0 and 1, decimates them line by line and filters them in the input units, and writes
// the disparity and its score for the focus filter on write channels 8 and 10. The image is built
// from the reset state alone; the frame geometry (sizes, stride, decimation and filters) is then
// set per phase-detection frame.
//
// Of the configuration's fixed words only those listed here are known; the others (the long runs
// of the input units' back parts and of the RG, prediction, GMS, DXC and RGS-RFV blocks) keep
// their reset values.

#include "irisk/depth/RegsUpdate.h"
#include "irisk/depth/drusa_fixed.h"

namespace irisk {

namespace {

constexpr sDrusaWord kSplitPdWords[] = {
    {0x00000, 0},
    {0x0003C, 0},
    {0x00040, 0},
    {0x00074, 5},
    {0x00078, 5},
    // RG block, over the decimated phase-detection images.
    {0x09040, 0x1D011501},
    {0x09058, 0x002E000B},
    {drusa::kRgRoi0X, 0x01000000},
    {drusa::kRgRoi0Y, 0x00C00000},
    {0x090C0, 0x020F0000},
    {drusa::kRgReadHeight, 0x018F0000},
    {0x09264, 0x01070000},
    {0x09268, 0x00C70000},
    {0x0B000, 0},  // SIP blocks and the DSC unit off
    {0x0B800, 0},
    {0x10000, 0},
    {0x0C000, 0},
    {0x0E000, 0},
    {0x15000, 0x0410113F},               // GMS
    {0x16000, 2},                        // DXC
    {drusa::kRgsRfvBlock0, 0x003C70A2},  // both RGS-RFV blocks off
    {drusa::kRgsRfvBlock1, 0x00207022},
    {0x18000, 0x010C0804},
    {0x18004, 0x1C181410},
    {0x1A000, 0x500},  // write channels 8 and 10
    {0x1A080, 0x500},
    {0x1B010, 0x21},
    {0x1B01C, 2},
    {0x1B024, 1},
    {0x1B030, 0x30},
    {0x1B038, 0},
    {0x1B03C, 0},
    {0x1B040, 0},
    {0x1E000, 1},
    {0x1E004, 0x36},
    {0x1F140, 0},  // write channels 5 and 9 off
    {0x1F200, 0},
};

constexpr sDrusaUnitWord kSplitPdUnitWords[] = {
    {0x000, 0x20000300, 0x20000300},  // row-period code 3
    {0x010, 0x3FFE0000, 0x3FFE0000},  // vertical offset -1.0
    {0x018, 0x00020000, 0x00020000},  // vertical step 1.0
    {0x01C, 0x000C6000, 0x000C6000},
    {0x020, 0, 0},
    {0x024, 0x01010000, 0x01010000},
    {0x028, 0x01010000, 0x01010000},
    {0x05C, 0x01010004, 0x01010004},
    {0x800, 0x7D019004, 0x7D019004},
    {0x804, 0x99, 0x99},
    {0x808, 0x83FF21FF, 0x83FF21FF},
    {0x80C, 0x83FF21FF, 0x83FF21FF},
};

// The input units' 128-word table: zero but for two runs of sixteen 0x1000.
constexpr uint32_t kUnitTable = 0x060;
constexpr uint32_t kUnitTableWords = 128;
constexpr uint32_t kUnitTableRuns[] = {0x0E0, 0x1A0};

constexpr DrusaKernel kZeroSumKernel = {34,  17, 7,  17,  34,  17,  -24, -36, -24, 17, 7,  -36, -60,
                                        -36, 7,  17, -24, -36, -24, 17,  34,  17,  7,  17, 34};
constexpr DrusaKernel kFlatKernel = {16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16,
                                     16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16};
constexpr DrusaKernelBank kSplitPdBank = {kZeroSumKernel, kZeroSumKernel, kZeroSumKernel,
                                          kFlatKernel, kFlatKernel};

void WriteInputUnits(drusaRegs_t& regs) {
  DrusaWriteUnitWords(regs, kSplitPdUnitWords);
  for (uint32_t unit : {drusa::kInputUnit0, drusa::kInputUnit0 + drusa::kInputUnitStride}) {
    for (uint32_t i = 0; i < kUnitTableWords; ++i) {
      regs.At(unit + kUnitTable + 4 * i) = 0;
    }
    for (uint32_t run : kUnitTableRuns) {
      for (uint32_t i = 0; i < 16; ++i) {
        regs.At(unit + run + 4 * i) = 0x1000;
      }
    }
  }
  DrusaWriteKernelBank(regs, 0, kSplitPdBank);
  DrusaWriteKernelBank(regs, 1, kSplitPdBank);
}

/// Units 2, 3, 6 and 7 keep only the first word of each group.
void WriteWindowUnits(drusaRegs_t& regs) {
  for (uint32_t k = 0; k < drusa::kWindowUnits; ++k) {
    const uint32_t unit = drusa::kWindowUnit0 + k * drusa::kWindowUnitStride;
    const bool single = k == 2 || k == 3 || k == 6 || k == 7;
    regs.At(unit) = 0;
    for (uint32_t w = 0; w < 4; ++w) {
      regs.At(unit + 0x10 + 4 * w) = single && w != 0 ? 0 : 0x05000000;
      regs.At(unit + 0x20 + 4 * w) = single && w != 0 ? 0 : 0x03FF0000;
    }
    for (uint32_t o = 0x30; o < 0x50; o += 4) {
      regs.At(unit + o) = 0;
    }
  }
}

// What the decimation pattern changes: the row period, the horizontal sampling and the filters.
struct sSplitPdMode {
  uint32_t rowPeriod;
  uint32_t widthDivisor;
  int32_t horizontalOffset;  // 2^-17
  uint32_t horizontalStep;   // 2^-17
  int32_t horizontal[4];     // centre and three one-sided taps, 2^-17
  int32_t vertical[8];       // centre and seven one-sided taps, 2^-18
};

constexpr sSplitPdMode kModes[] = {
    {4,
     1,
     -131072,
     0x20000,
     {0x20000, 0, 0, 0},
     {65921, 57705, 37477, 15273, 0, -5542, -4651, -2150}},
    {8,
     2,
     -65536,
     0x3FFFF,
     {66322, 39009, -65, -6569},
     {30063, 29083, 26284, 22065, 17005, 11752, 6911, 2943}},
    {2, 1, -131072, 0x20000, {0x20000, 0, 0, 0}, {130954, 79647, 0, -18142, 0, 4536, 0, -446}},
};

constexpr uint32_t kReadDescriptors[] = {0x1E040, 0x1E068};
constexpr uint32_t kReadSizes[] = {drusa::kReadChannel0Size, 0x0C4};
constexpr uint32_t kWriteDm8 = 0x1F1D0;
constexpr uint32_t kWriteDm10 = 0x1F230;

}  // namespace

int RegsUpdateImpl::ProduceSplitPdConfig() {
  drusaRegs_t& regs = *working_;
  DrusaWriteWords(regs, kSplitPdWords);
  WriteInputUnits(regs);
  WriteWindowUnits(regs);
  DrusaWriteRgRamps(regs);
  for (uint32_t o = 0x91C0; o < 0x9200; o += 4) {
    regs.At(o) = 0x283287FF;
  }
  // The channels' addresses stay the placeholders that the driver replaces for each frame.
  for (uint32_t descriptor : kReadDescriptors) {
    regs.At(descriptor) = 1;
    regs.At(descriptor + 0x0C) = 0x200;
  }
  regs.At(kWriteDm8) = 1;
  regs.At(kWriteDm10) = 1;
  return 0;
}

bool SplitPDGeometryFits(unsigned width, unsigned height, RegsUpdate::SplitPDMode mode) {
  if (mode > RegsUpdate::kEverySecondLine || width == 0 || width > 2048 || height > 16383) {
    return false;
  }
  const sSplitPdMode& m = kModes[mode];
  if (height < m.rowPeriod / 2) {
    return false;
  }
  const uint32_t rows = (height - m.rowPeriod / 2) / m.rowPeriod;
  const uint32_t outHeight = (rows + 3) & ~3u;
  const uint32_t outWidth = (width / m.widthDivisor + 3) & ~7u;
  // The engine's output window is six pixels inside the decimated image on each side.
  return outHeight >= 12 && outWidth >= 12;
}

void RegsUpdateImpl::SetSplitPDMode(unsigned width, unsigned height, unsigned stride64,
                                    RegsUpdate::SplitPDMode mode, unsigned drTop0,
                                    unsigned drTop1) {
  drusaRegs_t& regs = *working_;
  const sSplitPdMode& m = kModes[mode <= RegsUpdate::kEverySecondLine ? unsigned{mode} : 0u];
  DrusaWrite(regs, {drusa::kInputUnit0 + 0x800, 20, 12}, drTop0);
  DrusaWrite(regs, {drusa::kInputUnit0 + drusa::kInputUnitStride + 0x800, 20, 12}, drTop1);
  for (unsigned k = 0; k < 2; ++k) {
    regs.At(kReadSizes[k]) = height << 16 | (width & 0xFFFF);
    DrusaWrite(regs, {kReadDescriptors[k] + 0x14, 6, 24}, stride64);
    DrusaWrite(regs, {kReadDescriptors[k] + 0x1C, 0, 14}, width);
    DrusaWrite(regs, {kReadDescriptors[k] + 0x1C, 16, 14}, height);
  }

  // Unsigned arithmetic throughout, as the engine's fields take it.
  const uint32_t rows = (height - m.rowPeriod / 2) / m.rowPeriod;
  const uint32_t outHeight = (rows + 3) & ~3u;
  const uint32_t outWidth = (width / m.widthDivisor + 3) & ~7u;
  for (uint32_t unit : {drusa::kInputUnit0, drusa::kInputUnit0 + drusa::kInputUnitStride}) {
    DrusaWrite(regs, {unit + 0x004, 0, 11}, width - 1);
    DrusaWrite(regs, {unit + 0x004, 11, 11}, rows);
    DrusaWrite(regs, {unit + 0x008, 0, 12}, outWidth - 1);
    DrusaWrite(regs, {unit + 0x008, 12, 12}, outHeight - 1);
    DrusaWrite(regs, {unit + 0x01C, 11, 11}, rows);
    DrusaWrite(regs, {unit + 0x00C, 0, 30}, m.horizontalOffset);
    DrusaWrite(regs, {unit + 0x014, 0, 18}, m.horizontalStep);
    DrusaWrite(regs, {unit + 0x000, 8, 3}, m.rowPeriod - 1);
    for (uint32_t i = 0; i < 4; ++i) {
      DrusaWrite(regs, {unit + 0x02C + 4 * i, 0, 19}, m.horizontal[i]);
    }
    for (uint32_t i = 0; i < 8; ++i) {
      DrusaWrite(regs, {unit + 0x03C + 4 * i, 0, 20}, m.vertical[i]);
    }
  }

  const uint32_t p = outHeight / 2 - 6;
  const uint32_t q = outWidth / 2 - 6;
  DrusaWrite(regs, {0x90C0, 16, 11}, outWidth - 1);
  DrusaWrite(regs, {drusa::kRgReadHeight, 16, 11}, outHeight - 1);
  DrusaWrite(regs, {0x9040, 8, 7}, (p >> 3) - 4);
  DrusaWrite(regs, {0x9040, 24, 7}, (q >> 3) - 4);
  DrusaWrite(regs, {drusa::kRgRoi0X, 16, 10}, outWidth / 2 - 8);
  DrusaWrite(regs, {drusa::kRgRoi0Y, 16, 10}, outHeight / 2 - 8);
  DrusaWrite(regs, {drusa::kRgSize, 0, 10}, outWidth / 2 - 7);
  DrusaWrite(regs, {drusa::kRgSize, 16, 10}, outHeight / 2 - 7);
  DrusaWrite(regs, {0x9264, 16, 11}, outWidth / 2 - 7);
  DrusaWrite(regs, {0x9268, 16, 11}, outHeight / 2 - 7);

  DrusaWrite(regs, {kWriteDm8 + 0x18, 6, 24}, (outWidth + 50) >> 6);
  DrusaWrite(regs, {kWriteDm8 + 0x20, 0, 14}, q);
  DrusaWrite(regs, {kWriteDm8 + 0x20, 16, 14}, p);
  DrusaWrite(regs, {kWriteDm10 + 0x18, 6, 24}, (outWidth / 2 + 57) >> 6);
  DrusaWrite(regs, {kWriteDm10 + 0x20, 0, 14}, q / 2);
  DrusaWrite(regs, {kWriteDm10 + 0x20, 16, 14}, p);
}

}  // namespace irisk
