#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "irisk/records/sensor_noise_model.h"
#include "irisk/services/noise_model_curve.h"
#include "irisk/stats/CDPCOrvak.h"
#include "vrm/buffers/CBufferPoolStatic.h"
#include "vrm/testing/CFilterHarness.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

using vrm::CBuffer;

constexpr int kPriority = 40;
constexpr uint64_t kAlignments[] = {0};
constexpr uint64_t kInputSizes[] = {sizeof(sDpcInput)};
constexpr uint64_t kOutputSizes[] = {sizeof(sDpcOutput)};

// A model whose two noise terms are real: A = 0.5, B = 1, K = 1.
constexpr sSensorNoiseModel kModel = {{0, 65536, 32768, 65536}};

class Dpc : public ::testing::Test {
 protected:
  /// Posts one frame and returns the settings that come out.
  sDpcOutput Frame(sDpcFrameParams params) {
    CBuffer* in = inputs.Get(vrm::kNoWait);
    EXPECT_NE(in, nullptr);
    std::memset(in->Data(), 0, sizeof(sDpcInput));
    std::memcpy(in->Data<uint8_t>() + offsetof(sDpcInput, params), &params, sizeof(params));
    CBuffer* list[] = {in};
    EXPECT_EQ(harness.Post(0, vrm::vrmMsg::Buffers(list)), 0);
    in->Release();
    const vrm::vrmMsg message = harness.Take(0);
    CBuffer* out = message.BufferList()[0];
    EXPECT_EQ(out->Payload(), sizeof(sDpcOutput));
    sDpcOutput output;
    std::memcpy(&output, out->Data(), sizeof(output));
    out->Release();
    return output;
  }
  static sDpcFrameParams Params(uint16_t gain1, uint16_t gain2 = 256, uint16_t gain3 = 256) {
    return {.lux = 100,
            .gain = {gain1, gain2, gain3},
            .frameNumber = 41,
            .whiteBalance = {512, 256, 256, 1024}};
  }
  static std::vector<uint32_t> Curve(uint16_t gain) {
    const uint16_t levels[] = {0, 256, 512, 768, 1023};
    std::vector<uint32_t> curve(5);
    computeNoiseModelCurve(&kModel, gain, 8, levels, 5, curve.data());
    return curve;
  }

  vrm::CNativeRig rig;
  vrm::CBufferPoolStatic inputs{"DpcIn", nullptr, 2, 1, kInputSizes, kAlignments};
  vrm::CBufferPoolStatic outputs{"DpcPool", nullptr, 2, 1, kOutputSizes, kAlignments};
  CDPCOrvak dpc{"FlowDPC0", nullptr, kPriority, 0};
  vrm::CFilterHarness harness{dpc, 1, 1};

  void SetUp() override {
    dpc.ShowCmdSendWarnMsg(false);
    ASSERT_EQ(dpc.BindBufferPool(0, &outputs), 0);
  }
};

// On a gain point a column is used as it stands; between two the rows are weighted by the gain's
// distance, 768 lying half-way between 2x and 4x; below 1x column 0 and above 8x column 3.
TEST_F(Dpc, ThresholdsFollowTheNoiseAtTheFramesGain) {
  ASSERT_EQ(dpc.SensorNoiseModelParamSet(kModel), 0);
  struct Case {
    uint16_t gain;
    uint16_t lower;  // the gain points whose curves blend
    uint16_t upper;
  };
  for (const Case c : {Case{512, 512, 512}, Case{768, 512, 1024}, Case{100, 256, 256},
                       Case{4000, 2048, 2048}, Case{256, 256, 256}}) {
    const sDpcOutput out = Frame(Params(c.gain));
    const std::vector<uint32_t> lower = Curve(c.lower);
    const std::vector<uint32_t> upper = Curve(c.upper);
    for (unsigned level = 0; level < 5; ++level) {
      const uint32_t expected = (lower[level] + upper[level] + 1) / 2;
      EXPECT_EQ(out.settings.dynamic0[3][level], expected) << c.gain << " " << level;
      EXPECT_EQ(out.settings.dynamic1[1][level], 1536);
      EXPECT_EQ(out.settings.despeckle0[2][level], (expected * 5 + 2) / 4) << c.gain;
      EXPECT_EQ(out.settings.despeckle1[0][level], 3072);
    }
  }
}

