// The host's layouts are asserted where they are declared; these check what follows from them.

#include <gtest/gtest.h>

#include <algorithm>

#include "grenn/abi/commands.h"
#include "grenn/abi/config.h"
#include "grenn/abi/handoff.h"
#include "grenn/abi/init.h"
#include "grenn/abi/messages.h"
#include "grenn/abi/perf.h"
#include "grenn/abi/power.h"
#include "grenn/abi/rings.h"
#include "grenn/abi/runtime.h"
#include "grenn/abi/sku.h"
#include "grenn/abi/status.h"
#include "grenn/board.h"
#include "grenn/hardware/gpu_registers.h"
#include "grenn/kick/register_lists.h"

namespace grenn {
namespace {

TEST(GrennAbi, EachCommandKeepsItsCompletionWhereTheIntakeReadsIt) {
  // The intake reads a stamp value and stamp index; the completion pass writes the completion
  // entry's stamp value. They must be one field, 16 and 20 bytes into the entry.
  EXPECT_EQ(offsetof(abi::VertexCommand, completion) + 16, 1384u);
  EXPECT_EQ(offsetof(abi::PixelCommand, completion) + 16, 2232u);
  EXPECT_EQ(offsetof(abi::PixelDirectCommand, completion) + 16, 1476u);
  EXPECT_EQ(offsetof(abi::ComputeCommand, completion) + 16, 640u);
  // And the notice key lies 16 bytes after the stamp value.
  EXPECT_EQ(offsetof(abi::ComputeCommand, notice_key), 640u + 16);
}

TEST(GrennAbi, KickRecordsHoldTheirRangeLists) {
  EXPECT_LE(offsetof(abi::KickVertex, ranges) + sizeof(abi::RangeList), abi::kKickVertexBytes);
  EXPECT_LE(offsetof(abi::KickPixel, ranges) + sizeof(abi::RangeList), abi::kKickPixelBytes);
  EXPECT_LE(offsetof(abi::KickPixelDirect, ranges) + sizeof(abi::RangeList),
            abi::kKickPixelDirectBytes);
  EXPECT_LE(offsetof(abi::KickCompute, ranges) + sizeof(abi::RangeList), abi::kKickComputeBytes);
}

TEST(GrennAbi, EveryRegisterBlockEndsWithItsDmsBusyRegister) {
  EXPECT_EQ(kick::kVertex64.back(), gpu::kBusy[0].offset);
  EXPECT_EQ(kick::kPixel64.back(), gpu::kBusy[1].offset);
  EXPECT_EQ(kick::kPixelDirectOwn64.back(), gpu::kBusy[1].offset);
  EXPECT_EQ(kick::kCompute64.back(), gpu::kBusy[2].offset);
  // The store enable is the pixel u32 block's last entry.
  EXPECT_EQ(kick::kPixel32.back(), gpu::kStoreEnable.offset);
}

TEST(GrennAbi, DirectPixelBlockIsThePixelBlockWithoutOneRegister) {
  std::vector<uint32_t> expected(kick::kPixel32.begin(), kick::kPixel32.end());
  std::erase(expected, 0x16088u);
  EXPECT_TRUE(std::ranges::equal(expected, kick::kPixelDirect32));
  // The registers that the direct start writes 0 are the ones of the pixel block it leaves out.
  for (const uint32_t reg : kick::kPixelDirectZeroed) {
    EXPECT_NE(std::ranges::find(kick::kPixel64, reg), kick::kPixel64.end());
    EXPECT_EQ(std::ranges::find(kick::kPixel64.begin(),
                                kick::kPixel64.begin() + kick::kPixelSharedEntries, reg),
              kick::kPixel64.begin() + kick::kPixelSharedEntries);
  }
}

TEST(GrennAbi, HostWindowLiesInTheImagesHalfAboveItsOwnPart) {
  EXPECT_EQ(board::kSpaceStart, 0xffff'ff80'0000'0000u);
  EXPECT_EQ(board::HostVirtual(0x4000'0000), 0xffff'ffa0'4000'0000u);
  EXPECT_EQ(board::kHostWindow + board::kHostWindowBytes, 0u);
}

}  // namespace
}  // namespace grenn
