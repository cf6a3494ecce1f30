// irisk's neural-engine client against a program server that the host plays on the far end of
// its media-bus endpoint: the probe image as the client's one user, and the product image's
// endpoint commands and attention filter.

#include <algorithm>

#include "irisk/abi/commands.h"
#include "irisk/board.h"
#include "sim/host/irisk/neural_engine_server.h"
#include "tests/irisk/fixtures.h"

namespace sim {
namespace {

constexpr uint32_t kNetwork = 0;
constexpr uint32_t kVersion = 0x020D0000;  // what irisk requires of network 0
constexpr uint64_t kIoBytes = 4096;
constexpr uint32_t kUser = 0x7573'6572;
constexpr uint32_t kSlots = 25;
constexpr uint32_t kSlotBytes = 49560;

class IriskNeuralLink : public IriskProbe {
 protected:
  IriskNeuralLink() { server_.Serve(kNetwork, {.version = kVersion, .io_bytes = kIoBytes}); }

  Command Run(Id id, std::initializer_list<uint64_t> words, Time timeout = 20 * kSecond) {
    const Command answer = channels_.Command(Make(id, words), timeout);
    EXPECT_EQ(answer.header.status, irisk_probe::kDone) << "command " << static_cast<int>(id);
    return answer;
  }
  uint64_t Open() {
    const irisk::sCIspCmdIpcEndpoint endpoint = server_.Endpoint();
    return Run(Id::kNeuralOpen, {endpoint.readRing, endpoint.writeRing, endpoint.readLength,
                                 endpoint.notifierRegister,
                                 NeuralEngineServer::kPeerRegisters + LinkPeer::kAcknowledge.offset,
                                 irisk::board::kNeuralEngineInterrupt})
        .words[0];
  }
  /// Describes and loads network 0; the stage's result.
  uint64_t Init(uint32_t user = kUser) { return Run(Id::kNeuralInit, {kNetwork, user}).words[0]; }
  struct Calls {
    uint64_t taken, completed, strays, matching, given_up;
  };
  Calls MakeCalls(uint64_t count, uint64_t wait_ms = 2000) {
    const Command answer = Run(Id::kNeuralCalls, {kNetwork, count, wait_ms});
    return {answer.words[0], answer.words[1], answer.words[2], answer.words[3], answer.words[4]};
  }
  size_t Count(std::string_view text) const {
    return static_cast<size_t>(std::ranges::count_if(
        Log(), [&](const std::string& line) { return line.find(text) != std::string::npos; }));
  }

