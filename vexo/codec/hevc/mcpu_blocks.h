// The per-frame parameter blocks of the six HEVC micro-CPUs: byte offsets into each block, which
// the programs read as they stand. Every block starts at byte 0 of its data memory.
#pragma once

#include <cstdint>

#include "vexo/mcpu/dmem_block.h"

namespace vexo::hevc_blocks {

namespace mb_input {
// The same name can sit at a different offset in each block: kFeatures is 0x000 here, 0x14 in md
// and 0x58 in seb. An offset must come from the namespace of the block being filled.
inline constexpr uint32_t kBytes = 0x4A8;
inline constexpr uint32_t kFeatures = 0x000;
// The map's 256 bytes end at 0x104, just before kSliceInsertionCtuNum at 0x108.
inline constexpr uint32_t kSliceMap = 0x004;  // u8[256]
inline constexpr uint32_t kSliceInsertionCtuNum = 0x108;
// Sixteen words take 64 bytes, so these run right up to kRisingThresholds at 0x194.
inline constexpr uint32_t kFallingThresholds = 0x154;  // i32[16]
inline constexpr uint32_t kRisingThresholds = 0x194;   // i32[8]
inline constexpr uint32_t kActivity = 0x218;
inline constexpr uint32_t kSliceQp = 0x21C;
inline constexpr uint32_t kQpDeltaDepth = 0x220;
inline constexpr uint32_t kIdentification = 0x22C;
inline constexpr uint32_t kSecondFeatures = 0x240;
inline constexpr uint32_t kQpRamp = 0x244;
inline constexpr uint32_t kQpBdOffset = 0x248;
inline constexpr uint32_t kHighestQp = 0x24C;
inline constexpr uint32_t kTransfer = 0x250;
inline constexpr uint32_t kChromaFormat = 0x254;
inline constexpr uint32_t kChromaCode = 0x258;
inline constexpr uint32_t kFullRange = 0x25C;
inline constexpr uint32_t kHeightIn8 = 0x260;
inline constexpr uint32_t kWidthIn8 = 0x264;
inline constexpr uint32_t kFlatStepFlag = 0x268;
inline constexpr uint32_t kFlatReference = 0x26C;
inline constexpr uint32_t kFlatQpStep = 0x270;
inline constexpr uint32_t kFlatReferenceLow = 0x274;
inline constexpr uint32_t kLastThreshold = 0x278;
inline constexpr uint32_t kFlatMinQp = 0x27C;
inline constexpr uint32_t kFlatShareClass = 0x280;
inline constexpr uint32_t kDeringQpScale = 0x288;
inline constexpr uint32_t kValidWidthOffset = 0x28C;  // where kWidthIn8 would be for the program
// The 256 two-byte entries take 0x200 bytes and end exactly at kSlicesPerFrame, so the table can't
// grow without moving that field.
inline constexpr uint32_t kRowLimits = 0x290;         // u16[256]
inline constexpr uint32_t kSlicesPerFrame = 0x490;
// A size, not a place in the block: as an offset, 252 would fall inside the slice map.
inline constexpr uint32_t kStatsBytes = 252;
}  // namespace mb_input

namespace me {
// The block spans 0x468 bytes, of which the first kWrittenBytes end where kStaticBorder begins.
inline constexpr uint32_t kBytes = 0x468;
inline constexpr uint32_t kWrittenBytes = 0x428;
inline constexpr uint32_t kFeatures = 0x000;
inline constexpr uint32_t kCandidates = 0x004;
inline constexpr uint32_t kSecondFeatures = 0x008;
inline constexpr uint32_t kIdentification = 0x00C;
inline constexpr uint32_t kQpBdOffset = 0x010;
inline constexpr uint32_t kTransfer = 0x014;
inline constexpr uint32_t kChromaFormat = 0x018;
inline constexpr uint32_t kFullRange = 0x01C;
inline constexpr uint32_t kDeringStrength = 0x020;
inline constexpr uint32_t kFlatShare = 0x024;
inline constexpr uint32_t kExtremeLumaQp = 0x02C;
inline constexpr uint32_t kDarkQp = 0x030;
inline constexpr uint32_t kSliceQp = 0x034;
inline constexpr uint32_t kStaticQp = 0x038;
inline constexpr uint32_t kFlatBound = 0x03C;
inline constexpr uint32_t kCrop = 0x040;
inline constexpr uint32_t kCropEdges = 0x044;
inline constexpr uint32_t kWidthInMbs = 0x048;
inline constexpr uint32_t kHeightInMbs = 0x04C;
inline constexpr uint32_t kWeightedEntries = 0x050;
inline constexpr uint32_t kHostLowerQp = 0x054;
inline constexpr uint32_t kMapMode = 0x058;
inline constexpr uint32_t kStaticWordA = 0x05C;
inline constexpr uint32_t kLowerDeltaQp = 0x060;
inline constexpr uint32_t kBQpFloor = 0x064;
// This is a value for the word at kBQpFloor and not an offset, although it stands among them.
inline constexpr uint32_t kNoBQpFloor = 63;  // its value until the rate control knows better
inline constexpr uint32_t kHeightIn8 = 0x068;
inline constexpr uint32_t kWidthIn8 = 0x06C;
inline constexpr uint32_t kOptionOn = 0x070;
inline constexpr uint32_t kStaticQpCap = 0x074;
inline constexpr uint32_t kSmallPicture = 0x078;
// Ten rectangles of 64 bytes take 0x280 bytes and end at kRoiBlocks.
inline constexpr uint32_t kRoiRects = 0x07C;   // 10 x 64 bytes
// Ten entries of 24 bytes take 0xF0 bytes and end at kRoiCount, so an eleventh region would
// overwrite the count.
inline constexpr uint32_t kRoiBlocks = 0x2FC;  // 10 x 24 bytes
inline constexpr uint32_t kRoiCount = 0x3EC;
inline constexpr uint32_t kRoiConfidence = 0x3F0;
inline constexpr uint32_t kRoiColumn = 0x3F4;
inline constexpr uint32_t kRoiRow = 0x3F8;
inline constexpr uint32_t kRoiRight = 0x3FC;
inline constexpr uint32_t kRoiBottom = 0x400;
inline constexpr uint32_t kUpperQp = 0x404;
inline constexpr uint32_t kLowerQp = 0x408;
inline constexpr uint32_t kHighestQp = 0x40C;
inline constexpr uint32_t kActivityClass = 0x410;
inline constexpr uint32_t kMapWordsPerRow = 0x414;
inline constexpr uint32_t kStaticBorderDeltaQp = 0x418;
inline constexpr uint32_t kFlatInterpolatedQp = 0x41C;
inline constexpr uint32_t kFlatMinQp = 0x420;
inline constexpr uint32_t kUltraFlatStep = 0x424;
// The 14 words run from kWrittenBytes to 0x460, inside kBytes but past the part that kWrittenBytes
// covers.
inline constexpr uint32_t kStaticBorder = 0x428;  // 14 words, written apart
// The map begins at kBytes, directly behind the block, so a DmemBlock of kBytes has no room for
// it.
inline constexpr uint32_t kMap = 0x468;
}  // namespace me

namespace md {
// The named words follow one another without a gap from 0x00 to 0x40.
inline constexpr uint32_t kBytes = 0x48;
inline constexpr uint32_t kSplitMode = 0x00;
inline constexpr uint32_t kVisibleX = 0x04;
inline constexpr uint32_t kVisibleY = 0x08;
inline constexpr uint32_t kVisibleWidth = 0x0C;
inline constexpr uint32_t kVisibleHeight = 0x10;
inline constexpr uint32_t kFeatures = 0x14;
inline constexpr uint32_t kHeightIn8 = 0x18;
inline constexpr uint32_t kWidthIn8 = 0x1C;
inline constexpr uint32_t kTransfer = 0x20;
inline constexpr uint32_t kMapMode = 0x24;
inline constexpr uint32_t kOptionOn = 0x28;
inline constexpr uint32_t kSecondFeatures = 0x2C;
inline constexpr uint32_t kHalfContextHeight = 0x30;
inline constexpr uint32_t kQpBdOffset = 0x34;
inline constexpr uint32_t kHighestQp = 0x38;
inline constexpr uint32_t kFlatShareClass = 0x3C;
inline constexpr uint32_t kSliceQp = 0x40;
}  // namespace md

namespace rcr {
inline constexpr uint32_t kBytes = 0x64;
inline constexpr uint32_t kFeatures = 0x00;
inline constexpr uint32_t kSliceType = 0x04;
inline constexpr uint32_t kSecondFeatures = 0x08;
inline constexpr uint32_t kSampleFrame = 0x0C;
inline constexpr uint32_t kHeightIn8 = 0x18;
inline constexpr uint32_t kWidthIn8 = 0x1C;
inline constexpr uint32_t kStaticWordA = 0x3C;
inline constexpr uint32_t kStaticWordB = 0x40;
// This area also begins at its block's kBytes and therefore lies outside the block. Its 3264 bytes
// reach to 0xD24.
inline constexpr uint32_t kBlockSsdContext = 0x064;  // 3264 bytes, one client's at a time
}  // namespace rcr

namespace bef {
// Only the first three words of these 2060 bytes have names here.
inline constexpr uint32_t kBytes = 0x80C;
inline constexpr uint32_t kFeatures = 0x00;
inline constexpr uint32_t kSecondFeatures = 0x04;
inline constexpr uint32_t kQpBdOffset = 0x08;
}  // namespace bef

namespace seb {
inline constexpr uint32_t kBytes = 0x1A0;
// The short form stops exactly where kSliceMap starts; adding the map's 256 bytes gives kBytes,
// 0xA0 + 0x100 = 0x1A0.
inline constexpr uint32_t kShortBytes = 0xA0;  // without the slice map
inline constexpr uint32_t kSliceInsertionCtuNum = 0x44;
// Presence of the map has a word of its own ahead of kShortBytes, so it lies within the short form
// too.
inline constexpr uint32_t kSliceMapPresent = 0x48;
inline constexpr uint32_t kRestartMarker = 0x4C;
inline constexpr uint32_t kPipeRows = 0x50;
inline constexpr uint32_t kPipeFirstRow = 0x54;
inline constexpr uint32_t kFeatures = 0x58;
inline constexpr uint32_t kHeightIn8 = 0x5C;
inline constexpr uint32_t kWidthIn8 = 0x60;
inline constexpr uint32_t kSecondFeatures = 0x68;
inline constexpr uint32_t kSlicesPerFrame = 0x98;
inline constexpr uint32_t kSliceMap = 0xA0;  // u8[256]
}  // namespace seb

/// One frame's blocks while they are being filled.
struct sFrameBlocks {
  // This member is sized by mb_input, so the offsets of that namespace apply to it; each of the
  // others shares its name with its namespace.
  DmemBlock<mb_input::kBytes> pa;
  // The size stops short of me::kMap, so the map can't be filled in through this member.
  DmemBlock<me::kBytes> me;
  DmemBlock<md::kBytes> md;
  // The SSD context lies past this size as well, and is no part of what is held here.
  DmemBlock<rcr::kBytes> rcr;
  DmemBlock<bef::kBytes> bef;
  DmemBlock<seb::kBytes> seb;
};

}  // namespace vexo::hevc_blocks
