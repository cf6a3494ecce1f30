// The register image's reset state and copy rule, judged against the engine's block map.

#include "irisk/depth/drusa_regs.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace irisk {
namespace {

std::unique_ptr<drusaRegs_t> ResetImage() {
  auto regs = std::make_unique<drusaRegs_t>();
  drusaResetValues(regs.get());
  return regs;
}

TEST(DrusaRegs, ResetHoldsExactlySevenHundredOneWords) {
  auto regs = ResetImage();
  unsigned nonZero = 0;
  for (uint32_t w : regs->word) {
    nonZero += w != 0;
  }
  EXPECT_EQ(nonZero, 701u);
  // Spot values from each block, and the DSC block's one word.
  EXPECT_EQ(regs->At(0x07C), 0x100u);
  EXPECT_EQ(regs->At(0x160), 0x051E0450u);
  EXPECT_EQ(regs->At(0x2820), 0x03FF050Fu);
  EXPECT_EQ(regs->At(0x2A50), 0x4u);
  EXPECT_EQ(regs->At(0x882C), 0x03FF0000u);
  EXPECT_EQ(regs->At(0x90B8), 0x02CF037Fu);
  EXPECT_EQ(regs->At(0x1005C), 1u);
  EXPECT_EQ(regs->At(0x10060), 0u);
  EXPECT_EQ(regs->At(0x1E044 + 0x28 * 6), (12u << 16) + 0x20);
  EXPECT_EQ(regs->At(0x1F0A8 + 0x2C), 3u);  // the short descriptor's last word
  EXPECT_EQ(regs->At(0x1F10C + 0x30), 3u);
  EXPECT_EQ(regs->At(0x1F2F0 + 4), (28u << 16) + 8);
  EXPECT_EQ(regs->At(0x22044 + 0x28 * 13), (26u << 16) + 9);
  EXPECT_EQ(regs->At(0x22444 + 0x30 * 7), (14u << 16) + 0x10);
  EXPECT_EQ(regs->At(0x2306C + 0x1C * 7), 0xFFFFFFFFu);
}

TEST(DrusaRegs, SentRangesAreTheDescriptorsAndBlocksInCopyOrder) {
  unsigned owned = 0;
  for (const sDrusaRange& range : kDrusaSentRanges) {
    owned += range.engineOwned;
    EXPECT_LE(range.offset + range.bytes, kDrusaWindowBytes);
  }
  EXPECT_EQ(owned, 22u);
  EXPECT_EQ(kDrusaSentRanges[0].offset, 0x1000u);
  EXPECT_EQ(kDrusaSentRanges[64].offset, 0x22500u);
  EXPECT_EQ(kDrusaSentRanges[64].bytes, 44u);
}

/// An image whose every word differs from the other's: its offset plus a tag.
std::unique_ptr<drusaRegs_t> Patterned(uint32_t tag) {
  auto regs = std::make_unique<drusaRegs_t>();
  for (uint32_t i = 0; i < kDrusaWindowWords; ++i) {
    regs->word[i] = (i * 4) ^ tag;
  }
  return regs;
}

std::vector<bool> SentWords(bool partial) {
  std::vector<bool> sent(kDrusaWindowWords, false);
  auto mark = [&](uint32_t offset, uint32_t bytes) {
    for (uint32_t b = 0; b < bytes; b += 4) {
      sent[(offset + b) / 4] = true;
    }
  };
  if (partial) {
    mark(0x19000, 2224);
    mark(0x8000, 112);
    return sent;
  }
  for (const sDrusaRange& range : kDrusaSentRanges) {
    mark(range.offset, range.bytes);
    if (range.engineOwned) {
      sent[range.offset / 4 + 1] = sent[range.offset / 4 + 2] = false;
    }
  }
  return sent;
}

TEST(DrusaRegs, CopiesMoveSentWordsAndKeepTheEngineOwnedOnes) {
  for (bool partial : {false, true}) {
    auto src = Patterned(0xA5000000);
    auto dst = Patterned(0x5A000000);
    DrusaCopyImage(dst->word, *src, partial);
    const std::vector<bool> sent = SentWords(partial);
    unsigned moved = 0;
    for (uint32_t i = 0; i < kDrusaWindowWords; ++i) {
      const uint32_t expected = sent[i] ? src->word[i] : (i * 4) ^ 0x5A000000;
      ASSERT_EQ(dst->word[i], expected) << std::hex << "offset 0x" << i * 4;
      moved += sent[i];
    }
    // 25,852 bytes, less the 22 descriptors' two engine words; 2,336 bytes for the partial copy.
    EXPECT_EQ(moved * 4, partial ? 2336u : 25852u - 22 * 8);
  }
  // Nothing between the ranges, nor the reset-only blocks, is ever written.
  auto src = Patterned(1);
  auto dst = Patterned(2);
  DrusaCopyImage(dst->word, *src, false);
  for (uint32_t offset : {0xC000u, 0xFFFCu, 0x13030u, 0x14FFCu, 0x21000u, 0x21FFCu, 0x0D8u}) {
    EXPECT_EQ(dst->At(offset), offset ^ 2u) << std::hex << offset;
  }
}

}  // namespace
}  // namespace irisk
