// What the host sees when something goes wrong: the heartbeat's hang flags in register 7, and the
// error words of the notifications.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "platform/abi/crash_status.h"
#include "sim/core/error.h"
#include "sim/host/vexo/vexo_stream.h"
#include "tests/vexo/vexo_test.h"
#include "vexo/abi/coded_data.h"

namespace sim {
namespace {

using namespace vexo;

constexpr uint32_t kAvcPipeLine = 1;  // the encoder's interrupt source of the H.264 pipe

TEST(VexoHeartBeat, AnIdleEncoderKeepsCountingWithNoFlags) {
  ConfiguredVexo vexo;
  const uint32_t before = vexo.host.HeartBeat() & kHeartBeatCounterMask;
  vexo.chip.RunFor(3 * kSecond + 100 * kMillisecond);
  const uint32_t after = vexo.host.HeartBeat();
  EXPECT_EQ(after & ~kHeartBeatCounterMask, 0u);
  EXPECT_EQ((after & kHeartBeatCounterMask) - before, 3u);
}

TEST(VexoHeartBeat, APipeThatNeverReportsDoneIsFlaggedAtTheSecondHeartBeat) {
  ConfiguredVexo vexo;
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

// Runs `step` and expects it to fail naming the error word.
template <typename Step>
void ExpectError(Step step, const char* word, const char* name) {
  try {
    step();
    ADD_FAILURE() << name << ": no error";
  } catch (const Error& error) {
    EXPECT_NE(std::string(error.what()).find(word), std::string::npos)
        << name << ": " << error.what();
  }
}

struct InitCase {
  const char* name;
  bool hevc;
  std::function<void(VEXO_VIDEO_PARAMS&)> adjust;
  std::function<void(H264_SEQUENCE_HEADER_PARAMS&)> adjustAvcSps = {};
  const char* logged = nullptr;  // the reason, where the firmware names it
};

std::function<void(VEXO_VIDEO_PARAMS&)> PictureSets(uint32_t count) {
  return [count](VEXO_VIDEO_PARAMS& video) {
    video.numPps = count;
    for (uint32_t i = 0; i < VEXO_MAX_NUMBER_OF_PPS; ++i) {
      video.ppsIdList[i] = i;
    }
  };
}

// More references than any picture buffer holds: the picture buffers are not made. (H.264 takes
// its count from the sequence parameter set, and its level may allow fewer.)
void TooManyReferences(VEXO_VIDEO_PARAMS& video) {
  video.max_num_ref_frames = VEXOVIDEOENCODER_MaxDpbSize + 1;
}

const InitCase kInitCases[] = {
    {"H.264, ten picture parameter sets", false, PictureSets(10)},
    {"HEVC, ten picture parameter sets", true, PictureSets(10)},
    // Each extra HEVC set brings its scaling lists: four no longer fit the record of the sets.
    {"HEVC, four picture parameter sets", true, PictureSets(4)},
    {"HEVC, seventeen references", true, TooManyReferences},
    // A 192x128 picture at level 4 leaves room for sixteen.
    {"H.264, seventeen references",
     false,
     {},
     [](H264_SEQUENCE_HEADER_PARAMS& sps) { sps.max_num_ref_frames = 17; },
     "num_ref_frame (17) > m_MaxDpbSizeForThisProfileAndLevel (16)"},
    // At level 1, 396 blocks hold four pictures of 96 blocks.
    {"H.264, five references at level 1",
     false,
     {},
     [](H264_SEQUENCE_HEADER_PARAMS& sps) {
       sps.level_idc = 10;
       sps.max_num_ref_frames = 5;
     },
     "num_ref_frame (5) > m_MaxDpbSizeForThisProfileAndLevel (4)"},
};

TEST(VexoErrors, InitRefusesParametersItCannotHold) {
  for (const InitCase& test : kInitCases) {
    ConfiguredVexo vexo;
    StreamSettings settings;
    settings.hevc = test.hevc;
    settings.adjust = test.adjust;
    settings.adjustAvcSps = test.adjustAvcSps;
    VexoStream stream(vexo.host, 1, 192, 128, settings);
    ExpectError([&] { stream.Open(); }, "error 0xee0005", test.name);
    if (test.logged != nullptr) {
      EXPECT_TRUE(vexo.board.core.HasLogged(test.logged)) << test.name;
    }
  }
}

TEST(VexoErrors, ABitstreamLargerThanItsBufferFailsTheFrameAndWritesNoFurther) {
  for (const bool hevc : {false, true}) {
    ConfiguredVexo vexo;
    StreamSettings settings;
    settings.hevc = hevc;
    settings.outputBytes = 64;
    const Video video = MovingPattern(192, 128, 1);
    VexoStream stream(vexo.host, 1, 192, 128, settings);
    stream.Open();
    stream.Encode(video.frames[0]);
    ExpectError([&] { stream.Finish(); }, "error 0xee0004", hevc ? "HEVC" : "H.264");
    EXPECT_TRUE(stream.GuardsIntact()) << (hevc ? "HEVC" : "H.264");
  }
}

// An H.264 frame in a buffer of exactly its size is coded; one byte less is an overflow.
TEST(VexoErrors, ABufferOfExactlyTheFramesSizeIsEnough) {
  const Video video = MovingPattern(192, 128, 1);
  const auto encode = [&](uint32_t outputBytes, uint32_t* frameBytes) {
    ConfiguredVexo vexo;
    uint64_t header = 0;
    StreamSettings settings;
    settings.totalFrames = 1;
    settings.outputBytes = outputBytes;
    settings.adjustPicture = [&](VEXO_PICMGMT_PARAMS& picture) {
      header = picture.sOutput.coded_dataHeader;
    };
    VexoStream stream(vexo.host, 1, 192, 128, settings);
    stream.Open();
    stream.Encode(video.frames[0]);
    stream.Finish();
    *frameBytes = vexo.host.channels.memory().Load<CODED_DATA_HDR>(header).slices[0].SlicesSize;
  };
  uint32_t bytes = 0;
  encode(0, &bytes);
  ASSERT_GT(bytes, 0u);
  uint32_t again = 0;
  encode(bytes, &again);
  EXPECT_EQ(again, bytes);
  ExpectError([&] { encode(bytes - 1, &again); }, "error 0xee0004", "one byte short");
}

// Faces that the host has found, spread over the picture, in a frame of 1000 x 1000 units.
std::function<void(VEXO_PICMGMT_PARAMS&)> Regions(uint32_t count) {
  return [count](VEXO_PICMGMT_PARAMS& picture) {
    picture.regionCount = count;
    for (uint32_t i = 0; i < std::min(count, kMaxRegions); ++i) {
      sRect& region = picture.regions[i];
      region.iBase = 1000;
      region.iConfidence = 1;
      region.iX = 90 * static_cast<int32_t>(i);
      region.iY = 50 * static_cast<int32_t>(i);
      region.iWidth = 100;
      region.iHeight = 150;
    }
  };
}

TEST(VexoErrors, AFrameWithMoreRegionsOfInterestThanTheTableHoldsStopsTheFirmware) {
  for (const uint32_t count : {kMaxRegions, kMaxRegions + 1}) {
    const bool fits = count <= kMaxRegions;
    ConfiguredVexo vexo;
    StreamSettings settings;
    settings.hevc = true;
    settings.adjustPicture = Regions(count);
    const Video video = MovingPattern(192, 128, 1);
    VexoStream stream(vexo.host, 1, 192, 128, settings);
    stream.Open();
    stream.Encode(video.frames[0]);
    if (fits) {
      EXPECT_NO_THROW(stream.Finish());
      EXPECT_EQ(stream.results().size(), 1u);
    } else {
      EXPECT_THROW(stream.Finish(), Error);
      EXPECT_TRUE(vexo.board.core.HasLogged("pPicParams->regionCount <= kMaxRegions"));
    }
    EXPECT_EQ(vexo.board.encoder.Status() & (vrm::kStatusCrashed | vrm::kStatusAsserted),
              fits ? 0u : vrm::kStatusAsserted)
        << count;
  }
}

TEST(VexoErrors, BothResetsBetweenPassesSucceedAndTheStreamGoesOn) {
  for (const bool hevc : {false, true}) {
    ConfiguredVexo vexo;
    StreamSettings settings;
    settings.hevc = hevc;
    const Video video = MovingPattern(192, 128, 2);
    VexoStream stream(vexo.host, 1, 192, 128, settings);
    stream.Open();
    for (const bool clean : {true, false}) {
      stream.Encode(video.frames[0]);
      stream.Drain();
      const VexoHost::Notification done = stream.Reset(clean);
      EXPECT_EQ(done.header.id, CVEXO_CMD_RESET_DONE) << hevc << clean;
      EXPECT_EQ(done.header.error, VEXO_FW_SUCCESS) << hevc << clean;
    }
    stream.Encode(video.frames[1]);
    EXPECT_NO_THROW(stream.Drain()) << hevc;
    EXPECT_EQ(stream.results().size(), 3u) << hevc;
  }
}

TEST(VexoErrors, AStopLeavesTheFramesOfAnotherClientInTheRingToFinish) {
  ConfiguredVexo vexo;
  const Video video = MovingPattern(192, 128, 3);
  VexoStream stopped(vexo.host, 1, 192, 128, StreamSettings{});
  VexoStream other(vexo.host, 2, 192, 128, StreamSettings{});
  stopped.Open();
  other.Open();
  for (uint32_t i = 0; i < 2; ++i) {
    stopped.Encode(video.frames[i]);
    other.Encode(video.frames[i]);
  }
  sCVexoCmdStop stop{VexoHost::Header(CVEXO_CMD_STOP, 1)};
  stop.header.hostWord = 0x5707;
  ASSERT_NE(vexo.host.Submit(stop), 0u);
  const auto& history = vexo.host.history();
  const auto stopDone = [&] {
    return std::ranges::find_if(history, [](const VexoHost::Notification& note) {
      return note.header.id == CVEXO_CMD_STOP_DONE;
    });
  };
  vexo.chip.RunUntil(
      "STOP_DONE", [&] { return stopDone() != history.end(); }, 2 * kSecond);
  EXPECT_EQ(stopDone()->header.client_id, 1u);
  EXPECT_EQ(stopDone()->header.hostWord, 0x5707u);
  EXPECT_EQ(stopDone()->header.error, VEXO_FW_SUCCESS);
  // Each of the stopped client's frames is answered once, before the stop.
  const auto answered = std::ranges::count_if(history.begin(), stopDone(), [](const auto& note) {
    return note.header.client_id == 1 && note.header.id == CVEXO_CMD_ENCODE_DONE;
  });
  EXPECT_EQ(answered, 2);
  other.Encode(video.frames[2]);
  EXPECT_NO_THROW(other.Drain());
  EXPECT_EQ(other.results().size(), 3u);
  EXPECT_EQ(std::ranges::count_if(history,
                                  [](const auto& note) {
                                    return note.header.client_id == 1 &&
                                           note.header.id == CVEXO_CMD_ENCODE_DONE;
                                  }),
            2);
  EXPECT_FALSE(vexo.board.core.HasLogged("ASSERT"));
}

}  // namespace
}  // namespace sim
