// The generation-12 algorithm control as an object: its channels' reset values, and the set-ups
// whose programming is not built, which answer -1.
#include <gtest/gtest.h>

#include "irisk/algo/wexa/CAlgoControlWexa.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

class CProbe : public CAlgoControlWexa {
 public:
  CProbe() : CAlgoControlWexa("AlgoCtrl", nullptr, 15, kAlgoControlQueueDepth, 2) {}
  using CAlgoControlWexa::ParamReset;
  using CAlgoControlWexa::SetupAbsent;
};

TEST(AlgoWexaObject, ChannelsStartWithTheirResetValues) {
  vrm::CNativeRig rig;
  CProbe algo;
  for (uint64_t channel = 0; channel < 2; ++channel) {
    const sAlgoControlWexaCh* w = algo.WexaChannelGet(channel);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->tfBufferFormat, 3);
    EXPECT_EQ(w->tfConfigSwitch, 0);
    EXPECT_EQ(w->hrdStrength, 128);
    EXPECT_EQ(w->imageSizeStart, 1);
    for (uint16_t gain : w->rnfRadialGain) {
      EXPECT_EQ(gain, 4096);
    }
  }
  EXPECT_EQ(algo.WexaChannelGet(2), nullptr);
  algo.WexaChannelGet(1)->hrdStrength = 7;
  algo.ParamReset(1);
  EXPECT_EQ(algo.WexaChannelGet(1)->hrdStrength, 128);
}

TEST(AlgoWexaObject, ASetUpThatIsNotBuiltAnswersFailure) {
  vrm::CNativeRig rig;
  CProbe algo;
  EXPECT_EQ(algo.SetupAbsent(0, "Probe"), -1);
  EXPECT_EQ(algo.SetupAbsent(0, "Probe"), -1);
}

}  // namespace
}  // namespace irisk
