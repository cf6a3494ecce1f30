// The DMA configuration of a full register build: the two input images on read channels 0 and 1
// (the second packed so that its lines fill whole 64-byte strides), the input sample format, the
// output channels that the configuration's mask selects, the SIP pass's channels and the
// preset-specific tails. Addresses are placeholders; the driver writes the buffers' own into the
// engine for each frame.

#include <cmath>

#include "irisk/depth/RegsUpdate.h"
#include "irisk/depth/drusa_dma.h"
#include "vrm/log/report.h"

namespace irisk {

// Euclid's algorithm leaves the greatest common divisor in x, and dividing by it before
// multiplying keeps the intermediate value no larger than the result. Two zeros return early
// because x would be a zero divisor; a single zero gives 0. For 500 and 64 the divisor is 4, so
// the result is 125 * 64 = 8000.
unsigned Algo::Lcm(unsigned a, unsigned b) {
  if (a == 0 && b == 0) {
    return 0;
  }
  unsigned x = a;
  unsigned y = b;
  while (y != 0) {
    const unsigned r = x % y;
    x = y;
    y = r;
  }
  return a / x * b;
}

namespace {

/// One output channel of the configuration's mask: its address, and stride and size from the
/// output size (a, g) and the reference camera's working size (W0, H0).
struct sOutputChannel {
  unsigned maskBit;
  unsigned channel;
  uint32_t address;
};

// Mask bits 0 and 1 are crossed: bit 0 drives channel 1 and bit 1 drives channel 0. Channels 3 and
// 4 carry no address because the default case of WriteOutputChannels uses only their channel
// number.
constexpr sOutputChannel kOutputs[] = {
    {8, 8, 0x1E00000}, {9, 9, 0x5000000}, {10, 10, 0x5A00000}, {1, 0, 0x2800000}, {2, 2, 0x4600000},
    {0, 1, 0x3200000}, {5, 5, 0x3C00000}, {3, 3, 0},           {4, 4, 0},
};

/// Packs lines of `width` pixels (two bytes each) so that n of them make a stride of whole
/// 64-byte units: n, and the stride in units. Zero for a zero width.
struct sPacking {
  uint32_t lines;
  uint32_t strideUnits;
};

// The argument is the length of one line in bytes, and the result is the fewest lines that end on
// a 64-byte boundary. For 500 that is 8000 / 500 = 16 lines in 125 units; for 640, already a
// multiple of 64, one line in 10 units.
sPacking Pack(uint32_t halfWidth) {
  const uint32_t l = Algo::Lcm(halfWidth, 64);
  return {halfWidth != 0 ? l / halfWidth : 0, l / 64};
}

/// The half-float and fixed-point output formats of the write channels.
void WriteOutputFormat(drusaRegs_t& regs, bool halfFloat) {
  if (halfFloat) {
    DrusaWrite(regs, {0x1A01C, 0, 2}, 3);
    DrusaWrite(regs, {0x1A020, 24, 2}, 2);
    DrusaWrite(regs, {0x1A008, 0, 2}, 3);
    DrusaWrite(regs, {0x1A00C, 24, 2}, 2);
    return;
  }
  DrusaWriteFixedPointOutput(regs);
}

/// Input units' format code and read channel 0's sample format, by the input sample width.
bool WriteSampleWidth(drusaRegs_t& regs, int bits, bool secondFormat) {
  struct sWidth {
    int bits;
    uint32_t code;
    uint32_t readFormat;
  };
  constexpr sWidth kWidths[] = {{10, 1, 1}, {12, 2, 4}, {13, 3, 4}, {14, 4, 4}, {15, 5, 4}};
  for (const sWidth& w : kWidths) {
    if (w.bits == bits) {
      // Only bits 8 to 15 are written, which keeps bit 16 as ProduceDmaConfig set it just before
      // from unpackedInput_.
      DrusaWrite(regs, {drusa::kReadDescriptors[0] + 0x0C, 8, 8}, w.readFormat);
      DrusaWrite(regs, {0x074, 1, 3}, w.code);
      DrusaWrite(regs, {0x074, 0, 1}, secondFormat ? 0 : 1);
      return true;
    }
  }
  return false;
}

}  // namespace

// General settings go in first and later steps overwrite some of them, so the order of the blocks
// matters. An unsupported sample width returns -1 with the registers written up to that point
// already changed.
int RegsUpdateImpl::ProduceDmaConfig() {
  const PCEDepthConfig& config = *config_;
  drusaRegs_t& regs = *working_;
  const unsigned p = config.preset;
  const CamParams& cam0 = calib_.cam[0];
  const CamParams& cam1 = calib_.cam[1];
  const bool direct = config.swapCams != 0 || isAllStereo();
  const CamParams& a = direct ? cam0 : cam1;
  const CamParams& b = direct ? cam1 : cam0;
  const uint32_t aw = a.width;
  const uint32_t ah = a.height;
  const uint32_t bw = b.calibWidth;
  const uint32_t bh = b.calibHeight;

  regs.At(drusa::kReadChannel0Size) = bh << 16 | bw;
  regs.At(0x0C4) = ah << 16 | aw;
  DrusaWrite(regs, {0x074, 0, 4}, 2);
  DrusaSetBit(regs, 0x078, 7, false);
  DrusaWrite(regs, {0x078, 0, 4}, 0xD);
  DrusaWrite(regs, {0x000, 0, 2}, 0);
  for (uint32_t o : {0x03Cu, 0x040u, 0x044u, 0x048u, 0x04Cu, 0x050u, 0x054u}) {
    DrusaSetBit(regs, o, 0, false);
  }

  const bool flat = p == 22 || p == 25 || p == 29 || p == 30;
  if (flat) {
    DrusaWrite(regs, {0x1B028, 1, 2}, 2);
    DrusaWrite(regs, {0x1B02C, 1, 2}, 2);
    DrusaProgramRead(regs, 1, 0, DrusaStrideOf(8 * int64_t{cam1.width}), cam1.height,
                     4 * int64_t{cam1.width});
    DrusaProgramRead(regs, 0, 0, DrusaStrideOf(8 * int64_t{cam0.width}), cam0.height,
                     4 * int64_t{cam0.width});
  } else {
    DrusaSetBit(regs, 0x1B028, 2, false);
    DrusaSetBit(regs, 0x1B02C, 2, false);
    DrusaProgramRead(regs, 0, 0, DrusaStrideOf(inputStride_), bh, bw);
    // For 1000 x 800, Pack(500) gives 16 lines in 125 units, so the channel reads 800 / 16 = 50
    // long lines of 16 * 250 = 4000 samples; at two bytes each they fill the stride's 8000 bytes
    // exactly. A zero width gives no lines, and the test avoids dividing by that.
    const sPacking pack = Pack(aw / 2);
    DrusaProgramRead(regs, 1, 0, pack.strideUnits, pack.lines != 0 ? ah / pack.lines : 0,
                     int64_t{pack.lines} * (aw / 4));
  }
  DrusaSetBit(regs, 0x1B028, 0, false);
  DrusaSetBit(regs, 0x1B02C, 0, false);
  // Both branches above program the channels with address 0, so the placeholder addresses have to
  // come after them.
  DrusaSetAddress(regs, drusa::kReadDescriptors[0] + 0x10, 0xA00000);
  DrusaSetAddress(regs, drusa::kReadDescriptors[1] + 0x10, 0x1400000);
  // Nine bits from bit 8 up take in bit 16 as well: 0x104 is read format 4 with bit 16 set,
  // whatever the sample width. Channel 0 gets the same two parts separately, from unpackedInput_
  // and WriteSampleWidth.
  DrusaWrite(regs, {drusa::kReadDescriptors[1] + 0x0C, 8, 9}, 0x104);
  DrusaSetBit(regs, drusa::kReadDescriptors[0] + 0x0C, 16, !unpackedInput_);

  WriteOutputFormat(regs, halfFloatOutput_);
  if (!WriteSampleWidth(regs, inputSampleBits_, secondInputFormat_)) {
    VRM_LOG_ERROR("Input bits %d is not supported!\n", inputSampleBits_);
    return -1;
  }

  // Mask bit 3 alone turns on and sizes both channels, 4 from the size of a and 3 from the base
  // input. WriteOutputChannels tests mask bits 3 and 4 again and enables tiled output on the
  // channel of the same number.
  if ((config.outputMask & base::Bit(3)) != 0) {
    for (unsigned channel : {3u, 4u}) {
      DrusaSetBit(regs, drusa::WriteDescriptor(channel), 0, true);
    }
    const uint32_t c4 = drusa::WriteDescriptor(4);
    DrusaSetSize(regs, c4 + 0x20, ah, aw / 4);
    DrusaSetStride(regs, c4 + 0x18, DrusaStrideOf(aw / 2));
    const uint32_t c3 = drusa::WriteDescriptor(3);
    const auto baseWidth = static_cast<uint32_t>(baseInputWidth_);
    DrusaSetSize(regs, c3 + 0x20, baseInputHeight_, baseWidth / 4);
    DrusaSetStride(regs, c3 + 0x18, DrusaStrideOf(baseWidth / 2));
  }
  WriteOutputChannels();
  DrusaSetBit(regs, 0x1C000, 0, false);
  regs.At(drusa::kWmaEnable2) |= base::Bit(0) | base::Bit(1) | base::Bit(8);
  if (sipPass_) {
    WriteSipPassChannels();
  }
  // Runs last because the tails undo some of the settings above. The stereo tail, for one, clears
  // the low six bits of kWmaEnable2, and with them bits 0 and 1 set here.
  return WriteDmaTail(aw, ah, bw, bh);
}

void RegsUpdateImpl::WriteOutputChannels() {
  const PCEDepthConfig& config = *config_;
  drusaRegs_t& regs = *working_;
  // Cropping affects only channels 0, 1 and 2, which are sized by a and g. Channels 8, 9 and 10
  // use half of camera 0's size either way.
  const bool cropped = config.outputCropScale != 0;
  const int64_t a = cropped ? correctedWidth_ : camParams_[0].width;
  const int64_t g = cropped ? correctedHeight_ : camParams_[0].height;
  const int64_t w2 = calib_.cam[0].width / 2;
  const int64_t h2 = calib_.cam[0].height / 2;
  for (const sOutputChannel& o : kOutputs) {
    if ((config.outputMask & base::Bit(o.maskBit)) == 0) {
      continue;
    }
    switch (o.channel) {
      case 0:
      case 1:
        DrusaProgramWrite(regs, o.channel, o.address, DrusaStrideOf(2 * a), g, a);
        break;
      case 2:
        DrusaProgramWrite(regs, o.channel, o.address, DrusaStrideOf(a), g, a / 2);
        break;
      // 64000 bytes are 1000 units of 64, hence the stride 0x3E8.
      case 5:
        // The point list: 8000 points of 8 bytes on one line.
        DrusaProgramWrite(regs, o.channel, o.address, 0x3E8, 1, 8000);
        break;
      case 8:
      case 9:
        DrusaProgramWrite(regs, o.channel, o.address, DrusaStrideOf(2 * w2), h2, w2);
        break;
      case 10:
        DrusaProgramWrite(regs, o.channel, o.address, DrusaStrideOf(w2), h2,
                          calib_.cam[0].width / 4);
        break;
      default:
        DrusaEnableTiledOutput(regs, o.channel);
        break;
    }
  }
}

// Write channels 12, 13 and 14 and read channels 2, 3 and 4 have pairwise the same strides and
// sizes, so a change of shape has to be made on both sides.
void RegsUpdateImpl::WriteSipPassChannels() {
  drusaRegs_t& regs = *working_;
  const int64_t w2 = calib_.cam[0].width / 2;
  const int64_t w4 = calib_.cam[0].width / 4;
  const int64_t h2 = calib_.cam[0].height / 2;
  DrusaProgramWrite(regs, 12, 0xC800000, DrusaStrideOf(2 * w2), h2, w2);
  DrusaProgramWrite(regs, 13, 0xD200000, DrusaStrideOf(2 * w2), h2, w2);
  DrusaProgramWrite(regs, 14, 0xDC00000, DrusaStrideOf(w2), h2, w4);
  DrusaSetBit(regs, drusa::WriteDescriptor(14) + 0x0C, 0, true);
  for (unsigned channel : {12u, 13u, 14u}) {
    DrusaSetBit(regs, drusa::WriteDescriptor(channel) + 0x28, 1, true);
  }
  const auto size = static_cast<uint32_t>(h2 << 16 | w2);
  for (uint32_t o : {0x0ECu, 0x100u, 0x114u}) {
    regs.At(o) = size;
  }
  for (uint32_t o : {0x048u, 0x04Cu, 0x050u, 0x054u}) {
    DrusaSetBit(regs, o, 0, false);
  }
  DrusaWrite(regs, {0x080, 0, 4}, 0xF);
  DrusaWrite(regs, {0x084, 0, 4}, 0xF);
  DrusaWrite(regs, {0x088, 0, 4}, 0xE);
  DrusaProgramRead(regs, 2, 0xF000000, DrusaStrideOf(2 * w2), h2, w2);
  DrusaProgramRead(regs, 3, 0xFA00000, DrusaStrideOf(2 * w2), h2, w2);
  DrusaProgramRead(regs, 4, 0x10400000, DrusaStrideOf(w2), h2, w4);
  for (unsigned channel : {2u, 3u, 4u}) {
    DrusaWrite(regs, {drusa::kReadDescriptors[channel] + 0x0C, 8, 9}, 0x104);
  }
  DrusaSetBit(regs, 0x1B00C, 5, true);
}

int RegsUpdateImpl::WriteDmaTail(uint32_t aw, uint32_t ah, uint32_t bw, uint32_t bh) {
  const PCEDepthConfig& config = *config_;
  drusaRegs_t& regs = *working_;
  switch (config.preset) {
    case 11:
      return ProduceFrontRgbIr1stPassOverrides();
    case 12:
    case 13:
      WriteCropFitTail(aw, ah, bw, bh);
      return 0;
    case 25:
      // Preset 25 is preset 22 with bit 0 of these six words cleared first. ProduceDscConfig and
      // ProduceDxcConfig set that bit in the first two, so it stays clear only if they do not run
      // after this.
      for (uint32_t o : {0x10000u, 0x16000u, drusa::kRgsRfvBlock1, 0x1B038u, 0xB800u, 0x1B048u}) {
        DrusaSetBit(regs, o, 0, false);
      }
      WriteStereoTail();
      return 0;
    case 22:
      WriteStereoTail();
      return 0;
    case 29:
    case 30:
      WriteWideSuperwideTail();
      return 0;
    default:
      DrusaSetBit(regs, drusa::kWmaEnable2, 4, false);
      return 0;
  }
}

void RegsUpdateImpl::WriteCropFitTail(uint32_t aw, uint32_t ah, uint32_t bw, uint32_t bh) {
  drusaRegs_t& regs = *working_;
  // Rounds both sizes up to multiples of 16, for example 1000 to 1008 and 750 to 752, so the
  // divisions by 16 and 8 below are exact.
  const uint32_t pw = 16 * ((aw + 15) / 16);
  const uint32_t ph = 16 * ((ah + 15) / 16);
  regs.At(0x0C4) = ph << 16 | pw;
  regs.At(0x078) = (regs.At(0x078) & ~0xEu) | 0x8D;
  // Sixteen rows to a line.
  const uint32_t r1 = drusa::kReadDescriptors[1];
  DrusaSetSize(regs, r1 + 0x1C, ph / 16, 4 * int64_t{pw});
  // 4 * pw two-byte samples are 8 * pw bytes, or pw / 8 units of 64: 126 units for a pw of 1008.
  DrusaSetStride(regs, r1 + 0x14, pw / 8);
  const uint32_t c3 = drusa::WriteDescriptor(3);
  DrusaSetBit(regs, c3, 0, true);
  const double s = shiftParams_.scale;
  const int64_t sw = DrusaCeil8(s * bw);
  const int64_t sh = DrusaCeil8(s * bh);
  const sPacking pack = Pack(static_cast<uint32_t>(sw / 2));
  // The line count in single precision, as the engine's tools compute it.
  const int64_t lines =
      pack.lines != 0
          ? base::SaturatingCast<int64_t>(std::ceil(static_cast<float>(sh) / pack.lines))
          : 0;
  // The line count is rounded up, so a last group that is not full still gets a line: sh = 600
  // with 16 lines to a stride makes 37.5, hence 38.
  DrusaSetSize(regs, c3 + 0x20, lines, int64_t{pack.lines} * (sw / 4));
  DrusaSetStride(regs, c3 + 0x18, pack.strideUnits);
  DrusaSetBit(regs, 0x1A030, 0, true);
  DrusaSetBit(regs, 0x1A034, 0, false);
  DrusaSetBit(regs, drusa::kWmaEnable, 4, false);
}

void RegsUpdateImpl::WriteStereoTail() {
  drusaRegs_t& regs = *working_;
  const CamParams& cam0 = calib_.cam[0];
  const CamParams& cam1 = calib_.cam[1];
  regs.At(drusa::kReadChannel0Size) = cam0.height << 16 | cam0.width;
  regs.At(0x0C4) = cam1.height << 16 | cam1.width;
  // Overwrites the code that WriteSampleWidth put in the first word, so its low nibble is 0xD for
  // every input width; channel 0's read format stays as chosen there.
  for (uint32_t o : {0x074u, 0x078u}) {
    regs.At(o) = (regs.At(o) & ~0xEu) | 0x8D;
  }
  DrusaWrite(regs, {0x1A02C, 0, 2}, 2);
  DrusaWrite(regs, {drusa::kWmaEnable, 3, 2}, 0);
  for (uint32_t o : {0x1A084u, 0x1A088u}) {
    regs.At(o) &= ~drusa::kWmaChannelBits;
  }
  regs.At(drusa::kWmaEnable2) = (regs.At(drusa::kWmaEnable2) & ~0x3Fu) | 0x720;
  DrusaSetBit(regs, drusa::WriteDescriptor(1), 0, false);
  DrusaSetBit(regs, drusa::WriteDescriptor(2), 0, false);
  // The depth turned on its side: H0 / 16 blocks of 64 bytes across, W0 / 16 lines.
  const uint32_t q = (cam0.height + 15) / 16;
  const uint32_t c0 = drusa::WriteDescriptor(0);
  DrusaSetBit(regs, c0, 0, true);
  DrusaSetAddress(regs, c0 + 0x14, 0x5000000);
  DrusaSetStride(regs, c0 + 0x18, 2 * int64_t{q});
  // A height of 720 gives q = 45, a size of 45 * 64 = 2880 and a stride of 90 units, which is 2880
  // two-byte samples. The modulo keeps the value within the field's 14 bits, at most 255 * 64 =
  // 16320.
  DrusaWrite(regs, {c0 + 0x20, 0, 14}, int64_t{q % 256} << 6);
  DrusaWrite(regs, {c0 + 0x20, 16, 14}, cam0.width / 16);
  DrusaSetBit(regs, c0 + 0x28, 0, true);
}

void RegsUpdateImpl::WriteWideSuperwideTail() {
  drusaRegs_t& regs = *working_;
  const CamParams& cam0 = calib_.cam[0];
  const CamParams& cam1 = calib_.cam[1];
  regs.At(0x0C4) = cam1.calibHeight << 16 | cam1.calibWidth;
  regs.At(drusa::kReadChannel0Size) = cam0.calibHeight << 16 | cam0.calibWidth;
  for (uint32_t o : {0x074u, 0x078u}) {
    regs.At(o) = (regs.At(o) & ~0x8Fu) | 3;
  }
  const uint32_t m = cam0.calibWidth > cam1.calibWidth ? cam0.calibWidth : cam1.calibWidth;
  // Samples of 10 bits take 1.25 bytes, so a line of 1280 needs 1600 bytes, or 25 units. The wider
  // camera sets the stride of both channels.
  const int64_t t = DrusaCeil(1.25 * m / 64);
  for (unsigned channel : {0u, 1u}) {
    const CamParams& cam = channel == 0 ? cam0 : cam1;
    const uint32_t d = drusa::kReadDescriptors[channel];
    DrusaSetBit(regs, d, 0, true);
    DrusaSetSize(regs, d + 0x1C, cam.calibHeight, cam.calibWidth);
    DrusaSetStride(regs, d + 0x14, t);
    // Selects read format 1, the one WriteSampleWidth uses for 10 bits, and clears bit 16 through
    // the same nine-bit field, whatever unpackedInput_ and inputSampleBits_ say.
    DrusaWrite(regs, {d + 0x0C, 8, 9}, 1);
  }
  for (uint32_t o : {0x1A084u, 0x1A088u}) {
    regs.At(o) &= ~drusa::kWmaChannelBits;
  }
  regs.At(drusa::kWmaEnable2) = (regs.At(drusa::kWmaEnable2) & ~0x3Fu) | 0x720;
  regs.At(drusa::kWmaEnable) = (regs.At(drusa::kWmaEnable) & ~0x38u) | 0x727;
  DrusaWrite(regs, {0x1A02C, 0, 2}, 2);
  for (unsigned channel : {1u, 3u, 4u}) {
    DrusaSetBit(regs, drusa::WriteDescriptor(channel), 0, false);
  }
  const uint32_t c0 = drusa::WriteDescriptor(0);
  const uint32_t c2 = drusa::WriteDescriptor(2);
  // With the SIP pass channel 0 is off; otherwise it keeps the state that the output mask gave it.
  if (sipPass_) {
    DrusaSetBit(regs, c0, 0, false);
  }
  DrusaSetBit(regs, 0x1A0B0, 1, true);
  for (uint32_t o : {0x0D8u, 0x0ECu, 0x100u, 0x114u, 0x128u, 0x13Cu, 0x160u}) {
    regs.At(o) = 0;
  }
  DrusaSetBit(regs, c0, 27, false);
  regs.At(c0 + 0x04) &= 0xFF80FF80;
  DrusaWrite(regs, {c0 + 0x30, 0, 2}, 0);
  DrusaSetBit(regs, c2, 0, true);
  DrusaSetBit(regs, c2, 27, false);
  regs.At(c2 + 0x04) &= 0xFF80FF80;
  DrusaWrite(regs, {c2 + 0x2C, 0, 2}, 0);
}

// The four listed presets get mode 4 and the extra words, others get mode 3, and an all-stereo
// setup outside the four returns 0 with nothing written.
int RegsUpdateImpl::ProduceDrConfig() {
  drusaRegs_t& regs = *working_;
  const unsigned p = config_->preset;
  const bool passes = p == 21 || p == 24 || p == 29 || p == 30;
  if (!passes && isAllStereo()) {
    return 0;
  }
  const unsigned mode = passes ? 4 : 3;
  DrusaWrite(regs, {0x1800, 20, 12}, 0xFFF);
  DrusaWrite(regs, {0x1800, 0, 3}, mode);
  DrusaWrite(regs, {0x2800, 0, 3}, mode);
  if (passes) {
    DrusaWrite(regs, {0x1824, 0, 16}, 11);
    DrusaWrite(regs, {0x2824, 0, 16}, 11);
  }
  return 0;
}

}  // namespace irisk
