// The baseband link: the host lets it run, the hub and the baseband wake each other over their
// lines, loop bytes back, find their way after a damaged packet, and give up a wake that nobody
// answers within the retry budget.

#include "lumo/abi/baseband.h"

#include <numeric>
#include <optional>
#include <string>

#include "lumo/abi/motion.h"
#include "lumo/abi/operations.h"
#include "lumo/abi/profile.h"
#include "tests/lumo/lumo_test.h"
#include "ulmex/drivers/gpio/gpio_registers.h"

namespace sim {
namespace {

using namespace lumo;
using namespace lumo::baseband;

constexpr uint32_t kBasebandClient = 3;  // of "misc"

struct Baseband : Lumo {
  void SetUp() override { host.Boot(); }

  LumoHost::Response Get(uint32_t id) {
    return host.Request(mailbox::kMisc, kBasebandClient, KALP_OP_GET_PROPERTY, Pack(id));
  }
  template <typename Value>
  uint32_t Set(uint32_t id, const Value& value) {
    return host.Request(mailbox::kMisc, kBasebandClient, KALP_OP_SET_PROPERTY, Pack(id, value))
        .status;
  }
  uint32_t Set(uint32_t id, const std::vector<uint8_t>& value) {
    std::vector<uint8_t> input = Pack(id);
    input.insert(input.end(), value.begin(), value.end());
    return host.Request(mailbox::kMisc, kBasebandClient, KALP_OP_SET_PROPERTY, input).status;
  }
  Statistics ReadStatistics() {
    const LumoHost::Response response = Get(kStatistics);
    EXPECT_EQ(response.status, KALP_ST_OK);
    EXPECT_EQ(response.data.size(), sizeof(Statistics));
    return base::LoadUnaligned<Statistics>(response.data.data());
  }
  uint32_t LineStatus() { return base::LoadUnaligned<uint32_t>(Get(kLineStatus).data.data()); }

  /// Lets the link run, as the host does once the baseband is up.
  void Enable() { ASSERT_EQ(Set(kLineStatus, 0u), KALP_ST_OK); }

  void RunUntilAsleep() {
    host.RunUntil("the link asleep again",
                  [&] { return (LineStatus() & kLinePowered) == 0 && !board.baseband.awake(); });
  }

  /// The host's override of the motion state, which the motion service sends to the baseband.
  void OverrideMotionState(uint8_t state) {
    ASSERT_EQ(host.Request(mailbox::kWistra, 0, motion::kCommandOperation,
                           Pack(uint8_t{motion::kOverrideGpio}, uint8_t{1}, state))
                  .status,
              KALP_ST_OK);
  }

  /// Lets only the trace points of the text's masks through, and empties the ring.
  void TraceOnly(const std::string& text) {
    std::vector<uint8_t> input(text.begin(), text.end());
    input.push_back(0);
    ASSERT_EQ(
        host.Request(mailbox::kProfile, ProfileKey(), profile::kConfigureByText, input).status,
        KALP_ST_OK);
    host.Request(mailbox::kProfile, ProfileKey(), profile::kKeepNewest, Pack(0u));
  }
  /// Takes the trace records waiting in the profile service's ring, and gives those with the code.
  std::vector<profile::TraceRecord> Traced(uint32_t code) {
    const LumoHost::Response response = host.RequestWithBuffers(
        mailbox::kProfile, ProfileKey(), KALP_OP_GET_PROPERTY, Pack(uint32_t{profile::kRecords}),
        64 * sizeof(profile::TraceRecord));
    EXPECT_EQ(response.status, KALP_ST_OK);
    std::vector<profile::TraceRecord> records;
    for (size_t at = 0; at + sizeof(profile::TraceRecord) <= response.data.size();
         at += sizeof(profile::TraceRecord)) {
      const auto record = base::LoadUnaligned<profile::TraceRecord>(response.data.data() + at);
      if (record.code == code) {
        records.push_back(record);
      }
    }
    return records;
  }
  uint32_t ProfileKey() {
    const auto profile =
        std::ranges::find(host.announcements(), "profile", &LumoHost::Announcement::name);
    EXPECT_NE(profile, host.announcements().end());
    return profile->instance;
  }

