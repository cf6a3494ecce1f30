// "lumo-audio" as the host commands it: zombie mode, wake hints and the edges of its commands.

#include <algorithm>
#include <cstring>

#include "lumo/abi/audio.h"
#include "lumo/abi/loader_tags.h"
#include "lumo/abi/operations.h"
#include "sim/host/lumo_audio/lumo_audio_host.h"
#include "tests/lumo/lumo_test.h"

namespace sim {
namespace {

using base::FourCc;
using namespace lumo;

constexpr uint32_t kIn0 = FourCc("in0 ");
constexpr uint32_t kPdm0 = FourCc("pdm0");
constexpr uint32_t kLpai = FourCc("lpai");
constexpr uint32_t kVomb = FourCc("vomb");
constexpr uint32_t kAttach = 0xC3000002;
constexpr uint32_t kDetach = 0xC3000003;
constexpr uint32_t kRegisterAccess = 0xC3000006;

struct AudioController : Lumo {
  bool Logged(std::string_view text) {
    return std::ranges::any_of(host.syslog.lines(), [&](const SyslogReader::Line& line) {
      return line.text.find(text) != std::string::npos;
    });
  }

  uint32_t State(uint32_t node) {
    uint32_t state = 0;
    EXPECT_EQ(audio.GetDeviceProperty32(node, 100, state), KALP_ST_OK);
    return state;
  }