// With the second gain at 1x the product of the gains blends the two ends; above 1x the second gain
// alone, against its own cap, picks from the blocks' second halves. Each coefficient is weighed by
// the white-balance ratio that its place names, and zero gains give zero ratios.
TEST_F(Dpc, CoefficientsBlendByGainAndWeighByWhiteBalance) {
  int16_t b0[32] = {};
  int16_t b2[32] = {};
  int16_t b3[32] = {};
  b0[0] = 1000;  // weighed by first / second white balance
  b0[1] = 1000;  // by 1x
  b2[1] = -1000;
  b3[1] = 800;
  ASSERT_EQ(dpc.CoeffParamSet(1, 0, b0), 0);
  ASSERT_EQ(dpc.CoeffParamSet(0, 0, b2), 0);
  ASSERT_EQ(dpc.CoeffParamSet(0, 1, b3), 0);

  // Gains 4x, 1x, 1x: the low end weighs (2048 - 1024) / 1792 of 4096, 2340; the high end 1756.
  sDpcOutput out = Frame(Params(1024));
  EXPECT_EQ(out.settings.coefficients[0], 2 * 256 * 2340 * 1000 >> 20);  // ratio 2
  EXPECT_EQ(out.settings.coefficients[1], (256 * (2340 * 1000 - 1756 * 1000)) >> 20);
  EXPECT_EQ(out.settings.coefficients[2], 0);

  // Second gain 2x: its cap of 512 leaves only the high end of the second half, block 3.
  out = Frame(Params(1024, 512));
  EXPECT_EQ(out.settings.coefficients[1], 800 * 4096 * 256 >> 20);
  EXPECT_EQ(out.settings.coefficients[0], 0);

  sDpcFrameParams dark = Params(256);
  std::fill_n(dark.whiteBalance, 4, 0);
  out = Frame(dark);
  EXPECT_EQ(out.settings.coefficients[0], 0);
  EXPECT_EQ(out.settings.coefficients[1], 1000 * 4096 * 256 >> 20);  // 1x: all low end

  // A cap at or below 1x: every gain is at or above it, so only the high end counts.
  for (const uint16_t cap : {uint16_t{256}, uint16_t{200}}) {
    ASSERT_EQ(dpc.GainCapSet(cap, 512), 0);
    out = Frame(Params(1024));
    EXPECT_EQ(out.settings.coefficients[1], -1000 * 4096 * 256 >> 20) << cap;
  }
}

