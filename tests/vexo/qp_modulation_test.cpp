// The QP-modulation decisions of an HEVC stream, as the motion-estimation micro-CPU finds them in
// the block that each frame writes into its data memory.

#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "sim/devices/vexo_encoder/coding/decoder.h"
#include "sim/host/vexo/vexo_stream.h"
#include "tests/vexo/vexo_test.h"
#include "vexo/registers/mcpu.h"

namespace sim {
namespace {

using namespace vexo;

// Words of the motion-estimation block.
constexpr uint32_t kExtremeLumaQp = 0x02C;
constexpr uint32_t kDarkAreaQp = 0x030;
constexpr uint32_t kSliceQp = 0x034;
constexpr uint32_t kMapMode = 0x058;
constexpr uint32_t kBQpFloor = 0x064;
constexpr uint32_t kHighestQp = 0x40C;
constexpr uint32_t kFlatMinQp = 0x420;
constexpr uint32_t kLastWord = 0x424;

constexpr uint32_t kOpenFloor = 63;

struct Coded {
  std::map<uint32_t, std::vector<uint32_t>> words;      // by offset, a value for each frame
  std::map<uint32_t, std::vector<uint32_t>> registers;  // likewise, of the encoder's registers
  std::vector<VexoStream::FrameResult> results;         // in the same order
};

/// Codes a small HEVC stream and keeps what each frame gave the motion-estimation micro-CPU, and
/// what the encoder's `registers` held then.
Coded EncodeHevc(StreamSettings settings, uint32_t frames,
                 const std::vector<uint32_t>& registers = {}) {
  ConfiguredVexo vexo;
  Coded coded;
  // The block is written from its first word to its last; a frame's names the highest QP, the
  // memory's clearing at a program load does not.
  const reg::mcpu::Unit& unit = reg::mcpu::kUnits[reg::mcpu::kMotionEst];
  vexo.board.encoder.AfterWrite(unit.Data(kLastWord), [&](uint64_t) {
    if (vexo.board.encoder.Get(unit.Data(kHighestQp)) == 0) {
      return;
    }
    for (const uint32_t offset :
         {kExtremeLumaQp, kDarkAreaQp, kSliceQp, kMapMode, kBQpFloor, kFlatMinQp}) {
      coded.words[offset].push_back(vexo.board.encoder.Get(unit.Data(offset)));
    }
    for (const uint32_t offset : registers) {
      coded.registers[offset].push_back(vexo.board.encoder.Get(base::Register32{offset}));
    }
  });
  settings.hevc = true;
  settings.totalFrames = frames;
  const Video video = MovingPattern(192, 128, frames);
  VexoStream stream(vexo.host, 1, 192, 128, settings);
  stream.Open();
  EncodeAll(stream, video);
  stream.Finish();
  const DecodeResult decoded = DecodeStream(stream.stream(), "hevc");
  EXPECT_TRUE(decoded.ok) << decoded.log;
  EXPECT_FALSE(vexo.board.core.HasLogged("ASSERT"));
  coded.results = stream.results();
  for (const auto& [offset, values] : coded.words) {
    EXPECT_EQ(values.size(), frames) << "word " << offset;
  }
  return coded;
}

// With a map of static areas and rate control, a frame that predicts may take a QP floor for its B
// frames, but only once P and B frames have each been coded twice; intra frames leave it open.
TEST(VexoQpModulation, TheBFrameFloorOpensUntilTheRateControlHasSeenTwoOfEachType) {
  for (const eStaticAreasLowQp mode : {STATICAREAS_LOWQP_INLINE, STATICAREAS_LOWQP_DISABLE}) {
    StreamSettings settings;
    settings.bFrames = 3;
    settings.adjust = [mode](VEXO_VIDEO_PARAMS& video) {
      video.sRCParams.bEnableQPMod = 1;
      video.sRCParams.eStaticAreasLowQpSel = mode;
    };
    const Coded coded = EncodeHevc(settings, 16);
    const std::vector<uint32_t>& floors = coded.words.at(kBQpFloor);
    ASSERT_EQ(floors.size(), coded.results.size());
    uint32_t p = 0, b = 0, closed = 0;
    for (size_t i = 0; i < floors.size(); ++i) {
      const eFrameType type = coded.results[i].type;
      if (mode == STATICAREAS_LOWQP_DISABLE || IsIOrIdrFrame(type) || p < 2 || b < 2) {
        EXPECT_EQ(floors[i], kOpenFloor) << "frame " << i << " mode " << mode;
      } else if (floors[i] != kOpenFloor) {
        EXPECT_LE(floors[i], 12u) << "frame " << i;
        ++closed;
      }
      p += type == kFrameP;
      b += IsBFrame(type);
    }
    if (mode != STATICAREAS_LOWQP_DISABLE) {
      EXPECT_GT(closed, 0u) << "no frame took a floor";
    }
  }
}

// A first pass at a constant QP has no quantiser steps to judge motion by, so the host names the
// motion class. Class 7 lifts the extreme-luma QP all the way to the slice QP; class 0 leaves it
// at the flat-area QP below.
TEST(VexoQpModulation, AConstantQpPassTakesTheHostsMotionClass) {
  for (const int32_t motionClass : {7, 0}) {
    StreamSettings settings;
    settings.adjust = [motionClass](VEXO_VIDEO_PARAMS& video) {
      video.bMultiPassEnable = 1;
      video.ui32MultiPassMode = kMultiPassFirst;
      video.iMultiPassParamA = 30;
      video.iMultiPassParamB = motionClass;
      video.sRCParams.bEnableQPMod = 1;
      video.sRCParams.bFlatAreaLowQpEn = 1;
      video.sRCParams.bPerceptualQualityOptimization = 1;
    };
    const Coded coded = EncodeHevc(settings, 3);
    const std::vector<uint32_t>& extreme = coded.words.at(kExtremeLumaQp);
    const std::vector<uint32_t>& slice = coded.words.at(kSliceQp);
    for (size_t i = 0; i < extreme.size(); ++i) {
      if (motionClass == 7) {
        EXPECT_EQ(extreme[i], slice[i]) << "frame " << i;
      } else {
        EXPECT_LT(extreme[i], slice[i]) << "frame " << i;
      }
    }
  }
}

// Without QP modulation none of its decisions reach the block: the flat-area QP stays 0.
TEST(VexoQpModulation, WithoutModulationTheFlatAreaQpStaysZero) {
  const Coded coded = EncodeHevc(StreamSettings{}, 3);
  EXPECT_EQ(coded.words.at(kFlatMinQp), std::vector<uint32_t>(3, 0));
}

// A reset of the rate control hands the micro-CPU an empty map of the firmware's own, even in a
// stream without static areas.
TEST(VexoQpModulation, ARateControlResetSendsAnEmptyMapWithoutStaticAreasToo) {
  constexpr uint32_t kResetFrame = 2;
  uint32_t picture = 0;
  StreamSettings settings;
  settings.adjust = [](VEXO_VIDEO_PARAMS& video) { video.sRCParams.bEnableQPMod = 1; };
  settings.adjustPicture = [&picture](VEXO_PICMGMT_PARAMS& params) {
    params.sRcUpdate.rcReset = picture++ == kResetFrame;
  };
  const Coded coded = EncodeHevc(settings, 4);
  EXPECT_EQ(coded.words.at(kMapMode), (std::vector<uint32_t>{0, 0, 1, 0}));
}

// The tables of the QP modulation, as they were given: indexed by QP + 12 for 8-bit coding.
constexpr uint8_t kFlatAreaQp[64] = {
    0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  1,  2,  3,  4,  5,  6,  7,  8,  9,
    10, 11, 12, 13, 14, 14, 15, 15, 16, 16, 17, 17, 18, 18, 19, 19, 20, 20, 21, 21, 21, 21,
    22, 22, 22, 22, 22, 23, 23, 23, 23, 23, 24, 24, 24, 24, 24, 25, 25, 25, 25, 25};
constexpr uint8_t kDarkAreaQpTable[64] = {
    0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  1,  2,  3,  4,  5,  6,  7,  8,  9,
    10, 11, 12, 13, 14, 15, 15, 16, 17, 18, 18, 19, 20, 21, 21, 22, 22, 23, 24, 24, 25, 25,
    26, 26, 26, 27, 27, 27, 28, 28, 28, 29, 29, 29, 29, 29, 30, 30, 30, 30, 30, 30};
// The activity thresholds: fixed, and variable with the frame's activity. The first lists end at
// the first 0 (registers), the second run their eight.
constexpr int32_t kFixedFalling[8] = {854, 570, 380, 253, 169, 112, 75, 50};
constexpr int32_t kFixedRising[8] = {1281, 1922, 2883, 4325, 6487, 9731, 14596, 21895};
constexpr int32_t kVariableFalling[7] = {593, 365, 237, 161, 114, 84, 50};
constexpr int32_t kVariableRising[8] = {1889, 3756, 8124, 16257, 16257, 16257, 16257, 16257};
// The encoder's registers of the activity modulation: sixteen falling thresholds, eight rising.
constexpr uint32_t kFallingRegisters = 0x1170140;
constexpr uint32_t kRisingRegisters = 0x1170180;

std::vector<uint32_t> ThresholdRegisters() {
  std::vector<uint32_t> offsets;
  for (uint32_t i = 0; i < 16; ++i) {
    offsets.push_back(kFallingRegisters + 4 * i);
  }
  for (uint32_t i = 0; i < 8; ++i) {
    offsets.push_back(kRisingRegisters + 4 * i);
  }
  return offsets;
}

/// A step scaled by the activity `k`, in 1/1024, to the nearest.
uint32_t Scaled(int32_t step, int32_t k) { return static_cast<uint32_t>((512 + k * step) >> 10); }

/// A first pass at the constant `qp`, of motion class 0, with every table of the modulation at
/// work.
StreamSettings ModulatedAtQp(uint32_t qp, bool fixedThresholds) {
  StreamSettings settings;
  settings.adjust = [qp, fixedThresholds](VEXO_VIDEO_PARAMS& video) {
    video.bMultiPassEnable = 1;
    video.ui32MultiPassMode = kMultiPassFirst;
    video.iMultiPassParamA = static_cast<int32_t>(qp);
    video.iMultiPassParamB = 0;
    video.sRCParams.bEnableQPMod = 1;
    video.sRCParams.qpModOpt1 = 1;
    video.sRCParams.bFlatAreaLowQpEn = 1;
    video.bQpHintMode = fixedThresholds;
  };
  return settings;
}

// At a constant QP the flat and dark areas take the QPs of their tables (the flat-area QP no higher
// than the slice QP less the eight steps of the falling thresholds), and with fixed thresholds
// every frame gets all sixteen and eight of them, scaled by 128.
TEST(VexoQpModulation, TheTablesGiveTheFlatAndDarkAreaQpsAndTheFixedThresholds) {
  for (const uint32_t qp : {3u, 10u, 17u, 22u, 30u, 36u, 41u, 47u}) {
    const Coded coded = EncodeHevc(ModulatedAtQp(qp, true), 2, ThresholdRegisters());
    for (size_t frame = 0; frame < 2; ++frame) {
      ASSERT_EQ(coded.words.at(kSliceQp)[frame], qp);
      EXPECT_EQ(coded.words.at(kDarkAreaQp)[frame], kDarkAreaQpTable[qp + 12]) << "QP " << qp;
      EXPECT_EQ(coded.words.at(kFlatMinQp)[frame],
                std::min<uint32_t>(kFlatAreaQp[qp + 12], qp - std::min(qp, 8u)))
          << "QP " << qp;
      for (uint32_t i = 0; i < 16; ++i) {
        EXPECT_EQ(coded.registers.at(kFallingRegisters + 4 * i)[frame],
                  i < 8 ? Scaled(kFixedFalling[i], 128) : 0)
            << "QP " << qp << " falling " << i;
      }
      for (uint32_t i = 0; i < 8; ++i) {
        EXPECT_EQ(coded.registers.at(kRisingRegisters + 4 * i)[frame], Scaled(kFixedRising[i], 128))
            << "QP " << qp << " rising " << i;
      }
    }
  }
}

// The first frame's activity is taken as 1000, and it gets four falling and six rising thresholds.
TEST(VexoQpModulation, TheFirstFrameTakesFourAndSixOfTheVariableThresholds) {
  const Coded coded = EncodeHevc(ModulatedAtQp(30, false), 1, ThresholdRegisters());
  for (uint32_t i = 0; i < 16; ++i) {
    EXPECT_EQ(coded.registers.at(kFallingRegisters + 4 * i)[0],
              i < 4 ? Scaled(kVariableFalling[i], 1000) : 0)
        << "falling " << i;
  }
  for (uint32_t i = 0; i < 8; ++i) {
    EXPECT_EQ(coded.registers.at(kRisingRegisters + 4 * i)[0],
              i < 6 ? Scaled(kVariableRising[i], 1000) : 0xFFFF)
        << "rising " << i;
  }
}

}  // namespace
}  // namespace sim
