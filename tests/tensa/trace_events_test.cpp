// The kernel's trace events, recorded into host memory when boot argument 48 asks for them, read
// and decoded here by the host from the format of the trace's records alone.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <vector>

#include "tensa/abi/back_channel.h"
#include "tensa/board.h"
#include "tests/tensa/tensa_test.h"

namespace sim {
namespace {

using namespace tensa;

constexpr uint32_t kTraceArgument = 48;
constexpr uint32_t kTraceEvents = 2;  // its bit

struct TraceRig {
  TraceRig() {
    host.boot_options.arguments.resize(kTraceArgument + 1);
    host.boot_options.arguments[kTraceArgument] = kTraceEvents;
    host.Boot();
  }

  std::vector<SharedBlocks::Block> Blocks() const {
    std::vector<SharedBlocks::Block> found;
    for (const auto& [address, block] : host.channels.blocks().blocks()) {
      if (block.tag == kTraceEventTag) {
        found.push_back(block);
      }
    }
    return found;
  }

  /// The words of the newer of the two copies; empty while neither holds a lap.
  std::vector<uint32_t> NewestLap() {
    std::vector<SharedBlocks::Block> blocks = Blocks();
    std::ranges::sort(blocks, {}, &SharedBlocks::Block::size);  // the ring is the smallest
    sTraceEventLap newest{};
    uint32_t at = 0;
    for (size_t i = 1; i < blocks.size(); ++i) {
      const auto head = host.channels.memory().Load<sTraceEventLap>(blocks[i].address);
      if (head.lap > newest.lap) {
        newest = head;
        at = blocks[i].address + sizeof head;
      }
    }
    std::vector<uint32_t> words(newest.words);
    for (uint32_t i = 0; i < newest.words; ++i) {
      words[i] = host.channels.memory().Load<uint32_t>(at + 4 * i);
    }
    return words;
  }

  Chip chip;
  TensaBoard board{chip};
  TensaHost host{board};
};

/// An interrupt's number gives the controller's line in its low bits, the kind of line above.
constexpr uint32_t kLineMask = 0xFFFF;

enum Kind { kSwitch, kMaskEntry, kMaskExit, kVector, kString, kMarker, kUserId, kUnknown };

/// A record's kind by the low bits of its first word.
Kind KindOf(uint32_t word) {
  if ((word & 7) == 1) {
    return kSwitch;
  }
  if ((word & 0xF) == 11) {
    return kMaskEntry;
  }
  if ((word & 0xF) == 3) {
    return kMaskExit;
  }
  if ((word & 0x3F) == 15) {
    return kVector;
  }
  if ((word & 0x3F) == 31) {
    return kMarker;
  }
  if ((word & 0xFF) == 5) {
    return kString;
  }
  return (word & 0xFF) == 13 ? kUserId : kUnknown;
}

TEST(TensaTraceEvents, TheHostReadsWholeLapsOfSwitchesMaskingAndItsDoorbellsVectors) {
  TraceRig rig;
  ASSERT_EQ(rig.Blocks().size(), 3u);
  std::vector<uint32_t> lap;
  for (int i = 0; i < 200 && lap.empty(); ++i) {
    rig.host.Command(CONFIG_GET, sCPemvoCmdConfigGet{});
    lap = rig.NewestLap();
  }
  ASSERT_GE(lap.size(), 4095u);
  std::map<Kind, int> kinds;
  std::map<uint32_t, int> vectors;
  // A lap may begin inside a record: from its first head on.
  const auto first = std::ranges::find_if(lap, [](uint32_t word) { return (word & 1) != 0; });
  for (auto word = first; word != lap.end(); ++word) {
    if ((*word & 1) == 0) {
      continue;  // a continuation
    }
    const Kind kind = KindOf(*word);
    ++kinds[kind];
    if (kind == kVector) {
      ++vectors[(*word >> 6) & kLineMask];
    }
  }
  EXPECT_EQ(kinds[kUnknown], 0);
  EXPECT_GT(kinds[kSwitch], 100);
  EXPECT_GT(kinds[kMaskEntry], 100);
  EXPECT_GT(kinds[kMaskExit], 100);
  EXPECT_GT(vectors[board::kDoorbellSource], 0);
}

// The shutdown unmaps the host's memory: the recording stops first, and gives its blocks back.
TEST(TensaTraceEvents, APowerDownStopsTheRecordingAndFreesTheThreeBlocks) {
  TraceRig rig;
  ASSERT_EQ(rig.Blocks().size(), 3u);
  rig.host.channels.Post("IO", rig.host.Place(POWER_DOWN, sCPemvoCmdReset{}));
  rig.host.PowerDown();
  EXPECT_TRUE(rig.Blocks().empty());
}

}  // namespace
}  // namespace sim
