// A client's life as the host sees it before any frame reaches the hardware: init, flush,
// completion, stop, and the answers that an unknown client or bad settings get.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "sim/host/vexo/vexo_stream.h"
#include "tests/vexo/vexo_test.h"

namespace sim {
namespace {

using namespace vexo;

template <typename Record>
std::unique_ptr<Record> Make(eCVexoCmdID id, uint32_t client, uint32_t hostWord) {
  auto record = std::make_unique<Record>();
  std::memset(record.get(), 0, sizeof(Record));
  record->header = VexoHost::Header(id, client);
  record->header.hostWord = hostWord;
  return record;
}

/// An H.264 init whose work-mode index lies beyond the map, so that no codec work is done.
std::unique_ptr<sCVexoCmdAvcInit> BadMapInit(uint32_t client, uint32_t hostWord) {
  auto init = Make<sCVexoCmdAvcInit>(CVEXO_CMD_AVC_INIT, client, hostWord);
  init->initParams.client.mapIndex = 2;
  return init;
}

class VexoClients : public ::testing::Test {
 protected:
  void SetUp() override { vexo.host.Config(); }

  template <typename Record>
  VexoHost::Notification Run(const Record& record) {
    const uint32_t address = vexo.host.Submit(record);
    EXPECT_NE(address, 0u) << "no answer";
    return vexo.host.WaitForNotification(address);
  }

