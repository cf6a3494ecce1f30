#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "irisk/services/CNoiseModel.h"
#include "irisk/stats/CDPCOrvakSule.h"
#include "vrm/buffers/CBufferPoolStatic.h"
#include "vrm/testing/CFilterHarness.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

using vrm::CBuffer;

constexpr uint64_t kAlignments[] = {0};
constexpr uint64_t kInputSizes[] = {sizeof(sDpcInput)};
constexpr uint64_t kOutputSizes[] = {sizeof(sDpcSuleOutput)};
constexpr uint32_t kSensor = 0x248;

// Gives the coefficient tables values that show which end of a blend each output came from.
class CTestSule : public CDPCOrvakTamb {
 public:
  using CDPCOrvakTamb::CDPCOrvakTamb;
  void Tables(int32_t normalFirst, int32_t normalSecond, int32_t lowFirst, int32_t lowSecond) {
    for (unsigned set = 0; set < kDpcSuleSets; ++set) {
      std::fill_n(normal_.first[set], kDpcSuleSetCoefficients, normalFirst);
      std::fill_n(normal_.second[set], kDpcSuleSetCoefficients, normalSecond);
      std::fill_n(lowLight_.first[set], kDpcSuleSetCoefficients, lowFirst);
      std::fill_n(lowLight_.second[set], kDpcSuleSetCoefficients, lowSecond);
    }
    ratioIndex_[1][5] = 0;  // first / second white balance
  }
};

class DpcSule : public ::testing::Test {
 protected:
  sDpcSuleOutput Frame(const sDpcFrameParams& params) {
    CBuffer* in = inputs.Get(vrm::kNoWait);
    EXPECT_NE(in, nullptr);
    std::memset(in->Data(), 0, sizeof(sDpcInput));
    std::memcpy(in->Data<uint8_t>() + offsetof(sDpcInput, params), &params, sizeof(params));
    CBuffer* list[] = {in};
    EXPECT_EQ(harness.Post(0, vrm::vrmMsg::Buffers(list)), 0);
    in->Release();
    const vrm::vrmMsg message = harness.Take(0);
    CBuffer* out = message.BufferList()[0];
    EXPECT_EQ(out->Payload(), sizeof(sDpcSuleOutput));
    auto output = std::make_unique<sDpcSuleOutput>();
    std::memcpy(output.get(), out->Data(), sizeof(*output));
    out->Release();
    return *output;
  }
  static sDpcFrameParams Params(uint16_t gain1, uint16_t gain2 = 256, uint16_t gain3 = 256,
                                uint32_t lux = 100) {
    return {.lux = lux,
            .gain = {gain1, gain2, gain3},
            .gainWord = 256,
            .frameNumber = 7,
            .whiteBalance = {512, 256, 256, 1024},
            .sensorId = kSensor};
  }

  vrm::CNativeRig rig;
  vrm::CBufferPoolStatic inputs{"DpcIn", nullptr, 2, 1, kInputSizes, kAlignments};
  vrm::CBufferPoolStatic outputs{"DpcPool", nullptr, 2, 1, kOutputSizes, kAlignments};
  CTestSule dpc{"FlowDPC2", nullptr, 40, 2};
  vrm::CFilterHarness harness{dpc, 1, 1};

  void SetUp() override {
    dpc.ShowCmdSendWarnMsg(false);
    ASSERT_EQ(dpc.BindBufferPool(0, &outputs), 0);
  }
};

// The filter of the newer block lists itself in all three tables of its channel.
TEST_F(DpcSule, TheNewerFilterIsListedUnderItsChannel) {
  EXPECT_EQ(CDPCOrvak::instances[2], &dpc);
  EXPECT_EQ(CDPCOrvakSule::inst[2], &dpc);
  EXPECT_EQ(CDPCOrvakTamb::instTamb[2], &dpc);
}

// The seven tables of 33 levels: the sensor's noise at the frame's gains, read at 0, 256, ...,
// 1024 and interpolated between, scaled by 4 and 5 in 16.16; the fixed tables; the last one open on
// its three darkest levels. Every colour channel has the same row.
TEST_F(DpcSule, ThresholdsInterpolateTheSensorsNoise) {
  CNoiseModel noise("Noise", nullptr, 6);
  const sSensorNoiseModel model = {{0, 65536, 32768, 65536}};
  noise.SensorNoiseModelSet(0, kSensor, &model, 0, false);
  const uint16_t levels[] = {0, 256, 512, 768, 1024};
  uint32_t s[5] = {};
  noise.GetStdTableByID(kSensor,
                        {.analogGain = 512, .digitalGain = 256, .keyWord2 = 256, .axisScale = 256},
                        levels, 5, s, true);
  ASSERT_GT(s[4], s[1]);

  const sDpcSuleOutput out = Frame(Params(512));
  const sRawProcDPCSuleSettings& t = out.settings;
  for (unsigned i = 0; i < 33; ++i) {
    const unsigned v = 32 * i;
    const unsigned k = v == 0 ? 1 : (v + 255) / 256;
    const int64_t n = int64_t{s[k - 1]} + (int64_t{s[k]} - s[k - 1]) * (v - 256 * (k - 1)) / 256;
    EXPECT_EQ(t.threshold2[3][i], (4 * n + 0x8000) >> 16) << i;
    EXPECT_EQ(t.threshold5[1][i], (5 * n + 0x8000) >> 16) << i;
    EXPECT_EQ(t.threshold6[2][i], i < 3 ? 0xFFFF : (5 * n + 0x8000) >> 16) << i;
    EXPECT_EQ(t.threshold0[0][i], 0);
    EXPECT_EQ(t.threshold1[0][i], 1536);  // mode 1 without a tuning
    EXPECT_EQ(t.threshold3[0][i], 0);
    EXPECT_EQ(t.threshold4[0][i], 3584);
  }
  EXPECT_EQ(t.modes[3], 0x0F);
  EXPECT_EQ(t.modes[5], 0x0F);
  EXPECT_EQ(t.level, 16);
  EXPECT_EQ(t.maxEdge[0], 5);
  EXPECT_EQ(t.maxCorner[3], 7);
  EXPECT_EQ(t.reserved1608[2], 0xFFFF);
  EXPECT_EQ(t.tuningMode[3], 1);
  EXPECT_EQ(out.frameNumber, 8u);
}