  NeuralEngineServer server_{host_};
};

TEST_F(IriskNeuralLink, AnEndpointSetSharesTheSlotsAndItsUnsetGivesBackEverything) {
  EXPECT_EQ(Open(), 0u);
  unsigned slots = 0;
  for (const auto& [handle, size] : server_.peer().announced) {
    slots += size == kSlotBytes ? 1 : 0;
  }
  EXPECT_EQ(slots, kSlots);
  // A second set changes nothing.
  EXPECT_EQ(Open(), 0u);
  EXPECT_EQ(server_.peer().announced.size(), kSlots);

  ASSERT_EQ(Init(), 0u);
  const Command closed = Run(Id::kNeuralClose, {0});
  EXPECT_EQ(closed.words[0], 0u);
  EXPECT_EQ(closed.words[1], 1u);  // the one user heard of it
  EXPECT_TRUE(server_.peer().announced.empty());
  // Unset again, or an endpoint that was never set: nothing to do.
  EXPECT_EQ(Run(Id::kNeuralClose, {0}).words[0], 0u);
  EXPECT_EQ(Run(Id::kNeuralClose, {4}).words[0], static_cast<uint64_t>(-1));
  // After the unset nothing is ready, and a new set starts from empty tables.
  EXPECT_EQ(Init(), static_cast<uint64_t>(-1));
  EXPECT_TRUE(HasLogged("tensaclient not ready"));
  EXPECT_EQ(Open(), 0u);
  EXPECT_EQ(Init(), 0u);
}

TEST_F(IriskNeuralLink, ANetworkIsDescribedLoadedAndCalledWithTheSlotAsBufferZero) {
  ASSERT_EQ(Open(), 0u);
  const Command init = Run(Id::kNeuralInit, {kNetwork, kUser});
  ASSERT_EQ(init.words[0], 0u);
  EXPECT_EQ(init.words[1], 2u);
  EXPECT_EQ(init.words[2], kVersion);
  EXPECT_EQ(init.words[3], kIoBytes);
  EXPECT_EQ(init.words[4], kIoBytes);
  EXPECT_FALSE(HasLogged("Ver. mismatch"));
  ASSERT_GE(server_.requests.size(), 2u);
  EXPECT_EQ(server_.requests[0].cmd, 8);
  EXPECT_EQ(server_.requests[1].cmd, 9);
  EXPECT_EQ(server_.requests[0].userId, kUser);

  const Calls calls = MakeCalls(3);
  EXPECT_EQ(calls.taken, 3u);
  EXPECT_EQ(calls.completed, 3u);
  EXPECT_EQ(calls.matching, 3u);
  EXPECT_EQ(calls.strays, 0u);
  const tensa::sTensaSubPacket& call = server_.requests.back();
  EXPECT_EQ(call.cmd, 11);
  EXPECT_EQ(call.size, 64u);
  EXPECT_EQ(call.callTag >> 16, 2u);  // the context's index above, its frame tag below
  EXPECT_EQ(call.callTag & 0xFFFF, 0x102u);

  // Initialising again asks nothing of tensa: the description and the context are kept.
  const size_t asked = server_.requests.size();
  EXPECT_EQ(Init(), 0u);
  EXPECT_EQ(server_.requests.size(), asked);
}

TEST_F(IriskNeuralLink, SeventeenCallsInFlightCompleteWithAtMostFourAtTensa) {
  ASSERT_EQ(Open(), 0u);
  ASSERT_EQ(Init(), 0u);
  const Calls calls = MakeCalls(17);
  EXPECT_EQ(calls.taken, 17u);
  EXPECT_EQ(calls.completed, 17u);
  EXPECT_EQ(calls.matching, 17u);
  EXPECT_EQ(calls.given_up, 0u);
  EXPECT_LE(server_.most_at_once, 4u);
  EXPECT_EQ(server_.calls_run, 17u);
  // The bypass completes each call at once, and tensa sees none of them.
  EXPECT_EQ(Run(Id::kNeuralProperty, {1, 25345, 1}).words[0], 0u);
  EXPECT_EQ(Run(Id::kNeuralProperty, {0, 25345, 0}).words[1], 1u);
  EXPECT_EQ(Run(Id::kNeuralProperty, {0, 25346, 7}).words[1], 0u);
  const Calls bypassed = MakeCalls(5);
  EXPECT_EQ(bypassed.completed, 5u);
  EXPECT_EQ(server_.calls_run, 17u);
}

TEST_F(IriskNeuralLink, ASilentServerGivesBoundedFailuresAndTheLinkRecovers) {
  ASSERT_EQ(Open(), 0u);
  server_.silent = true;
  const Time start = chip_.Now();
  EXPECT_EQ(Init(), static_cast<uint64_t>(-1));
  // A request left unanswered is a refusal: it is not sent again within the one attempt.
  EXPECT_LT(chip_.Now() - start, 2 * kSecond);
  EXPECT_EQ(server_.requests.size(), 1u);
  EXPECT_TRUE(HasLogged("TENSA IPC command 200ms timeout"));
  EXPECT_TRUE(HasLogged("tensa gave no description of program 0"));

  server_.silent = false;
  ASSERT_EQ(Init(), 0u);
  // Calls that tensa never answers are given up after the bound, and the next ones go out.
  server_.silent = true;
  const Calls lost = MakeCalls(6, 500);
  EXPECT_EQ(lost.taken, 6u);
  EXPECT_EQ(lost.completed, 0u);
  EXPECT_EQ(lost.given_up, 6u);
  server_.silent = false;
  const Calls after = MakeCalls(6);
  EXPECT_EQ(after.completed, 6u);
  EXPECT_EQ(after.matching, 6u);
}

TEST_F(IriskNeuralLink, LateDuplicateAndOversizedCompletionsAreDropped) {
  ASSERT_EQ(Open(), 0u);
  ASSERT_EQ(Init(), 0u);
  // Each second completion meets a context that has its own already.
  server_.duplicate_completions = true;
  const Calls doubled = MakeCalls(4);
  EXPECT_EQ(doubled.completed, 4u);
  EXPECT_EQ(doubled.matching, 4u);
  server_.duplicate_completions = false;
  chip_.RunFor(50 * kMillisecond);
  const uint64_t duplicates = MakeCalls(1).strays;
  EXPECT_EQ(duplicates, 4u);

  // A completion that comes after its context gave up is dropped by its tag, and the calls
  // after it are not held up.
  server_.answer_delay = 300 * kMillisecond;
  const Calls late = MakeCalls(2, 100);
  EXPECT_EQ(late.given_up, 2u);
  server_.answer_delay = 0;
  const Calls next = MakeCalls(2);
  EXPECT_EQ(next.completed, 2u);
  chip_.RunFor(400 * kMillisecond);
  EXPECT_EQ(MakeCalls(1).strays, duplicates + 2);

  // One byte more than a sub-packet may have, and the message is not taken at all.
  server_.oversized_completions = true;
  const Calls oversized = MakeCalls(1, 300);
  EXPECT_EQ(oversized.completed, 0u);
  EXPECT_TRUE(HasLogged("does not fit; dropped"));
}

TEST_F(IriskNeuralLink, TheSelfTestWritesTheNetworksOutputAndFindsItAsExpected) {
  ASSERT_EQ(Open(), 0u);
  const Command result = Run(Id::kNeuralSelfTest, {kNetwork});
  EXPECT_EQ(result.words[0], 0u);
  EXPECT_EQ(result.words[1], 1u);
  EXPECT_EQ(result.words[2], 0u);
  EXPECT_TRUE(HasLogged("Network done"));
  EXPECT_TRUE(HasLogged("0 of 4096 bytes differ"));
}

TEST_F(IriskNeuralLink, ASelfTestWhoseCompletionIsLateKeepsItsBlockAndWakesNoLaterRun) {
  ASSERT_EQ(Open(), 0u);
  server_.answer_delay = 950 * kMillisecond;  // beyond the self-test's wait for its completion
  const Command late = Run(Id::kNeuralSelfTest, {kNetwork});
  EXPECT_EQ(late.words[1], 0u);
  EXPECT_TRUE(HasLogged("its buffers stay with tensa"));
  // The next run's call is never answered, and the first run's completion comes in while it
  // waits: that one lands in the first run's block, which was not lent again, and does not pass
  // for this run's own.
  server_.silent = true;
  const Command unanswered = Run(Id::kNeuralSelfTest, {kNetwork});
  EXPECT_NE(unanswered.words[3], late.words[3]);
  EXPECT_EQ(unanswered.words[1], 0u);
  // Answered again, a run completes as usual.
  server_.silent = false;
  server_.answer_delay = 0;
  const Command next = Run(Id::kNeuralSelfTest, {kNetwork});
  EXPECT_EQ(next.words[1], 1u);
  EXPECT_EQ(next.words[2], 0u);
}

/// The product image: the controller's client takes the rings of CISP_CMD_IPC_ENDPOINT_SET.
class IriskNeuralEndpoint : public IriskImage {
 protected:
  IriskNeuralEndpoint() { host_.Boot(); }

