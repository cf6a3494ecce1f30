// The DMA configurations of two passes that are not the general path's: the front RGB-IR first
// pass (preset 11), which takes its one input transposed on read channel 1 and writes it tiled on
// write channel 4, and the rear portrait presets 14 and 15, whose outputs are sized from the size
// words that the rear configuration has already written.

#include "irisk/depth/RegsUpdate.h"
#include "irisk/depth/drusa_dma.h"

namespace irisk {

namespace {

constexpr uint32_t kUnit0 = drusa::kInputUnit0;
constexpr uint32_t kUnit1 = drusa::kInputUnit0 + drusa::kInputUnitStride;

/// Input unit 1 on the transposed input of Wc x Hc: Hc across, Wc down, at unit scale.
void WriteTransposedUnit(drusaRegs_t& regs, int64_t wc, int64_t hc) {
  DrusaWrite(regs, {kUnit1 + 0x008, 0, 12}, hc - 1);
  DrusaWrite(regs, {kUnit1 + 0x008, 12, 12}, wc - 1);
  DrusaWrite(regs, {kUnit1 + 0x004, 0, 11}, hc - 1);
  DrusaWrite(regs, {kUnit1 + 0x004, 11, 11}, wc - 1);
  DrusaWrite(regs, {kUnit1 + 0x01C, 11, 11}, wc - 1);
  DrusaWrite(regs, {kUnit1 + 0x01C, 0, 11}, 0);
  DrusaWrite(regs, {kUnit1, 29, 3}, 1);
  DrusaWrite(regs, {kUnit1, 0, 1}, 0);
  DrusaWrite(regs, {kUnit0, 29, 3}, 2);
  DrusaWrite(regs, {kUnit0, 0, 1}, 1);
  for (uint32_t o : {0x00Cu, 0x010u}) {
    DrusaWrite(regs, {kUnit1 + o, 0, 30}, DrusaRound(-90863.922705314));
  }
  for (uint32_t o : {0x014u, 0x018u}) {
    DrusaWrite(regs, {kUnit1 + o, 0, 18}, 131072);  // a step of exactly one
  }
  for (uint32_t k = 0; k < 4; ++k) {
    DrusaWriteFixed(regs, {kUnit1 + 0x02C + 4 * k, 0, 19}, kDrusaStereoWeights[k], 17);
    DrusaWriteFixed(regs, {kUnit1 + 0x03C + 4 * k, 0, 20}, kDrusaStereoWeights[k], 18);
  }
}

/// The half-float and fixed-point output formats of the rear portrait outputs.
void WriteRearOutputFormat(drusaRegs_t& regs, bool halfFloat) {
  if (halfFloat) {
    DrusaWrite(regs, {0x1A01C, 0, 2}, 3);
    DrusaWrite(regs, {0x1A020, 24, 2}, 0);
    DrusaWrite(regs, {0x1A028, 0, 16}, 0xFFFF);
    DrusaWrite(regs, {0x1A008, 0, 2}, 3);
    DrusaWrite(regs, {0x1A00C, 24, 2}, 1);
    DrusaWrite(regs, {0x1A014, 0, 16}, 0xFFFF);
    return;
  }
  DrusaWriteFixedPointOutput(regs);
}

/// A size word's width and height plus one, as the engine counts them.
struct sSizePlusOne {
  int64_t width;
  int64_t height;
};

sSizePlusOne SizePlusOne(uint32_t word) {
  return {int64_t{word & 0x3FF} + 1, int64_t{word >> 16 & 0x3FF} + 1};
}

}  // namespace

int RegsUpdateImpl::ProduceFrontRgbIr1stPassOverrides() {
  const PCEDepthConfig& config = *config_;
  drusaRegs_t& regs = *working_;
  const uint32_t wc = config.outWidth;
  const uint32_t hc = config.outHeight;
  WriteTransposedUnit(regs, wc, hc);

  regs.At(0x0C4) = wc << 16 | hc;
  const uint32_t r0 = drusa::kReadDescriptors[0];
  const uint32_t r1 = drusa::kReadDescriptors[1];
  regs.At(r0 + 0x0C) = 0;
  regs.At(drusa::kReadChannel0Size) = 0;
  DrusaSetBit(regs, 0x1800, 17, true);
  DrusaSetBit(regs, 0x1800, 12, true);
  DrusaSetBit(regs, 0x90A4, 28, false);
  DrusaSetBit(regs, 0x2800, 17, false);
  DrusaSetBit(regs, 0x2800, 12, true);
  DrusaSetBit(regs, 0x1B028, 0, false);
  DrusaSetBit(regs, 0x1B028, 2, true);
  DrusaSetBit(regs, 0x1B02C, 2, false);
  DrusaSetBit(regs, 0x1B02C, 0, true);
  DrusaSetBit(regs, 0x03C, 0, false);
  DrusaSetBit(regs, 0x040, 0, false);
  DrusaSetBit(regs, r0, 0, false);
  regs.At(r0 + 0x14) = 0;
  regs.At(r0 + 0x1C) = 0;
  DrusaSetBit(regs, r1, 0, true);

  // Unpacked 10-bit samples lie at the sensor's own stride; all else at two bytes a pixel.
  const bool raw10 = unpackedInput_ && inputSampleBits_ == 10;
  DrusaWrite(regs, {r1 + 0x0C, 8, 9}, raw10 ? 1 : 0x104);
  DrusaWrite(regs, {0x078, 0, 4}, raw10 ? 3 : 0xF);
  DrusaSetStride(regs, r1 + 0x14, raw10 ? DrusaStrideOf(inputStride_) : DrusaStrideOf(2 * hc));
  DrusaSetSize(regs, r1 + 0x1C, wc, hc);
  DrusaSetBit(regs, 0x078, 7, false);

  // Sixteen rows to a line.
  const uint32_t pw = 16 * ((wc + 15) / 16);
  const uint32_t ph = 16 * ((hc + 15) / 16);
  const uint32_t c4 = drusa::WriteDescriptor(4);
  DrusaSetBit(regs, c4, 0, true);
  DrusaSetSize(regs, c4 + 0x20, ph / 16, 4 * int64_t{pw});
  DrusaSetBit(regs, c4 + 0x28, 0, true);
  DrusaSetAddress(regs, c4 + 0x14, 0x1E00000);
  DrusaSetStride(regs, c4 + 0x18, pw / 8);

  DrusaSetBit(regs, 0x1A030, 0, false);
  DrusaSetBit(regs, 0x1A034, 0, true);
  for (uint32_t o : {drusa::kWmaEnable, drusa::kWmaEnable2}) {
    regs.At(o) = (regs.At(o) & ~drusa::kWmaChannelBits) | base::Bit(4);
  }
  for (uint32_t o : {0x1A084u, 0x1A088u}) {
    regs.At(o) &= ~drusa::kWmaChannelBits;
  }
  return 0;
}

int RegsUpdateImpl::ProduceRearSDoFDmaConfig() {
  const PCEDepthConfig& config = *config_;
  drusaRegs_t& regs = *working_;
  for (uint32_t o : {0x03Cu, 0x040u, 0x044u, 0x048u, 0x04Cu, 0x050u, 0x054u}) {
    DrusaSetBit(regs, o, 0, false);
  }
  DrusaWrite(regs, {0x000, 0, 2}, 0);
  DrusaSetAddress(regs, drusa::kReadDescriptors[0] + 0x10, 0xA00000);
  DrusaSetAddress(regs, drusa::kReadDescriptors[1] + 0x10, 0x1400000);
  WriteRearOutputFormat(regs, halfFloatOutput_);

  const auto mask = [&config](unsigned bit) { return (config.outputMask & base::Bit(bit)) != 0; };
  if (mask(3)) {
    const uint32_t size0 = regs.At(drusa::kReadChannel0Size);
    const uint32_t size1 = regs.At(0x0C4);
    for (const auto& [channel, size] : {std::pair{3u, size0}, std::pair{4u, size1}}) {
      const uint32_t d = drusa::WriteDescriptor(channel);
      const uint32_t w = (size & 0xFFFF) / 2;
      DrusaSetBit(regs, d, 0, true);
      DrusaSetSize(regs, d + 0x20, (size >> 16) / 2, w);
      DrusaSetStride(regs, d + 0x18, DrusaStrideOf(w));
    }
  }

  const sSizePlusOne rg = SizePlusOne(regs.At(drusa::kRgSize));
  const sSizePlusOne out = SizePlusOne(regs.At(drusa::kRgsRfvBlock1 + 0x008));
  struct sOutput {
    unsigned maskBit;
    unsigned channel;
    uint32_t address;
    sSizePlusOne size;
    bool half;  // half as wide, at half the stride
  };
  const sOutput outputs[] = {
      {8, 8, 0x1E00000, rg, false},  {9, 9, 0x5000000, rg, false},  {10, 10, 0x5A00000, rg, true},
      {1, 0, 0x2800000, out, false}, {0, 1, 0x3200000, out, false}, {2, 2, 0x4600000, out, true},
  };
  for (const sOutput& o : outputs) {
    if (mask(o.maskBit)) {
      const int64_t w = o.size.width;
      DrusaProgramWrite(regs, o.channel, o.address, DrusaStrideOf(o.half ? w : 2 * w),
                        o.size.height, o.half ? w / 2 : w);
    }
  }
  if (mask(5)) {
    DrusaProgramWrite(regs, 5, 0x3C00000, 0x3E8, 1, 8000);
  }
  for (unsigned channel : {3u, 4u}) {
    if (mask(channel)) {
      DrusaEnableTiledOutput(regs, channel);
    }
  }
  DrusaSetBit(regs, 0x1C000, 0, false);
  regs.At(drusa::kWmaEnable2) |= base::Bit(0) | base::Bit(1) | base::Bit(8);
  return 0;
}

}  // namespace irisk
