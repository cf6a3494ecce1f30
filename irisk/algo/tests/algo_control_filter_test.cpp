// The filter as constructed: its pins, its pools and the defaults that its channels start from.
#include <gtest/gtest.h>

#include "irisk/algo/tests/algo_control_rig.h"
#include "irisk/drivers/vis/CVisCtrlDrv.h"
#include "vrm/buffers/CBufferPool.h"

namespace irisk::testing {
namespace {

// Each pin index must decode back to the channel, port and type that built it, over the whole
// range of three channels. A change to the packing order or to a stride has to be made in the
// encoder and in the three decoders alike.
TEST(AlgoControlFilter, PinsRoundTripThroughChannelPortAndType) {
  vrm::CNativeRig rig;
  CTestAlgoControl algo(3, 1);
  for (uint64_t channel = 0; channel < 3; ++channel) {
    for (uint64_t port = 0; port < kAlgoControlInputPorts; ++port) {
      for (uint64_t type = 0; type < kAlgoControlInputTypes; ++type) {
        const uint64_t pin = algo.PinIndexGet(channel, port, type);
        EXPECT_EQ(algo.PinChannelGet(pin), channel);
        EXPECT_EQ(algo.PinDirectionGet(pin), port);
        EXPECT_EQ(algo.PinTypeGet(pin), type);
      }
    }
  }
  // Output pins have a numbering of their own, 18 to a channel with the still flow at 5, so
  // channel 2 gives 2 x 18 + 5 = 41.
  EXPECT_EQ(CAlgoControl::OutputPinIndexGet(2, CALGOCONTROL_OUTPUT_FLOW_STILL), 2u * 18 + 5);
}

// With a channel count of 0 the descriptor is null, so callers have to test it before use, while
// decoding a pin such as 40 still returns 0.
TEST(AlgoControlFilter, AFilterWithoutChannelsHasNoneAndItsPinArithmeticGivesZero) {
  vrm::CNativeRig rig;
  CTestAlgoControl algo(0, 1);
  EXPECT_EQ(algo.DescriptorGet(0), nullptr);
  EXPECT_EQ(algo.PinChannelGet(40), 0u);
  EXPECT_EQ(algo.PinDirectionGet(40), 0u);
  EXPECT_FALSE(algo.IsChannelStarted(0));
}

TEST(AlgoControlFilter, ChannelsStartFromTheirDefaults) {
  vrm::CNativeRig rig;
  CTestAlgoControl algo(2, 1);
  for (uint64_t channel = 0; channel < 2; ++channel) {
    const sAlgoControlChDescr& d = *algo.DescriptorGet(channel);
    // Frame count 0 can belong to a real frame, so UINT32_MAX stands for no frame yet.
    EXPECT_EQ(d.mpFrame, UINT32_MAX);
    EXPECT_EQ(d.msFrame, UINT32_MAX);
    EXPECT_EQ(d.ispReqId, UINT32_MAX);
    EXPECT_EQ(d.awbFrame, UINT32_MAX);
    EXPECT_EQ(d.bes[1].outW, 640u);
    EXPECT_EQ(d.bes[1].outFormat, 4u);
    EXPECT_EQ(d.mbnr[2].lumaStrength[9], 128);
    EXPECT_EQ(d.tfConfigBits, 3);
    EXPECT_EQ(d.GDCStrength[1], -1.0f);
    // The ramp has to end at full scale: 65535 / 256 is 255.99, cut to 255 at entry 1, whereas a
    // constant step of 255 would reach only 65280 at entry 256.
    EXPECT_EQ(d.linearRamp[256], 65535);
    EXPECT_EQ(d.linearRamp[1], 255);
    EXPECT_EQ(d.unityTable[128], 4096);
    EXPECT_EQ(d.statCfg[1].lumaWeights[1], 9617);
    EXPECT_EQ(d.statCfg[0].afHorzFiltCoefficients[3][3], 6757);
    EXPECT_EQ(d.statCfg[0].decimationUpdated, 1);
    EXPECT_EQ(d.mpDataDependency[2][2], mp_data::kAwb);
    EXPECT_EQ(d.mpDataDependency[2][4], mp_data::kToneCurve);
    EXPECT_EQ(d.mpDataDependency[4][2], mp_data::kLtm);
    EXPECT_EQ(d.mpDataDependency[2][1], 0u);
    // The vision-control driver is named after the filter and its channel.
    EXPECT_EQ(std::string(d.visCtrlDrv->Name()),
              std::string(algo.Name()) + std::to_string(channel));
  }
  // Construction takes no header from the pool, so the full queue depth of both channels is still
  // free.
  EXPECT_EQ(algo.StatHeadersFree(), 2u * kAlgoControlQueueDepth);
  const std::string info = vrm::CNativeRig::InfoOf(algo);
  EXPECT_NE(info.find("  BES[0]:outW=640,outH=480,outFormat=4,En=0"), std::string::npos);
  EXPECT_NE(info.find("  GDCStrength=-1.00, -1.00"), std::string::npos);
  EXPECT_NE(info.find("  MBNR(still):mbnrMode=0, chEn=0, lumaStrength[0]=128, rnfStrength=128"),
            std::string::npos);
}

TEST(AlgoControlFilter, TheFramesGainsComeFromItsFourGainsAndTheHrRange) {
  struct sCase {
    uint8_t hrOn;
    uint16_t hrRatio;  // Q12
    uint16_t whiteLevel;
    uint32_t blackLevel;
    uint16_t gainA;  // Q8, the other two frame gains and the engine's gain 256
    uint32_t hrGain, totalGain;
  };
  // The expected range is 65535 less the white level and the black level: in the third row 65535 -
  // 4095 - 64 = 61376. The last row comes to -1, which must give 0 and not a wrapped unsigned
  // range. The second row shows that with hrOn clear a ratio of 0 counts as 1, and that doubling
  // gainA leaves the HR gain alone.
  const sCase cases[] = {
      {1, 4096, 0, 65535, 256, 0, 256},      // no range left: no HR gain
      {0, 0, 0, 0, 512, 293, 512},           // 256 x 4096 / (233828352 / 65535)
      {1, 16384, 4095, 64, 256, 1101, 256},  // ratio 4: 1024 x 4096 / (233828352 / 61376)
      {0, 0, 65535, 1, 256, 0, 256},         // black above white: no HR gain
  };
  vrm::CNativeRig rig;
  CTestAlgoControl algo(1, 1);
  for (const sCase& c : cases) {
    SCOPED_TRACE(c.hrGain);
    // The white level is read from the channel, not from the frame's metadata, so it has to be in
    // place before the update below.
    algo.Descriptor(0, [&](sAlgoControlChDescr& d) { d.whiteLevel = c.whiteLevel; });
    sMetaData m = {};
    m.algo.hrOn = c.hrOn;
    m.tone.hdrExposureRatio = c.hrRatio;
    m.algo.blackLevel = c.blackLevel;
    m.frameGainA = c.gainA;
    m.frameGainB = m.frameGainC = 256;
    // 512 is 2.0 in Q8, which doubles every total gain: the second row gives 512 x 2 = 1024.
    m.ispGain = 512;
    algo.TuningParamsUpdate(0, &m);
    const sFrameTuning& t = algo.DescriptorGet(0)->tuning;
    EXPECT_EQ(t.hrGain, c.hrGain);
    EXPECT_EQ(t.totalGain, c.totalGain * 2);  // the engine's gain of 2
    EXPECT_EQ(t.secondGain, 512u);            // engine gain x third gain >> 8
  }
}

TEST(AlgoControlFilter, AResetOfAStartedChannelKeepsTheFrameInFlight) {
  CAlgoRig rig(1, 4);
  rig.Frame(0, 2, [](sMetaData& m, sFrameExtraInfo&) { m.frameKind = kMetaFrameKindReprocess; });
  // The reset must find a request in flight, so the test goes on only once the reprocess frame is
  // parked waiting for its go.
  ASSERT_TRUE(WaitFor([&] { return rig.State(0) == CALGOCONTROL_CHSTATE_WAIT_GO; }));
  // These values all differ from what the reset should leave, so a field that it skips shows up
  // below.
  rig.algo->Descriptor(0, [](sAlgoControlChDescr& d) {
    d.rnfStrength[0] = 7;
    d.tileGdc[0][0] = d.tileGdc[1][1] = 1;
    d.sqrtToneCurveEn = 1;
    d.msGoArmed = 1;
    d.msGoCount = 3;
  });
  ASSERT_EQ(rig.algo->Reset(0), 0);
  const sAlgoControlChDescr& d = *rig.algo->DescriptorGet(0);
  EXPECT_EQ(d.rnfStrength[0], 128);  // the parameters return
  // The OR is 0 only if each of the five fields is 0.
  EXPECT_EQ(d.tileGdc[0][0] | d.tileGdc[1][1] | d.sqrtToneCurveEn | d.msGoArmed | d.msGoCount, 0);
  EXPECT_NE(rig.algo->DescriptorGet(0)->ispReq, nullptr);  // the request stays
  // The go is finished only after the statistics have been delivered, so it runs through the
  // sender while the test goes on to supply them.
  CSender go([&] { return rig.algo->ReProcessingGo(0); });
  ASSERT_TRUE(WaitFor([&] { return rig.video[0]->frames.size() == 1; }));
  // The request is read from sentRequests, hence the wait for the video frame first.
  rig.Stat(0, rig.algo->sentRequests[0]);
  EXPECT_TRUE(WaitFor([&] { return go.done; }));
}

}  // namespace
}  // namespace irisk::testing