// The control word carries the correction mode and whether there are static defects; the
// overrides replace what they name and, for a table, the rows of the channels in their mask.
TEST_F(Dpc, ConfigurationAndOverrides) {
  sDpcOutput out = Frame(Params(256));
  EXPECT_EQ(out.settings.control, 0xC00u | 1u << 9 | 56);
  EXPECT_EQ(out.settings.maxEdge[2], 5);
  EXPECT_EQ(out.settings.maxCorner[0], 7);
  EXPECT_EQ(out.settings.maxCentre[3], 0);
  EXPECT_EQ(out.settings.reserved184[3], 0xFFFF);
  EXPECT_EQ(out.frameNumber, 42u);

  const uint32_t defects[] = {0x00010002, 0x00030004};
  ASSERT_EQ(dpc.StaticDefectsTableSet(defects, 2), 0);
  ASSERT_EQ(dpc.CorrectionModeSet(0), 0);
  ASSERT_EQ(dpc.DynThreshold0Override({.value = {10, 11, 12, 13}, .channelMask = 0b0101}), 0);
  ASSERT_EQ(dpc.MaxEdgeOverride({.value = {1, 2, 3, 4}, .channelMask = 0b1000}), 0);
  ASSERT_EQ(dpc.MaxDynCountOverride(9, true), 0);
  sDpcFrameParams restart = Params(256);
  restart.frameNumber = static_cast<uint32_t>(-2);
  out = Frame(restart);
  EXPECT_EQ(out.settings.control, 0xC00u | 62);
  EXPECT_EQ(out.settings.staticDefectCount, 2u);
  EXPECT_EQ(out.staticDefects[1], 0x00030004u);
  EXPECT_EQ(out.settings.maxDynamicCount, 9u);
  for (unsigned level = 0; level < 5; ++level) {
    EXPECT_EQ(out.settings.dynamic0[0][level], 10);
    EXPECT_EQ(out.settings.dynamic0[1][level], 0);  // the model is not set: the noise is 0
    EXPECT_EQ(out.settings.dynamic0[2][level], 12);
    EXPECT_EQ(out.settings.dynamic0[3][level], 0);
  }
  EXPECT_EQ(out.settings.maxEdge[3], 4);
  EXPECT_EQ(out.settings.maxEdge[0], 5);
  EXPECT_EQ(out.frameNumber, 0u);

  ASSERT_EQ(dpc.CtrlValueOverride(0x1234, true), 0);
  EXPECT_EQ(Frame(Params(256)).settings.control, 0x1234u);
}

// The calibration's table of static defects holds at most 600 entries: more are refused and the
// last good table stays. The output list takes 512 of them, in order, and no more.
TEST_F(Dpc, StaticDefectsBeyondTheTableAreRefusedAndTheListHoldsItsOwnLength) {
  std::vector<uint32_t> defects(CDPCOrvak::kMaxStaticDefects + 1);
  for (uint32_t i = 0; i < defects.size(); ++i) {
    defects[i] = 0x10000 * i + 7;
  }
  EXPECT_EQ(dpc.StaticDefectsTableSet(defects.data(), 601), -1);
  EXPECT_EQ(Frame(Params(256)).settings.staticDefectCount, 0u);
  EXPECT_EQ(dpc.StaticDefectsTableSet(nullptr, 3), -1);
  ASSERT_EQ(dpc.StaticDefectsTableSet(defects.data(), 600), 0);
  const sDpcOutput out = Frame(Params(256));
  EXPECT_EQ(out.settings.staticDefectCount, kDpcOutputDefects);
  EXPECT_EQ(out.staticDefects[0], 7u);
  EXPECT_EQ(out.staticDefects[511], 0x10000u * 511 + 7);
  EXPECT_EQ(out.knob, 0);  // the first word after the list: no table yet
}

// A settings buffer smaller than the settings, as the pools of some chips are, or an input smaller
// than its record, gives no output and is not written; the filter carries on.
TEST_F(Dpc, BuffersTooSmallForTheRecordsAreNotUsed) {
  constexpr uint64_t kShort[] = {sizeof(sDpcOutput) - 4};
  vrm::CBufferPoolStatic small("Small", nullptr, 1, 1, kShort, kAlignments);
  ASSERT_EQ(dpc.BindBufferPool(0, &small), 0);
  CBuffer* in = inputs.Get(vrm::kNoWait);
  std::memset(in->Data(), 0, sizeof(sDpcInput));
  CBuffer* list[] = {in};
  ASSERT_EQ(harness.Post(0, vrm::vrmMsg::Buffers(list)), 0);
  in->Release();
  EXPECT_EQ(small.BufferInPoolGet(), 1u);
  EXPECT_EQ(inputs.BufferInPoolGet(), 2u);

  constexpr uint64_t kShortInput[] = {sizeof(sDpcInput) - 1};
  vrm::CBufferPoolStatic shortInputs("ShortIn", nullptr, 1, 1, kShortInput, kAlignments);
  ASSERT_EQ(dpc.BindBufferPool(0, &outputs), 0);
  CBuffer* partial[] = {shortInputs.Get(vrm::kNoWait)};
  ASSERT_EQ(harness.Post(0, vrm::vrmMsg::Buffers(partial)), 0);
  partial[0]->Release();
  EXPECT_EQ(outputs.BufferInPoolGet(), 2u);
  EXPECT_NE(vrm::CNativeRig::LogTake().find("holds no frame record"), std::string::npos);
  EXPECT_EQ(Frame(Params(256)).frameNumber, 42u);
}

