// The back channel as the host sees it: trace points in groups, and the file requests of the
// self-test.

#include <gmock/gmock.h>

#include <numeric>

#include "tests/tensa/tensa_test.h"

namespace sim {
namespace {

using namespace tensa;

// Sends the mask through TRACE_ENABLE and waits for its answer, so whatever the test posts next is
// traced under the new mask. A failed ASSERT returns from this helper only; the calling test goes
// on.
void TraceMaskSet(TensaRig& rig, uint32_t mask) {
  sCPemvoCmdTraceEnable enable{};
  enable.flags = mask;
  ASSERT_EQ(rig.host.Command(TRACE_ENABLE, enable).header.status, kStatusDone);
}

TEST(TensaBackChannel, TracePointsArriveAfterTheFlushTime) {
  TensaRig rig;
  TraceMaskSet(rig, 1);
  ASSERT_EQ(rig.Status(START), kStatusDone);
  // 5 ms falls short of the flush time and the further 10 ms brings the total to 15, past it, so
  // the two checks stand on either side of the flush.
  rig.chip.RunFor(5 * kMillisecond);
  EXPECT_TRUE(rig.host.back_channel.trace_points.empty());  // the flush time is 10 ms
  rig.chip.RunFor(10 * kMillisecond);
  const auto& points = rig.host.back_channel.trace_points;
  ASSERT_EQ(points.size(), 2u);
  EXPECT_EQ(points[0].typeCode, 0x0001u);  // start received
  EXPECT_EQ(points[1].typeCode, 0x0002u);  // start processed
  EXPECT_LE(points[0].timeCode, points[1].timeCode);
  EXPECT_EQ(points[0].id, CH_SIGNPOST_NOTIFICATION);
  // The first point found the flush timer stopped, and says so; the second stopped it.
  EXPECT_TRUE(rig.HasLogged("WRN: vrmTimerStop() called without start from "));
}

// 20 ms is twice the flush time, so an empty list means that no point was recorded, not that one
// is still waiting in its buffer.
TEST(TensaBackChannel, AMaskedTypeMakesNoRecord) {
  TensaRig rig;
  TraceMaskSet(rig, 2);  // program commands only
  ASSERT_EQ(rig.Status(START), kStatusDone);
  rig.chip.RunFor(20 * kMillisecond);
  EXPECT_TRUE(rig.host.back_channel.trace_points.empty());
}

TEST(TensaBackChannel, AFullBufferGoesOutWithoutWaitingForTheTimer) {
  TensaRig rig;
  TraceMaskSet(rig, 1);
  for (int i = 0; i < 33; ++i) {  // two points each: 66
    ASSERT_EQ(rig.Status(START), kStatusDone);
  }
  rig.host.channels.RunUntilQuiet();
  // A group holds 64 points, which 32 starts fill. The 33rd start's two points stay behind until
  // the flush time has passed, which makes the second group of 2.
  EXPECT_THAT(rig.host.back_channel.trace_group_sizes, testing::ElementsAre(64));
  rig.chip.RunFor(15 * kMillisecond);
  EXPECT_THAT(rig.host.back_channel.trace_group_sizes, testing::ElementsAre(64, 2));
}

TEST(TensaBackChannel, FullBuffersWaitWhileTheHostHoldsTheSharedOne) {
  TensaRig rig;
  TraceMaskSet(rig, 1);
  TensaBackChannel& back = rig.host.back_channel;
  back.hold_trace_groups = true;
  // 129 starts make 258 points: 4 * 64 in full buffers and 2 left over.
  for (int i = 0; i < 4 * 32 + 1; ++i) {  // four full buffers, and two points in a fifth
    ASSERT_EQ(rig.Status(START), kStatusDone);
  }
  rig.host.channels.RunUntilQuiet();
  // Only the first group has gone out, because the host has not yet given it back.
  EXPECT_THAT(back.trace_group_sizes, testing::ElementsAre(64));
  back.ReleaseTraceGroups();
  // Each answer sends the next full buffer at once.
  rig.host.channels.RunUntilQuiet();
  back.ReleaseTraceGroups();
  rig.host.channels.RunUntilQuiet();
  back.ReleaseTraceGroups();
  rig.host.channels.RunUntilQuiet();
  // The fourth release frees the way for the last two points. They do not fill a buffer, so the
  // clock has to run past the flush time.
  back.ReleaseTraceGroups();
  rig.chip.RunFor(20 * kMillisecond);
  EXPECT_THAT(back.trace_group_sizes, testing::ElementsAre(64, 64, 64, 64, 2));
  std::vector<uint32_t> codes;
  for (const sTracePoint& point : back.trace_points) {
    codes.push_back(point.typeCode);
  }
  // One code 1 for each of the 129 starts: no point was lost or sent twice while the buffers
  // waited.
  EXPECT_EQ(std::count(codes.begin(), codes.end(), 1u), 129);
}

TEST(TensaBackChannel, TheSelfTestReadsAndWritesBackEveryFile) {
  TensaRig rig;
  TensaBackChannel& back = rig.host.back_channel;
  const std::pair<const char*, size_t> kFiles[] = {{"operationbuf.bin", 320},
                                                   {"actionbuf.bin", 832},
                                                   {"iobuf0.bin", 256000},
                                                   {"iobuf1.bin", 1433600},
                                                   {"iobuf2.bin", 0x31000}};
  for (const auto& [name, size] : kFiles) {
    std::vector<uint8_t>& file = back.files[name];
    file.resize(size);
    // The bytes count up from the low byte of the size and wrap after 255: 320 gives 64, so
    // operationbuf.bin begins 64, 65, 66.
    std::iota(file.begin(), file.end(), static_cast<uint8_t>(size));
  }
  ASSERT_EQ(rig.host.Command(SET_PEMVO_RPC_CHECK_CMD, sCPemvoCmdRpcCheck{}).header.status,
            kStatusDone);
  // The command is answered before the test's work is over, so the wait is on the number of
  // requests: 100 passes over 5 files at 3 requests each, 1500 in all.
  rig.chip.RunUntil(
      "the self-test", [&] { return back.file_requests == 100 * 5 * 3; }, 20 * kSecond);
  for (const auto& [name, size] : kFiles) {
    // The first, a middle and the last of the 100 passes stand for the rest; each pass writes
    // under its own prefix, such as ref57/iobuf0.bin.
    for (const int pass : {0, 57, 99}) {
      EXPECT_EQ(back.files[fmt::format("ref{}/{}", pass, name)], back.files[name]) << name;
    }
  }
  EXPECT_FALSE(rig.HasLogged("self-test failed"));
}

TEST(TensaBackChannel, TheSelfTestStopsAtAFileOfTheWrongSize) {
  TensaRig rig;
  rig.host.back_channel.files["operationbuf.bin"].resize(100);
  // The command itself still reports done. The failure shows only in the log and in the request
  // count, which stays at 1 because no later file is tried.
  ASSERT_EQ(rig.host.Command(SET_PEMVO_RPC_CHECK_CMD, sCPemvoCmdRpcCheck{}).header.status,
            kStatusDone);
  rig.host.channels.RunUntilQuiet();
  EXPECT_TRUE(rig.HasLogged("operationbuf.bin is 100 bytes, not 320"));
  EXPECT_TRUE(rig.HasLogged("the back channel's self-test failed"));
  EXPECT_EQ(rig.host.back_channel.file_requests, 1u);
}

}  // namespace
}  // namespace sim