  Vexo vexo;
};

TEST_F(VexoClients, CommandsForAnUnregisteredClientAreRefused) {
  struct sCase {
    eCVexoCmdID id;
    eCVexoCmdID done;
  };
  const sCase cases[] = {{CVEXO_CMD_VEXO_FLUSH, CVEXO_CMD_FLUSH_DONE},
                         {CVEXO_CMD_COMPLETE, CVEXO_CMD_COMPLETE_DONE},
                         {CVEXO_CMD_UNINIT, CVEXO_CMD_UNINIT_DONE},
                         {CVEXO_CMD_RESET, CVEXO_CMD_RESET_DONE}};
  for (const sCase& c : cases) {
    sCVexoCmdFlush record{VexoHost::Header(c.id, 77)};
    record.header.hostWord = 0x55;
    if (c.id == CVEXO_CMD_RESET) {
      auto reset = Make<sCVexoCmdReset>(c.id, 77, 0x55);
      const VexoHost::Notification done = Run(*reset);
      EXPECT_EQ(done.header.id, c.done);
      EXPECT_EQ(done.header.error, VEXO_FW_ERROR_CLIENT_NOT_REGISTERED);
      continue;
    }
    const VexoHost::Notification done = Run(record);
    EXPECT_EQ(done.header.id, c.done) << c.id;
    EXPECT_EQ(done.header.client_id, 77u);
    EXPECT_EQ(done.header.hostWord, 0x55u);
    EXPECT_EQ(done.header.error, VEXO_FW_ERROR_CLIENT_NOT_REGISTERED);
  }
  auto encode = Make<sCVexoCmdHevcEncode>(CVEXO_CMD_HEVC_ENCODE, 77, 9);
  EXPECT_EQ(Run(*encode).header.error, VEXO_FW_ERROR_CLIENT_NOT_REGISTERED);
  auto init = Make<sCVexoCmdHevcInit>(CVEXO_CMD_HEVC_INIT, 77, 10);
  const VexoHost::Notification done = Run(*init);
  EXPECT_EQ(done.header.id, CVEXO_CMD_INIT_DONE);
  EXPECT_EQ(done.header.error, VEXO_FW_ERROR_CLIENT_NOT_REGISTERED);
}

TEST_F(VexoClients, AWorkModeIndexBeyondTheMapIsABadParameter) {
  vexo.host.Start(5);
  const VexoHost::Notification done = Run(*BadMapInit(5, 0x77));
  EXPECT_EQ(done.header.id, CVEXO_CMD_INIT_DONE);
  EXPECT_EQ(done.header.hostWord, 0x77u);
  EXPECT_EQ(done.header.error, VEXO_FW_ERROR_BAD_PARAMETERS);
}

TEST_F(VexoClients, WithNoFramesInFlightFlushCompleteAndUninitAnswerAtOnce) {
  vexo.host.Start(5);
  Run(*BadMapInit(5, 1));
  for (eCVexoCmdID id : {CVEXO_CMD_VEXO_FLUSH, CVEXO_CMD_COMPLETE, CVEXO_CMD_UNINIT}) {
    sCVexoCmdFlush record{VexoHost::Header(id, 5)};
    record.header.hostWord = 40 + id;
    const VexoHost::Notification done = Run(record);
    EXPECT_EQ(done.header.hostWord, 40u + id);
    EXPECT_EQ(done.header.error, VEXO_FW_SUCCESS);
  }
  EXPECT_FALSE(vexo.host.HasNotification());
}

TEST_F(VexoClients, StopRemovesTheClientAndTheOthersGoOn) {
  vexo.host.Start(5);
  vexo.host.Start(6);
  Run(*BadMapInit(6, 1));
  Run(*BadMapInit(5, 2));
  sCVexoCmdStop stop{VexoHost::Header(CVEXO_CMD_STOP, 6)};
  stop.header.hostWord = 3;
  const VexoHost::Notification stopped = Run(stop);
  EXPECT_EQ(stopped.header.id, CVEXO_CMD_STOP_DONE);
  EXPECT_EQ(stopped.header.hostWord, 3u);
  EXPECT_EQ(stopped.header.error, VEXO_FW_SUCCESS);

  // The stopped client is gone: its id is no longer known.
  sCVexoCmdFlush flush{VexoHost::Header(CVEXO_CMD_VEXO_FLUSH, 6)};
  EXPECT_EQ(Run(flush).header.error, VEXO_FW_ERROR_CLIENT_NOT_REGISTERED);
  sCVexoCmdComplete complete{VexoHost::Header(CVEXO_CMD_COMPLETE, 5)};
  EXPECT_EQ(Run(complete).header.error, VEXO_FW_SUCCESS);
  // A client that has been started but not initialised stops at once.
  vexo.host.Start(8);
  sCVexoCmdStop early{VexoHost::Header(CVEXO_CMD_STOP, 8)};
  EXPECT_EQ(Run(early).header.error, VEXO_FW_SUCCESS);
}

TEST_F(VexoClients, AClientInitialisedAheadOfOneStartedEarlierHearsOfItsFrames) {
  vexo.host.Start(5);  // started, and never initialised
  constexpr uint32_t kFrames = 2;
  StreamSettings settings;
  settings.totalFrames = kFrames;
  VexoStream stream(vexo.host, 6, 192, 128, settings);
  stream.Open();
  EncodeAll(stream, MovingPattern(192, 128, kFrames));
  stream.Finish();
  EXPECT_EQ(stream.results().size(), kFrames);
  EXPECT_FALSE(vexo.board.core.HasLogged("ASSERT"));
}

TEST_F(VexoClients, FlushedMotionSearchesAreAnsweredCountedAndTheirBuffersReused) {
  constexpr uint32_t kFrames = 5;
  StreamSettings settings = {.hevc = true, .lrmeOnly = true};
  settings.totalFrames = 2 * kFrames;
  VexoStream stream(vexo.host, 6, 192, 128, settings);
  stream.Open();
  const Video video = MovingPattern(192, 128, 2 * kFrames);
  for (uint32_t i = 0; i < kFrames; ++i) {
    stream.Encode(video.frames[i]);
  }
  sCVexoCmdFlush flush{VexoHost::Header(CVEXO_CMD_VEXO_FLUSH, 6)};
  flush.header.codec_type = VEXO_VIDEO_CODEC_HEVC;
  flush.header.hostWord = 0x4242;
  const uint32_t flushRecord = vexo.host.Submit(flush);
  ASSERT_NE(flushRecord, 0u);
  // Every search is answered once, the flushed ones among them, and the flush after them all.
  stream.Drain();
  EXPECT_TRUE(vexo.board.core.HasLogged("WARN: ")) << "no queued search was flushed";
  const VexoHost::Notification flushed = vexo.host.WaitForNotification(flushRecord);
  EXPECT_EQ(flushed.header.id, CVEXO_CMD_FLUSH_DONE);
  EXPECT_EQ(flushed.header.hostWord, 0x4242u);
  // The stream goes on with all its command buffers, and completes: each search was counted.
  for (uint32_t i = kFrames; i < 2 * kFrames; ++i) {
    stream.Encode(video.frames[i]);
  }
  stream.Finish();
  EXPECT_EQ(stream.results().size(), 2 * kFrames);
  EXPECT_FALSE(vexo.board.core.HasLogged("ASSERT"));
}

}  // namespace
}  // namespace sim
