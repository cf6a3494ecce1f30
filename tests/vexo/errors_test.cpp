// What the host sees when something goes wrong: the heartbeat's hang flags in register 7, and the
// error words of the notifications.

#include <gtest/gtest.h>

#include "sim/host/vexo/vexo_stream.h"
#include "tests/vexo/vexo_test.h"

namespace sim {
namespace {

using namespace vexo;

constexpr uint32_t kAvcPipeLine = 1;  // the encoder's interrupt source of the H.264 pipe

TEST(VexoHeartBeat, AnIdleEncoderKeepsCountingWithNoFlags) {
  Vexo vexo;
  vexo.host.Config();
  const uint32_t before = vexo.host.HeartBeat() & kHeartBeatCounterMask;
  vexo.chip.RunFor(3 * kSecond + 100 * kMillisecond);
  const uint32_t after = vexo.host.HeartBeat();
  EXPECT_EQ(after & ~kHeartBeatCounterMask, 0u);
  EXPECT_EQ((after & kHeartBeatCounterMask) - before, 3u);
}

TEST(VexoHeartBeat, APipeThatNeverReportsDoneIsFlaggedAtTheSecondHeartBeat) {
  Vexo vexo;
  vexo.host.Config();
  const Video video = MovingPattern(192, 128, 1);
  VexoStream stream(vexo.host, 1, 192, 128, StreamSettings{});
  stream.Open();
  vexo.board.encoder.withheld.insert(kAvcPipeLine);
  const uint32_t start = vexo.host.HeartBeat() & kHeartBeatCounterMask;
  stream.Encode(video.frames[0]);
  // The first heartbeat after the start takes the snapshot; the second finds it unchanged.
  vexo.host.RunUntil(
      "the second heartbeat",
      [&] { return ((vexo.host.HeartBeat() & kHeartBeatCounterMask) - start) >= 2; }, 3 * kSecond);
  vexo.chip.RunFor(kMillisecond);
  EXPECT_EQ(vexo.host.HeartBeat() & ~kHeartBeatCounterMask, kHeartBeatPipeHang);
  EXPECT_TRUE(vexo.board.core.HasLogged("Controller Heart Beat ERROR: PIPE HANG"));
  // The flag stays set until the host clears it.
  vexo.chip.RunFor(kSecond);
  EXPECT_EQ(vexo.host.HeartBeat() & ~kHeartBeatCounterMask, kHeartBeatPipeHang);
}

}  // namespace
}  // namespace sim
