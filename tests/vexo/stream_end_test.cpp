// How a stream with frames in flight ends: a flush answers after the frame that it marked, a stop
// after every frame, and each frame is answered exactly once.

#include <gtest/gtest.h>

#include <algorithm>

#include "sim/host/vexo/vexo_stream.h"
#include "tests/vexo/vexo_test.h"
#include "vexo/registers/control.h"

namespace sim {
namespace {

using namespace vexo;

constexpr uint32_t kClient = 1;
constexpr uint32_t kFrames = 4;

class VexoStreamEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    settings.totalFrames = kFrames;
    stream = std::make_unique<VexoStream>(vexo.host, kClient, 192, 128, settings);
    stream->Open();
    EncodeAll(*stream, MovingPattern(192, 128, kFrames));
  }

  /// Sends the command without waiting for its notification, and runs until it has come.
  template <typename Record>
  void SendAndAwait(Record record, eCVexoCmdID done, uint32_t hostWord = kWord) {
    record.header.hostWord = hostWord;
    submittedAt = vexo.host.history().size();
    ASSERT_NE(vexo.host.Submit(record), 0u);
    vexo.chip.RunUntil("the command's notification", [&] {
      const auto& history = vexo.host.history();
      return std::ranges::any_of(history, [&](const VexoHost::Notification& n) {
        return n.header.id == done && n.header.hostWord == hostWord;
      });
    });
  }

  /// Where the notification lies in the host's history.
  size_t PositionOf(eCVexoCmdID id, uint32_t hostWord) const {
    const auto& history = vexo.host.history();
    const auto found = std::ranges::find_if(history, [&](const VexoHost::Notification& n) {
      return n.header.id == id && n.header.hostWord == hostWord;
    });
    return static_cast<size_t>(found - history.begin());
  }

  size_t EncodeDones() const {
    return std::ranges::count(vexo.host.history(), CVEXO_CMD_ENCODE_DONE,
                              [](const VexoHost::Notification& n) { return n.header.id; });
  }

  static constexpr uint32_t kWord = 0x4242;
  size_t submittedAt = 0;  // notifications before the last command
  ConfiguredVexo vexo;
  StreamSettings settings;
  std::unique_ptr<VexoStream> stream;
};

TEST_F(VexoStreamEnd, AFlushAnswersAfterEveryFrameItFound) {
  sCVexoCmdFlush flush{VexoHost::Header(CVEXO_CMD_VEXO_FLUSH, kClient)};
  SendAndAwait(flush, CVEXO_CMD_FLUSH_DONE);
  vexo.chip.RunFor(20 * kMillisecond);
  EXPECT_EQ(EncodeDones(), kFrames) << "each frame answered once, coded or not";
  const size_t flushed = PositionOf(CVEXO_CMD_FLUSH_DONE, kWord);
  EXPECT_GT(flushed, submittedAt) << "a frame was in flight: the flush waited for it";
  EXPECT_EQ(vexo.host.history()[flushed - 1].header.id, CVEXO_CMD_ENCODE_DONE);
  for (const VexoHost::Notification& n : vexo.host.history()) {
    if (n.header.id == CVEXO_CMD_ENCODE_DONE) {
      EXPECT_LT(PositionOf(CVEXO_CMD_ENCODE_DONE, n.header.hostWord), flushed);
      EXPECT_EQ(n.header.error, VEXO_FW_SUCCESS);
    }
  }
  EXPECT_FALSE(vexo.board.core.HasLogged("ASSERT"));
}

TEST_F(VexoStreamEnd, AStopWaitsForTheFramesAndThenForgetsTheClient) {
  sCVexoCmdStop stop{VexoHost::Header(CVEXO_CMD_STOP, kClient)};
  SendAndAwait(stop, CVEXO_CMD_STOP_DONE);
  EXPECT_EQ(EncodeDones(), kFrames);
  EXPECT_GT(PositionOf(CVEXO_CMD_STOP_DONE, kWord), 0u);
  EXPECT_FALSE(vexo.board.core.HasLogged("ASSERT"));
  // The client has gone with its stream.
  sCVexoCmdComplete complete{VexoHost::Header(CVEXO_CMD_COMPLETE, kClient)};
  SendAndAwait(complete, CVEXO_CMD_COMPLETE_DONE, 7);
  const auto& history = vexo.host.history();
  EXPECT_EQ(history[PositionOf(CVEXO_CMD_COMPLETE_DONE, 7)].header.error,
            VEXO_FW_ERROR_CLIENT_NOT_REGISTERED);
}

// A motion search on its own is answered as soon as it is done, while a frame of another stream
// ahead of it in the ring still waits for its transcode to report (held back here, as a slower
// transcode would be). A flush of the searching stream then finds nothing left to wait for and
// answers at once.
TEST(VexoStreamEndBehind, AFlushBehindAnotherStreamsFrameAnswersWhenItsOwnAreDone) {
  constexpr uint32_t kHevcTranscodeLine = 17;
  ConfiguredVexo vexo;
  StreamSettings frames;
  frames.hevc = true;
  frames.totalFrames = 1;
  StreamSettings searches = {.hevc = true, .transcodeOverlap = true, .lrmeOnly = true};
  searches.totalFrames = 1;
  const Video video = MovingPattern(192, 128, 1);
  VexoStream coded(vexo.host, 1, 192, 128, frames);
  VexoStream searched(vexo.host, 2, 192, 128, searches);
  coded.Open();
  searched.Open();
  vexo.board.encoder.withheld.insert(kHevcTranscodeLine);
  coded.Encode(video.frames[0]);
  searched.Encode(video.frames[0]);
  searched.Drain();

  sCVexoCmdFlush flush{VexoHost::Header(CVEXO_CMD_VEXO_FLUSH, 2)};
  flush.header.codec_type = VEXO_VIDEO_CODEC_HEVC;
  flush.header.hostWord = 0x4343;
  ASSERT_NE(vexo.host.Submit(flush), 0u);
  const auto flushed = [&] {
    return std::ranges::any_of(vexo.host.history(), [](const VexoHost::Notification& n) {
      return n.header.id == CVEXO_CMD_FLUSH_DONE && n.header.hostWord == 0x4343;
    });
  };
  vexo.chip.RunUntil("the flush's answer", flushed, 20 * kMillisecond);
  EXPECT_TRUE(std::ranges::none_of(vexo.host.history(), [](const VexoHost::Notification& n) {
    return n.header.id == CVEXO_CMD_ENCODE_DONE;
  })) << "the other stream's frame was done before the flush";

  vexo.board.encoder.withheld.erase(kHevcTranscodeLine);
  vexo.board.encoder.Report(reg::common::kInterruptStatus, 0);
  coded.Finish();
  EXPECT_EQ(coded.results().size(), 1u);
  EXPECT_FALSE(vexo.board.core.HasLogged("ASSERT"));
}

}  // namespace
}  // namespace sim
