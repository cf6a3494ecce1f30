// "lumo-audio": the graph's objects as the host sees them, and audio through the low-power path.

#include "lumo/abi/audio.h"

#include <cmath>
#include <cstring>
#include <numeric>

#include "lumo/abi/operations.h"
#include "lumo/abi/sensor.h"
#include "lumo/audio/platform/pdm_registers.h"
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
  EXPECT_EQ(board.audio.audio_config.Get(base::Register32{lumo::pdm::kAudioCfgClock}) & 1, 0u);
  board.audio.pdm.Play(Ramp(8000, 100));
  ASSERT_EQ(audio.PowerRequest(kLpai, kRunning), KALP_ST_OK);
  RunFor(800 * kMillisecond);
  LumoAudioHost::Stream again;
  audio.Collect(again);
  EXPECT_TRUE(again.faults.empty()) << again.faults.front();
  ASSERT_GT(again.frames.size(), 0u);
}

// While the accelerometer delivers at least once in the input node's 20 ms, the node's event comes
// with those deliveries, so that the core wakes once for both; otherwise from the node's own timer.
TEST_F(Audio, TheInputFollowsTheAccelerometersDeliveriesWhileTheyComeOftenEnough) {
  board.audio.pdm.Play(Ramp(4 * 16000));
  ASSERT_EQ(audio.PowerRequest(kLpai, kRunning), KALP_ST_OK);
  const auto packetsIn = [&](Time time) {
    LumoAudioHost::Stream settling;
    RunFor(100 * kMillisecond);
    audio.Collect(settling);
    LumoAudioHost::Stream stream;
    RunFor(time);
    audio.Collect(stream);
    EXPECT_TRUE(stream.faults.empty()) << stream.faults.front();
    return stream.packets;
  };
  const auto setAccel = [&](uint32_t property, uint32_t value) {
    return host.Request(lumo::mailbox::kAccel, 0, KALP_OP_SET_PROPERTY, Pack(property, value))
        .status;
  };
  EXPECT_NEAR(packetsIn(600 * kMillisecond), 30, 1);
  // Twelve of the chip's 800 Hz records to a burst: one delivery every 15 ms.
  ASSERT_EQ(setAccel(sensor::kBatchInterval, 15000), KALP_ST_OK);
  ASSERT_EQ(setAccel(sensor::kInterval, 5000), KALP_ST_OK);
  EXPECT_NEAR(packetsIn(600 * kMillisecond), 40, 1);
  // Deliveries 40 ms apart are too rare: the node's own timer takes over again.
  ASSERT_EQ(setAccel(sensor::kBatchInterval, 40000), KALP_ST_OK);
  EXPECT_NEAR(packetsIn(600 * kMillisecond), 30, 1);
  ASSERT_EQ(setAccel(sensor::kInterval, 0), KALP_ST_OK);
  EXPECT_NEAR(packetsIn(600 * kMillisecond), 30, 1);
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

TEST_F(Audio, TheHistoryComesFirstAndJoinsTheLiveAudio) {
  // Counting up from 0 in both channels, 5 s of it; the voice trigger's chain alone for 3 s.
  std::vector<int16_t> ramp(2 * 5 * 16000);
  for (size_t i = 0; i < ramp.size(); ++i) {
    ramp[i] = static_cast<int16_t>(i / 2);
  }
  board.audio.pdm.Play(ramp);
  ASSERT_EQ(audio.PowerRequest(kLai, kRunning), KALP_ST_OK);
  RunFor(3 * kSecond);
  LumoAudioHost::Stream stream;
  audio.Collect(stream);
  EXPECT_TRUE(stream.frames.empty());
  ASSERT_EQ(audio.PowerRequest(kLpai, kRunning), KALP_ST_OK);
  RunFor(500 * kMillisecond);
  audio.Collect(stream);
  EXPECT_TRUE(stream.faults.empty()) << stream.faults.front();
  // Two seconds of both channels: the whole ring.
  EXPECT_EQ(stream.historyBytes, 128000u);
  ASSERT_GT(stream.frames.size(), 128000u / 2 + 2 * 16000 / 4);
  for (size_t i = 2; i < stream.frames.size(); i += 2) {
    ASSERT_EQ(static_cast<uint16_t>(stream.frames[i] - stream.frames[i - 2]), 1u)
        << "frame " << i / 2;
    ASSERT_EQ(stream.frames[i], stream.frames[i + 1]);
  }
}

TEST_F(Audio, TheVombsImageLandsInItsWindowAndMuteSilencesIt) {
  constexpr uint32_t kVomb = FourCc("vomb");
  constexpr uint32_t kHpai = FourCc("hpai");
  const auto word = [&](uint32_t offset) { return board.audio.vomb.Get(base::Register32{offset}); };
  // Off, the Vomb's registers are out of reach.
  // The node, an 8-byte address read (bytes 4 and 6), the address at byte 11, 4 bytes.
  std::vector<uint8_t> access =
      Pack(kVomb, uint8_t{8}, uint8_t{0}, uint8_t{0}, uint32_t{0}, uint64_t{0xF01F08}, uint32_t{4});
  EXPECT_EQ(audio.SubCommand(0xC3000006, access), KALP_ST_UNPOWERED);
  for (const uint32_t state : {FourCc("pw0 "), FourCc("pw1 ")}) {
    ASSERT_EQ(audio.PowerRequest(kHpai, state), KALP_ST_OK) << state;
  }
  // The pre-load list's marker, then the post-load list's, and the first core's code.
  EXPECT_EQ(word(0xF01F00), 0x504C4345u);
  EXPECT_EQ(word(0xF01F04), 2u);
  EXPECT_EQ(word(0xF01F08), 12320u);
  EXPECT_EQ(word(0), 0x626D6F56u);  // "Vomb"
  std::vector<uint8_t> out;
  ASSERT_EQ(audio.SubCommand(0xC3000006, access, &out), KALP_ST_OK);
  EXPECT_EQ(out, Pack(12320u));
  uint32_t used = 0;
  ASSERT_EQ(audio.GetDeviceProperty32(kVomb, 205, used), KALP_ST_OK);
  EXPECT_EQ(used, 48u);

  ASSERT_EQ(audio.PowerRequest(kHpai, FourCc("pwrd")), KALP_ST_OK);
  EXPECT_EQ(word(0x120110), 0x3F800000u);
  EXPECT_EQ(word(0x1101C0), 0x369D0u);
  ASSERT_EQ(audio.SetDeviceProperty(kVomb, 206, Pack(uint32_t{1})), KALP_ST_OK);
  EXPECT_EQ(word(0x120110), 0u);
  EXPECT_EQ(word(0x1101C0), 0xDA741u);
  // The route to the audio DMA is written at 'pwrd', and cleared on the way down.
  EXPECT_EQ(word(0xF01000), 1u);
  ASSERT_EQ(audio.PowerRequest(kHpai, FourCc("pw1 ")), KALP_ST_OK);
  EXPECT_EQ(word(0xF01000), 0u);
}

TEST_F(Audio, RefusedMicrophoneSettingsNeverTakeEffect) {
  constexpr uint32_t kPdm0 = FourCc("pdm0");
  std::vector<uint8_t> before;
  ASSERT_EQ(audio.GetDeviceProperty(kPdm0, 200, before), KALP_ST_OK);
  std::vector<uint8_t> record = before;
  const uint32_t tooMany = 121;
  std::memcpy(record.data() + 46, &tooMany, 4);
  EXPECT_EQ(audio.SetDeviceProperty(kPdm0, 200, record), KALP_ST_BAD_ARGUMENT);
  // High-power clocks at another rate while the low-power ones run.
  for (const uint32_t state : {FourCc("pw0 "), FourCc("pw1 ")}) {
    ASSERT_EQ(audio.PowerRequest(kLpai, state), KALP_ST_OK);
  }
  EXPECT_EQ(audio.SetDeviceProperty(kPdm0, 201, Pack(FourCc("pll "), 3'072'000u)), KALP_ST_BUSY);
  std::vector<uint8_t> after;
  ASSERT_EQ(audio.GetDeviceProperty(kPdm0, 200, after), KALP_ST_OK);
  EXPECT_EQ(after, before);
  ASSERT_EQ(audio.GetDeviceProperty(kPdm0, 201, after), KALP_ST_OK);
  EXPECT_EQ(after, Pack(0u, 0u));
  // A power request that fails is answered with its failure, and the chain stays usable.
  EXPECT_EQ(audio.PowerRequest(kLpai, FourCc("zomb")), KALP_ST_BAD_ARGUMENT);
  EXPECT_EQ(audio.PowerRequest(kLpai, kRunning), KALP_ST_OK);
}

/// One of the voice trigger's 32-bit properties, as the host reads it.
uint32_t VoiceTriggerProperty(LumoHost& host, uint32_t id) {
  const LumoHost::Response response =
      host.Request(lumo::mailbox::kVoiceTrigger, 0, KALP_OP_GET_PROPERTY, Pack(id));
  uint32_t value = 0;
  std::memcpy(&value, response.data.data(), std::min<size_t>(4, response.data.size()));
  return value;
}

TEST_F(Audio, AModelThatFailsToLoadLeavesNothingToStart) {
  constexpr uint32_t kVoiceTrigger = lumo::mailbox::kVoiceTrigger;
  ASSERT_EQ(audio.StartVoiceTrigger(BuildKeywordBlob(ToneKeyword::Model())), KALP_ST_OK);
  board.audio.pdm.Play(Stereo(ToneKeyword::Noise(1.0, 300, 5)));
  RunFor(1200 * kMillisecond);
  const auto property = [&](uint32_t id) { return VoiceTriggerProperty(host, id); };
  // Every payload queued was processed: nothing stays counted as pending.
  EXPECT_GT(property(10), 16000u);
  EXPECT_EQ(property(14), 0u);
  EXPECT_EQ(host.Request(kVoiceTrigger, 0, 0x24).status, KALP_ST_OK);
  std::vector<uint8_t> broken = BuildKeywordBlob(ToneKeyword::Model());
  broken[8] = 3;  // a version that no engine reads
  EXPECT_EQ(host.RequestWithBuffers(kVoiceTrigger, 0, 0x22, broken, 16).status,
            KALP_ST_NO_RESOURCE);
  EXPECT_EQ(property(1), FourCc("redy"));
  EXPECT_EQ(host.Request(kVoiceTrigger, 0, 0x23).status, KALP_ST_NOT_READY);
}

TEST_F(Audio, AThreadThatFallsBehindDropsWholePacketsAndCountsThem) {
  // A feature frame at every sample is far more work than the core does in real time, so the
  // thread falls behind the 20 ms packets and the queue fills.
  KeywordModel model = ToneKeyword::Model();
  model.front_end.frameShift = 625.0f;
  ASSERT_EQ(audio.StartVoiceTrigger(BuildKeywordBlob(model)), KALP_ST_OK);
  board.audio.pdm.Play(Stereo(ToneKeyword::Noise(1.0, 300, 6)));
  RunFor(1000 * kMillisecond);
  const uint32_t packets = VoiceTriggerProperty(host, 18), bytes = VoiceTriggerProperty(host, 19);
  EXPECT_GT(packets, 2u);
  // Each counts a whole packet: its header and its frames, more of them when the graph runs late.
  EXPECT_GE(bytes, packets * (sizeof(AudioPacketHeader) + 320 * 2));
  constexpr size_t kLargestPacket = sizeof(AudioPacketHeader) + 576 * 2;  // a slot of the graph's
  EXPECT_LE(bytes, packets * kLargestPacket);
}

}  // namespace
}  // namespace sim
