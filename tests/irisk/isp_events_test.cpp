// The ISP's own interrupt sources and timers in the probe image: each source that the simulator's
// top-level block raises reaches the handler that the image registered, through the chip's
// interrupt controller, with its bits, and is cleared; a timer's expiries are stamped with the
// ISP's time code.

#include <gmock/gmock.h>

#include "tests/irisk/fixtures.h"

namespace sim {
namespace {

using irisk_probe::Command;

constexpr uint32_t kBoardYq746 = 6;
/// The time code counts the 24 MHz timebase divided by 4.
constexpr uint64_t kTimeCodePerMillisecond = 6000;

class IriskIspEvents : public IriskImage {
 protected:
  IriskIspEvents() : IriskImage("irisk_probe") { host_.Boot({.platform_id = kBoardYq746}); }

  Command Do(Id id, std::initializer_list<uint64_t> words) {
    Command command{.header = {.id = id}};
    std::ranges::copy(words, command.words);
    const Command reply = channels_.Command(command);
    EXPECT_EQ(reply.header.status, irisk_probe::kDone) << "command " << static_cast<int>(id);
    return reply;
  }
};

TEST_F(IriskIspEvents, EachOfThe77SourcesReachesItsHandlerWithItsBitsAndIsCleared) {
  IspTopLevel& top_level = host_.board.isp.top_level;
  for (unsigned source = 0; source < IspTopLevel::kSources; ++source) {
    const IspTopLevel::Source& row = IspTopLevel::kInterruptSources[source];
    SCOPED_TRACE(testing::Message() << "source " << source << " on line " << row.line);
    Do(Id::kIspSourceArm, {source});
    top_level.Raise(source);
    const Command taken = Do(Id::kIspSourceTaken, {source});
    EXPECT_EQ(taken.words[0], 1u);
    EXPECT_EQ(taken.words[1], row.mask);
    EXPECT_EQ(top_level.Get(base::Register32{row.status}) & row.mask, 0u);
    EXPECT_FALSE(top_level.lines[row.line - IspTopLevel::kFirstLine].IsRaised());
    EXPECT_EQ(top_level.Get(base::Register32{row.enable}) & row.mask, 0u) << "masked again";
  }
}

TEST_F(IriskIspEvents, ATimerStartedForThreeExpiriesFiresThreeTimesAMillisecondApart) {
  // The image waits while the timer runs, so a timer that went on past its third expiry would
  // have counted more.
  const Command run = Do(Id::kIspTimer, {1000000, 3});
  ASSERT_EQ(run.words[0], 3u);
  for (int n = 1; n <= 3; ++n) {
    EXPECT_GE(run.words[n], kTimeCodePerMillisecond - 2) << n;
    EXPECT_LE(run.words[n], kTimeCodePerMillisecond + 60) << n;  // the handler's latency
  }
  // It went back to the configurator and starts again.
  EXPECT_EQ(Do(Id::kIspTimer, {1000000, 1}).words[0], 1u);
}

}  // namespace
}  // namespace sim
