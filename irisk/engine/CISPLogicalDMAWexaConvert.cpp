// A logical DMA channel's settings as register values: the kind's own registers, then the
// compression block, the companding or frame-companding words and, for the patch channel, its
// two registers. Each block goes to a register action whole, or is printed as debugger lines.

#include "base/arithmetic.h"
#include "irisk/bases/isp_utilities.h"
#include "irisk/engine/CISPLogicalDMA.h"
#include "irisk/engine/CIspHWRegConfig.h"
#include "irisk/regmap/isp_map.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"

namespace irisk {

namespace {

constexpr base::Field kEnable{.shift = 0};
constexpr base::Field kPriority{.shift = 2, .width = 2};
// Part of every format word, since FormatWord builds the register from settings and not from the
// default image.
constexpr uint32_t kFormatBase = 2;
constexpr base::Field kFormatPixel{.shift = 8, .width = 8};
constexpr base::Field kFormatBit16{.shift = 16};
constexpr base::Field kFormatBit18{.shift = 18};
constexpr base::Field kFormatBit19{.shift = 19};
constexpr uint32_t kAddressMask = ~uint32_t{0x3F};
constexpr base::Field kRepeat{.shift = 20, .width = 8};
constexpr base::Field kMisc4{.shift = 16, .width = 4};
constexpr base::Field kMisc16{.shift = 0, .width = 16};
constexpr uint32_t kLengthMask = 0x3FFFFFF;
constexpr uint32_t kCompAlign = ~uint32_t{127};
constexpr uint32_t kPatchTable = 140;
constexpr uint32_t kPatchDisabled = 0x8010;
/// Compression tiles of the three tile modes: width and height in pixels.
constexpr struct { uint32_t width, height; } kTiles[] = {{128, 1}, {32, 4}, {16, 8}};

/// Two values of `bits` bits each in one register: `high` above bit 16.
uint32_t Pair(uint32_t high, uint32_t low, uint8_t bits) {
  // Each value is cut to its field before joining, so a negative offset cannot spill into its
  // neighbour. A height of 1080 and a width of 1920 in 14 bits give 0x04380780.
  const base::Field field{.shift = 0, .width = bits};
  return field(high) << 16 | field(low);
}

uint32_t Low32(uint64_t value) { return static_cast<uint32_t>(value); }

}  // namespace

// Starts from the default image so that unrelated control bits survive. A priority of -1 means
// keep the default's priority; other values are cut to two bits.
uint32_t CISPLogicalDMAWexa::ControlWord() const {
  uint32_t control = kEnable.Set(defaultControl, settings_.enable);
  if (settings_.priority != -1) {
    control = kPriority.Set(control, settings_.priority & 3);
  }
  return control;
}

// Pixel format 20 with the three flag bits clear gives 0x1402.
uint32_t CISPLogicalDMAWexa::FormatWord() const {
  return kFormatBase | kFormatPixel(settings_.pixelFormat) | kFormatBit16(settings_.formatBit16) |
         kFormatBit18(settings_.formatBit18) | kFormatBit19(settings_.formatBit19);
}

// Fills the block with the kind's registers and returns the offset just after them, where the
// compression or companding registers begin. The control word must stay the first pair, because
// Convert takes it from there for the stream id action.
uint32_t CISPLogicalDMAWexa::KindRegisters(sBlock& block) const {
  const sCISPLogicalDMASettings& s = settings_;
  const uint32_t o = registerOffset_;
  // With compression on, the stride register is written as 0; the line size then goes into the
  // compression block as the header line.
  const uint32_t stride = compEn_ != 0 ? 0 : s.stride & kAddressMask;
  const uint32_t address = Low32(s.address) & kAddressMask;
  const uint32_t misc = kRepeat(s.repeatCount) | kMisc4(s.misc4) | kMisc16(s.misc16);
  const auto offsets = [&s](uint8_t bits) {
    return Pair(static_cast<uint32_t>(s.offset[1]), static_cast<uint32_t>(s.offset[0]), bits);
  };
  // Signed offsets are kept in 20 bits: -16 becomes 0xFFFF0.
  const auto wide = [](int32_t value) { return static_cast<uint32_t>(value) & 0xFFFFF; };
  block.Add(o, ControlWord());
  block.Add(o + 4, defaultSecond[0] << 16 | defaultSecond[1]);
  block.Add(o + 8, defaultThird[0] << 16 | defaultThird[1]);
  // The 28-byte kinds describe a linear buffer by its length and have no format, stride or size
  // registers, so they finish here.
  if (kind_ == kInput28 || kind_ == kOutput28) {
    block.Add(o + 12, 0);
    block.Add(o + 16, address);
    // The shift comes before the mask, so the 26-bit limit applies to the scaled length and not to
    // the bytes.
    block.Add(o + 20, (s.length >> lengthShift_) & kLengthMask);
    block.Add(o + 24, DefaultWord(o + 24) & 1);
    return o + 28;
  }
  // Both larger output kinds have a register at +12 ahead of the format: the flags on one, a plain
  // zero on the other.
  if (kind_ == kOutput52) {
    block.Add(o + 12, uint32_t{s.flag[1]} << 1 | s.flag[0]);
  } else if (kind_ == kOutput68) {
    block.Add(o + 12, 0);
  }
  const sLayout at = LayoutOf(kind_);
  block.Add(o + at.format, FormatWord());
  block.Add(o + at.address, address);
  block.Add(o + at.stride, stride);
  if (at.wide) {
    block.Add(o + at.offsets, wide(s.offset[0]));
    block.Add(o + at.offsets + 4, wide(s.offset[1]));
    block.Add(o + at.size, s.width);
    block.Add(o + at.size + 4, s.height);
  } else {
    block.Add(o + at.offsets, offsets(13));
    block.Add(o + at.size, Pair(s.height, s.width, 14));
  }
  block.Add(o + at.misc, misc);
  // The second plane ends the register set. The 52-byte kind packs its offsets and sizes in pairs;
  // the 68-byte kind gives each value a register, and there each offset is followed by the size of
  // the same axis.
  if (kind_ == kOutput52) {
    block.Add(o + 40, DefaultWord(o + 40) & 3);
    block.Add(o + 44, Pair(s.secondPlaneOffset[1], s.secondPlaneOffset[0], 13));
    block.Add(o + 48, Pair(s.secondPlaneHeight, s.secondPlaneWidth, 14));
  } else if (kind_ == kOutput68) {
    block.Add(o + 48, DefaultWord(o + 48) & 3);
    block.Add(o + 52, s.secondPlaneOffset[0]);
    block.Add(o + 56, s.secondPlaneWidth);
    block.Add(o + 60, s.secondPlaneOffset[1]);
    block.Add(o + 64, s.secondPlaneHeight);
  }
  return o + at.compression;
}

// Configured buffers win. Otherwise the header is laid out at the buffer address with the payload
// straight after it. For 1920 x 1080 at 8 bits, tile mode 0 and header modes 0: 15 tiles across, a
// header line of 60 bytes rounded to 128, a header of 1080 x 128 = 138,240 bytes, and a payload of
// 2,073,600.
CISPLogicalDMAWexa::sCompLayout CISPLogicalDMAWexa::CompLayout() const {
  if (compBuffersConfigured_) {
    return {Low32(compBuffer_[0]), Low32(compBuffer_[1]), Low32(compBuffer_[2]),
            Low32(compBuffer_[3]), Low32(compBuffer_[4]) & 0xFFFFFFF};
  }
  // The tile mode indexes the three-row table directly, so 3 or more would read past it.
  VRM_ASSERT(tileMode_ < std::size(kTiles));
  const sCISPLogicalDMASettings& s = settings_;
  // The frame with its margins; a negative margin larger than the frame leaves nothing.
  const int64_t w = int64_t{s.width} + 2 * int64_t{s.offset[0]};
  // The sum is signed and 64 bits wide, so a negative margin gives a negative number that the next
  // lines turn into 0, not a huge unsigned size.
  const int64_t h = int64_t{s.height} + 2 * int64_t{s.offset[1]};
  const auto width = static_cast<uint64_t>(w > 0 ? w : 0);
  const auto height = static_cast<uint64_t>(h > 0 ? h : 0);
  const uint32_t h0 = headerMode_[0];
  const uint32_t h1 = headerMode_[1];
  const uint64_t across = base::DivideRoundingUp(width, uint64_t{kTiles[tileMode_].width});
  const uint64_t rows = base::DivideRoundingUp(height, uint64_t{kTiles[tileMode_].height});
  // Each step of the first header mode doubles the tile rows that share one header line; the line
  // below doubles the bytes per tile to match.
  const uint64_t down = base::DivideRoundingUp(rows, base::ShiftLeft(uint64_t{1}, h0));
  const uint64_t line = (across * base::ShiftLeft(uint64_t{4}, h0 + h1) + 127) & ~uint64_t{127};
  const uint64_t size = down * line;
  const uint64_t bits = DMAPixelCountGet(static_cast<eDMAPixelFormat>(s.pixelFormat));
  // Bits are rounded up to bytes first and then to 128 bytes. The mask does the second rounding
  // and also limits the size to 30 bits.
  const uint64_t payload = ((width * height * bits + 7) / 8 + 127) & 0x3FFFFF80;
  // The third value is an address, the end of the header and the start of the payload, whereas the
  // second is a plain size.
  return {Low32(line), Low32(size), Low32(s.address + size), Low32(payload), 0};
}

// Adds nine registers for an input and ten for an output. Convert steps over them by the block's
// count, so adding or dropping one here moves the companding registers that follow.
void CISPLogicalDMAWexa::CompBlock(sBlock& block, unsigned int kind, unsigned int r) const {
  const sCompLayout c = CompLayout();
  const uint32_t address = Low32(settings_.address);
  // The payload starts where the header ends, so this sum is the payload's end address.
  const uint32_t end = (c.headerEnd + c.payloadSize) & kCompAlign;
  const uint32_t controlAt = kind == kInputCompression ? r + 12 : r;
  // Replaces the low four bits and keeps the default's others: bit 0 is the compression enable,
  // bit 1 the third header mode, bits 2 and 3 the first. Enabled, with a first mode of 2 and a
  // third of 1, they make 0xB.
  const uint32_t control = ((uint32_t{headerMode_[2]} << 1) & 2) | (compEn_ & 1) |
                           ((uint32_t{headerMode_[0]} << 2) & 0xC) |
                           (DefaultWord(controlAt) & ~uint32_t{0xF});
  if (kind == kInputCompression) {
    // Inputs want payload start, payload end and header end before the control word; outputs have
    // the control word and header line first.
    block.Add(r, c.headerEnd & kCompAlign);
    block.Add(r + 4, end);
    block.Add(r + 8, (c.headerSize + address) & kCompAlign);
    block.Add(r + 12, control);
    block.Add(r + 16, c.headerLine & 0x3FFFFFFC);
    for (uint32_t at = r + 20; at <= r + 32; at += 4) {
      block.Add(at, 0);
    }
    return;
  }
  block.Add(r, control);
  block.Add(r + 4, c.headerLine & 0x3FFFFFFC);
  block.Add(r + 8, c.headerEnd & kCompAlign);
  block.Add(r + 12, end);
  block.Add(r + 16, (c.headerSize + address) & kCompAlign);
  block.Add(r + 20, (uint32_t{headerMode_[3]} & 1) << 1);
  block.Add(r + 24, DefaultWord(r + 24));
  block.Add(r + 28, DefaultWord(r + 28));
  block.Add(r + 32, c.last);
  block.Add(r + 36, 0);
}

// Writes the block without looking at the channel's enable or whether it can compress; Convert
// makes those tests itself before its own call to CompBlock.
void CISPLogicalDMAWexa::Convert2HWActionComp(CISPRegActionWexa* action, unsigned int kind,
                                              unsigned int registerOffset) {
  sBlock block;
  CompBlock(block, kind, registerOffset);
  Emit(action, nullptr, false, block);
}

// The compression words, where the channel has them, come ahead of the companding words, so `r`
// moves along as they are added. From the loop on, it is the offset of the first companding word,
// which is what the companding action must be given.
void CISPLogicalDMAWexa::CmpnBlocks(CISPRegActionWexa* action, vrm::CFile* file, bool bank,
                                    unsigned int r, unsigned int dma, unsigned int control) {
  if (cmpnWords_ == nullptr) {
    return;
  }
  sBlock block;
  if ((capabilities_ & kCapCompressionA) != 0 && compWordA_ != nullptr) {
    block.Add(r, compWordA_[0]);
    r += 4;
  }
  if ((capabilities_ & kCapCompressionB) != 0 && compWordsB_ != nullptr) {
    block.Add(r, compWordsB_[0]);
    // Moves past two registers though one is written; the second keeps what the bank has.
    r += 8;
  }
  for (uint32_t n = 0; n < 3; ++n) {
    block.Add(r + 4 * n, cmpnWords_[n]);
  }
  Emit(action, file, bank, block);
  const uint32_t mode = cmpnWords_[0] & 7;
  // No action is queued for mode 0 or while printing. The stream id action depends on the same
  // test, so a channel with its companding off queues none even if it has a stream.
  if (action != nullptr && mode != 0) {
    action->QueueCmpnAction(r, mode);
    if (streamId_ != kCIspMCacheStreamNone) {
      action->QueueStreamIdAction(dma, control, static_cast<uint32_t>(streamId_));
    }
  }
  // The second block is written once per DMACmpnConfig call; later conversions repeat just the
  // first.
  if (!cmpnExtraPending_) {
    return;
  }
  // The second block lies after the companding words, but for two channels whose registers
  // leave room for others between.
  const uint32_t at = id_ == 91 ? r + 60 : id_ == 94 ? r + 32 : r + 12;
  sBlock extra;
  for (uint32_t n = 0; n < 5; ++n) {
    extra.Add(at + 4 * n, cmpnWords_[3 + n]);
  }
  Emit(action, file, bank, extra);
  // Printing leaves the flag set, since the registers themselves have not been given to an action.
  if (action != nullptr) {
    cmpnExtraPending_ = false;
  }
}

void CISPLogicalDMAWexa::Convert2HWActionCmpn(CISPRegActionWexa* action,
                                              unsigned int registerOffset,
                                              unsigned int dmaRegisterOffset,
                                              unsigned int controlValue) {
  CmpnBlocks(action, nullptr, false, registerOffset, dmaRegisterOffset, controlValue);
}

// The extra pair directly follows the four words, at +16 and +20, on channels that have it. Bit 0
// of the first word gates both queued actions, but the registers are written either way.
void CISPLogicalDMAWexa::FrmCmpnBlock(CISPRegActionWexa* action, vrm::CFile* file, bool bank,
                                      unsigned int r, unsigned int dma, unsigned int control) {
  if (frmCmpnWords_ == nullptr) {
    return;
  }
  sBlock block;
  for (uint32_t n = 0; n < 4; ++n) {
    block.Add(r + 4 * n, frmCmpnWords_[n]);
  }
  if ((capabilities_ & kCapFrameCompandingExtra) != 0 && frmCmpnExtra_ != nullptr) {
    block.Add(r + 16, frmCmpnExtra_[0]);
    block.Add(r + 20, frmCmpnExtra_[1]);
  }
  Emit(action, file, bank, block);
  if (action != nullptr && (frmCmpnWords_[0] & 1) != 0) {
    action->QueueCmpnAction(r, frmCmpnWords_[0]);
    if (streamId_ != kCIspMCacheStreamNone) {
      action->QueueStreamIdAction(dma, control, static_cast<uint32_t>(streamId_));
    }
  }
}

void CISPLogicalDMAWexa::Convert2HWActionFrmCmpn(CISPRegActionWexa* action,
                                                 unsigned int registerOffset,
                                                 unsigned int dmaRegisterOffset,
                                                 unsigned int controlValue) {
  FrmCmpnBlock(action, nullptr, false, registerOffset, dmaRegisterOffset, controlValue);
}

// Does nothing for channels other than the patch channel. When the patch is off, the geometry
// register still gets its disabled value, so an earlier set-up does not linger.
void CISPLogicalDMAWexa::PatchBlock(CISPRegActionWexa* action, vrm::CFile* file, bool bank) {
  if (!patchCapable_) {
    return;
  }
  sBlock block;
  if (!patch_.enable) {
    block.Add(regmap::reg::kPatchDmaGeometry.offset, kPatchDisabled);
    Emit(action, file, bank, block);
    return;
  }
  // The first setting is doubled and made odd in the low 12 bits, and the second goes above it: 8
  // and 3 give 0x3011.
  block.Add(regmap::reg::kPatchDmaGeometry.offset,
            Low32((patch_.setting[1] & 0x7FF) << 12 | ((patch_.setting[0] * 2 + 1) & 0xFFF)));
  block.Add(regmap::reg::kPatchDmaLength.offset, Low32(patch_.setting[2] & 0xFFF));
  Emit(action, file, bank, block);
  // The table data goes out after the two registers and through an action alone; a printed dump
  // shows the registers without it.
  if (action != nullptr) {
    vrm::CLogger::Print("Here we setup the PatchDma for id %d\n", static_cast<int>(id_));
    action->AddPioPacketForATable(static_cast<unsigned int*>(patch_.data), Low32(patch_.length / 4),
                                  1, kPatchTable);
  }
}

// A file takes precedence: when one is given, the block is printed and the action is not touched.
// The pairs go out in the order in which they were added.
void CISPLogicalDMAWexa::Emit(CISPRegActionWexa* action, vrm::CFile* file, bool bank,
                              const sBlock& block) const {
  if (file != nullptr) {
    for (uint32_t n = 0; n < block.count; ++n) {
      file->Print("mem -32 $ISP_BANK_%d_ADDR+0x%x  0x%x ;\n", bank ? 1 : 0, block.pairs[n].offset,
                  block.pairs[n].value);
    }
    return;
  }
  if (action != nullptr) {
    action->AddBlock(block.pairs, block.count);
  }
}

// The order of the blocks follows the register layout, since each block starts where the one
// before ended. A null action with a null file produces no output.
void CISPLogicalDMAWexa::Convert(CISPRegActionWexa* action, vrm::CFile* file, bool bank) {
  RefreshDefaults();
  const uint32_t o = registerOffset_;
  // A channel without a kind has no registers of its own here, so it can contribute just the patch
  // registers.
  if (kind_ == kNoKind) {
    PatchBlock(action, file, bank);
    return;
  }
  sBlock block;
  // A disabled channel gets its control word with the enable bit clear, and its other registers
  // stay as the bank has them. The patch block still follows, to switch the patch off.
  if (settings_.enable == 0) {
    block.Add(o, ControlWord());
    Emit(action, file, bank, block);
    PatchBlock(action, file, bank);
    return;
  }
  uint32_t next = KindRegisters(block);
  Emit(action, file, bank, block);
  const uint32_t control = block.pairs[0].value;
  const bool compressing = IsCompressionCapable(id_);
  // Depends on the channel and not on its compression enable: a capable channel with compression
  // off still writes the block, which clears the enable bit left by an earlier frame.
  if (compressing && kind_ != kInput28 && kind_ != kOutput28) {
    sBlock comp;
    const bool input = kind_ == kInput36 || kind_ == kInput44;
    CompBlock(comp, input ? kInputCompression : kOutputCompression, next);
    Emit(action, file, bank, comp);
    // Nine registers move the offset on by 36 bytes, ten by 40.
    next += 4 * comp.count;
  }
  if ((capabilities_ & kCapCompanding) != 0) {
    // The 28-byte kinds use the plain companding words; the 36-byte input and 52-byte output kinds
    // use the frame words, after any compression block. The two wide kinds write neither.
    if (kind_ == kInput28 || kind_ == kOutput28) {
      CmpnBlocks(action, file, bank, next, o, control);
    } else if (kind_ == kInput36 || kind_ == kOutput52) {
      FrmCmpnBlock(action, file, bank, next, o, control);
    }
  }
  PatchBlock(action, file, bank);
}

}  // namespace irisk
