// "lumo-audio": the graph's objects as the host sees them, and audio through the low-power path.

#include "lumo/abi/audio.h"

#include <cmath>
#include <cstring>
#include <numeric>

#include "lumo/abi/operations.h"
#include "sim/host/lumo_audio/lumo_audio_host.h"
#include "sim/host/lumo_keyword/tone_keyword.h"
#include "tests/lumo/lumo_test.h"

namespace sim {
namespace {

using base::FourCc;
using namespace lumo;

constexpr uint32_t kIdleState = FourCc("idle");
constexpr uint32_t kRunning = FourCc("runn");
constexpr uint32_t kLpai = FourCc("lpai");
constexpr uint32_t kLai = FourCc("lai ");
constexpr uint32_t kSettleMs = 20;
constexpr uint32_t kSettleFrames = kSettleMs * 16;

struct Audio : Lumo {
  void SetUp() override {
    host.Boot();
    ASSERT_EQ(audio.ConfigureMicrophones(kSettleMs), KALP_ST_OK);
  }

  /// Stereo frames whose two channels count up from `first` and down from it.
  static std::vector<int16_t> Ramp(size_t frames, int first = 0) {
    std::vector<int16_t> samples(2 * frames);
    for (size_t i = 0; i < frames; ++i) {
      samples[2 * i] = static_cast<int16_t>(first + i);
      samples[2 * i + 1] = static_cast<int16_t>(-first - static_cast<int>(i));
    }
    return samples;
  }

  void RunFor(Time time) {
    const Time until = chip.clock().Now() + time;
    host.RunUntil(
        "the audio", [&] { return chip.clock().Now() >= until; }, time + kSecond);
  }

