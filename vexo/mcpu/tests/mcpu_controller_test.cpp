// The micro-CPUs' sets, their program loads and their control words, against a register window
// that remembers what was written.

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <vector>

#include "base/native/bus.h"
#include "vexo/mcpu/CVEXOPipeMcpuController.h"
#include "vexo/utils/native/register_window.h"
#include "vrm/testing/CNativeRig.h"

namespace vexo {
namespace {

using namespace reg::mcpu;

/// Offsets from the window's base; each micro-CPU's id register reads back its kind.
class Window final : public base::port::Bus {
 public:
  // The map's keys are offsets, so `Load` and `Store` subtract this base: an access at 0x4000'0010
  // uses key 0x10.
  static constexpr uint64_t kBase = 0x4000'0000;

  // The id registers are filled before the bus is attached, so that even the first load finds
  // them.
  Window() {
    for (uint32_t kind = 0; kind < kKinds; ++kind) {
      words[kUnits[kind].id.offset] = kind;
    }
    base::port::AttachBus(this);
    gRegisterWindowForTests = kBase;
  }
  // Both globals are cleared, or the next test's accesses could go through a pointer to a dead
  // window.
  ~Window() {
    base::port::AttachBus(nullptr);
    gRegisterWindowForTests = 0;
  }

  // A register that was never written reads as 0, because the map's `operator[]` inserts a zero.
  uint64_t Load(uint64_t address, unsigned bytes) override {
    const uint64_t offset = address - kBase;
    uint64_t value = words[offset];
    if (bytes == 8) {
      value |= uint64_t{words[offset + 4]} << 32;
    }
    return value;
  }
  // A 64-bit store is split with its low half first: 0x1111111122222222 at offset 8 leaves
  // 0x22222222 at 8 and 0x11111111 at 12.
  void Store(uint64_t address, unsigned bytes, uint64_t value) override {
    const uint64_t offset = address - kBase;
    words[offset] = static_cast<uint32_t>(value);
    if (bytes == 8) {
      words[offset + 4] = static_cast<uint32_t>(value >> 32);
    }
    for (uint32_t kind = 0; kind < kKinds; ++kind) {
      // Only a store to the memory's first word counts, so a program of thousands of bytes adds
      // one load, whether it is copied in 32- or 64-bit steps.
      if (offset == kUnits[kind].imem.offset) {
        ++loads[kind];
      }
      if (offset == kUnits[kind].control.offset) {
        controls.push_back({static_cast<Kind>(kind), static_cast<uint32_t>(value)});
      }
    }
  }

  std::vector<uint8_t> Imem(Kind kind, size_t bytes) {
    std::vector<uint8_t> out(bytes);
    for (size_t i = 0; i < bytes; i += 4) {
      const uint32_t word = words[kUnits[kind].imem.offset + i];
      // The last word may be partial: of 0x3E2 (994) bytes, the step at 992 copies 2.
      std::memcpy(&out[i], &word, std::min<size_t>(4, bytes - i));
    }
    return out;
  }

  std::map<uint64_t, uint32_t> words;
  uint32_t loads[kKinds] = {};
  std::vector<std::pair<Kind, uint32_t>> controls;
};

// Members are built from top to bottom and destroyed in reverse, so the window must stay first: it
// is attached before the controller exists and outlives it.
struct Rig {
  Window window;
  vrm::CNativeRig rig;
  CVEXOPipeMcpuController controller{"McpuController", nullptr, 12, false};