// The blend: a second gain above 1x by that gain alone; a high total gain by the total; a dark
// scene by the lux; otherwise the low-light tables by the first gain. Each output is the blend
// weighed by its white-balance ratio, in 16.16.
TEST_F(DpcSule, CoefficientsBlendByGainAndLux) {
  dpc.Tables(256 * 256, 512 * 256, 1024 * 256, 0);
  struct Case {
    sDpcFrameParams params;
    int64_t first;  // the blend's two ends
    int64_t second;
    int64_t weight;  // of the second, in 1/256
  };
  const Case cases[] = {
      {Params(256, 384), 256, 512, 128},            // 512 - 384
      {Params(4096, 256, 768), 256, 512, 128},      // total 12288: (16384 - 12288) >> 5
      {Params(4096, 256, 1024), 256, 512, 0},       // total 16384 and above
      {Params(256, 256, 256, 3), 256, 512, 153},    // lux 3 x 51.2
      {Params(1024, 256, 256, 100), 1024, 0, 146},  // low light: o = 146, (146 + 439) / 4
      {Params(256, 256, 256, 100), 1024, 0, 256},   // at 1x all of the second
      {Params(2048, 256, 256, 100), 1024, 0, 0},    // at 8x none
  };
  for (const Case& c : cases) {
    const sDpcSuleOutput out = Frame(c.params);
    const int64_t value = ((256 - c.weight) * c.first * 256 + c.weight * c.second * 256 + 128) >> 8;
    EXPECT_EQ(out.settings.correction[0][0][0], (value * 256 + 0x8000) >> 16) << c.params.gain[0];
    EXPECT_EQ(out.settings.correction[2][0][0], (value * 256 + 0x8000) >> 16) << c.params.gain[0];
    // The second set's sixth coefficient, as the second and fourth channels take it.
    EXPECT_EQ(out.settings.correction[1][0][5], (value * 512 + 0x8000) >> 16) << c.params.gain[0];
    EXPECT_EQ(out.settings.correction[3][0][5], (value * 512 + 0x8000) >> 16) << c.params.gain[0];
  }
  // A low-light threshold above 5 lux: the dark blend stops at the second table.
  ASSERT_EQ(dpc.LowLightLuxSet(100, true), 0);
  for (const uint32_t lux : {5u, 50u, 99u}) {
    EXPECT_EQ(Frame(Params(256, 256, 256, lux)).settings.correction[0][0][0], 512) << lux;
  }
  EXPECT_EQ(Frame(Params(256, 256, 256, 2)).settings.correction[0][0][0],
            (256 * 154 + 512 * 102 + 128) >> 8)
      << "2 lux";
}

// Sensor 553 counts its third gain twice when the frame's flag asks for it.
TEST_F(DpcSule, TheFlaggedSensorDoublesItsThirdGain) {
  dpc.Tables(0, 256 * 256, 0, 0);
  sDpcFrameParams params = Params(4096, 256, 512);  // total 8192: not yet high
  params.sensorId = CDPCOrvakSule::kSensorDoubledGain;
  params.flags = 1;
  const sDpcSuleOutput out = Frame(params);  // total 16384: weight 0
  EXPECT_EQ(out.settings.correction[0][0][0], 0);
  params.flags = 0;
  params.lux = 1;  // dark: weight 51
  EXPECT_EQ(Frame(params).settings.correction[0][0][0],
            (51 * 256 * 256 / 256 * 256 + 0x8000) >> 16);
}

// The control word tells whether there are static defects; property 1152 clears its bits 1-5; the
// base's overrides do not reach this record.
TEST_F(DpcSule, ControlWordAndRegularMode) {
  EXPECT_EQ(Frame(Params(256)).settings.control, 0x21578u);
  const uint32_t defects[] = {0x00050006};
  ASSERT_EQ(dpc.StaticDefectsTableSet(defects, 1), 0);
  ASSERT_EQ(dpc.CtrlValueOverride(0x1234, true), 0);
  sDpcSuleOutput out = Frame(Params(256));
  EXPECT_EQ(out.settings.control, 0x2157Eu);
  EXPECT_EQ(out.settings.staticDefectCount, 1u);
  EXPECT_EQ(out.staticDefects[0], 0x00050006u);
  ASSERT_EQ(dpc.PropertyWrite(1152, 1), 0);
  EXPECT_EQ(Frame(Params(256)).settings.control, 0x2157Eu & ~0x3Eu);
}

}  // namespace
}  // namespace irisk
