// The rear portrait configurations: the single-pass tele-wide depth of the tele and wide pair in
// its 4:3 and 16:9 forms, and the scaling of its depth output onto the requested size. The tele
// frame (640 x 480) and the wide frame (672 x 480) are matched on a 320 x 240 RG grid, and RGS-RFV
// block 1 maps that grid onto the output with one uniform scale and a centring offset. Everything
// but that scaling is fixed; the words are written over the base preset.

#include <cmath>

#include "base/arithmetic.h"
#include "irisk/depth/RegsUpdate.h"
#include "irisk/depth/drusa_fixed.h"

namespace irisk {

namespace {

constexpr sDrusaWord kKq8xWords[] = {
    // Top control: the RMA input sizes of the tele and wide frames.
    {0x00074, 1},
    {0x00078, 1},
    {0x000B0, DrusaSize(640, 480)},
    {0x000C4, DrusaSize(672, 480)},
    // RG control.
    {0x09008, 0},
    {0x09040, 0x26011C01},
    {0x09044, 0x000001A2},
    {0x09058, 0x00040001},
    {0x0905C, 0x00400010},
    {0x09060, 0x00000100},
    {0x09068, 0},
    {0x090A0, 0x03015038},
    {0x090A8, 0x78600151},
    {0x090AC, 0x0A0F7801},
    {0x090CC, 0x00000FC8},
    {0x090D0, 0x008C000E},
    {0x090D4, 0x0084000E},
    {0x090D8, 0x000A00F6},
    {0x090DC, 0x000A00F6},
    {0x090EC, 0x00010032},
    {0x090F8, 0x00000100},
    {0x090FC, 0x00000200},
    {0x0911C, 0xA7A0A925},
    {0x09130, 0x00000003},
    {0x09184, 0x0008143C},
    {0x09194, 0x2000FFFF},
    {0x09198, 0x000000FF},
    // Blocks that never reach the engine.
    {0x0C000, 0},
    {0x0E000, 0},
    // DSC on, with its two sets of six limits (in 1/256 pixel) for the 640 x 480 grid.
    {0x10000, 1},
    {0x10004, 0x00028000},
    {0x10008, 0x0001E000},
    {0x1000C, 0x001D4000},
    {0x10010, 0x001DE000},
    {0x10014, 0x0002C000},
    {0x10018, 0x00022000},
    {0x1001C, 0x00031000},
    {0x10020, 0x0001E000},
    {0x10024, 0x001D2000},
    {0x10028, 0x001DE000},
    {0x1002C, 0x0002E000},
    {0x10030, 0x00022000},
    {0x10034, 0x400},
    {0x10038, 0x400},
    {0x1003C, 0x400},
    {0x10040, 0x400},
    {0x10054, 0x03F7FFC0},
    {0x10058, 0x03F7FFC0},
    {0x1005C, 0},
    // GMS: two search windows 20 pixels inside the 320 x 240 grid.
    {0x15000, 0x0412143F},
    {0x15004, 1},
    {0x15008, 1},
    {0x1501C, 1},
    {0x15020, 0x012C0014},
    {0x15024, 0x00DC0014},
    {0x15028, 0x012C0014},
    {0x1502C, 0x00DC0014},
    // DXC: the unit homographies and scales.
    {0x16014, 0x00100000},
    {0x16030, 0x00800000},
    {0x16040, 0x01000000},
    {0x16054, 0x00400000},
    {0x16058, 0x01000000},
    {0x16068, 0x01000000},
    {0x16078, 0x00400000},
    // RGS-RFV block 0 off, at 320 x 240.
    {0x17000, 0x003C70A2},
    {0x17008, DrusaSize(319, 239)},
    // WMA enables: channels 0, 2, 5, 8, 9 and 10.
    {0x1A000, 0x725},
    {0x1A080, 0x725},
    {0x1A02C, 2},
    // S2D and output control.
    {0x1B030, 0x30},
    {0x1B03C, 0x012CB1D1},
    {0x1E004, 0x36},
};

// RGS-RFV block 1, offsets from its start: a unit reprojection and unit resampling scales about
// centre A (156, 116) and centre B (160, 120). The scaling rewrites the first 23 words; the
// unchanged matrix words (m1, m3, m6, m7, m8) are stated too, since the scaling relies on them.
constexpr sDrusaWord kKq8xRgs1Words[] = {
    {0x098, 0x01000000},                                            // m0, first copy
    {0x09C, 0},          {0x0A0, 0x4000},                           // m2
    {0x0A4, 0},          {0x0A8, 0x01000000},                       // m4
    {0x0AC, 0x4000},                                                // m5
    {0x0B0, 0},          {0x0B4, 0},          {0x0B8, 0x00400000},  // m8
    {0x0F4, 0x01000000},                                            // m0, second copy
    {0x0F8, 0},          {0x0FC, 0x4000},     {0x100, 0},          {0x104, 0x01000000},
    {0x108, 0x4000},     {0x10C, 0},          {0x110, 0},          {0x114, 0x00400000},
    {0x214, 0x20000},  // resampling scales, 17 fraction bits
    {0x234, 0x20000},    {0x254, 0x20000},    {0x274, 0x20000},    {0x294, 0x20000},
    {0x2B4, 0x20000},    {0x2D4, 0x20000},    {0x2F4, 0x20000},    {0x02C, 0x0073009B},
    {0x030, 0x0073009B}, {0x034, 0x0073009B}, {0x038, 0x0073009B}, {0x03C, 0x0074009C},
    {0x054, 0x5000},     {0x058, 0x3C00},     {0x00C, 0},          {0x01C, 0x02020202},
    {0x024, 0},          {0x040, 0x076C0744}, {0x044, 0x009400BC}, {0x048, 0x400},
    {0x04C, 0x400},      {0x05C, 0x0007A000}, {0x060, 0x0007B400}, {0x064, 0x00006000},
    {0x068, 0x00004C00}, {0x06C, 0x400},      {0x070, 0x400},      {0x084, 0x03BFFFC0},
    {0x088, 0x03BFFFC0}, {0x0C8, 0x0E000000}, {0x0BC, 0},  // half-pixel offsets
    {0x0C0, 0},          {0x118, 0},          {0x11C, 0},          {0x0CC, 0},
    {0x0D0, 0},          {0x0D4, 0},          {0x0DC, 0},          {0x0E0, 0},
    {0x0E4, 0},          {0x0F0, 0},
};

// Input units: no downscale (offset -1.0, scale 1.0 in 17 fraction bits), mode 2.
constexpr sDrusaUnitWord kKq8xUnitWords[] = {
    {0x000, 0x40000001, 0x40000001},
    {0x004, 0x000EFA7F, 0x000EFA9F},  // width - 1 and height - 1: 639 or 671, 479
    {0x008, 0x001DF27F, 0x001DF29F},
    {0x00C, 0x3FFE0000, 0x3FFE0000},
    {0x010, 0x3FFE0000, 0x3FFE0000},
    {0x014, 0x00020000, 0x00020000},
    {0x018, 0x00020000, 0x00020000},
    {0x800, 0xFFF00703, 0xFFF00703},  // DR mode
};

// Entries 0, 4, 12, 20 and 28 of the four runs of the interpolation table.
constexpr uint32_t kKq8xPhases[] = {0, 4, 12, 20, 28};
constexpr uint32_t kKq8xTaps[4][5] = {{0, 1852, 1748, 1868, 2020},
                                      {4096, 3948, 2980, 1596, 372},
                                      {0, 372, 1596, 2980, 3948},
                                      {0, 2020, 1868, 1748, 1852}};
constexpr uint32_t kInterpolationTable = 0x060;

constexpr DrusaKernel kKq8xKernel0 = {96,  -8, -62, -8,   96,  96, -56, -132, -56,
                                      96,  96, -72, -160, -72, 96, 96,  -56,  -132,
                                      -56, 96, 96,  -8,   -62, -8, 96};
constexpr DrusaKernel kKq8xKernel1 = {96, 68, 0,   -68, -96, 68, 48, 0,   -48, -68, 0,  0, 0,
                                      0,  0,  -68, -48, 0,   48, 68, -96, -68, 0,   68, 96};
constexpr DrusaKernel kKq8xKernel3 = {192,  192,  160, 68,  0,    192,  192, 112, 0,
                                      -68,  160,  112, 0,   -112, -160, 68,  0,   -112,
                                      -192, -192, 0,   -68, -160, -192, -192};
constexpr DrusaKernelBank kKq8xKernels = {kKq8xKernel0, kKq8xKernel1, DrusaTransposed(kKq8xKernel0),
                                          kKq8xKernel3, DrusaMirrored(kKq8xKernel3)};

// The coefficient words whose low bits the configuration sets, keeping the preset's upper bits.
constexpr sDrusaField kCoefficient0{0x02C, 0, 19};
constexpr sDrusaField kCoefficient4{0x03C, 0, 20};

constexpr sDrusaReadChannel kKq8xReadChannels[] = {
    {0x1E040, 0x100, 0x00A00000, 0x380, DrusaSize(640, 480)},  // tele
    {0x1E068, 0x100, 0x01400000, 0x380, DrusaSize(672, 480)},  // wide
};

// The depth filter binds 0 (normalised depth), 5 (GMS points), 8 (DX) and 9 (DY).
constexpr sDrusaWriteChannel kKq8xWriteChannels[] = {
    {0x1F074, 0x04600000, 0x280, DrusaSize(320, 240), 0, 0},
    {0x1F0A8, 0x05000000, 0x140, DrusaSize(160, 240), 0, 0},
    {0x1F140, 0x03C00000, 0xFA00, DrusaSize(8000, 1), 0, 0},
    {0x1F1D0, 0x01E00000, 0x280, DrusaSize(320, 240), 0, 0},
    {0x1F200, 0x02800000, 0x280, DrusaSize(320, 240), 0, 0},
    {0x1F230, 0x03200000, 0x140, DrusaSize(160, 240), 1, 0},
};

// The 16:9 form: every size that depends on the input height, 360 rows (180 on the grid).
constexpr sDrusaWord k16By9Words[] = {
    {0x000B0, DrusaSize(640, 360)},
    {0x000C4, DrusaSize(672, 360)},
    {0x01004, 0x000B3A7F},
    {0x01008, 0x0016727F},
    {0x0101C, 0x000B3800},
    {0x02004, 0x000B3A9F},
    {0x02008, 0x0016729F},
    {0x0201C, 0x000B3800},
    {0x09040, 0x26011401},
    {drusa::kRgRoi0Y, 0x00AC0000},  // y 0 to 172
    {drusa::kRgSize, DrusaSize(319, 179)},
    {drusa::kRgReadHeight, 0x01670000},
    {0x09268, 0x00B30000},
    {0x10008, 0x00016800},
    {0x10020, 0x00016800},
    {0x10010, 0x001E5800},
    {0x10028, 0x001E5800},
    {0x10018, 0x0001A800},
    {0x10030, 0x0001A800},
    {0x10034, 0x400},
    {0x10038, 0x400},
    {0x1003C, 0x400},
    {0x10040, 0x400},
    {0x15024, 0x00A00014},  // GMS windows, y 20 to 160
    {0x1502C, 0x00A00014},
    {0x17008, DrusaSize(319, 179)},
    {0x19008, DrusaSize(319, 179)},
    {0x1903C, 0x0056009C},  // centre A at y 86
    {0x19040, 0x078A0744},
    {0x19044, 0x007600BC},
    {0x19048, 0x400},
    {0x1904C, 0x400},
    {0x19058, 0x00002D00},  // centre B at y 90
    {0x19060, 0x0007C300},
    {0x19068, 0x00003D00},
    {0x1906C, 0x400},
    {0x19070, 0x400},
    {0x1E05C, DrusaSize(640, 360)},
    {0x1E084, DrusaSize(672, 360)},
    {0x1F094, DrusaSize(320, 180)},
    {0x1F0C8, DrusaSize(160, 180)},
    {0x1F1F0, DrusaSize(320, 180)},
    {0x1F220, DrusaSize(320, 180)},
    {0x1F250, DrusaSize(160, 180)},
};

void WriteKq8xInputUnits(drusaRegs_t& regs) {
  DrusaWriteUnitWords(regs, kKq8xUnitWords);
  for (unsigned unit = 0; unit < 2; ++unit) {
    const uint32_t first = drusa::kInputUnit0 + unit * drusa::kInputUnitStride;
    for (uint32_t k = 0; k < 4; ++k) {
      DrusaWrite(regs, {first + kCoefficient0.offset + 4 * k, 0, kCoefficient0.width}, k == 0);
    }
    for (uint32_t k = 0; k < 8; ++k) {
      DrusaWrite(regs, {first + kCoefficient4.offset + 4 * k, 0, kCoefficient4.width}, k == 0);
    }
    for (uint32_t run = 0; run < 4; ++run) {
      for (uint32_t i = 0; i < std::size(kKq8xPhases); ++i) {
        regs.At(first + kInterpolationTable + 4 * (32 * run + kKq8xPhases[i])) = kKq8xTaps[run][i];
      }
    }
    DrusaWriteKernelBank(regs, unit, kKq8xKernels);
  }
}

/// Signed 10-bit x (bits 9:0) and y (bits 25:16) of an RG range word.
int32_t RangeStart(uint32_t word) { return static_cast<int32_t>(word << 22) >> 22; }
int32_t RangeEnd(uint32_t word) { return static_cast<int32_t>(word << 6) >> 22; }

/// A real register value rounded half away from zero and held to 32 bits.
int64_t Fixed(double value, int fractionBits) {
  return base::SaturatingCast<int32_t>(std::round(std::ldexp(value, fractionBits)));
}

}  // namespace

void RegsUpdate_RearSdofKq8xWideTele(FPStruct::drusaRegs_t* regs) {
  drusaRegs_t& r = *regs;
  DrusaWriteWords(r, kKq8xWords);
  WriteKq8xInputUnits(r);
  DrusaWriteRgGrid320x240(r);
  for (uint32_t o = 0x091C0; o < 0x09200; o += 4) {
    r.At(o) = 0x32;
  }
  for (const sDrusaWord& w : kKq8xRgs1Words) {
    r.At(drusa::kRgsRfvBlock1 + w.offset) = w.value;
  }
  DrusaEnableReadChannels(r, kKq8xReadChannels);
  DrusaEnableWriteChannels(r, kKq8xWriteChannels);
}

void RegsUpdate_RearSdofScaleRgs(const PCEDepthConfig* config, FPStruct::drusaRegs_t* regs) {
  drusaRegs_t& r = *regs;
  const int32_t x0 = RangeStart(r.At(drusa::kRgRoi0X));
  const int32_t x1 = RangeEnd(r.At(drusa::kRgRoi0X));
  const int32_t y0 = RangeStart(r.At(drusa::kRgRoi0Y));
  const int32_t y1 = RangeEnd(r.At(drusa::kRgRoi0Y));
  const int32_t nx = x1 - x0 + 8;
  const int32_t ny = y1 - y0 + 8;
  const double width = config->cropWidth;
  const double height = config->cropHeight;
  const double sx = config->scaledCamWidth;
  const double sy = config->scaledCamHeight;

  // One factor for both axes, the larger, so that the grid covers the output; the other axis is
  // centred on it.
  double kx = sx / nx;
  double ky = sy / ny;
  double ox = (width - sx) * 0.5 + (3.5 - x0) * kx;
  double oy = (height - sy) * 0.5 + (3.5 - y0) * ky;
  if (kx < ky) {
    ox = (3.5 - x0) * ky + (width - ky * nx) * 0.5;
    kx = ky;
  } else if (ky < kx) {
    oy = (3.5 - y0) * kx + (height - kx * ny) * 0.5;
    ky = kx;
  }

  const uint32_t b = drusa::kRgsRfvBlock1;
  for (const uint32_t copy : {0x098u, 0x0F4u}) {
    DrusaWrite(r, {b + copy, 0, 26}, Fixed(kx, 24));         // m0
    DrusaWrite(r, {b + copy + 0x10, 0, 26}, Fixed(ky, 24));  // m4
    DrusaWrite(r, {b + copy + 0x08, 0, 25}, Fixed(ox, 12));  // m2
    DrusaWrite(r, {b + copy + 0x14, 0, 25}, Fixed(oy, 12));  // m5
  }
  for (uint32_t group = 0; group < 8; ++group) {
    DrusaWrite(r, {b + 0x214 + 0x20 * group, 0, 23}, Fixed(group < 4 ? kx : ky, 17));
  }
  const uint16_t halfX = static_cast<uint16_t>(nx) / 2;
  const uint16_t halfY = static_cast<uint16_t>(ny) / 2;
  for (uint32_t o = 0x02C; o <= 0x038; o += 4) {
    DrusaWrite(r, {b + o, 0, 11}, halfX);
    DrusaWrite(r, {b + o, 16, 11}, halfY);
  }
  DrusaWrite(r, {b + 0x03C, 0, 10}, halfX);
  DrusaWrite(r, {b + 0x03C, 16, 10}, halfY);
  DrusaWrite(r, {b + 0x054, 0, 18}, config->cropWidth >> 1);
  DrusaWrite(r, {b + 0x058, 0, 18}, config->cropHeight >> 1);
  DrusaWrite(r, {b + 0x090, 0, 11}, -10);
  DrusaWrite(r, {b + 0x090, 16, 11}, config->cropWidth + 9);
  DrusaWrite(r, {b + 0x008, 0, 10}, config->cropWidth - 1);
  DrusaWrite(r, {b + 0x008, 16, 10}, config->cropHeight - 1);
  DrusaWrite(r, {b + 0x000, 0, 3}, 3);
}

int RegsUpdateImpl::ProduceRearSDoFConfig() {
  switch (config_->preset) {
    case kDepthPresetRearPortrait:
      RegsUpdate_RearSdofKq8xWideTele(working_);
      RegsUpdate_RearSdofScaleRgs(config_, working_);
      break;
    case kDepthPresetRearPortraitWide:
      RegsUpdate_RearSdofKq8xWideTele(working_);
      DrusaWriteWords(*working_, k16By9Words);
      RegsUpdate_RearSdofScaleRgs(config_, working_);
      break;
    case kDepthPresetRearPortraitOnly:
      RearStereoTeleWideCtm1stPass();
      break;
    case kDepthPresetRearPortraitOnlyAlt:
      RearStereoTeleWideCtm2ndPass();
      break;
    default:
      break;
  }
  return 0;
}

}  // namespace irisk
