// A multi-pass encode through the image: the records of the first pass as the host reads them,
// and a final pass to which the host hands them back with the summaries of the scenes and of the
// sequence, which it adds up itself. The encoder model reports the sizes of a real encoder.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "sim/host/vexo/vexo_stream.h"
#include "tests/vexo/vexo_test.h"
#include "vexo/abi/coded_data.h"
#include "vexo/abi/multipass_stats.h"

namespace sim {
namespace {

using namespace vexo;

constexpr uint32_t kWidth = 176, kHeight = 144, kRate = 30;
constexpr uint32_t kFrames = 60, kSceneStart = 27;
constexpr uint32_t kBitrate = 500'000;

Video TwoScenes() {
  Video video = MovingPattern(kWidth, kHeight, kFrames);
  ChangeScene(video, kSceneStart);
  return video;
}

struct Pass {
  std::vector<_S_VEXO_MultiPassStats> records;  // by display order
  std::vector<VexoStream::FrameResult> results;
};

std::vector<uint64_t> FinalPassInputs(Chip& chip, std::vector<_S_VEXO_MultiPassStats> records);

/// Codes the two scenes in the pass `mode`; a final pass gets the records of `firstPass` back.
Pass Encode(eMultiPassMode mode, const Pass* firstPass = nullptr) {
  Vexo vexo;
  vexo.board.encoder.rateMode = true;
  vexo.host.Config();
  const std::vector<uint64_t> inputs = firstPass != nullptr
                                           ? FinalPassInputs(vexo.chip, firstPass->records)
                                           : std::vector<uint64_t>{};
  Pass pass;
  StreamSettings settings;
  settings.bitrate = kBitrate;
  settings.idrPeriod = 1000;
  settings.totalFrames = kFrames;
  settings.adjust = [mode](VEXO_VIDEO_PARAMS& video) {
    video.bMultiPassEnable = 1;
    video.ui32MultiPassMode = mode;
  };
  settings.adjustPicture = [&inputs](VEXO_PICMGMT_PARAMS& picture) {
    picture.sFrameInfo.pts = picture.sFrameInfo.frameNumber;
    picture.sFrameInfo.timeScale = kRate;
    if (!inputs.empty()) {
      picture.sInput.MultiPassStatsInBuffer = inputs[picture.sFrameInfo.frameNumber];
    }
  };
  settings.takeCodedData = [&pass](const CODED_DATA_HDR& header) {
    pass.records.push_back(header.multiPass);
  };
  VexoStream stream(vexo.host, 1, kWidth, kHeight, settings);
  stream.Open();
  EncodeAll(stream, TwoScenes());
  stream.Finish();
  pass.results = stream.results();
  EXPECT_FALSE(vexo.board.core.HasLogged("ASSERT"));
  return pass;
}

/// Adds one summary to another of the same shape, as the host does for scenes and the sequence.
void Add(sFrameSummary& sum, const sFrameSummary& frame) {
  sum.minQscale = sum.frames == 0 ? frame.minQscale : std::min(sum.minQscale, frame.minQscale);
  sum.maxQscale = std::max(sum.maxQscale, frame.maxQscale);
  sum.averageBlockSum = (sum.averageBlockSum * sum.frames + frame.averageBlockSum * frame.frames) /
                        static_cast<float>(sum.frames + frame.frames);
  sum.frames += frame.frames;
  sum.iFrames += frame.iFrames;
  sum.bits += frame.bits;
  sum.iBits += frame.iBits;
  sum.headerBits += frame.headerBits;
  sum.iHeaderBits += frame.iHeaderBits;
  sum.pHeaderBits += frame.pHeaderBits;
  sum.qscaleSum += frame.qscaleSum;
  sum.iQscaleSum += frame.iQscaleSum;
  for (uint32_t s = 0; s < kBucketStates; ++s) {
    sum.stateFrames[s] += frame.stateFrames[s];
    sum.stateBits[s] += frame.stateBits[s];
    sum.stateQscaleSum[s] += frame.stateQscaleSum[s];
  }
  sum.complexityPow += frame.complexityPow;
  sum.rateFactor += frame.rateFactor;
  for (uint32_t bin = 0; bin < kComplexityBins; ++bin) {
    sum.complexityHistogram[bin] += frame.complexityHistogram[bin];
    sum.complexityLogSum[bin] += frame.complexityLogSum[bin];
  }
}

/// The summary of frames [first, end), which the final pass finds in the record of its first.
sFrameSummary Scene(const std::vector<_S_VEXO_MultiPassStats>& records, uint32_t first,
                    uint32_t end) {
  sFrameSummary scene{};
  for (uint32_t i = first; i < end; ++i) {
    Add(scene, records[i].summary);
  }
  scene.summaryValid = 1;
  scene.startDisplayOrder = first;
  scene.frameSliceType = records[first].summary.frameSliceType;
  scene.frameBits = records[first].summary.frameBits;
  scene.frameQscale = records[first].summary.frameQscale;
  return scene;
}

/// The whole sequence: its scenes' sums, and four classes of complexity about the quartiles of
/// its frames'.
sSequenceSummary Sequence(const std::vector<_S_VEXO_MultiPassStats>& records) {
  sFrameSummary all{};
  std::vector<float> logs;
  for (const _S_VEXO_MultiPassStats& record : records) {
    Add(all, record.summary);
    logs.push_back(record.cplxLog);
  }
  std::ranges::sort(logs);
  sSequenceSummary sequence{};
  sequence.seqScenes = 2;
  sequence.seqFrames = all.frames;
  sequence.seqBits = all.bits;
  sequence.seqIFrames = all.iFrames;
  sequence.seqIBits = all.iBits;
  for (uint32_t state = 0; state < kBucketStates; ++state) {
    sequence.states[state].frames = all.stateFrames[kSummarySlotOfState[state]];
    sequence.states[state].bits = all.stateBits[kSummarySlotOfState[state]];
  }
  sequence.seqAvgQscale = static_cast<float>(all.qscaleSum / all.frames);
  sequence.seqIQscaleSum = all.iQscaleSum;
  for (uint32_t bin = 0; bin < kComplexityBins; ++bin) {
    sequence.seqHist[bin] = all.complexityHistogram[bin];
  }
  for (uint32_t c = 0; c < kComplexityClasses; ++c) {
    sequence.classCentre[c] = logs[(2 * c + 1) * logs.size() / (2 * kComplexityClasses)];
  }
  return sequence;
}

/// Each picture's input buffer in host memory: frame 0 has the first eleven records, frame n
/// that of frame n + 10, or an empty one past the end. The first of each scene carries its sum.
std::vector<uint64_t> FinalPassInputs(Chip& chip, std::vector<_S_VEXO_MultiPassStats> records) {
  records[0].summary = Scene(records, 0, kSceneStart);
  records[kSceneStart].summary = Scene(records, kSceneStart, kFrames);
  const auto input = std::make_unique<sMultiPassInput>();
  std::vector<uint64_t> addresses;
  for (uint32_t frame = 0; frame < kFrames; ++frame) {
    *input = {};
    input->sequence = Sequence(records);
    const uint32_t first = frame == 0 ? 0 : frame + kLookAheadRecords - 1;
    const uint32_t count = frame == 0 ? kLookAheadRecords : 1;
    for (uint32_t i = 0; i < count && first + i < kFrames; ++i) {
      input->records[i] = records[first + i];
    }
    addresses.push_back(chip.host_allocator().Allocate(sizeof *input, 128));
    chip.host_memory().Store(addresses.back(), *input);
  }
  return addresses;
}

uint64_t TotalBits(const Pass& pass) {
  uint64_t bits = 0;
  for (const VexoStream::FrameResult& result : pass.results) {
    bits += result.bits;
  }
  return bits;
}

// Each frame's record names the frame and its type, the bits that the host counted of it, and a
// summary of that one frame, whose histogram holds it in the bin of its complexity.
TEST(VexoMultiPass, EachFirstPassRecordTellsTheHostWhatItCountedOfItsFrame) {
  const Pass first = Encode(kMultiPassFirst);
  ASSERT_EQ(first.records.size(), kFrames);
  ASSERT_EQ(first.results.size(), kFrames);
  for (uint32_t i = 0; i < kFrames; ++i) {
    const _S_VEXO_MultiPassStats& record = first.records[i];
    EXPECT_EQ(record.recordSize, sizeof record);
    EXPECT_EQ(record.width, kWidth);
    EXPECT_EQ(record.height, kHeight);
    EXPECT_EQ(record.displayOrder, i);
    EXPECT_EQ(record.frameIndex, i);  // no B frames: coded in display order
    EXPECT_EQ(record.sliceType, i == 0 ? kSliceI : kSliceP) << "frame " << i;
    EXPECT_EQ(record.frameBits, first.results[i].bits) << "frame " << i;
    EXPECT_GT(record.headerBits, 0u) << "frame " << i;
    EXPECT_LT(record.headerBits, record.frameBits) << "frame " << i;

    const sFrameSummary& summary = record.summary;
    EXPECT_EQ(summary.summaryValid, 0u);
    EXPECT_EQ(summary.frames, 1u);
    EXPECT_EQ(summary.iFrames, i == 0 ? 1u : 0u);
    EXPECT_EQ(summary.bits, record.frameBits);
    EXPECT_GE(record.cplxLog, 0.0f);
    const auto bin = std::min<uint32_t>(static_cast<uint32_t>(record.cplxLog / 0.1875f), 15);
    for (uint32_t b = 0; b < kComplexityBins; ++b) {
      EXPECT_EQ(summary.complexityHistogram[b], b == bin ? 1u : 0u) << "frame " << i;
    }
  }
}

// Given back the first pass's records, with the sums of its two scenes and of the sequence, the
// final pass comes within a tenth of its budget, and nearer to it than the first pass came.
TEST(VexoMultiPass, TheFinalPassSpendsCloseToItsBudget) {
  const Pass first = Encode(kMultiPassFirst);
  const Pass final = Encode(kMultiPassFinal, &first);
  ASSERT_EQ(final.results.size(), kFrames);
  for (const VexoStream::FrameResult& result : final.results) {
    EXPECT_NE(result.type, kFrameNotCoded);
  }
  const double budget = double{kBitrate} * kFrames / kRate;
  const double spent = static_cast<double>(TotalBits(final));
  EXPECT_NEAR(spent, budget, 0.1 * budget);
  EXPECT_LT(std::abs(spent - budget), std::abs(static_cast<double>(TotalBits(first)) - budget));
}

}  // namespace
}  // namespace sim