  uint16_t Endpoint(uint16_t id, uint32_t endpoint) {
    irisk::sCIspCmdIpcEndpoint command = server_.Endpoint();
    command.endpoint = endpoint;
    return host_.commands.Send(id, command).header.status;
  }

  NeuralEngineServer server_{host_};
};

TEST_F(IriskNeuralEndpoint, TheHostsEndpointCommandsSetAndUnsetTheClientsRings) {
  // The set takes endpoint 0 whatever the host names.
  EXPECT_EQ(Endpoint(irisk::CISP_CMD_IPC_ENDPOINT_SET, 3), irisk::kCIspCmdStatusDone);
  chip_.RunFor(kMillisecond);
  EXPECT_EQ(server_.peer().announced.size(), kSlots);
  EXPECT_EQ(server_.peer().Ping(), "hello DMBus ACK\n");
  // The unset names the host's endpoint: one the client does not have is refused.
  EXPECT_EQ(Endpoint(irisk::CISP_CMD_IPC_ENDPOINT_UNSET, 4), irisk::kCIspCmdStatusFailed);
  EXPECT_EQ(Endpoint(irisk::CISP_CMD_IPC_ENDPOINT_UNSET, 0), irisk::kCIspCmdStatusDone);
  chip_.RunFor(kMillisecond);
  EXPECT_TRUE(server_.peer().announced.empty());
}

/// The product image's attention filter, made with the back end at the controller's start: the
/// host's property makes its three networks ready over the link, and its release gives their
/// memory back. No frame reaches it here: the face camera does not stream on this board.
class IriskAttentionFilter : public IriskNeuralEndpoint {
 protected:
  IriskAttentionFilter() {
    // The attention, landmark and object-detection networks at the versions irisk requires, with
    // the output sizes that its stages read.
    server_.Serve(2, {.version = 0x020A0000, .io_bytes = 256});
    server_.Serve(3, {.version = 0x010A0000, .io_bytes = 8192});
    server_.Serve(8, {.version = 0x01020000, .io_bytes = 2048});
  }
  unsigned Requests(uint16_t command, uint16_t program) const {
    return static_cast<unsigned>(std::ranges::count_if(server_.requests, [&](const auto& r) {
      return r.cmd == command && r.builtinProgramId == program;
    }));
  }
};

TEST_F(IriskAttentionFilter, ItsNetworksAreMadeReadyOverTheLinkAndItsReleaseGivesTheirMemoryBack) {
  constexpr uint16_t kDone = irisk::kCIspCmdStatusDone;
  EXPECT_EQ(Endpoint(irisk::CISP_CMD_IPC_ENDPOINT_SET, 0), kDone);
  chip_.RunFor(kMillisecond);
  ASSERT_EQ(StreamsStartStop(irisk::CISP_CMD_START, 1), kDone);
  // The property is answered at once; the filter makes its networks ready after.
  EXPECT_EQ(ChannelPropertyWrite(0, 0x1908, 1), kDone);
  chip_.RunUntil(
      "the attention networks", [this] { return HasLogged("AD: enabled models"); }, 2 * kSecond);
  EXPECT_FALSE(HasLogged("AD: net"));
  for (uint16_t program : {2, 3, 8}) {
    EXPECT_EQ(Requests(tensa::kSubPacketDescription2, program), 1u) << program;
    EXPECT_EQ(Requests(tensa::kSubPacketLoad2, program), 1u) << program;
  }
  // The slots and one block for the filter's network memory.
  EXPECT_EQ(server_.peer().announced.size(), kSlots + 1);
  EXPECT_EQ(ChannelPropertyWrite(0, 0x1914, 0), kDone);
  EXPECT_TRUE(HasLogged("[mem] AD shared memory Obj"));
  // The settings block goes to both face-camera filters; its release to the attention filter.
  EXPECT_EQ(ChannelPropertyWrite(0, 0x18B4, 0), kDone);
  EXPECT_EQ(server_.peer().announced.size(), kSlots);
  // Enabled again, it makes its memory anew; the networks are loaded already.
  EXPECT_EQ(ChannelPropertyWrite(0, 0x1908, 1), kDone);
  EXPECT_EQ(ChannelPropertyWrite(0, 0x1914, 0), kDone);  // answered once the filter is done
  EXPECT_EQ(server_.peer().announced.size(), kSlots + 1);
  EXPECT_EQ(Requests(tensa::kSubPacketLoad2, 2), 1u);
  ASSERT_EQ(StreamsStartStop(irisk::CISP_CMD_STOP, 1), kDone);
  EXPECT_EQ(server_.peer().announced.size(), kSlots);
  EXPECT_EQ(Endpoint(irisk::CISP_CMD_IPC_ENDPOINT_UNSET, 0), kDone);
  chip_.RunFor(kMillisecond);
  EXPECT_TRUE(server_.peer().announced.empty());
}

TEST_F(IriskAttentionFilter, AStopIsNotHeldUpByItsNetworksWhileTensaIsSilent) {
  constexpr uint16_t kDone = irisk::kCIspCmdStatusDone;
  EXPECT_EQ(Endpoint(irisk::CISP_CMD_IPC_ENDPOINT_SET, 0), kDone);
  chip_.RunFor(kMillisecond);
  ASSERT_EQ(StreamsStartStop(irisk::CISP_CMD_START, 1), kDone);
  server_.silent = true;
  EXPECT_EQ(ChannelPropertyWrite(0, 0x1908, 1), kDone);
  // The stop tears the filter down, and so waits for its task, which waits for tensa.
  const uint32_t streams = 1u << 4 | 1;
  const Time start = chip_.Now();
  const auto stop = host_.commands.Send(
      irisk::CISP_CMD_STOP, std::span(reinterpret_cast<const uint8_t*>(&streams), sizeof streams),
      0, 20 * kSecond);
  EXPECT_EQ(stop.status, kDone);
  EXPECT_LT(chip_.Now() - start, 2 * kSecond);
  EXPECT_EQ(Requests(tensa::kSubPacketDescription2, 2), 1u);
  EXPECT_TRUE(HasLogged("AD: net 2 not ready"));
}

}  // namespace
}  // namespace sim