// Lux below the table's first point gives its knob, above the last the last one's, and between
// two points the line through them; a table of no points or more than eight is refused.
TEST_F(Dpc, TheKnobFollowsTheLuxTable) {
  CDPCOrvak::sLux2KnobTable table{.pointCount = 3, .lux = {10, 20, 40}, .knob = {100, 50, 10}};
  ASSERT_EQ(dpc.Lux2KnobTableSet(table), 0);
  struct Case {
    uint32_t lux;
    uint8_t knob;
  };
  for (const Case c : {Case{5, 100}, Case{10, 100}, Case{15, 75}, Case{30, 30}, Case{40, 10},
                       Case{0x10000 + 90, 10}}) {
    sDpcFrameParams params = Params(256);
    params.lux = c.lux;
    EXPECT_EQ(Frame(params).knob, c.knob) << c.lux;
  }
  for (const uint8_t points : {0, 9}) {
    table.pointCount = points;
    EXPECT_EQ(dpc.Lux2KnobTableSet(table), -1);
  }
  EXPECT_EQ(CDPCOrvak::LinearInterpolate({5, 9}, {5, 3}, 5), 0);
}

// Command 7, numbers outside 1-25 and coefficient blocks beyond the fifth are refused; 17 to 19
// are one command; blocks are shared as the types and indices name them; property 1152 is the
// only one that reads or writes.
TEST_F(Dpc, CommandsOutsideTheTableAreRefused) {
  sSensorNoiseModel model = kModel;
  for (const int32_t command : {0, 7, 26}) {
    EXPECT_EQ(dpc.CmdCall(command, &model), -1) << command;
  }
  for (const int32_t command : {17, 18, 19}) {
    EXPECT_EQ(dpc.CmdCall(command, &model), 0);
  }
  int16_t coefficients[32] = {};
  EXPECT_EQ(dpc.CoeffParamSet(1, 3, coefficients), -1);
  EXPECT_EQ(dpc.CoeffParamSet(0, 3, coefficients), -1);
  EXPECT_EQ(dpc.CoeffParamSet(9, 0, coefficients), 0);  // no block: nothing done

  uint32_t value = 5;
  EXPECT_EQ(dpc.PropertyRead(1152, &value), 0);
  EXPECT_EQ(value, 0u);
  ASSERT_EQ(dpc.PropertyWrite(1152, 7), 0);
  ASSERT_EQ(dpc.PropertyWrite(1153, 0), 0);
  EXPECT_EQ(dpc.PropertyRead(1152, &value), 0);
  EXPECT_EQ(value, 1u);
  value = 5;
  EXPECT_EQ(dpc.PropertyRead(1153, &value), 0);
  EXPECT_EQ(value, 5u);

  uint32_t first = 0;
  uint32_t second = 0;
  ASSERT_EQ(dpc.CaptureInfoSet(3, 4), 0);
  ASSERT_EQ(dpc.CaptureInfoGet(&first, &second), 0);
  EXPECT_EQ(first * 10 + second, 34u);
  Frame(Params(300, 400, 500));
  CDPCOrvak::sPerFrameParams params{};
  ASSERT_EQ(dpc.PerFrameParamsGet(&params), 0);
  EXPECT_EQ(params.lux, 100u);
  EXPECT_EQ(params.gain[2], 500);
}

}  // namespace
}  // namespace irisk
