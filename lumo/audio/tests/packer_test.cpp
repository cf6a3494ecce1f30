// The channel packer and the low-power chain's channel control.

#include <gtest/gtest.h>

#include <numeric>

#include "lumo/audio/tests/graph_fixture.h"

namespace lumo {
namespace {

namespace P = AudioNodeProperties;

TEST(AudioDataPacker, PacksOneChannelOfEachFrameAndUnpacksItBack) {
  AudioDataPacker packer;
  // Input frames of 4 bytes become output frames of 2. The third argument is a channel mask, where
  // 1 keeps the first channel, 2 the second and 3 both; the last is the bytes in a sample.
  ASSERT_EQ(packer.ReInit(4, 2, 1, 2), KALP_ST_OK);
  uint8_t in[32];
  std::iota(std::begin(in), std::end(in), uint8_t{0});
  uint8_t out[16] = {};
  size_t consumed = 0, produced = 0;
  packer.pack(in, sizeof in, out, sizeof out, consumed, produced);
  EXPECT_EQ(consumed, 32u);
  ASSERT_EQ(produced, 16u);
  for (size_t frame = 0; frame < 8; ++frame) {
    // Frame 3, for example, starts at input byte 12, so output bytes 6 and 7 hold 12 and 13.
    EXPECT_EQ(out[2 * frame], 4 * frame);
    EXPECT_EQ(out[2 * frame + 1], 4 * frame + 1);
  }
  uint8_t back[32] = {};
  packer.unpack(out, produced, back, sizeof back, consumed, produced);
  EXPECT_EQ(produced, 32u);
  for (size_t i = 0; i < 32; ++i) {
    // The dropped channel comes back as silence: the second frame reads 4, 5, 0, 0.
    EXPECT_EQ(back[i], i % 4 < 2 ? in[i] : 0) << i;
  }
  // An odd tail of frames goes byte by byte; the second channel alone of three frames.
  ASSERT_EQ(packer.ReInit(4, 2, 2, 2), KALP_ST_OK);
  packer.pack(in, 12, out, sizeof out, consumed, produced);
  EXPECT_EQ(produced, 6u);
  // Twelve bytes are three frames. The third starts at byte 8 and its second channel at byte 10,
  // which lands at output byte 4.
  EXPECT_EQ(out[4], 10);
}

// The first case has an input frame of 17 bytes; the second would turn 2 bytes into 4.
TEST(AudioDataPacker, RefusesFramesWiderThanABlockOrGrowing) {
  AudioDataPacker packer;
  EXPECT_EQ(packer.ReInit(17, 2, 1, 2), KALP_ST_BAD_ARGUMENT);
  EXPECT_EQ(packer.ReInit(2, 4, 1, 2), KALP_ST_BAD_ARGUMENT);
}

struct ChannelControl : Graph {
  void SetUp() override {
    Graph::SetUp();
    // The starting point is two channels of 2 bytes: history keeps both, and voice reduces each
    // frame to its first channel.
    ASSERT_EQ(history.ReInit(4, 4, 3, 2), KALP_ST_OK);
    ASSERT_EQ(voice.ReInit(4, 2, 1, 2), KALP_ST_OK);
    const StreamDescription mono{kFormatLinearPcm, 16000, 1, 2};
    // Fixes the voice trigger's output at one channel, which is why the tests below expect 1 there
    // whatever the microphones do.
    ASSERT_EQ(gosv.setProperty(P::kDownstreamFormatProperty, &mono, sizeof mono), KALP_ST_OK);
  }

  KalpStatus Set(LumoChannelControl control) {
    return lpai.setChannelControl(&control, sizeof control);
  }
};

TEST_F(ChannelControl, OneMicrophoneChangesEveryFormatButTheVoiceTriggersOutput) {
  // The second field is the enabled channels, the third the voice trigger's and the fourth the
  // history's.
  ASSERT_EQ(Set({3, 1, 1, 0}), KALP_ST_OK);
  for (TestNode* node : {&pdm0, &in0, &mbx0}) {
    EXPECT_EQ(node->outputFormat().channels, 1u);
    EXPECT_EQ(node->inputFormat().channels, 1u);
  }
  EXPECT_EQ(gosv.inputFormat().channels, 1u);
  EXPECT_EQ(gosv.outputFormat().channels, 1u);
  // One 16-bit channel makes a frame of 2 bytes where two made 4, so the packers have to follow
  // the nodes' formats.
  EXPECT_EQ(voice.inputFrameBytes(), 2u);
  EXPECT_EQ(history.outputFrameBytes(), 2u);
  LumoChannelControl read{};
  ASSERT_EQ(lpai.getChannelControl(&read, sizeof read), KALP_ST_OK);
  EXPECT_EQ(read.enabledChannels, 1u);

  // Back to both: the voice trigger still gets one channel out of two.
  ASSERT_EQ(Set(kDefaultChannelControl), KALP_ST_OK);
  EXPECT_EQ(gosv.inputFormat().channels, 2u);
  EXPECT_EQ(gosv.outputFormat().channels, 1u);
}

TEST_F(ChannelControl, AControlThatCannotBeMetChangesNothing) {
  EXPECT_EQ(Set({3, 3, 3, 3}), KALP_ST_BAD_ARGUMENT);  // two voice-trigger channels
  EXPECT_EQ(Set({3, 0, 1, 3}), KALP_ST_BAD_ARGUMENT);  // no channel enabled
  EXPECT_EQ(Set({3, 1, 1, 3}), KALP_ST_BAD_ARGUMENT);  // history wider than what runs
  for (TestNode* node : {&pdm0, &in0, &mbx0, &gosv}) {
    // All three refusals come before any node is touched, so the nodes still have the two channels
    // they started with.
    EXPECT_EQ(node->inputFormat().channels, 2u);
  }
  EXPECT_EQ(voice.inputFrameBytes(), 4u);
  // Drops what the refusals may have logged. The empty log below then shows that an unchanged
  // control returns early.
  TestPort::Get().Clear();
  ASSERT_EQ(Set(kDefaultChannelControl), KALP_ST_OK);  // as stored: nothing to do
  EXPECT_TRUE(TestPort::Get().lines.empty());
}

}  // namespace
}  // namespace lumo