  LumoAudioHost audio{host};
};

TEST_F(Audio, TheObjectsAreListedAndTheirPropertiesReadBack) {
  const uint32_t expected[] = {kLpai,          kLai,           FourCc("hpai"), FourCc("pdm0"),
                               FourCc("in0 "), FourCc("mbx0"), FourCc("vomb"), FourCc("lpfw"),
                               FourCc("gosv"), FourCc("rms "), FourCc("pdm1")};
  for (uint32_t index = 0; index <= std::size(expected); ++index) {
    std::vector<uint8_t> out;
    ASSERT_EQ(audio.SubCommand(0xC3000001, Pack(index), &out), KALP_ST_OK);
    ASSERT_EQ(out.size(), 4u);
    uint32_t identifier;
    std::memcpy(&identifier, out.data(), 4);
    EXPECT_EQ(identifier, index < std::size(expected) ? expected[index] : 0xFFFFFFFF) << index;
  }
  uint32_t value = 0;
  ASSERT_EQ(audio.GetDeviceProperty32(FourCc("vomb"), 202, value), KALP_ST_OK);
  EXPECT_EQ(value, 2u);
  ASSERT_EQ(audio.GetDeviceProperty32(FourCc("lpfw"), 202, value), KALP_ST_OK);
  EXPECT_EQ(value, 12320u);
  ASSERT_EQ(audio.GetDeviceProperty32(kLpai, 200, value), KALP_ST_OK);
  EXPECT_EQ(value, kIdleState);
  std::vector<uint8_t> control;
  ASSERT_EQ(audio.GetDeviceProperty(FourCc("in0 "), 201, control), KALP_ST_OK);
  EXPECT_EQ(control, Pack(3u, 3u, 1u, 3u));
  // A sub-packet whose length runs past what arrived is refused.
  std::vector<uint8_t> packet(36, 0);
  const uint32_t command = 0xC3000001, total = 200;
  std::memcpy(packet.data() + 4, &command, 4);
  std::memcpy(packet.data() + 28, &total, 4);
  EXPECT_EQ(host.Request(lumo::mailbox::kAudio, 0, 0x20, packet).status, KALP_ST_BAD_ARGUMENT);
  EXPECT_EQ(audio.PowerRequest(FourCc("none"), kRunning), KALP_ST_ABSENT);
}

TEST_F(Audio, RecordedFramesComeBackWhole) {
  board.audio.pdm.Play(Ramp(16000));
  ASSERT_EQ(audio.PowerRequest(kLpai, kRunning), KALP_ST_OK);
  EXPECT_TRUE(board.audio.pdm.running());
  RunFor(1200 * kMillisecond);
  LumoAudioHost::Stream stream;
  audio.Collect(stream);
  EXPECT_TRUE(stream.faults.empty()) << stream.faults.front();
  // The microphones settle for the rest of 20 ms after their clocks start: those frames go.
  ASSERT_FALSE(stream.frames.empty());
  const auto dropped = static_cast<size_t>(stream.frames[0]);
  EXPECT_LE(dropped, kSettleFrames);
  EXPECT_GE(dropped, kSettleFrames - 16);
  const std::vector<int16_t> played = Ramp(16000);
  ASSERT_GE(stream.frames.size(), played.size() - 2 * dropped);
  EXPECT_TRUE(std::equal(played.begin() + 2 * dropped, played.end(), stream.frames.begin()));
  EXPECT_EQ(stream.historyBytes, 0u);

  // Idle stops the clocks; a second start streams again.
  ASSERT_EQ(audio.PowerRequest(kLpai, kIdleState), KALP_ST_OK);
  EXPECT_FALSE(board.audio.pdm.running());
  EXPECT_EQ(board.audio.audio_config.Get(base::Register32{0x300}) & 1, 0u);
  board.audio.pdm.Play(Ramp(8000, 100));
  ASSERT_EQ(audio.PowerRequest(kLpai, kRunning), KALP_ST_OK);
  RunFor(800 * kMillisecond);
  LumoAudioHost::Stream again;
  audio.Collect(again);
  EXPECT_TRUE(again.faults.empty()) << again.faults.front();
  ASSERT_GT(again.frames.size(), 0u);
}

/// The tone keyword in noise, the same in both channels.
std::vector<int16_t> Stereo(const std::vector<int16_t>& mono) {
  std::vector<int16_t> frames(2 * mono.size());
  for (size_t i = 0; i < mono.size(); ++i) {
    frames[2 * i] = frames[2 * i + 1] = mono[i];
  }
  return frames;
}

TEST_F(Audio, TheKeywordInNoiseIsFoundOnceAndWakesASleepingHost) {
  ASSERT_EQ(audio.StartVoiceTrigger(BuildKeywordBlob(ToneKeyword::Model())), KALP_ST_OK);
  host.SetEndpointAsleep(lumo::mailbox::kVoiceTrigger, true);
  std::vector<int16_t> scene = ToneKeyword::Noise(5.0, 300, 4);
  const size_t start = 3 * ToneKeyword::kSampleRate;
  ToneKeyword::Play(scene, start, 3000);
  const uint64_t heard = board.audio.pdm.delivered();
  board.audio.pdm.Play(Stereo(scene));
  host.RunUntil(
      "the wake",
      [&] {
        return host.endpoint(lumo::mailbox::kVoiceTrigger).doorbells > 0 &&
               host.endpoint(lumo::mailbox::kVoiceTrigger).last_doorbell != 0;
      },
      8 * kSecond);
  host.SetEndpointAsleep(lumo::mailbox::kVoiceTrigger, false);
  RunFor(2500 * kMillisecond);
  const std::vector<LumoAudioHost::Detection> found = audio.TakeDetections();
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].number, 1);
  EXPECT_TRUE(found[0].wokeHost);
  // The keyword's start, counted in frames since the microphones started.
  const double expected = static_cast<double>(heard + start);
  EXPECT_NEAR(static_cast<double>(found[0].sampleTime), expected, 0.06 * ToneKeyword::kSampleRate);
  uint32_t value = 0;
  LumoHost::Response packets =
      host.Request(lumo::mailbox::kVoiceTrigger, 0, KALP_OP_GET_PROPERTY, Pack(9u));
  ASSERT_EQ(packets.status, KALP_ST_OK);
  std::memcpy(&value, packets.data.data(), 4);
  EXPECT_GT(value, 200u);
}

}  // namespace
}  // namespace sim
