// irisk's neural-engine client and tensa's program server, both real images on one chip: tensa
// loads a package of stand-in networks and sets its end of the link, then irisk's probe image sets
// its own, describes, loads and calls a network, and both sides unset.

#include "sim/boards/irisk_tensa/irisk_tensa_link.h"
#include "sim/host/tensa/mevik.h"
#include "sim/host/tensa/neural_client.h"
#include "sim/host/tensa/reference.h"
#include "sim/host/tensa/server_client.h"
#include "sim/host/tensa/stand_ins.h"
#include "sim/host/tensa/tensa_host.h"
#include "tests/irisk/fixtures.h"

namespace sim {
namespace {

constexpr uint32_t kNetwork = 0;
constexpr uint32_t kUser = 0x6164'6d74;

class IriskAndTensa : public IriskProbe {
 protected:
  IriskAndTensa() {
    tensa_host_.Boot();
    const MevikProgram programs[] = {{.builtin_id = kNetwork,
                                      .version = NeuralEngineClient::RequiredVersion(kNetwork),
                                      .compiler_version = 0x501,
                                      .program = &detector_}};
    const std::vector<uint8_t> package = WriteMevik(programs);
    package_at_ = PlacePackage(chip_, package);
    package_bytes_ = package.size();
    EXPECT_EQ(PackageCommand(tensa_host_, tensa::LOAD_MEVIK, package_at_, package_bytes_),
              tensa::kStatusDone);
  }

  Command Run(Id id, std::initializer_list<uint64_t> words, Time timeout = 20 * kSecond) {
    const Command answer = channels_.Command(Make(id, words), timeout);
    EXPECT_EQ(answer.header.status, irisk_probe::kDone) << "command " << static_cast<int>(id);
    return answer;
  }
  uint16_t TensaEndpoint(tensa::eCPemvoCmd id) {
    return tensa_host_.Command(id, link_.TensaEndpoint(), 5 * kSecond).header.status;
  }
  uint64_t IriskOpen() {
    const irisk::sCIspCmdIpcEndpoint endpoint = link_.IriskEndpoint();
    return Run(Id::kNeuralOpen,
               {endpoint.readRing, endpoint.writeRing, endpoint.readLength,
                endpoint.notifierRegister,
                IriskTensaLink::kTensaDoorbell + IriskTensaLink::kAcknowledgeOffset,
                irisk::board::kNeuralEngineInterrupt})
        .words[0];
  }

