#include "irisk/depth/drusa_fixed.h"

namespace irisk {

namespace {

using namespace drusa::descriptor;

constexpr uint32_t kEnable = 1;

constexpr uint32_t kKernelBank = 0x9A0;
constexpr uint32_t kKernelBytes = 36;
constexpr uint32_t kTapBits = 9;

constexpr sDrusaWord kRgGrid[] = {
    {drusa::kRgRoi0X, 0x01380000},  // x 0 to 312
    {drusa::kRgRoi0Y, 0x00E80000},  // y 0 to 232
    {drusa::kRgSize, 0x00EF013F},   // 320 x 240
    {0x090C0, 0x029F0000},          // the inputs' last column, 671
    {drusa::kRgReadHeight, 0x01DF0000},
    {0x09264, 0x013F0000},  // the grid's last column and row
    {0x09268, 0x00EF0000},
};
constexpr uint32_t kRgRamps = 0x09300;
constexpr uint32_t kRgRampEntries = 16;

}  // namespace

void DrusaWriteWords(drusaRegs_t& regs, std::span<const sDrusaWord> words) {
  for (const sDrusaWord& w : words) {
    regs.At(w.offset) = w.value;
  }
}

void DrusaWriteUnitWords(drusaRegs_t& regs, std::span<const sDrusaUnitWord> words) {
  for (const sDrusaUnitWord& w : words) {
    regs.At(drusa::kInputUnit0 + w.offset) = w.unit0;
    regs.At(drusa::kInputUnit0 + drusa::kInputUnitStride + w.offset) = w.unit1;
  }
}

void DrusaEnableReadChannels(drusaRegs_t& regs, std::span<const sDrusaReadChannel> channels) {
  for (const sDrusaReadChannel& c : channels) {
    regs.At(c.descriptor) = kEnable;
    regs.At(c.descriptor + kDescriptorWord3) = c.word3;
    regs.At(c.descriptor + kReadAddress) = c.address;
    regs.At(c.descriptor + kReadStride) = c.stride;
    if (c.size != 0) {
      regs.At(c.descriptor + kReadSize) = c.size;
    }
  }
}

void DrusaEnableWriteChannels(drusaRegs_t& regs, std::span<const sDrusaWriteChannel> channels) {
  for (const sDrusaWriteChannel& c : channels) {
    regs.At(c.descriptor) = kEnable;
    regs.At(c.descriptor + kWriteAddress) = c.address;
    regs.At(c.descriptor + kWriteStride) = c.stride;
    regs.At(c.descriptor + kWriteSize) = c.size;
    if (c.word3 != 0) {
      regs.At(c.descriptor + kDescriptorWord3) = c.word3;
    }
    if (c.word10 != 0) {
      regs.At(c.descriptor + kWriteWord10) = c.word10;
    }
  }
}

void DrusaWriteKernelBank(drusaRegs_t& regs, unsigned unit, const DrusaKernelBank& bank) {
  const uint32_t first = drusa::kInputUnit0 + unit * drusa::kInputUnitStride + kKernelBank;
  for (unsigned k = 0; k < 5; ++k) {
    for (unsigned w = 0; w < 9; ++w) {
      uint32_t word = 0;
      for (unsigned t = 0; t < 3 && 3 * w + t < 25; ++t) {
        const uint32_t tap = static_cast<uint32_t>(bank[k][3 * w + t]) & ((1u << kTapBits) - 1);
        word |= tap << (10 * t);
      }
      regs.At(first + k * kKernelBytes + 4 * w) = word;
    }
  }
}

void DrusaWriteRgGrid320x240(drusaRegs_t& regs) {
  DrusaWriteWords(regs, kRgGrid);
  DrusaWriteRgRamps(regs);
}

void DrusaWriteRgRamps(drusaRegs_t& regs) {
  for (uint32_t run = 0; run < 4; ++run) {
    for (uint32_t i = 0; i < kRgRampEntries; ++i) {
      regs.At(kRgRamps + 4 * (kRgRampEntries * run + i)) = (2 * i + 1) * 256;
    }
  }
}

}  // namespace irisk
