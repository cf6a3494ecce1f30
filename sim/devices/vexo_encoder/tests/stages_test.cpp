// The encoder model's stages as the firmware sees them: the order of their reports, the copy
// engine, the micro-CPU handshake, and the sizes that rate mode reports.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "sim/devices/vexo_encoder/vexo_encoder.h"
#include "vexo/registers/avc.h"
#include "vexo/registers/dma.h"
#include "vexo/registers/mcpu.h"
#include "vexo/registers/motion.h"
#include "vexo/registers/transcode.h"

namespace sim {
namespace {

namespace reg = vexo::reg;
namespace common = reg::common;
namespace dma = reg::dma;
namespace mcpu = reg::mcpu;
namespace transcode = reg::transcode;

constexpr uint32_t kWidth = 192, kHeight = 128;

struct Rig {
  Chip chip;
  VexoEncoder encoder{chip};

  void Write(base::Register32 reg, uint32_t value) { encoder.Write(reg.offset, 4, value); }
  uint32_t Read(base::Register32 reg) { return static_cast<uint32_t>(encoder.Read(reg.offset, 4)); }
  uint32_t Allocate(uint32_t bytes) {
    return static_cast<uint32_t>(chip.host_allocator().Allocate(bytes, 128));
  }

  /// An intra H.264 frame of noise-free gradient (or of one grey), its recon and its output buffer.
  void Program(uint32_t qp, bool flat = false) {
    Write(common::kFrameConfig, reg::frame_config::kSliceType(2));
    for (const base::Register32 size : {common::kPictureSize, reg::lrme::kPictureSize}) {
      Write(size,
            reg::picture_size::kWidth(kWidth / 16) | reg::picture_size::kHeight(kHeight / 16));
    }
    Write(reg::avc::picture::kSlice, reg::avc::picture::kQp(qp));
    const uint32_t source = Allocate(kWidth * kHeight * 3 / 2);
    for (uint32_t i = 0; i < kWidth * kHeight * 3 / 2; ++i) {
      chip.host_memory().Store<uint8_t>(source + i, static_cast<uint8_t>(flat ? 128 : i * 7 % 251));
    }
    Write(dma::read::kSourceLuma.address, source);
    Write(dma::read::kSourceLuma.stride, kWidth);
    Write(dma::read::kSourceChroma.address, source + kWidth * kHeight);
    const uint32_t recon = Allocate(kWidth * kHeight * 3 / 2);
    Write(dma::write::kReconLuma.plainAddress, recon);
    Write(dma::write::kReconLuma.stride, kWidth);
    Write(dma::write::kReconChroma.address, recon + kWidth * kHeight);
    Write(dma::write::kAvcOutput.address, Allocate(3 * kWidth * kHeight));
    Write(dma::write::kAvcOutput.size, 3 * kWidth * kHeight);
  }