  LumoAudioHost audio{host};
};

TEST_F(AudioController, ZombieModeLeavesEveryNodeOffline) {
  host.loader.SetParameter(tag::kDebug, 0x80000000);
  host.Boot();
  host.syslog.WaitFor("lumo-audio ZOMBIE MODE - system may be unstable!!!\n");
  EXPECT_TRUE(Logged("debug 0x80000000) ready!!"));
  for (const uint32_t node : {kIn0, kPdm0, kVomb, FourCc("gosv"), FourCc("lpfw")}) {
    EXPECT_EQ(State(node), FourCc("zomb")) << node;
  }
  // The nodes were never initialised; only reading them still works.
  EXPECT_EQ(audio.SetDeviceProperty(kPdm0, 205, Pack(1u)), KALP_ST_NO_PEER);
  std::vector<uint8_t> access =
      Pack(kVomb, uint8_t{8}, uint8_t{0}, uint8_t{0}, uint32_t{0}, uint64_t{0}, uint32_t{4});
  EXPECT_EQ(audio.SubCommand(kRegisterAccess, access), KALP_ST_NO_PEER);
  // The chains are still there, and answer with their own state.
  EXPECT_EQ(State(kLpai), FourCc("zomb"));
  uint32_t chainState = 0;
  ASSERT_EQ(audio.GetDeviceProperty32(kLpai, 200, chainState), KALP_ST_OK);
  EXPECT_EQ(chainState, FourCc("idle"));
}

TEST_F(AudioController, AWakeHintStartsTheInputAndTellsTheHost) {
  host.Boot();
  ASSERT_EQ(audio.ConfigureMicrophones(20), KALP_ST_OK);
  // Following wake hints is only for a node that supports listening on gesture.
  EXPECT_EQ(audio.SetDeviceProperty(kIn0, 203, Pack(1u)), KALP_ST_UNSUPPORTED);
  ASSERT_EQ(audio.SetDeviceProperty(kIn0, 202, Pack(1u)), KALP_ST_OK);
  ASSERT_EQ(audio.SetDeviceProperty(kIn0, 203, Pack(1u)), KALP_ST_OK);
  host.Take(mailbox::kAudio);

  // A hint, through the "wakehint" service on "aggregate1".
  ASSERT_EQ(host.Request(mailbox::kAggregate1, 2, KALP_OP_SET_VALUE, Pack(5u)).status, KALP_ST_OK);
  const auto hinted = [&] {
    for (const LumoHost::Record& record : host.reports(mailbox::kAudio)) {
      if (record.header.type == 32 && record.body.size() == sizeof(AudioPacketHeader)) {
        return true;
      }
    }
    return false;
  };
  host.RunUntil("the wake hint", hinted);
  AudioPacketHeader packet{};
  for (const LumoHost::Record& record : host.Take(mailbox::kAudio)) {
    if (record.header.type == 32) {
      std::memcpy(&packet, record.body.data(), sizeof packet);
    }
  }
  EXPECT_EQ(packet.identifier, kIn0);
  EXPECT_EQ(packet.kind, kAudioPacketWakeHint);
  EXPECT_EQ(packet.totalLength, sizeof packet);
  // The input and everything around it now run, without any chain having asked.
  EXPECT_EQ(State(kIn0), FourCc("runn"));
  EXPECT_EQ(State(kPdm0), FourCc("runn"));
  EXPECT_TRUE(board.audio.pdm.running());
  EXPECT_EQ(State(FourCc("gosv")), FourCc("runn"));
}

TEST_F(AudioController, CommandsAreHeldToTheirRecords) {
  host.Boot();
  // A detach of four bytes names no client, and needs none.
  ASSERT_EQ(audio.SubCommand(kAttach, Pack(kIn0, 7u)), KALP_ST_OK);
  EXPECT_EQ(audio.SubCommand(kAttach, Pack(kIn0, 8u)), KALP_ST_BUSY);
  ASSERT_EQ(audio.SubCommand(kDetach, Pack(kIn0)), KALP_ST_OK);
  uint32_t client = 0;
  ASSERT_EQ(audio.GetDeviceProperty32(kIn0, 3, client), KALP_ST_OK);
  EXPECT_EQ(client, 0xFFFFFFFFu);
  EXPECT_EQ(audio.SubCommand(kDetach, Pack(kIn0)), KALP_ST_REFUSED);
  EXPECT_EQ(audio.SubCommand(kAttach, Pack(kIn0)), KALP_ST_BAD_ARGUMENT);

  // A power request is 48 bytes: one short or long is refused, and the chain stays idle.
  ClientPowerRequest request{.chain = kLpai, .requestedState = FourCc("pw0 ")};
  std::vector<uint8_t> bytes = Pack(request);
  bytes.pop_back();
  EXPECT_EQ(host.Request(mailbox::kAudio, 0, 0x25, bytes).status, KALP_ST_BAD_ARGUMENT);
  bytes.resize(49);
  EXPECT_EQ(host.Request(mailbox::kAudio, 0, 0x25, bytes).status, KALP_ST_BAD_ARGUMENT);
  uint32_t state = 0;
  ASSERT_EQ(audio.GetDeviceProperty32(kLpai, 200, state), KALP_ST_OK);
  EXPECT_EQ(state, FourCc("idle"));
  // Haptics are routed, but nothing in this image plays them.
  EXPECT_EQ(host.Request(mailbox::kAudio, 0, 0x26, Pack(ClientPlayHapticRequest{kLpai})).status,
            KALP_ST_BAD_ARGUMENT);
  EXPECT_EQ(host.Request(mailbox::kAudio, 0, 0x26, std::vector<uint8_t>(47)).status,
            KALP_ST_BAD_ARGUMENT);
  // An address of three bytes is no register access.
  std::vector<uint8_t> access =
      Pack(kVomb, uint8_t{3}, uint8_t{0}, uint8_t{0}, uint32_t{0}, uint32_t{0}, uint32_t{4});
  EXPECT_EQ(audio.SubCommand(kRegisterAccess, access), KALP_ST_UNSUPPORTED);
  EXPECT_EQ(audio.SubCommand(0xC3000007, Pack(0u)), KALP_ST_BAD_ARGUMENT);
  EXPECT_EQ(audio.SubCommand(0xC3000008, {}), KALP_ST_BAD_ARGUMENT);
}

TEST_F(AudioController, TheVombRunsFromItsOnStateAndKeepsToItsWindow) {
  host.Boot();
  constexpr uint32_t kHpai = FourCc("hpai");
  const auto access = [&](uint8_t addressSize, uint8_t write, uint64_t address, uint32_t size) {
    std::vector<uint8_t> payload =
        Pack(kVomb, uint8_t{addressSize}, uint8_t{0}, uint8_t{write}, uint32_t{0}, address, size);
    payload.resize(payload.size() + size);
    return audio.SubCommand(kRegisterAccess, payload);
  };
  const auto gain = [&] { return board.audio.vomb.Get(base::Register32{0x120110}); };
  ASSERT_EQ(audio.PowerRequest(kHpai, FourCc("pw0 ")), KALP_ST_OK);
  EXPECT_EQ(access(8, 0, 0x100, 4), KALP_ST_UNPOWERED);
  ASSERT_EQ(audio.PowerRequest(kHpai, FourCc("pw1 ")), KALP_ST_OK);
  EXPECT_EQ(access(8, 0, 0x100, 4), KALP_ST_OK);
  EXPECT_EQ(access(4, 1, 0x100, 4), KALP_ST_BAD_ARGUMENT);
  EXPECT_EQ(access(8, 1, 0xFFFFFC, 8), KALP_ST_BAD_ARGUMENT);
  EXPECT_EQ(access(8, 1, 0xFFFFF8, 8), KALP_ST_OK);
  // Stepping back below 'pw1 ' stops it: its window is out of reach, and a mute is only noted.
  ASSERT_EQ(audio.PowerRequest(kHpai, FourCc("pw0 ")), KALP_ST_OK);
  EXPECT_EQ(access(8, 0, 0x100, 4), KALP_ST_UNPOWERED);
  const uint32_t before = gain();
  ASSERT_EQ(audio.SetDeviceProperty(kVomb, 206, Pack(uint32_t{1})), KALP_ST_OK);
  EXPECT_EQ(gain(), before);
  uint32_t muted = 0;
  ASSERT_EQ(audio.GetDeviceProperty32(kVomb, 206, muted), KALP_ST_OK);
  EXPECT_EQ(muted, 1u);
}

TEST_F(AudioController, ItsOwnPropertiesReadBackAndTheCodeAddressIsNotTheHosts) {
  host.Boot();
  const auto get = [&](uint32_t id) { return GetProperty(mailbox::kAudio, id); };
  const auto set = [&](uint32_t id, const std::vector<uint8_t>& data) {
    return SetProperty(mailbox::kAudio, id, data);
  };
  EXPECT_EQ(get(100).data, Pack(FourCc("cntl")));
  EXPECT_EQ(get(101).data, Pack(11u));
  EXPECT_EQ(get(102).data, Pack(3u));
  EXPECT_EQ(get(103).data, std::vector<uint8_t>({'1', '.', '0', '.', '0', 0}));
  const std::vector<uint8_t> platform = get(105).data;
  ASSERT_EQ(platform.size(), 16u);
  EXPECT_STREQ(reinterpret_cast<const char*>(platform.data()), "Slatto9p");
  EXPECT_EQ(get(108).data, Pack(3u, kLpai, FourCc("hpai"), FourCc("lai ")));
  for (const uint32_t empty : {106u, 109u, 110u}) {
    const LumoHost::Response response = get(empty);
    EXPECT_EQ(response.status, KALP_ST_OK) << empty;
    EXPECT_TRUE(response.data.empty()) << empty;
  }
  // A data callback is a code address: never the host's to give.
  EXPECT_EQ(set(106, Pack(uint64_t{0x1000}, uint64_t{0})), KALP_ST_READ_ONLY);
  EXPECT_EQ(set(109, Pack(1u)), KALP_ST_READ_ONLY);
  EXPECT_EQ(set(110, Pack(1u)), KALP_ST_UNSUPPORTED);
  EXPECT_EQ(set(105, std::vector<uint8_t>(17, 'x')), KALP_ST_BAD_ARGUMENT);
  EXPECT_EQ(set(107, Pack(5u)), KALP_ST_OK);
  EXPECT_EQ(get(107).data, Pack(5u));
}

}  // namespace
}  // namespace sim
