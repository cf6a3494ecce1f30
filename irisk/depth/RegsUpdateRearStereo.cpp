// The rear stereo passes that are not built from camera geometry, and the SIP units. The first
// pass scales both camera images by one common factor with a cubic filter and writes them back
// for the later passes; the third pass post-processes a half-size result in the GDR unit; the
// third pass with CTM reads the earlier passes' maps on read channels 2 to 4 and runs SIP unit 1
// on them. Descriptor addresses are placeholders that the driver replaces for each frame.
//
// Camera 0 of the rear pair is the calibration record's IR block, camera 1 its C block.

#include <algorithm>
#include <cmath>

#include "irisk/depth/RegsUpdate.h"
#include "irisk/depth/drusa_dma.h"
#include "irisk/depth/drusa_fixed.h"

namespace irisk {

namespace {

constexpr uint32_t kUnits[] = {drusa::kInputUnit0, drusa::kInputUnit0 + drusa::kInputUnitStride};

using drusa::descriptor::kDescriptorWord3;
using drusa::descriptor::kReadAddress;
using drusa::descriptor::kReadSize;
using drusa::descriptor::kReadStride;
using drusa::descriptor::kWriteAddress;
using drusa::descriptor::kWriteSize;
using drusa::descriptor::kWriteStride;
using drusa::descriptor::kWriteWord10;

uint32_t CeilDiv(uint32_t value, uint32_t divisor) { return (value + divisor - 1) / divisor; }

struct sReadChannel {
  uint32_t descriptor;
  uint32_t control;  // word 3 bits 8-16
  uint32_t address;
  uint32_t stride;  // 64-byte units
  uint32_t width;
  uint32_t height;
};

void EnableRead(drusaRegs_t& regs, const sReadChannel& c) {
  DrusaSetBit(regs, c.descriptor, 0, true);
  DrusaWrite(regs, {c.descriptor + kDescriptorWord3, 8, 9}, c.control);
  regs.At(c.descriptor + kReadAddress) = c.address;
  DrusaSetStride(regs, c.descriptor + kReadStride, c.stride);
  DrusaSetSize(regs, c.descriptor + kReadSize, c.height, c.width);
}

/// One input unit scaling a camera image by f: sizes, sampling and the constant words.
void ScaleInputUnit(drusaRegs_t& regs, uint32_t unit, uint32_t width, uint32_t height, double f) {
  DrusaWrite(regs, {unit, 0, 1}, 0);
  DrusaWrite(regs, {unit, 29, 3}, 1);
  DrusaWrite(regs, {unit + 0x004, 0, 11}, int64_t{width} - 1);
  DrusaWrite(regs, {unit + 0x004, 11, 11}, int64_t{height} - 1);
  DrusaWrite(regs, {unit + 0x008, 0, 12}, DrusaRound(f * width) - 1);
  DrusaWrite(regs, {unit + 0x008, 12, 12}, DrusaRound(f * height) - 1);
  DrusaWrite(regs, {unit + 0x01C, 11, 11}, int64_t{height} - 1);
  // The first output pixel's centre in input pixels, less the filter's reach of 1.5 pixels.
  for (uint32_t o : {0x00Cu, 0x010u}) {
    DrusaWriteFixed(regs, {unit + o, 0, 30}, 0.5 / f - 0.5 - 1, 17);
  }
  for (uint32_t o : {0x014u, 0x018u}) {
    DrusaWriteFixed(regs, {unit + o, 0, 18}, 1 / f, 17);
  }
  regs.At(unit + 0x024) = 0x01010000;
  regs.At(unit + 0x028) = 0x01010000;
  regs.At(unit + 0x05C) = 0x01010004;
  DrusaWrite(regs, {unit, 8, 3}, 0);
}

/// The cubic kernel widened by 1/f, centre and three taps, in both filters of both units.
void WriteScaleFilters(drusaRegs_t& regs, double f) {
  const double distances[7] = {-3, -2, -1, 0, 1, 2, 3};
  double c[7];
  cubicCoeff(distances, f, 7, c);
  for (uint32_t unit : kUnits) {
    for (uint32_t j = 0; j < 4; ++j) {
      DrusaWriteFixed(regs, {unit + 0x02C + 4 * j, 0, 19}, c[3 + j], 17);
      DrusaWriteFixed(regs, {unit + 0x03C + 4 * j, 0, 20}, c[3 + j], 18);
      DrusaWrite(regs, {unit + 0x04C + 4 * j, 0, 20}, 0);
    }
  }
}

/// Write channels 3 and 4 take the scaled images turned on their side: 64 a wide, b high.
void WriteScaledOutput(drusaRegs_t& regs, uint32_t descriptor, uint32_t address, uint32_t width,
                       uint32_t height, double f) {
  const int64_t a = DrusaCeil(f * height / 16);
  const int64_t b = DrusaCeil(f * width / 16);
  DrusaSetBit(regs, descriptor, 0, true);
  DrusaSetBit(regs, descriptor + kWriteWord10, 0, true);
  DrusaWrite(regs, {descriptor + kWriteSize, 0, 14}, 64 * a);
  DrusaWrite(regs, {descriptor + kWriteSize, 16, 14}, b);
  DrusaWrite(regs, {descriptor + kWriteStride, 6, 24}, 2 * a);
  regs.At(descriptor + kWriteAddress) = address;
}

void WriteSipUnitTiming(drusaRegs_t& regs, uint32_t block) {
  DrusaWrite(regs, {block + 4, 0, 6}, 32);
  DrusaWrite(regs, {block + 4, 8, 8}, 50);     // 49.6
  DrusaWrite(regs, {block + 4, 16, 10}, 397);  // 396.8
}

void WriteSipUnit1(drusaRegs_t& regs) {
  DrusaSetBit(regs, 0xB800, 0, true);
  DrusaSetBit(regs, 0xB800, 8, true);
  DrusaWrite(regs, {0xB800, 16, 3}, 7);
  DrusaSetBit(regs, 0xB800, 19, false);
  WriteSipUnitTiming(regs, 0xB800);
}

}  // namespace

int RegsUpdateImpl::ProduceRearStereoFirstPass(const sCIspCmdChDrusaCalibration& calibration,
                                               const PCEDepthConfig& /*config*/) {
  CorrectOutputResForMultiPass();
  drusaRegs_t& regs = *working_;
  const uint32_t w0 = calibration.irNative.nativeWidth;
  const uint32_t h0 = calibration.irNative.nativeHeight;
  const uint32_t w1 = calibration.cNative.nativeWidth;
  const uint32_t h1 = calibration.cNative.nativeHeight;
  // One factor for both cameras: the harmonic mean of the two that fit camera 0 turned on its
  // side into the output.
  const double r1 = static_cast<double>(correctedHeight_) / w0;
  const double r2 = static_cast<double>(correctedWidth_) / h0;
  const double f = 2 * r1 * r2 / (r1 + r2);
  // The step field holds steps below 2.0 and the size fields 2048 pixels: anything else would be
  // a silently wrong scaling.
  if (!(f > 0.5) || std::max({w0, h0, w1, h1}) > 2048 || std::min({w0, h0, w1, h1}) == 0) {
    return kRegsUpdateUnscalable;
  }

  ScaleInputUnit(regs, kUnits[1], w1, h1, f);
  ScaleInputUnit(regs, kUnits[0], w0, h0, f);
  WriteScaleFilters(regs, f);

  DrusaSetBit(regs, 0x000, 12, false);
  DrusaSetBit(regs, 0x000, 17, false);
  for (uint32_t o : {0x074u, 0x078u}) {
    DrusaWrite(regs, {o, 0, 4}, 3);
    DrusaWrite(regs, {o, 7, 2}, 0);
  }
  for (uint32_t o = 0x07C; o <= 0x08C; o += 4) {
    DrusaSetBit(regs, o, 8, false);
  }
  regs.At(drusa::kReadChannel0Size) = h0 << 16 | w0;
  regs.At(0x0C4) = h1 << 16 | w1;
  DrusaSetBit(regs, 0x03C, 0, false);
  DrusaSetBit(regs, 0x040, 0, false);

  DrusaSetBit(regs, 0x90A4, 28, false);
  DrusaSetBit(regs, 0x1800, 17, false);
  DrusaSetBit(regs, 0x1800, 12, true);
  DrusaWrite(regs, {0x1B068, 0, 3}, 1);

  const auto stride = static_cast<uint32_t>(DrusaCeil(std::max(w0, w1) * 1.25 / 64));
  EnableRead(regs, {0x1E040, 1, 0x1400000, stride, w0, h0});
  EnableRead(regs, {0x1E068, 1, 0x1E00000, stride, w1, h1});
  WriteScaledOutput(regs, 0x1F0D8, 0x2800000, w0, h0, f);
  WriteScaledOutput(regs, 0x1F10C, 0x3200000, w1, h1, f);

  // Write channels 3 and 4 only.
  constexpr uint32_t kChannelBits = 0x73F;
  for (uint32_t o : {0x1A000u, 0x1A080u}) {
    regs.At(o) = (regs.At(o) & ~kChannelBits) | 0x18;
  }
  for (uint32_t o : {0x1A084u, 0x1A088u}) {
    regs.At(o) &= ~kChannelBits;
  }
  DrusaSetBit(regs, 0x1A030, 0, true);
  DrusaSetBit(regs, 0x1A034, 0, true);

  for (uint32_t o : {0x16000u, drusa::kRgsRfvBlock0, drusa::kRgsRfvBlock1, 0x1B038u}) {
    DrusaSetBit(regs, o, 0, false);
  }
  return 0;
}

int RegsUpdateImpl::ProduceRearStereoThirdPass() {
  CorrectOutputResForMultiPass();
  drusaRegs_t& regs = *working_;
  const uint32_t h = correctedHeight_ / 2u;
  const uint32_t w = correctedWidth_ / 2u;
  const uint32_t hr = 8 * CeilDiv(h, 8);
  const uint32_t wr = 8 * CeilDiv(w, 8);

  regs.At(0x1B020) |= 0x2201FF7C;
  DrusaSetBit(regs, 0x22000, 0, true);

  regs.At(0x20000) = (regs.At(0x20000) & ~0x33u) | 2;
  DrusaWrite(regs, {0x20004, 0, 4}, 0);
  DrusaWrite(regs, {0x20008, 0, 4}, 0xC);
  for (uint32_t o : {0x2000Cu, 0x20010u}) {
    DrusaWrite(regs, {o, 0, 11}, 0);
    DrusaWrite(regs, {o, 16, 11}, int64_t{w} - 1);
  }
  for (uint32_t o : {0x20014u, 0x20018u}) {
    DrusaWrite(regs, {o, 0, 10}, 0);
    DrusaWrite(regs, {o, 16, 10}, int64_t{h} - 1);
  }

  constexpr uint32_t kGdrRead = 0x22090;
  regs.At(kGdrRead) = (regs.At(kGdrRead) & 0xF7FF00E2) | 1;
  DrusaWrite(regs, {kGdrRead + kDescriptorWord3, 8, 9}, 0x104);
  regs.At(kGdrRead + kReadAddress) = 0x5000000;
  DrusaSetStride(regs, kGdrRead + kReadStride, 10);
  regs.At(kGdrRead + kReadSize) = wr << 16 | hr;

  constexpr uint32_t kGdrWrite = 0x22500;
  regs.At(kGdrWrite) = (regs.At(kGdrWrite) & 0xF7FF00E0) | 1;
  DrusaWrite(regs, {kGdrWrite + 0x10, 8, 9}, 0x104);
  regs.At(kGdrWrite + kWriteAddress) = 0x5A00000;
  DrusaSetStride(regs, kGdrWrite + kWriteStride, CeilDiv(2 * hr, 64));
  regs.At(kGdrWrite + kWriteSize) = w << 16 | h;

  regs.At(0x22C00) &= 0xC000FFBB;
  regs.At(0x22CB0) |= 0xF;
  DrusaSetBit(regs, 0x22CA8, 0, false);
  regs.At(0x22CB4) = wr << 16 | hr;
  for (uint32_t o : {0x22C04u, 0x22C08u, 0x22C0Cu}) {
    DrusaWrite(regs, {o, 0, 14}, 4);
  }
  regs.At(0x23000) = (regs.At(0x23000) & 0xFF00FF00) | 0x10;
  DrusaWrite(regs, {0x23004, 0, 8}, 16);
  DrusaWrite(regs, {0x23008, 0, 8}, 0);
  DrusaWrite(regs, {0x2300C, 0, 8}, 0);

  for (uint32_t unit : kUnits) {
    DrusaWrite(regs, {unit, 29, 3}, 2);
    DrusaSetBit(regs, unit + 0x800, 17, true);
  }
  return 0;
}

int RegsUpdateImpl::ProduceRearStereoThirdPassWithCtm() {
  CorrectOutputResForMultiPass();
  drusaRegs_t& regs = *working_;
  const uint32_t a = CeilDiv(correctedWidth_, 16);
  const uint32_t b = CeilDiv(correctedHeight_, 16);
  const bool landscape = config_->outHeight < config_->outWidth;
  const uint32_t t = landscape ? 8 * a : 8 * b;
  const uint32_t u = landscape ? 8 * b : 8 * a;

  DrusaSetBit(regs, 0xB000, 0, false);
  WriteSipUnit1(regs);

  for (uint32_t o : {0x0ECu, 0x100u, 0x114u}) {
    regs.At(o) = t << 16 | u;
  }
  regs.At(0x080) |= 0xF;
  regs.At(0x084) |= 0xF;
  DrusaWrite(regs, {0x088, 0, 4}, 0xE);
  for (uint32_t o : {0x048u, 0x04Cu, 0x050u, 0x054u}) {
    DrusaSetBit(regs, o, 0, false);
  }

  const uint32_t full = CeilDiv(2 * u, 64);
  const uint32_t half = CeilDiv(u, 64);
  EnableRead(regs, {0x1E0B8, 0x104, 0xF000000, full, u, t});
  EnableRead(regs, {0x1E0E0, 0x104, 0xFA00000, full, u, t});
  EnableRead(regs, {0x1E108, 0x104, 0x10400000, half, u / 2, t});

  struct sWrite {
    uint32_t descriptor;
    uint32_t address;
    bool on;
  };
  for (const sWrite& c : {sWrite{0x1F290, 0xC800000, true}, sWrite{0x1F2C0, 0xD200000, true},
                          sWrite{0x1F2F0, 0xDC00000, false}}) {
    DrusaSetBit(regs, c.descriptor, 0, c.on);
    if (!c.on) {
      DrusaSetBit(regs, c.descriptor + kDescriptorWord3, 0, false);
    }
    DrusaSetBit(regs, c.descriptor + kWriteWord10, 1, true);
    DrusaSetSize(regs, c.descriptor + kWriteSize, t, c.on ? u : u / 2);
    DrusaSetStride(regs, c.descriptor + kWriteStride, c.on ? full : half);
    regs.At(c.descriptor + kWriteAddress) = c.address;
  }

  DrusaWrite(regs, {drusa::kRgsRfvBlock1 + 0x008, 0, 10}, int64_t{u} - 1);
  DrusaWrite(regs, {drusa::kRgsRfvBlock1 + 0x008, 16, 10}, int64_t{t} - 1);
  DrusaWrite(regs, {0x1A000, 12, 3}, 3);
  DrusaWrite(regs, {0x1B00C, 5, 3}, 3);
  return 0;
}

int RegsUpdateImpl::ProduceSipConfig() {
  drusaRegs_t& regs = *working_;
  DrusaSetBit(regs, 0xB000, 0, true);
  DrusaSetBit(regs, 0xB000, 8, false);
  DrusaWrite(regs, {0xB000, 16, 4}, 6);
  WriteSipUnitTiming(regs, 0xB000);
  WriteSipUnit1(regs);
  return 0;
}

}  // namespace irisk