  // The kinds come out in the enum's order, whatever order the units were created in.
  std::vector<Kind> Present() const {
    std::vector<Kind> kinds;
    for (uint32_t kind = 0; kind < kKinds; ++kind) {
      if (controller.Unit(static_cast<Kind>(kind)) != nullptr) {
        kinds.push_back(static_cast<Kind>(kind));
      }
    }
    return kinds;
  }
};

// H.264 has seven kinds and HEVC six; MbInput and MotionEst are in both sets, which gives 7 + 6 -
// 2 = 11 units.
TEST(McpuController, EachCodecCreatesItsSetOnceAndSharesTwoKinds) {
  Rig rig;
  rig.controller.Init(false);
  EXPECT_EQ(rig.Present(), (std::vector<Kind>{kMbInput, kMotionEst, kMd5, kRcr5, kBef5, kSeb5}));
  CVexoPipeMcpu* mbInput = rig.controller.Unit(kMbInput);
  rig.controller.Init(true);
  rig.controller.Init(true);
  EXPECT_EQ(rig.controller.Unit(kMbInput), mbInput);
  EXPECT_EQ(rig.Present().size(), 11u);

  // The first count is that of H.264. With it at 0 the five kinds that only H.264 has go, and the
  // two shared ones stay for HEVC.
  rig.controller.ResetStatePerActiveClients(0, 2);
  EXPECT_EQ(rig.Present(), (std::vector<Kind>{kMbInput, kMotionEst, kMd5, kRcr5, kBef5, kSeb5}));
  rig.controller.ResetStatePerActiveClients(0, 0);
  EXPECT_TRUE(rig.Present().empty());
}

TEST(McpuController, ControlWordsGoToTheCodecsUnitsInOrder) {
  Rig rig;
  rig.controller.Init(true);
  rig.controller.Init(false);
  // Drops any control words that the two `Init` calls stored, so that the comparison sees 6 + 7 =
  // 13 entries. The shared units appear twice, once for each codec.
  rig.window.controls.clear();
  rig.controller.WriteMCPUCtrl(false, kHold);
  rig.controller.WriteMCPUCtrl(true, kHold);
  const std::vector<std::pair<Kind, uint32_t>> expected = {
      {kMbInput, 3},   {kMotionEst, 3},   {kMd5, 3},      {kRcr5, 3},      {kBef5, 3},
      {kSeb5, 3},      {kMbInput, 3},     {kIntraEst, 3}, {kMotionEst, 3}, {kModeDecision, 3},
      {kReconLuma, 3}, {kReconChroma, 3}, {kCavlc, 3}};
  EXPECT_EQ(rig.window.controls, expected);
}

TEST(McpuController, ProgramsLoadOnlyWhenTheUnitHoldsAnother) {
  Rig rig;
  rig.controller.Init(true);
  rig.controller.Init(false);
  const auto loads = [&](Kind kind) { return rig.window.loads[kind]; };

  rig.controller.Start(true, false, false);
  // The units already hold the H.264 programs, so this second start adds no load.
  rig.controller.Start(true, false, false);
  EXPECT_EQ(loads(kMbInput), 1u);
  EXPECT_EQ(loads(kCavlc), 1u);  // loaded at its first start, and kept

  // For MbInput the three starts add a load, another load and none; for Md5 only the first of them
  // loads.
  rig.controller.Start(false, false, false);
  rig.controller.Start(false, true, false);
  rig.controller.Start(false, true, false);
  EXPECT_EQ(loads(kMbInput), 3u);  // H.264, HEVC and its variant
  EXPECT_EQ(loads(kMd5), 1u);      // the variant is the same program for the others
  EXPECT_EQ(rig.window.Imem(kMbInput, 0x1488),
            std::vector<uint8_t>(McpuProgram(kMbInput, kHevcVariantProgram).begin(),
                                 McpuProgram(kMbInput, kHevcVariantProgram).end()));

  // The third argument makes the unit load again, although it already holds this very program.
  rig.controller.Start(false, true, true);
  EXPECT_EQ(loads(kMd5), 2u);  // forced
  // The last control word of each start lets the unit run.
  EXPECT_EQ(rig.window.controls.back(), (std::pair<Kind, uint32_t>{kSeb5, kRun}));
}

// These checks rely on the placeholders that the image ships, since they look for the label text.
TEST(McpuPrograms, ArePlaceholdersOfTheirLengthsEachLabelled) {
  struct Case {
    Kind kind;
    eMcpuProgram program;
    size_t length;
    const char* label;
  };
  const Case cases[] = {
      {kMbInput, kAvcProgram, 0x13D8, "MbInput H.264"},
      {kMbInput, kHevcVariantProgram, 0x1488, "MbInput HEVC variant"},
      {kIntraEst, kAvcProgram, 0x3E2, "IntraEst H.264"},
      {kMotionEst, kHevcProgram, 0x1E48, "MotionEst HEVC"},
      {kSeb5, kHevcProgram, 0xBE4, "Seb5 HEVC"},
  };
  for (const Case& c : cases) {
    const std::span<const uint8_t> program = McpuProgram(c.kind, c.program);
    EXPECT_EQ(program.size(), c.length) << c.label;
    // The longest label, that of "ModeDecision HEVC variant", would take 28 + 25 + 1 = 54 bytes,
    // so 64 bytes hold any label whole, and bytes from 64 on are pattern.
    const std::string text(program.begin(), program.begin() + 64);
    // "vexo micro-CPU " is 15 characters long, which is where the searched text must begin.
    EXPECT_EQ(text.find(std::string("placeholder: ") + c.label + "\n"), 15u) << text;
  }
  // A pair without an entry gives an empty span, not the program of a neighbouring codec.
  EXPECT_TRUE(McpuProgram(kMd5, kAvcProgram).empty());
  EXPECT_TRUE(McpuProgram(kSeb5, kHevcVariantProgram).empty());
  // Past the labels, no two are alike.
  EXPECT_NE(std::vector<uint8_t>(McpuProgram(kRcr5, kHevcProgram).subspan(64, 64).begin(),
                                 McpuProgram(kRcr5, kHevcProgram).subspan(64, 64).end()),
            std::vector<uint8_t>(McpuProgram(kBef5, kHevcProgram).subspan(64, 64).begin(),
                                 McpuProgram(kBef5, kHevcProgram).subspan(64, 64).end()));
}

}  // namespace
}  // namespace vexo