  BasebandPeer& peer = board.baseband;
};

TEST_F(Baseband, StaysDisabledUntilTheHostLetsItRun) {
  EXPECT_EQ(LineStatus(), kLineDisabled);
  // The link's tunables are not reachable while it is down.
  EXPECT_EQ(Get(kRetries).status, KALP_ST_UNSUPPORTED);
  peer.Send(kLoopbackRequest, {1, 2});
  chip.RunFor(20 * kMillisecond);
  EXPECT_TRUE(peer.received.empty());
  EXPECT_FALSE(board.peripherals.gpio[0].output(lumo::board::kBasebandWakeLine).IsRaised());
}

// The link is started, disabled, before the first service's init: the services find it running.
TEST_F(Lumo, TheBasebandLinkIsUpBeforeTheServicesPasses) {
  using namespace ulmex::gpio;
  const GpioBlock& pins = board.peripherals.gpio[0];
  std::optional<uint32_t> wake_mode, peer_mode;
  board.core.Watch(board.core.firmware().AddressOf("lumo::Kalp_init_pass_init"), [&] {
    wake_mode = pins.Get(kPin[lumo::board::kBasebandWakeLine], pin::kMode);
    peer_mode = pins.Get(kPin[lumo::board::kBasebandPeerLine], pin::kMode);
  });
  host.Boot();
  // Disabled drives our wake line low and leaves the peer's line without its interrupt.
  EXPECT_EQ(wake_mode, pin::kOutput);
  EXPECT_EQ(peer_mode, pin::kInput);
}

TEST_F(Baseband, TheHubWakesThePeerToSendItTheMotionState) {
  // The whole configuration fits the wake command.
  std::vector<uint8_t> configuration(kMaxConfiguration);
  std::iota(configuration.begin(), configuration.end(), uint8_t{0xC0});
  ASSERT_EQ(Set(kConfiguration, configuration), KALP_ST_OK);
  Enable();
  OverrideMotionState(3);
  host.RunUntil("the motion state at the baseband",
                [&] { return !peer.Received(kMotionRecords).empty(); });
  // The wake command carried the configuration, and the record came after it.
  EXPECT_EQ(peer.received.at(0).type, BasebandPeer::kCommand);
  EXPECT_EQ(peer.configuration, configuration);
  const BasebandPeer::Packet state = peer.Received(kMotionRecords).at(0);
  ASSERT_EQ(state.payload.size(), 51u);
  EXPECT_EQ(state.payload[10], 'A');
  EXPECT_EQ(state.payload[11], 3);
  EXPECT_EQ(state.flags & 1, 1);
  RunUntilAsleep();
  EXPECT_EQ(peer.sleeps, 1u);
  Statistics statistics = ReadStatistics();
  EXPECT_EQ(statistics.linkCounters[0], 1u);  // wake attempts
  EXPECT_EQ(statistics.linkCounters[1], 1u);  // handshakes
  EXPECT_EQ(statistics.linkCounters[5], 0u);  // the peer's wakes

  // The baseband's configuration packet is answered, and the state sent again under it.
  peer.received.clear();
  peer.Send(kWistraData, {0x40, 1, 0});
  host.RunUntil("the configuration's answer", [&] {
    return !peer.Received(kWistraAnswer).empty() && !peer.Received(kMotionRecords).empty();
  });
  EXPECT_EQ(peer.Received(kWistraAnswer).at(0).payload, (std::vector<uint8_t>{0, 0, 0, 0, 0x40}));
  EXPECT_EQ(peer.Received(kMotionRecords).at(0).payload[11], 3);

  // A speed packet reaches the host through the motion service.
  host.Take(mailbox::kWistra);
  peer.Send(kMotionRecords, {'A', 10, 0, 0, 0});
  host.RunUntil("the speed record", [&] {
    for (const LumoHost::Record& record : host.reports(mailbox::kWistra)) {
      if (!record.body.empty() && record.body[0] == motion::kRecordSpeed) {
        EXPECT_EQ(record.body, (std::vector<uint8_t>{motion::kRecordSpeed, 10, 0, 0, 0, 0, 0, 0}));
        return true;
      }
    }
    return false;
  });
  RunUntilAsleep();
  EXPECT_EQ(ReadStatistics().receiveErrors, 0u);
}

TEST_F(Baseband, ThePeerWakesTheLinkAndGetsItsBytesBackInverted) {
  Enable();
  peer.Send(kLoopbackRequest, {1, 2});
  host.RunUntil("the loopback answer", [&] { return !peer.Received(kLoopbackAnswer).empty(); });
  EXPECT_EQ(peer.Received(kLoopbackAnswer).at(0).payload,
            (std::vector<uint8_t>{0, 0, 0, 0, 0xFE, 0xFD}));
  // The hub answered the peer's wake with its own wake command, and sleeps again afterwards.
  EXPECT_EQ(peer.Received(BasebandPeer::kCommand).at(0).payload.at(0), kWake);
  RunUntilAsleep();
  const Statistics statistics = ReadStatistics();
  EXPECT_EQ(statistics.linkCounters[0], 0u);
  EXPECT_EQ(statistics.linkCounters[5], 1u);
  EXPECT_EQ(statistics.received, 3u);  // the answers to the wake and the sleep, and the request
  EXPECT_EQ(statistics.loopbackLength, 0u);
}

// The peer raises its line for a packet just after it has taken the hub's sleep, while the link
// still waits for the rest of its sleep handshake; its line is still high when the link rests.
TEST_F(Baseband, APeerThatRaisesItsLineWhileTheLinkGoesToSleepIsWokenAfterwards) {
  Enable();
  for (const bool asked_by_peer : {false, true}) {
    SCOPED_TRACE(asked_by_peer ? "the peer's own sleep" : "the hub's sleep");
    peer.received.clear();
    bool sent = false;
    peer.on_packet = [&](const BasebandPeer::Packet& packet) {
      if (asked_by_peer && packet.type == kMotionRecords) {
        peer.AskToSleep();
      }
      if (!sent && packet.type == BasebandPeer::kCommand && packet.payload.at(0) == kSleep) {
        sent = true;
        peer.Send(kLoopbackRequest, {3, 4});
      }
    };
    OverrideMotionState(asked_by_peer ? 2 : 3);
    host.RunUntil("the loopback answer", [&] { return !peer.Received(kLoopbackAnswer).empty(); });
    EXPECT_EQ(peer.Received(kLoopbackAnswer).at(0).payload,
              (std::vector<uint8_t>{0, 0, 0, 0, 0xFC, 0xFB}));
    peer.on_packet = nullptr;
    RunUntilAsleep();
  }
  EXPECT_EQ(ReadStatistics().linkCounters[5], 2u);  // the peer's wakes
}

// The line's receive FIFO holds 16 bytes, some 107 us of the line; the loop that serves the link
// may be busy for longer, and a burst from the peer must not lose its bytes meanwhile.
TEST_F(Baseband, APeersBurstArrivesWholeWhileTheLinksLoopIsBusy) {
  Enable();
  std::vector<uint8_t> stall = Pack(1000u, 600u, 0u);
  const std::string_view service = "KalpApp";
  stall.insert(stall.end(), service.begin(), service.end());
  ASSERT_EQ(host.Request(mailbox::kMisc, 0, 41, stall).status, KALP_ST_OK);
  // Trace events that the hub keeps to itself, then a loopback request behind them.
  for (int i = 0; i < 4; ++i) {
    peer.Send(kTraceEvent, std::vector<uint8_t>(40, 0));
  }
  peer.Send(kLoopbackRequest, std::vector<uint8_t>(30, 0x0F));
  host.RunUntil("the loopback answer", [&] { return !peer.Received(kLoopbackAnswer).empty(); });
  ASSERT_EQ(host.Request(mailbox::kMisc, 0, 41, Pack(0u, 0u, 0u)).status, KALP_ST_OK);
  RunUntilAsleep();
  EXPECT_EQ(ReadStatistics().receiveErrors, 0u);
}

TEST_F(Baseband, ADamagedPacketIsCountedAndTheNextOneStillArrives) {
  Enable();
  // Noise, a packet with a wrong CRC, a length too short to be a packet, then a good one.
  std::vector<uint8_t> bytes = {0x55, 'O', 'C'};
  const std::vector<uint8_t> damaged =
      BasebandPeer::Frame(kLoopbackRequest, 0, 1, std::vector<uint8_t>{9, 9}, true);
  bytes.insert(bytes.end(), damaged.begin(), damaged.end());
  const std::vector<uint8_t> short_length = {'O', 'C', 'P', 0, 4, 0, 0, 0};
  bytes.insert(bytes.end(), short_length.begin(), short_length.end());
  const std::vector<uint8_t> good =
      BasebandPeer::Frame(kLoopbackRequest, 0, 2, std::vector<uint8_t>{0x0F});
  bytes.insert(bytes.end(), good.begin(), good.end());
  peer.SendBytes(bytes);
  host.RunUntil("the loopback answer", [&] { return !peer.Received(kLoopbackAnswer).empty(); });
  ASSERT_EQ(peer.Received(kLoopbackAnswer).size(), 1u);
  EXPECT_EQ(peer.Received(kLoopbackAnswer).at(0).payload, (std::vector<uint8_t>{0, 0, 0, 0, 0xF0}));
  RunUntilAsleep();
  EXPECT_EQ(ReadStatistics().receiveErrors, 2u);
  EXPECT_EQ(peer.bad_packets, 0u);
}

TEST_F(Baseband, AWakeThatNobodyAnswersIsTriedAgainAndThenGivenUp) {
  peer.answers = false;
  Enable();
  ASSERT_EQ(Set(kRetries, 2u), KALP_ST_OK);
  ASSERT_EQ(Set(kHandshakeTimeout, 5000u), KALP_ST_OK);
  OverrideMotionState(2);
  // The record waits; three wakes time out, and the third gives it up.
  host.RunUntil("a failed wake", [&] { return ReadStatistics().linkCounters[3] == 1; });
  const Statistics statistics = ReadStatistics();
  EXPECT_EQ(statistics.linkCounters[0], 3u);
  EXPECT_EQ(statistics.linkCounters[2], 3u);
  EXPECT_EQ(statistics.linkCounters[1], 0u);
  EXPECT_TRUE(peer.Received(kMotionRecords).empty());
  // With nothing left to send the link rests.
  chip.RunFor(50 * kMillisecond);
  EXPECT_EQ(ReadStatistics().linkCounters[0], 3u);
  EXPECT_FALSE(board.peripherals.gpio[0].output(lumo::board::kBasebandWakeLine).IsRaised());

  // Once the peer answers again, the next packet goes through.
  peer.answers = true;
  peer.Send(kLoopbackRequest, {7});
  host.RunUntil("the loopback answer", [&] { return !peer.Received(kLoopbackAnswer).empty(); });
}

TEST_F(Baseband, ThePeerMayAskTheLinkToSleepAndTransfersKeepTheirGap) {
  Enable();
  // Two answers of one size in a row start, and so end, at least the gap apart.
  peer.Send(kLoopbackRequest, {1});
  peer.Send(kLoopbackRequest, {2});
  host.RunUntil("both answers", [&] { return peer.Received(kLoopbackAnswer).size() == 2; });
  const std::vector<BasebandPeer::Packet> answers = peer.Received(kLoopbackAnswer);
  EXPECT_GE(answers[1].at - answers[0].at, 500 * kMicrosecond);
  RunUntilAsleep();

  // Asked as soon as the motion state arrives, the hub answers with its sleep and rests.
  peer.on_packet = [&](const BasebandPeer::Packet& packet) {
    if (packet.type == kMotionRecords) {
      peer.AskToSleep();
    }
  };
  const size_t sleeps = peer.sleeps;
  OverrideMotionState(4);
  host.RunUntil("the hub's sleep", [&] { return peer.sleeps == sleeps + 1; });
  // Sooner than the idle wait after sending, after which it would have gone to sleep by itself.
  const BasebandPeer::Packet& sleep = peer.received.back();
  EXPECT_EQ(sleep.type, BasebandPeer::kCommand);
  EXPECT_LT(sleep.at - peer.Received(kMotionRecords).back().at, 5 * kMillisecond);
  RunUntilAsleep();
  EXPECT_EQ(ReadStatistics().receiveErrors, 0u);
}

TEST_F(Baseband, ALongLoopbackIsRefusedAndTheLinkCarriesOn) {
  Enable();
  peer.Send(kLoopbackRequest, std::vector<uint8_t>(300, 0xAA));
  peer.Send(kLoopbackRequest, {1});
  host.RunUntil("the short one's answer", [&] { return !peer.Received(kLoopbackAnswer).empty(); });
  EXPECT_EQ(peer.Received(kLoopbackAnswer).size(), 1u);
  EXPECT_EQ(peer.Received(kLoopbackAnswer).at(0).payload.size(), 5u);
}

TEST_F(Baseband, PropertiesCheckTheirSizes) {
  EXPECT_EQ(Set(kConfiguration, std::vector<uint8_t>(33, 1)), KALP_ST_BAD_ARGUMENT);
  ASSERT_EQ(Set(kConfiguration, std::vector<uint8_t>(32, 1)), KALP_ST_OK);
  EXPECT_EQ(Get(kConfiguration).data, std::vector<uint8_t>(32, 1));
  EXPECT_EQ(Set(kLineRate, uint16_t{1}), KALP_ST_BAD_ARGUMENT);
  ASSERT_EQ(Set(kLineRate, 921600u), KALP_ST_OK);
  EXPECT_EQ(base::LoadUnaligned<LineSettings>(Get(kLineSettings).data.data()).baud, 921600u);
  Enable();
  ASSERT_EQ(Set(kRetries, 3u), KALP_ST_OK);
  EXPECT_EQ(base::LoadUnaligned<uint32_t>(Get(kRetries).data.data()), 3u);
  // A quiesce takes the link down again and is counted.
  ASSERT_EQ(Set(kLineStatus, 1u), KALP_ST_OK);
  EXPECT_EQ(LineStatus(), kLineQuiesced | kLineDisabled);
  EXPECT_EQ(ReadStatistics().quiesceCount, 1u);
  ASSERT_EQ(Set(kStatistics, 0u), KALP_ST_OK);
  EXPECT_EQ(ReadStatistics().quiesceCount, 0u);
  // The motion service takes the coexistence flag too.
  EXPECT_EQ(Set(kGyroCoexistence, uint8_t{1}), KALP_ST_BAD_ARGUMENT);
  ASSERT_EQ(Set(kGyroCoexistence, 1u), KALP_ST_OK);
  EXPECT_EQ(base::LoadUnaligned<uint32_t>(Get(kGyroCoexistence).data.data()), 1u);
}

TEST_F(Baseband, ItsStepsAreTracedUnderTheFifoIdOfItsLineSettings) {
  constexpr uint32_t kFifo = 2;
  constexpr uint32_t kStepBit = 1;
  TraceOnly("6:2:2");
  ASSERT_EQ(Set(kLineSettings, LineSettings{1'500'000, 1, kFifo}), KALP_ST_OK);
  Enable();
  chip.RunFor(5 * kMillisecond);
  // Enabling is one step, from Disabled, traced before and after.
  const uint32_t step =
      profile::kEventCode | profile::kCodeIndex(kFifo) | profile::kCodeBit(kStepBit);
  EXPECT_GE(Traced(step).size(), 2u);
}

TEST_F(Baseband, ThePeersTraceEventsAreKeptInWholeChunks) {
  constexpr uint32_t kPeerEventBit = 4;
  TraceOnly("6:0:10");
  Enable();
  std::vector<uint8_t> whole(24);
  std::iota(whole.begin(), whole.end(), uint8_t{1});
  std::vector<uint8_t> longer(30);
  std::iota(longer.begin(), longer.end(), uint8_t{101});
  peer.Send(kTraceEvent, whole);
  peer.Send(kTraceEvent, longer);
  const uint32_t chunk = profile::kBlobCode | profile::kCodeBit(kPeerEventBit);
  // Reading the ring takes the records out of it, so it is read once, after the peer has spoken.
  chip.RunFor(100 * kMillisecond);
  const std::vector<profile::TraceRecord> chunks = Traced(chunk);
  // Twenty-four bytes are one chunk, without an empty one after it; thirty are two.
  ASSERT_EQ(chunks.size(), 3u);
  const std::pair<uint16_t, uint16_t> expected[] = {{24, 0}, {24, 0}, {6, 24}};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(chunks[i].chunk.length, expected[i].first) << i;
    EXPECT_EQ(chunks[i].chunk.offset, expected[i].second) << i;
  }
  EXPECT_EQ(chunks[2].chunk.data[0], 125);
}

}  // namespace
}  // namespace sim