  TensaBoard tensa_board_{chip_};
  // The two hosts are one: irisk's buffers are named to tensa by the handles that it gave them.
  TensaHost tensa_host_{tensa_board_, channels_.shared_blocks()};
  IriskTensaLink link_{host_.board, tensa_board_};
  TensaProgramBuilder detector_{3};
  uint64_t package_at_ = 0;
  uint64_t package_bytes_ = 0;
};

TEST_F(IriskAndTensa, SeventeenCallsThroughTheClientRunOnTheEngineAndBothSidesUnset) {
  ASSERT_EQ(TensaEndpoint(tensa::IPC_ENDPOINT_SET2), tensa::kStatusDone);
  ASSERT_EQ(IriskOpen(), 0u);
  const Command init = Run(Id::kNeuralInit, {kNetwork, kUser});
  ASSERT_EQ(init.words[0], 0u);
  EXPECT_EQ(init.words[1], 2u);
  EXPECT_EQ(init.words[2], NeuralEngineClient::RequiredVersion(kNetwork));
  EXPECT_EQ(init.words[3], TensaProgramBuilder::kBufferBytes);
  EXPECT_FALSE(HasLogged("Ver. mismatch"));

  // More calls than tensa holds at once: irisk's client keeps the rest until there is room, so
  // tensa turns none away, and each output is what the host works out for its input.
  constexpr uint64_t kCalls = 17;
  const Command calls = Run(Id::kNeuralCalls, {kNetwork, kCalls, 2000});
  EXPECT_EQ(calls.words[0], kCalls);
  EXPECT_EQ(calls.words[1], kCalls);
  EXPECT_EQ(calls.words[4], 0u);
  const uint64_t bytes = init.words[3];
  for (uint64_t n = 0; n < kCalls; ++n) {
    std::vector<uint8_t> input(TensaProgramBuilder::kDataBytes);
    for (size_t k = 0; k < input.size(); ++k) {
      input[k] = static_cast<uint8_t>(n * 7 + k);
    }
    EXPECT_EQ(BytesAt(calls.words[5] + (2 * n + 1) * bytes, TensaProgramBuilder::kDataBytes),
              detector_.Expected(input))
        << "call " << n;
  }
  EXPECT_FALSE(tensa_board_.core.HasLogged("request refused"));

  const Command closed = Run(Id::kNeuralClose, {0});
  EXPECT_EQ(closed.words[0], 0u);
  EXPECT_EQ(closed.words[1], 1u);
  EXPECT_EQ(TensaEndpoint(tensa::IPC_ENDPOINT_UNSET2), tensa::kStatusDone);
  EXPECT_EQ(PackageCommand(tensa_host_, tensa::UNLOAD_MEVIK, package_at_, package_bytes_),
            tensa::kStatusDone);
}

TEST_F(IriskAndTensa, IrisksClientTakesEveryStandInAndItsCallsGiveWhatTheHostWorksOut) {
  ASSERT_EQ(PackageCommand(tensa_host_, tensa::UNLOAD_MEVIK, package_at_, package_bytes_),
            tensa::kStatusDone);
  const std::vector<StandInNetwork> networks = BuildStandIns();
  const std::vector<uint8_t> package = WriteStandInPackage(networks);
  package_at_ = PlacePackage(chip_, package);
  package_bytes_ = package.size();
  ASSERT_EQ(PackageCommand(tensa_host_, tensa::LOAD_MEVIK, package_at_, package_bytes_),
            tensa::kStatusDone);
  ASSERT_EQ(TensaEndpoint(tensa::IPC_ENDPOINT_SET2), tensa::kStatusDone);
  ASSERT_EQ(IriskOpen(), 0u);

  // Each network is described and loaded by irisk's client, and holds the version it requires.
  for (const StandInNetwork& network : networks) {
    const Command init = Run(Id::kNeuralInit, {network.builtin_id, kUser + network.builtin_id});
    EXPECT_EQ(init.words[0], 0u) << "program " << network.builtin_id;
    EXPECT_EQ(init.words[2], NeuralEngineClient::RequiredVersion(network.builtin_id));
  }
  EXPECT_FALSE(HasLogged("Ver. mismatch"));

  // The face network's calls, more than tensa holds at once: each output is its input.
  constexpr uint64_t kCalls = 17;
  const Command calls = Run(Id::kNeuralCalls, {kNetwork, kCalls, 2000});
  EXPECT_EQ(calls.words[1], kCalls);
  EXPECT_EQ(calls.words[4], 0u);
  const TensaProgramBuilder& faces = networks.front().program;
  for (uint64_t n = 0; n < kCalls; ++n) {
    TensaBuffers buffers;
    buffers[7].resize(stand_in::kFaceBytes);
    for (size_t k = 0; k < buffers[7].size(); ++k) {
      buffers[7][k] = static_cast<uint8_t>(n * 7 + k);
    }
    buffers[8].assign(stand_in::kFaceBytes, 0);
    EXPECT_EQ(BytesAt(calls.words[5] + (2 * n + 1) * stand_in::kFaceBytes, stand_in::kFaceBytes),
              RunReference(faces, buffers).at(8))
        << "call " << n;
  }
  EXPECT_EQ(Run(Id::kNeuralClose, {0}).words[0], 0u);
  EXPECT_EQ(TensaEndpoint(tensa::IPC_ENDPOINT_UNSET2), tensa::kStatusDone);
}

}  // namespace
}  // namespace sim
