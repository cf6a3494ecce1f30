// Whole streams through the image: the host's commands, the firmware's headers, references and
// stitching, and the encoder model's blocks. A real decoder must give back every picture exactly.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <ranges>

#include "sim/core/error.h"
#include "sim/devices/vexo_encoder/coding/decoder.h"
#include "sim/host/vexo/vexo_stream.h"
#include "tests/vexo/vexo_test.h"
#include "vexo/registers/mcpu.h"

namespace sim {
namespace {

struct Case {
  const char* name;
  StreamSettings settings;
  uint32_t width, height, frames;
  uint32_t slicesPerFrame = 0;  // 0: as the slice rows give
};

std::vector<uint8_t> Concatenated(const Video& video) {
  std::vector<uint8_t> all;
  for (const std::vector<uint8_t>& frame : video.frames) {
    all.insert(all.end(), frame.begin(), frame.end());
  }
  return all;
}

/// Encodes `video` on the open stream, sends RESET (`clean`: one that carries the stream's
/// parameters again) and, when that succeeded, encodes it again. `endPass` ends each pass:
/// `&VexoStream::Finish` sends COMPLETE, `&VexoStream::Drain` only waits. Returns the RESET_DONE.
VexoHost::Notification EncodeTwoPasses(VexoStream& stream, const Video& video, bool clean,
                                       void (VexoStream::*endPass)()) {
  EncodeAll(stream, video);
  (stream.*endPass)();
  const VexoHost::Notification reset = stream.Reset(clean);
  if (reset.header.error == vexo::VEXO_FW_SUCCESS) {
    EncodeAll(stream, video);
    (stream.*endPass)();
  }
  return reset;
}

class VexoEncode : public testing::TestWithParam<Case> {};

TEST_P(VexoEncode, TheDecoderGivesTheSourceBack) {
  const Case& c = GetParam();
  ConfiguredVexo vexo;
  const Video video = MovingPattern(c.width, c.height, c.frames);
  StreamSettings settings = c.settings;
  settings.totalFrames = c.frames;
  VexoStream stream(vexo.host, 1, c.width, c.height, settings);
  stream.Open();
  EncodeAll(stream, video);
  stream.Finish();
  const DecodeResult decoded = DecodeStream(stream.stream(), settings.hevc ? "hevc" : "h264");
  EXPECT_TRUE(decoded.ok) << decoded.log;
  EXPECT_EQ(decoded.pictures.size(), Concatenated(video).size());
  EXPECT_TRUE(decoded.pictures == Concatenated(video)) << "the decoded pictures differ";
  EXPECT_GT(vexo.board.encoder.counts().skippedBlocks, 0u);
  for (const VexoStream::FrameResult& result : stream.results()) {
    EXPECT_GE(result.qp, 0) << "the host read no QP of frame " << result.hostWord;
  }

  // The fields that the host asked for.
  const auto trace = TraceHeaders(stream.stream(), settings.hevc ? "hevc" : "h264");
  const auto values = [&](const char* name) {
    const auto found = trace.find(name);
    return found == trace.end() ? std::vector<int64_t>{} : found->second;
  };
  const size_t slices =
      values(settings.hevc ? "first_slice_segment_in_pic_flag" : "first_mb_in_slice").size();
  const uint32_t block = settings.hevc ? 32 : 16;
  const size_t perFrame = c.slicesPerFrame != 0 ? c.slicesPerFrame
                          : settings.sliceRows == 0
                              ? 1
                              : (c.height + block - 1) / block / settings.sliceRows +
                                    ((c.height + block - 1) / block % settings.sliceRows != 0);
  EXPECT_EQ(slices, perFrame * c.frames);
  if (settings.runRows != 0) {  // each run of these begins a slice
    EXPECT_EQ(vexo.board.encoder.counts().pipeRuns, perFrame * c.frames);
  }
  if (settings.temporalLayers != 0) {
    const std::vector<int64_t> ids = values("nuh_temporal_id_plus1");
    EXPECT_EQ(std::ranges::max(ids), settings.temporalLayers + 1);
    const std::vector<int64_t> subLayers = values("sps_max_sub_layers_minus1");
    ASSERT_FALSE(subLayers.empty());
    EXPECT_EQ(std::ranges::count(subLayers, settings.temporalLayers),
              static_cast<ptrdiff_t>(subLayers.size()));
  }
  // Each parameter set may be traced more than once.
  const std::vector<int64_t> flags =
      values(settings.hevc ? "entropy_coding_sync_enabled_flag" : "entropy_coding_mode_flag");
  ASSERT_FALSE(flags.empty());
  EXPECT_EQ(std::ranges::count(flags, settings.hevc ? settings.wavefronts : settings.cabac),
            static_cast<ptrdiff_t>(flags.size()));
}

StreamSettings Avc(bool cabac, uint32_t bFrames = 0, uint32_t idrPeriod = 30) {
  StreamSettings settings;
  settings.cabac = cabac;
  settings.bFrames = bFrames;
  settings.idrPeriod = idrPeriod;
  return settings;
}

StreamSettings Hevc(uint32_t bFrames = 0, uint32_t idrPeriod = 30) {
  StreamSettings settings;
  settings.hevc = true;
  settings.bFrames = bFrames;
  settings.idrPeriod = idrPeriod;
  return settings;
}

StreamSettings Sliced(StreamSettings settings, uint32_t rows) {
  settings.sliceRows = rows;
  return settings;
}

StreamSettings InRuns(StreamSettings settings, uint32_t rows) {
  settings.runRows = rows;
  return settings;
}

/// P frames only, in temporal layers.
StreamSettings Layered(uint16_t layers) {
  StreamSettings settings = Hevc(0, 16);
  settings.temporalLayers = layers;
  return settings;
}

StreamSettings Overlapped(StreamSettings settings) {
  settings.transcodeOverlap = true;
  return settings;
}

StreamSettings Wavefronts(bool stitchingTask) {
  StreamSettings settings = Hevc();
  settings.wavefronts = true;
  settings.stitchingTask = stitchingTask;
  return settings;
}

INSTANTIATE_TEST_SUITE_P(
    Streams, VexoEncode,
    testing::Values(Case{"AvcCavlc", Avc(false), 192, 128, 4},
                    Case{"AvcCabac", Avc(true), 200, 130, 4},
                    Case{"AvcOneB", Avc(true, 1), 192, 128, 7},
                    Case{"AvcThreeBCavlc", Avc(false, 3, 5), 208, 144, 11},
                    Case{"AvcTwoBIdrPeriods", Avc(true, 2, 4), 192, 128, 10},
                    Case{"Hevc", Hevc(), 192, 128, 4}, Case{"HevcCropped", Hevc(0, 3), 200, 130, 7},
                    Case{"HevcHierarchicalB", Hevc(3, 8), 192, 128, 12},
                    Case{"AvcSlices", Sliced(Avc(true), 3), 192, 160, 4},
                    Case{"HevcSlices", Sliced(Hevc(), 2), 192, 192, 4},
                    Case{"AvcInRuns", InRuns(Avc(true, 1), 4), 192, 160, 4, 2},
                    Case{"HevcInRuns", InRuns(Hevc(), 8), 192, 448, 4, 3},
                    Case{"AvcOverlapped", Overlapped(Avc(true, 1)), 192, 128, 7},
                    Case{"HevcOverlapped", Overlapped(Hevc(3, 8)), 192, 128, 9},
                    Case{"HevcTwoLayersOfP", Layered(2), 192, 128, 9},
                    Case{"HevcThreeLayersOfP", Layered(3), 192, 128, 10},
                    Case{"HevcWavefronts", Wavefronts(false), 256, 192, 4},
                    Case{"HevcWavefrontsStitched", Wavefronts(true), 256, 192, 4},
                    Case{"AvcFullHd", Avc(true), 1920, 1080, 3},
                    Case{"HevcFullHd", Wavefronts(true), 1920, 1080, 3}),
    [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

TEST(VexoEncodeSlices, AnHevcStreamThatCutsItsFramesReportsEachEarlierRun) {
  ConfiguredVexo vexo;
  constexpr uint32_t kFrames = 3;
  const Video video = MovingPattern(192, 704, kFrames);
  StreamSettings settings = Hevc();
  settings.totalFrames = kFrames;
  settings.adjust = [](vexo::VEXO_VIDEO_PARAMS& video) { video.slice_encoding_mode = 1; };
  VexoStream stream(vexo.host, 1, 192, 704, settings);
  stream.Open();
  EncodeAll(stream, video);
  stream.Finish();

  // 44 rows of blocks: a run of 20 rows, then the last 24, which hold the rest of the second
  // slice and a third of two rows of tree blocks. The first run of each frame is reported with its
  // slice number before the frame's ENCODE_DONE.
  std::vector<uint32_t> sliceDone, encodeDone;
  for (const VexoHost::Notification& n : vexo.host.history()) {
    if (n.header.id == vexo::CVEXO_CMD_SLICE_DONE) {
      EXPECT_EQ(n.header.error, vexo::VEXO_FW_SUCCESS);
      EXPECT_EQ(n.sliceNumber, 0u);
      sliceDone.push_back(n.header.hostWord);
    } else if (n.header.id == vexo::CVEXO_CMD_ENCODE_DONE) {
      encodeDone.push_back(n.header.hostWord);
      EXPECT_EQ(std::ranges::count(sliceDone, n.header.hostWord), 1)
          << "frame " << n.header.hostWord;
    }
  }
  EXPECT_EQ(sliceDone.size(), kFrames);
  EXPECT_EQ(encodeDone.size(), kFrames);
  EXPECT_EQ(vexo.board.encoder.counts().pipeRuns, 2 * kFrames);
  const DecodeResult decoded = DecodeStream(stream.stream(), "hevc");
  EXPECT_TRUE(decoded.ok) << decoded.log;
  EXPECT_TRUE(decoded.pictures == Concatenated(video)) << "the decoded pictures differ";
  EXPECT_EQ(TraceHeaders(stream.stream(), "hevc")["first_slice_segment_in_pic_flag"].size(),
            3 * kFrames);
}

TEST(VexoEncodeLrme, EachStandAloneMotionSearchIsAnsweredWithItsStatistics) {
  ConfiguredVexo vexo;
  constexpr uint32_t kFrames = 4;
  const Video video = MovingPattern(192, 128, kFrames);
  StreamSettings settings = Hevc();
  settings.lrmeOnly = true;
  settings.totalFrames = kFrames;
  VexoStream stream(vexo.host, 1, 192, 128, settings);
  stream.Open();
  EncodeAll(stream, video);
  stream.Drain();
  // The search alternates its two sets of result buffers from one frame to the next.
  ASSERT_EQ(stream.results().size(), kFrames);
  EXPECT_EQ(stream.results()[0].type, vexo::kFrameIdr);
  for (uint32_t i = 1; i < kFrames; ++i) {
    EXPECT_EQ(stream.results()[i].type, vexo::kFrameP) << "frame " << i;
  }
  EXPECT_EQ(vexo.board.encoder.counts().lrmeRuns, kFrames);
  EXPECT_EQ(vexo.board.encoder.counts().pipeRuns, 0u);
  EXPECT_EQ(vexo.board.encoder.counts().transcodes, 0u);
  EXPECT_TRUE(stream.stream().empty());
  EXPECT_FALSE(vexo.board.core.HasLogged("ASSERT"));
}

TEST(VexoEncodeBudget, AFullHdPFrameTakesAtMostTwoHundredThousandInstructions) {
  Chip chip;
  EXPECT_LE(VexoFrameCost(chip), 200'000u);
}

// A pass shorter than the IDR period, then the same pictures again after a reset: the new pass
// must not lean on the old one's pictures, and the decoder sees one stream of both.
TEST(VexoEncodePasses, APassAfterAResetStartsWithAnIdrFrameAndTheWholeStreamDecodes) {
  struct sCase {
    const char* name;
    StreamSettings settings;
    bool clean;
  };
  const sCase cases[] = {{"H.264, two B frames, clean", Avc(true, 2), true},
                         {"HEVC, hierarchical B, clean", Hevc(3), true},
                         {"HEVC, hierarchical B, optimal", Hevc(3), false}};
  constexpr uint32_t kFrames = 9;
  const Video video = MovingPattern(192, 128, kFrames);
  std::vector<uint8_t> expected = Concatenated(video);
  expected.insert(expected.end(), expected.begin(), expected.end());
  for (const sCase& c : cases) {
    ConfiguredVexo vexo;
    StreamSettings settings = c.settings;
    settings.totalFrames = kFrames;
    VexoStream stream(vexo.host, 1, 192, 128, settings);
    stream.Open();
    ASSERT_EQ(EncodeTwoPasses(stream, video, c.clean, &VexoStream::Finish).header.error,
              vexo::VEXO_FW_SUCCESS)
        << c.name;
    ASSERT_EQ(stream.results().size(), 2 * kFrames) << c.name;
    EXPECT_EQ(stream.results()[kFrames].type, vexo::kFrameIdr) << c.name;
    const DecodeResult decoded = DecodeStream(stream.stream(), settings.hevc ? "hevc" : "h264");
    EXPECT_TRUE(decoded.ok) << c.name << ": " << decoded.log;
    EXPECT_TRUE(decoded.pictures == expected) << c.name << ": the decoded pictures differ";
  }
}

TEST(VexoEncodeClients, TheMoreUrgentClientGoesFirstWithTheSharedMicroCpusReloadedAndBothDecode) {
  ConfiguredVexo vexo;
  const Video video = MovingPattern(192, 128, 5);
  StreamSettings avc = Avc(true);
  avc.priority = 1;
  StreamSettings hevc = Hevc();
  hevc.priority = 5;  // more urgent
  VexoStream low(vexo.host, 1, 192, 128, avc);
  VexoStream high(vexo.host, 2, 192, 128, hevc);
  low.Open();
  high.Open();
  namespace mcpu = vexo::reg::mcpu;
  const auto loads = [&](mcpu::Kind kind) {
    return vexo.board.encoder.counts().programLoads[kind];
  };
  const uint32_t before[] = {loads(mcpu::kMbInput), loads(mcpu::kMotionEst)};
  // Both queue their frames before either has finished one.
  for (const std::vector<uint8_t>& picture : video.frames) {
    low.Encode(picture);
    high.Encode(picture);
  }
  low.Drain();
  high.Drain();

  std::vector<uint32_t> order;
  for (const VexoHost::Notification& n : vexo.host.history()) {
    if (n.header.id == vexo::CVEXO_CMD_ENCODE_DONE) {
      order.push_back(n.header.client_id);
    }
  }
  // The less urgent client's first frame finds the encoder idle; while it is coded, the other
  // client's five frames and its own four wait, and the more urgent ones are taken first.
  EXPECT_EQ(order, (std::vector<uint32_t>{1, 2, 2, 2, 2, 2, 1, 1, 1, 1}));
  // Each switch of codec loads the shared micro-CPUs' other programs.
  size_t switches = 0;
  for (size_t i = 1; i < order.size(); ++i) {
    switches += order[i] != order[i - 1];
  }
  EXPECT_GE(loads(mcpu::kMbInput) - before[0], switches + 1);
  EXPECT_GE(loads(mcpu::kMotionEst) - before[1], switches + 1);

  for (VexoStream* stream : {&low, &high}) {
    const DecodeResult decoded = DecodeStream(stream->stream(), stream == &high ? "hevc" : "h264");
    EXPECT_TRUE(decoded.ok) << decoded.log;
    EXPECT_TRUE(decoded.pictures == Concatenated(video)) << "the decoded pictures differ";
  }
}

/// The results of a stream of `video` through a booted vexo whose encoder reports real sizes.
std::vector<VexoStream::FrameResult> RateStream(const Video& video, StreamSettings settings) {
  Vexo vexo;
  vexo.board.encoder.rateMode = true;
  vexo.host.Config();
  settings.totalFrames = static_cast<uint32_t>(video.frames.size());
  VexoStream stream(vexo.host, 1, video.width, video.height, settings);
  stream.Open();
  EncodeAll(stream, video);
  stream.Finish();
  return stream.results();
}

double MeanQp(const std::vector<VexoStream::FrameResult>& results, size_t first) {
  double sum = 0;
  size_t count = 0;
  for (size_t i = first; i < results.size(); ++i) {
    if (results[i].type != vexo::kFrameNotCoded) {
      sum += results[i].qp;
      ++count;
    }
  }
  return count == 0 ? 0 : sum / static_cast<double>(count);
}

uint64_t Bits(const std::vector<VexoStream::FrameResult>& results, size_t first) {
  uint64_t bits = 0;
  for (size_t i = first; i < results.size(); ++i) {
    bits += results[i].bits;
  }
  return bits;
}

TEST(VexoEncodeRate, ADataRateLimitBelowTheTargetRaisesTheQpAndDropsFrames) {
  constexpr uint32_t kFrames = 60, kBitrate = 1'000'000, kLimit = 400'000;
  Video video = MovingPattern(352, 288, kFrames);
  ChangeScene(video, kFrames / 2);
  StreamSettings settings = Avc(true);
  settings.bitrate = kBitrate;
  const auto free = RateStream(video, settings);
  settings.dataRateLimit = kLimit;
  const auto limited = RateStream(video, settings);
  ASSERT_EQ(limited.size(), kFrames);
  const auto dropped =
      std::ranges::count(limited, vexo::kFrameNotCoded, &VexoStream::FrameResult::type);
  EXPECT_GT(MeanQp(limited, 30), MeanQp(free, 30) + 2);
  EXPECT_GT(dropped, 0);
  // It presses the rate towards the limit, but is no hard bound.
  EXPECT_LT(Bits(limited, 30), Bits(free, 30) * 3 / 4);
}

TEST(VexoEncodeRate, ASecondPassAfterACleanResetEndsWithinTenPercentOfItsBudget) {
  constexpr uint32_t kFrames = 45, kBitrate = 800'000, kRate = 30;
  const Video video = MovingPattern(352, 288, kFrames);
  Vexo vexo;
  vexo.board.encoder.rateMode = true;
  vexo.host.Config();
  StreamSettings settings = Avc(true);
  settings.bitrate = kBitrate;
  settings.totalFrames = kFrames;
  VexoStream stream(vexo.host, 1, 352, 288, settings);
  stream.Open();
  ASSERT_EQ(EncodeTwoPasses(stream, video, true, &VexoStream::Drain).header.error,
            vexo::VEXO_FW_SUCCESS);
  ASSERT_EQ(stream.results().size(), 2 * kFrames);
  // The second pass starts over: an IDR frame, and the rate control's budget for its frames.
  EXPECT_EQ(stream.results()[kFrames].type, vexo::kFrameIdr);
  const double budget = double{kBitrate} * kFrames / kRate;
  EXPECT_NEAR(static_cast<double>(Bits(stream.results(), kFrames)), budget, 0.1 * budget);
}

TEST(VexoEncodeRate, WithSizesThatFollowComplexityTheMeanRateSettlesOnTheTarget) {
  Vexo vexo;
  vexo.board.encoder.rateMode = true;
  vexo.host.Config();
  constexpr uint32_t kFrames = 90, kBitrate = 1'000'000, kRate = 30;
  Video video = MovingPattern(352, 288, kFrames);
  ChangeScene(video, kFrames / 2);  // halfway
  StreamSettings settings = Avc(true);
  settings.bitrate = kBitrate;
  settings.totalFrames = kFrames;
  VexoStream stream(vexo.host, 1, 352, 288, settings);
  stream.Open();
  EncodeAll(stream, video);
  stream.Finish();
  const auto& results = stream.results();
  ASSERT_EQ(results.size(), kFrames);
  const auto meanRate = [&](size_t first, size_t last) {
    uint64_t bits = 0;
    for (size_t i = first; i < last; ++i) {
      bits += results[i].bits;
    }
    return static_cast<double>(bits) * kRate / static_cast<double>(last - first);
  };
  EXPECT_NEAR(meanRate(15, kFrames / 2), kBitrate, 0.05 * kBitrate);
  EXPECT_NEAR(meanRate(kFrames / 2 + 15, kFrames), kBitrate, 0.05 * kBitrate);
  // The new scene costs more, and the QP follows.
  EXPECT_GT(results[kFrames / 2 + 10].qp, results[kFrames / 2 - 2].qp);
}

TEST(VexoEncodeFaults, AnEntropyEngineErrorFailsItsFrame) {
  for (const bool hevc : {false, true}) {
    ConfiguredVexo vexo;
    const Video video = MovingPattern(192, 128, 1);
    VexoStream stream(vexo.host, 1, 192, 128, hevc ? Hevc() : Avc(true));
    stream.Open();
    vexo.board.encoder.entropyError = true;
    stream.Encode(video.frames[0]);
    try {
      stream.Finish();
      ADD_FAILURE() << "the frame was reported done";
    } catch (const Error& error) {
      EXPECT_NE(std::string(error.what()).find("error 0xee0007"), std::string::npos)
          << error.what();
    }
  }
}

// The copy engine fails on the first piece of the first frame: the firmware joins that frame's
// pieces itself, and the next frame's go through the engine again. When the stitching task had the
// copies, the firmware does not give the engine the failed frame a second time: the engine is
// cancelled once.
TEST(VexoEncodeFaults, AfterACopyEngineErrorTheCpuJoinsTheFrame) {
  for (const bool task : {false, true}) {
    SCOPED_TRACE(task ? "stitching task" : "at the transcode's end");
    ConfiguredVexo vexo;
    constexpr uint32_t kFrames = 2;
    const Video video = MovingPattern(192, 128, kFrames);
    StreamSettings settings = Hevc();
    settings.totalFrames = kFrames;
    settings.stitchingTask = task;
    VexoStream stream(vexo.host, 1, 192, 128, settings);
    stream.Open();
    vexo.board.encoder.copyError = true;
    EncodeAll(stream, video);
    stream.Finish();
    EXPECT_FALSE(vexo.board.encoder.copyError) << "no copy was made";
    // Four rows of tree blocks a frame: three copies of the first frame were made, all of the
    // second.
    EXPECT_EQ(vexo.board.encoder.counts().copies, 3u + 4u);
    const std::vector<std::string>& log = vexo.board.core.log();
    EXPECT_EQ(std::ranges::count_if(log,
                                    [](const std::string& line) {
                                      return line.find("Issuing cancel dma command") !=
                                             std::string::npos;
                                    }),
              1);
    const DecodeResult decoded = DecodeStream(stream.stream(), "hevc");
    EXPECT_TRUE(decoded.ok) << decoded.log;
    EXPECT_TRUE(decoded.pictures == Concatenated(video)) << "the decoded pictures differ";
  }
}

}  // namespace
}  // namespace sim
