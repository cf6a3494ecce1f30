// Board 8's rear camera: its IMX229 module names a focus actuator, and the first row of the focus
// probe list takes the ROHM64305 beside it. The probe only reads the chip; the stream's start
// brings it up, the host's direct focus position drives its coil and the lens follows on the
// plant over the chip's whole eleven-bit window, the stream's stop parks and lands the lens at
// rest with the coil slack and the chip in standby, and the next start wakes it for the next move.

#include <gmock/gmock.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "irisk/abi/channel_commands.h"
#include "irisk/abi/command_ids.h"
#include "irisk/abi/global_commands.h"
#include "sim/host/irisk/irisk_streams.h"
#include "tests/irisk/lens_image.h"

namespace sim {
namespace {

constexpr uint16_t kDone = irisk::kCIspCmdStatusDone;
constexpr uint32_t kBoard = 8;
constexpr uint32_t kChannel = 0;        // the rear camera, its actuator on bus 4
constexpr uint32_t kConfiguration = 4;  // a mode that streams on this board
// The chip's registers.
constexpr uint32_t kIsrc = 0x02;
constexpr uint32_t kDac = 0x03;
constexpr uint32_t kMode = 0x04;
constexpr uint32_t kStandby = 0x3E;
constexpr uint32_t kDacZero = 1024;  // no coil current

class IriskRearFocusLanding : public IriskLensImage {
 protected:
  IriskRearFocusLanding() { host_.Boot({.platform_id = kBoard}); }

  void SetUp() override {
    for (IriskBoard::Lens& lens : host_.board.lenses) {
      if (lens.focus != nullptr && lens.focus->kind().name == "ROHM64305") {
        lens_ = &lens;
      }
    }
    ASSERT_NE(lens_, nullptr);
    ASSERT_EQ(StreamsStartStop(irisk::CISP_CMD_START, 1u << kChannel), kDone);
  }

  /// The chip's writes that it took from `from` on, register and value.
  std::vector<std::pair<uint32_t, uint32_t>> Taken(size_t from = 0) const {
    std::vector<std::pair<uint32_t, uint32_t>> taken;
    const std::vector<RegisterFileChip::Write>& writes = lens_->focus->registers.writes();
    for (size_t i = from; i < writes.size(); ++i) {
      if (!writes[i].refused) {
        taken.emplace_back(writes[i].reg, writes[i].value);
      }
    }
    return taken;
  }
  size_t WriteCount() const { return lens_->focus->registers.writes().size(); }

  IriskBoard::Lens* lens_ = nullptr;
};

TEST_F(IriskRearFocusLanding, TheStreamWakesTheROHM64305ItsStopLandsTheLensAndTheNextStartWakesIt) {
  using testing::Contains;
  using testing::Pair;
  EXPECT_TRUE(HasLogged("ch 0 APS Cal data fail to load err 1. Disabling APS"))
      << "the module carries no position calibration";
  EXPECT_TRUE(Taken().empty()) << "the probe only reads the chip";
  const double rest = lens_->plant->Now().z;

  // The stream's start brings the chip up, and the host's position lifts the lens.
  StreamStart(kConfiguration);
  Frames(4);
  EXPECT_THAT(Taken(), Contains(Pair(kMode, 0x4000))) << "the set-up's mode";
  ASSERT_EQ(FocusPositionSet(200), kDone);
  Frames(8);
  const uint32_t code = lens_->focus->drive().code;
  EXPECT_GT(code, kDacZero + 100) << "the coil pushes the lens up";
  EXPECT_LT(code, 2048u);
  const double lifted = lens_->plant->Now().z;
  EXPECT_GT(lifted, rest + 20) << "the lens follows the coil";

  // The stop parks the lens at the bottom of its window and lands it there: the coil goes slack,
  // the chip stands by, and the lens is back where it rested.
  const size_t beforeStop = WriteCount();
  StreamStop();
  const auto landing = Taken(beforeStop);
  std::vector<uint32_t> codes;
  for (const auto& [reg, value] : landing) {
    if (reg == kDac) {
      codes.push_back(value & 0x7FF);
    }
  }
  ASSERT_FALSE(codes.empty());
  EXPECT_EQ(codes.front(), 0u) << "parked at the window's bottom";
  EXPECT_EQ(codes.back(), kDacZero) << "then no current";
  ASSERT_FALSE(landing.empty());
  EXPECT_EQ(landing.back(), std::make_pair(kStandby, 0u));
  EXPECT_THAT(landing, Contains(Pair(kIsrc, 0u)));
  EXPECT_EQ(lens_->focus->drive().code, kDacZero);
  EXPECT_NEAR(lens_->plant->Now().z, rest, 1.0) << "landed at rest";

  // The next start wakes the chip again, and the next position lifts the lens again.
  const size_t beforeWake = WriteCount();
  StreamStart(kConfiguration);
  Frames(4);
  ASSERT_EQ(FocusPositionSet(200), kDone);
  Frames(8);
  EXPECT_THAT(Taken(beforeWake), Contains(Pair(kMode, 0x4000))) << "set up again";
  EXPECT_EQ(lens_->focus->drive().code, code);
  EXPECT_NEAR(lens_->plant->Now().z, lifted, 1.0);

  StreamStop();
  EXPECT_EQ(lens_->focus->drive().code, kDacZero);
  EXPECT_EQ(StreamsStartStop(irisk::CISP_CMD_STOP, 1u << kChannel), kDone);
  EXPECT_EQ(host_.commands.StrayAnswers(), 0u);
}

}  // namespace
}  // namespace sim