  /// Runs until every bit of `bits` has been seen in the common status, and returns each bit's
  /// first moment.
  std::map<uint32_t, Time> Watch(uint32_t bits) {
    std::map<uint32_t, Time> seen;
    chip.RunUntil(
        "the stages",
        [&] {
          for (uint32_t bit = 1; bit != 0; bit <<= 1) {
            if ((bits & bit) != 0 && (Read(common::kInterruptStatus) & bit) != 0) {
              seen.try_emplace(bit, chip.Now());
            }
          }
          return seen.size() == static_cast<size_t>(__builtin_popcount(bits));
        },
        10 * kMillisecond);
    return seen;
  }
};

TEST(VexoEncoderStages, FinishInTheOrderLrmePipeTranscodeWhateverTheOrderOfTheirStarts) {
  Rig rig;
  rig.Program(30);
  rig.Write(reg::lrme::kStart, reg::kGo);
  rig.Write(common::kPipeRun, common::kRun);
  rig.Write(mcpu::kUnits[mcpu::kCavlc].control, mcpu::kRun);
  rig.Write(common::kAvcTranscodeRun, common::kRun);
  rig.Write(transcode::avc::kStart, reg::kGo);
  const std::map<uint32_t, Time> seen =
      rig.Watch(common::kLrmeDone | common::kAvcPipeDone | common::kAvcTranscodeDone);
  EXPECT_LT(seen.at(common::kLrmeDone), seen.at(common::kAvcPipeDone));
  EXPECT_LT(seen.at(common::kAvcPipeDone), seen.at(common::kAvcTranscodeDone));
  // Each reports how far it went.
  EXPECT_EQ(rig.Read(dma::read::kLrmeSource.position), dma::source::kRowReached(7));
  EXPECT_EQ(rig.Read(dma::read::kSourceLuma.position), dma::source::kRowReached(7));
  EXPECT_EQ(rig.Read(transcode::avc::kRowsDone), 8u);
  EXPECT_EQ(rig.Read(transcode::avc::kPositionCount), 1u);
  EXPECT_EQ(rig.Read(transcode::avc::kPositions[0]), 0u);
}

TEST(VexoEncoderStages, ThePipeStartsOnlyWhenTheLastMicroCpuOfItsCodecRuns) {
  Rig rig;
  rig.Program(30);
  rig.Write(mcpu::kUnits[mcpu::kSeb5].control, mcpu::kRun);  // HEVC's, for an H.264 frame
  rig.Write(mcpu::kUnits[mcpu::kCavlc].control, mcpu::kHold);
  rig.chip.RunFor(kMillisecond);
  EXPECT_EQ(rig.encoder.counts().pipeRuns, 0u);
  rig.Write(mcpu::kUnits[mcpu::kCavlc].control, mcpu::kRun);
  rig.Watch(common::kAvcPipeDone);
  EXPECT_EQ(rig.encoder.counts().pipeRuns, 1u);
  EXPECT_EQ(rig.encoder.counts().pcmBlocks, kWidth / 16 * kHeight / 16);
}

TEST(VexoEncoderStages, TheRcr5FifoAnswersAPushAndItsStatusIsClearedByWritingOnes) {
  Rig rig;
  const mcpu::Unit& rcr = mcpu::kUnits[mcpu::kRcr5];
  EXPECT_EQ(rig.Read(rcr.id), uint32_t{mcpu::kRcr5});
  rig.Write(rcr.mailbox[0], mcpu::kFifoPush);
  EXPECT_EQ(rig.Read(rcr.interruptStatus), mcpu::kFifoPush);
  rig.Write(rcr.interruptStatus, ~0u);
  EXPECT_EQ(rig.Read(rcr.interruptStatus), 0u);
}

TEST(VexoEncoderStages, TheCopyEngineCopiesEachCommandAndReportsTheLast) {
  namespace pio = reg::pio_dma;
  Rig rig;
  const uint32_t from = rig.Allocate(64), to = rig.Allocate(64);
  for (uint32_t i = 0; i < 16; ++i) {
    rig.chip.host_memory().Store<uint8_t>(from + i, static_cast<uint8_t>(i + 1));
  }
  EXPECT_GT(rig.Read(pio::kStatus) & pio::kFreeSlots.Mask(), 0u);
  rig.Write(pio::kSource, from);
  rig.Write(pio::kDestination, to);
  rig.Write(pio::kCommand, pio::kLength(10) | pio::kOperation(pio::kCopy));
  rig.Write(pio::kSource, from + 10);
  rig.Write(pio::kDestination, to + 10);
  rig.Write(pio::kCommand, pio::kLength(6) | pio::kLast(1) | pio::kOperation(pio::kCopy));
  rig.chip.RunUntil("the copy", [&] { return rig.encoder.lines[32].IsRaised(); });
  for (uint32_t i = 0; i < 16; ++i) {
    EXPECT_EQ(rig.chip.host_memory().Load<uint8_t>(to + i), i + 1);
  }
  rig.Write(pio::kInterruptStatus, pio::kDone);
  EXPECT_FALSE(rig.encoder.lines[32].IsRaised());
}

/// The bytes of an intra H.264 frame coded at `qp`, with or without rate mode, and the residual's
/// bits as the statistics words report them.
uint32_t RateBytes(uint32_t qp, bool rateMode, uint32_t& residualBits, bool flat = false) {
  Rig rig;
  rig.encoder.rateMode = rateMode;
  rig.Program(qp, flat);
  rig.Write(common::kPipeRun, common::kRun);
  rig.Write(mcpu::kUnits[mcpu::kCavlc].control, mcpu::kRun);
  rig.Write(transcode::avc::kStart, reg::kGo);
  rig.Watch(common::kAvcTranscodeDone);
  residualBits = rig.Read(mcpu::kUnits[mcpu::kCavlc].Data(4 * 19));
  return rig.Read(transcode::avc::kBytes);
}

TEST(VexoEncoderStages, InRateModeTheSizesFollowTheQp) {
  uint32_t bits20, bits40, pcmBits;
  const uint32_t at20 = RateBytes(20, true, bits20);
  const uint32_t at40 = RateBytes(40, true, bits40);
  const uint32_t pcm = RateBytes(40, false, pcmBits);
  EXPECT_GT(at20, 4 * at40);  // a step of 6 halves the size
  EXPECT_GT(bits20, 4 * bits40);
  EXPECT_GT(pcm, kWidth * kHeight * 3 / 2);  // without it, the stream's own size
  EXPECT_EQ(pcmBits, kWidth * kHeight * 3 / 2 * 8);
}

// A real encoder falls back on PCM where the residual would cost more, so that the size flattens
// towards the lossless one as the QP falls, and never passes it.
TEST(VexoEncoderStages, InRateModeNoQpMakesAFrameLargerThanItsLosslessCoding) {
  uint32_t residualBits;
  const uint32_t lossless = RateBytes(0, false, residualBits);
  uint32_t lower = UINT32_MAX;  // the size at the QP before
  for (const uint32_t qp : {0u, 3u, 6u, 12u, 18u, 30u}) {
    const uint32_t bytes = RateBytes(qp, true, residualBits);
    EXPECT_LE(bytes, lossless) << "at QP " << qp;
    EXPECT_LE(residualBits, kWidth * kHeight * 3 / 2 * 8) << "at QP " << qp;
    EXPECT_LE(bytes, lower) << "at QP " << qp;
    if (qp == 0) {  // this frame's blocks are all too busy to cost less than their samples
      EXPECT_GT(bytes, lossless * 9 / 10);
    }
    lower = bytes;
  }
}

// A flat frame at the coarsest QP costs less than its blocks' syntax: the residual is then none.
TEST(VexoEncoderStages, InRateModeAFrameThatCostsNextToNothingHasNoResidual) {
  uint32_t residualBits;
  RateBytes(51, true, residualBits, true);
  EXPECT_EQ(residualBits, 0u);
}

TEST(VexoEncoderStages, AWithheldLineStaysDownAndAnEntropyErrorComesWithTheReports) {
  Rig rig;
  rig.encoder.withheld.insert(1);
  rig.encoder.entropyError = true;
  rig.Program(30);
  rig.Write(common::kPipeRun, common::kRun);
  rig.Write(mcpu::kUnits[mcpu::kCavlc].control, mcpu::kRun);
  rig.Write(transcode::avc::kStart, reg::kGo);
  rig.Watch(common::kAvcPipeDone | common::kAvcTranscodeDone);
  EXPECT_FALSE(rig.encoder.lines[1].IsRaised());
  EXPECT_TRUE(rig.encoder.lines[3].IsRaised());
  EXPECT_NE(rig.Read(transcode::avc::kInterruptStatus) & transcode::kError, 0u);
  EXPECT_FALSE(rig.encoder.entropyError);  // once
}

}  // namespace
}  // namespace sim
