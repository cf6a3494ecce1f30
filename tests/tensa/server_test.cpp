// The program server through the whole image: the host loads a package of built-in networks, and
// irisk's neural-engine client, played here on the media bus, describes, loads, calls and unloads
// them. The engine model runs the calls, and the client judges the output by the host's own
// working.

#include <gmock/gmock.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <functional>
#include <random>
#include <span>

#include "sim/host/tensa/mevik.h"
#include "sim/host/tensa/neural_client.h"
#include "sim/host/tensa/server_client.h"
#include "tensa/abi/package.h"
#include "tensa/board.h"
#include "tests/tensa/tensa_test.h"

namespace sim {
namespace {

using namespace tensa;
using Shared = TensaServerClient::Shared;

// Serves built-in networks from a package in host memory to a client on the media bus, and
// compares each output with what the builder works out from the same input. The order is fixed:
// the package is loaded first, opening the client's endpoint then sets up its programs, and a
// network is described and loaded before it is called. Teardown runs the other way, since the
// package cannot be unloaded while the endpoint is set. A request that fails a check gets no
// reply, so the tests look for silence within a time limit together with a line in the log. The
// rig keeps the package's address and size for the unload, and prints the firmware's log when a
// test fails.
struct ServerRig : TensaRig {
  ~ServerRig() {
    // An exception that leaves the test body destroys the rig before the test framework has
    // recorded a failure, so HasFailure alone would miss it and the log would be lost.
    if (testing::Test::HasFailure() || std::uncaught_exceptions() > 0) {
      for (const std::string& line : board.core.log()) {
        std::fprintf(stderr, "| %s\n", line.c_str());
      }
    }
  }
  /// Places the package in host memory and loads it; the status.
  uint16_t LoadPackage(const std::vector<uint8_t>& bytes) {
    // The address and size are kept because the unload has to name the same pair; a size that is
    // one byte off is refused.
    package_at = PlacePackage(chip, bytes);
    package_bytes = bytes.size();
    return PackageCommand(LOAD_MEVIK, package_at, package_bytes);
  }
  uint16_t PackageCommand(eCPemvoCmd id, uint64_t at, uint64_t size) {
    // The qualification is needed: inside the struct the plain name finds this member, which hides
    // the free function.
    return sim::PackageCommand(host, id, at, size);
  }
  uint16_t UnloadPackage() { return PackageCommand(UNLOAD_MEVIK, package_at, package_bytes); }

  /// An input of the call's own, and an output cleared.
  std::pair<Shared, Shared> CallBuffers(uint8_t seed) {
    // Both buffers are newly shared on each call, so calls in flight at once never write into each
    // other's output.
    const Shared input = client.Share(TensaProgramBuilder::kBufferBytes);
    const Shared output = client.Share(TensaProgramBuilder::kBufferBytes);
    auto in = chip.host_memory().Bytes(input.address, input.size);
    for (size_t i = 0; i < in.size(); ++i) {
      // Seed 7 gives 7, 20, 33 and so on, modulo 256. As 13 is odd, all 256 values occur before
      // the pattern repeats, and two different seeds differ in every byte.
      in[i] = static_cast<uint8_t>(seed + i * 13);
    }
    auto out = chip.host_memory().Bytes(output.address, output.size);
    // Cleared so that an output left over from earlier use of the memory cannot pass for this
    // call's result.
    std::ranges::fill(out, 0);
    return {input, output};
  }
  // Returns a copy, so a result can be kept and compared after the memory has changed.
  std::vector<uint8_t> Bytes(const Shared& buffer, uint32_t size) {
    auto bytes = chip.host_memory().Bytes(buffer.address, size);
    return {bytes.begin(), bytes.end()};
  }
  /// Describe and load, then a version-1 call of procedure 0 on fresh buffers; whether its output
  /// is right.
  bool CallMatches(const TensaProgramBuilder& program, uint32_t id, uint8_t seed) {
    // A description or load without an answer ends in false and not in a test failure, so callers
    // can also use this to check that a network is not served.
    if (!client.Request(kSubPacketDescription, id) || !client.Request(kSubPacketLoad, id)) {
      return false;
    }
    const auto [input, output] = CallBuffers(seed);
    const auto done = client.Request(kSubPacketProcedureCall, id, 0, {input, output}, kSecond);
    return done && done->packet.cmd == kSubPacketProcedureCallDone &&
           Bytes(output, TensaProgramBuilder::kDataBytes) ==
               program.Expected(Bytes(input, TensaProgramBuilder::kDataBytes));
  }

  // The host belongs to the base struct, so it is built before this client and outlives it.
  TensaServerClient client{host};
  uint64_t package_at = 0;
  uint64_t package_bytes = 0;
};

TEST(TensaServer, ThePeerDescribesLoadsCallsAndUnloadsABuiltInProgram) {
  ServerRig rig;
  TensaProgramBuilder detector(3);
  TensaProgramBuilder tracker(2);
  const MevikProgram programs[] = {
      {.builtin_id = 0, .version = 0x11, .compiler_version = 0x501, .program = &detector},
      {.builtin_id = 9, .version = 0x29, .compiler_version = 0x502, .program = &tracker},
  };
  ASSERT_EQ(rig.LoadPackage(WriteMevik(programs)), kStatusDone);
  ASSERT_EQ(rig.client.Open(), kStatusDone);

  // Version 1: the generic list of the network, its version after the description.
  auto reply = rig.client.Request(kSubPacketDescription, 0);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->packet.cmd, kSubPacketDescriptionReply);
  ASSERT_EQ(reply->buffers.size(), 1u);
  const sTensaProgramDescription description = rig.client.Description();
  ASSERT_EQ(description.numIoBuffers, 2u);
  EXPECT_EQ(description.buffers[0].bufferIndex, TensaProgramBuilder::kInputIndex);
  EXPECT_EQ(description.buffers[1].bufferIndex, TensaProgramBuilder::kOutputIndex);
  EXPECT_EQ(description.programVersion, 0x11u);

  reply = rig.client.Request(kSubPacketLoad, 0);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->packet.cmd, kSubPacketLoadReply);
  const sTensaProgramContext context = rig.client.Context(false);
  EXPECT_NE(context.programId, kInvalidId);
  EXPECT_NE(context.processId, kInvalidId);

  // Six calls are more than the server's four parameter buffers and four command buffers, so the
  // later ones succeed only if the earlier ones gave theirs back.
  for (uint8_t call = 0; call < 6; ++call) {
    const auto [input, output] = rig.CallBuffers(call);
    reply = rig.client.Request(kSubPacketProcedureCall, 0, 0, {input, output}, kSecond);
    ASSERT_TRUE(reply) << "call " << int{call};
    EXPECT_EQ(reply->packet.cmd, kSubPacketProcedureCallDone);
    // A call carries one buffer of the protocol's own ahead of the network's input and output, and
    // the completion returns all three.
    EXPECT_EQ(reply->buffers.size(), 3u);
    EXPECT_EQ(rig.Bytes(output, TensaProgramBuilder::kDataBytes),
              detector.Expected(rig.Bytes(input, TensaProgramBuilder::kDataBytes)));
  }
  // Six calls of a three-descriptor network make 18. Describing and loading must not run anything
  // on the engine.
  EXPECT_EQ(rig.board.engine.descriptors_run(), 6u * 3u);

  reply = rig.client.Request(kSubPacketUnload, 0);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->packet.cmd, kSubPacketUnloadReply);
  EXPECT_EQ(rig.client.Context(false).programId, kInvalidId);
  EXPECT_EQ(rig.client.Context(false).processId, kInvalidId);
  // Unloading leaves the program: it loads again without a new set-up.
  EXPECT_TRUE(rig.client.Request(kSubPacketLoad, 0));
  // The program id is the one from before the unload, so the program itself stayed in place. The
  // process id is not compared.
  EXPECT_EQ(rig.client.Context(false).programId, context.programId);

  // Version 2: the procedures' buffers, and a call that writes its addresses into buffer 0.
  ASSERT_TRUE(rig.client.Request(kSubPacketDescription2, 9));
  // A copy taken before the call. The call writes its addresses into the shared buffer, which is
  // therefore read again afterwards.
  const auto description2 = std::make_unique<sTensaProgramDescription2>(rig.client.Description2());
  ASSERT_EQ(description2->numProcedures, 1u);
  EXPECT_EQ(description2->procedures[0].numIoBuffers, 2u);
  EXPECT_EQ(description2->programVersion, 0x29u);
  ASSERT_TRUE(rig.client.Request(kSubPacketLoad2, 9));
  const auto [input, output] = rig.CallBuffers(77);
  reply = rig.client.Request(CTENSA_SUB_PACKET_CMD_PROCEDURE_CALL, 9, 0, {input, output}, kSecond);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->packet.cmd, kSubPacketProcedureCallDone);
  EXPECT_EQ(rig.Bytes(output, TensaProgramBuilder::kDataBytes),
            tracker.Expected(rig.Bytes(input, TensaProgramBuilder::kDataBytes)));
  const auto written = rig.client.Description2();
  EXPECT_EQ(written.procedures[0].buffers[0].buffer, input.address);
  EXPECT_EQ(written.procedures[0].buffers[1].buffer, output.address);

  // Unset deletes the programs; the package then goes, and the same package serves again.
  EXPECT_EQ(rig.client.Close(), kStatusDone);
  EXPECT_EQ(rig.UnloadPackage(), kStatusDone);
  EXPECT_EQ(rig.LoadPackage(WriteMevik(programs)), kStatusDone);
  ASSERT_EQ(rig.client.Open(), kStatusDone);
  EXPECT_TRUE(rig.CallMatches(detector, 0, 5));
}

TEST(TensaServer, IrisksClientRunsANetworkAsItsProtocolStates) {
  ServerRig rig;
  TensaProgramBuilder detector(3);
  // A network of the most buffers that irisk's calls carry: five scratch buffers beside the input
  // and the output.
  TensaProgramBuilder wide(2);
  // A call holds at most eight buffers. One is the protocol's own and two are the input and the
  // output, which leaves five for scratch.
  constexpr uint32_t kScratch = NeuralEngineClient::kMaxCallBuffers - 3;
  // The section must grow before the descriptors are touched, since resizing may move the bytes
  // and would leave an earlier reference dangling.
  wide.generic.resize(sCPemvoCmdProgramGenericSection::Bytes(2 + kScratch));
  for (uint32_t i = 0; i < kScratch; ++i) {
    sCPemvoBufferDescriptor& scratch = wide.Generic().buffers[2 + i];
    // The output's descriptor is copied for its size and other fields. The index is then counted
    // on from the output's, so no two scratch buffers share one, and the type is changed so that
    // the buffer is not taken for a second output.
    scratch = wide.Generic().buffers[1];
    scratch.bufferIndex = TensaProgramBuilder::kOutputIndex + 1 + i;
    scratch.type = kBufferIntermediate;
  }
  wide.Generic().totalBufferNbr = 2 + kScratch;
  const MevikProgram programs[] = {
      {.builtin_id = 0, .version = NeuralEngineClient::RequiredVersion(0), .program = &detector},
      {.builtin_id = 9, .version = NeuralEngineClient::RequiredVersion(9), .program = &wide}};
  ASSERT_EQ(rig.LoadPackage(WriteMevik(programs)), kStatusDone);
  ASSERT_EQ(rig.client.Open(), kStatusDone);
  NeuralEngineClient irisk(rig.client);
  const uint32_t detector_user = irisk.RegisterUser();
  const uint32_t other_user = irisk.RegisterUser();

  // The description and version in the slot, then the context in place of the all-ones preset.
  ASSERT_TRUE(irisk.Describe(detector_user, 0));
  const sTensaProgramDescription2& description = irisk.Description(0);
  ASSERT_EQ(description.numProcedures, 1u);
  ASSERT_EQ(description.procedures[0].numIoBuffers, 2u);
  EXPECT_EQ(description.procedures[0].buffers[0].type, kBufferInput);
  EXPECT_EQ(description.procedures[0].buffers[1].type, kBufferOutput);
  EXPECT_EQ(description.programVersion, NeuralEngineClient::RequiredVersion(0));
  ASSERT_TRUE(irisk.Load(detector_user, 0));
  EXPECT_NE(irisk.Context(0).programId, kInvalidId);
  EXPECT_NE(irisk.Context(0).processId, kInvalidId);

  // Two users' calls in flight at once: each completion reaches its own user with its tag, and
  // the call's buffers, each of the size its descriptor gives.
  const auto [first_in, first_out] = rig.CallBuffers(3);
  const auto [second_in, second_out] = rig.CallBuffers(91);
  const Shared first[] = {first_in, first_out};
  const Shared second[] = {second_in, second_out};
  ASSERT_TRUE(irisk.Call(detector_user, 0, 0, 0x0002'0017, first));
  // The second call goes out before the first is awaited, and the two use different tags, users
  // and seeds, so a mix-up of any of them would show.
  ASSERT_TRUE(irisk.Call(other_user, 0, 0, 0x0003'0018, second));
  // The later call is awaited first. If the earlier one completes before it, the client has to
  // keep that completion until its own user asks.
  const auto other = irisk.AwaitCompletion(other_user, 0x0003'0018);
  const auto mine = irisk.AwaitCompletion(detector_user, 0x0002'0017);
  ASSERT_TRUE(mine && other);
  EXPECT_EQ(mine->builtin_id, 0u);
  EXPECT_EQ(mine->procedure, 0u);
  // Entry 0 is the protocol's own buffer, so the caller's input is entry 1 and the output entry 2.
  ASSERT_EQ(mine->buffers.size(), 3u);
  EXPECT_EQ(mine->buffers[1].handle, first_in.handle);
  EXPECT_EQ(mine->buffers[2].size, TensaProgramBuilder::kBufferBytes);
  EXPECT_EQ(rig.Bytes(first_out, TensaProgramBuilder::kDataBytes),
            detector.Expected(rig.Bytes(first_in, TensaProgramBuilder::kDataBytes)));
  EXPECT_EQ(rig.Bytes(second_out, TensaProgramBuilder::kDataBytes),
            detector.Expected(rig.Bytes(second_in, TensaProgramBuilder::kDataBytes)));
  // A procedure that the description does not have is not sent.
  EXPECT_FALSE(irisk.Call(detector_user, 0, 1, 1, first));

  // Eight buffers in all, and the tag still comes back whole.
  ASSERT_TRUE(irisk.Describe(other_user, 9) && irisk.Load(other_user, 9));
  ASSERT_EQ(irisk.Description(9).procedures[0].numIoBuffers, 2 + kScratch);
  const Shared scratch = rig.client.Share(TensaProgramBuilder::kBufferBytes);
  // One buffer is given for each kind, not for each descriptor: the five scratch entries all
  // receive the same one. That is why the completion lists eight buffers and its last handle is
  // the scratch buffer's.
  const Shared widest[] = {second_in, second_out, scratch};
  ASSERT_TRUE(irisk.Call(other_user, 9, 0, 0xFFFF'FFFE, widest));
  const auto full = irisk.AwaitCompletion(other_user, 0xFFFF'FFFE);
  ASSERT_TRUE(full);
  EXPECT_EQ(full->builtin_id, 9u);
  EXPECT_EQ(full->buffers.size(), NeuralEngineClient::kMaxCallBuffers);
  EXPECT_EQ(full->buffers.back().handle, scratch.handle);
  EXPECT_EQ(rig.Bytes(second_out, TensaProgramBuilder::kDataBytes),
            wide.Expected(rig.Bytes(second_in, TensaProgramBuilder::kDataBytes)));

  ASSERT_TRUE(irisk.Unload(detector_user, 0));
  EXPECT_EQ(irisk.Context(0).programId, kInvalidId);
  EXPECT_EQ(irisk.Context(0).processId, kInvalidId);
  // Checked before the next step on purpose, because the request for slot 24 raises the count of
  // lost requests to 1.
  EXPECT_EQ(irisk.dropped(), 0u);
  EXPECT_EQ(irisk.lost(), 0u);

  // Slot 24 is irisk's but beyond tensa's networks: no answer comes, and irisk's timer says so.
  EXPECT_FALSE(irisk.Describe(detector_user, 24));
  EXPECT_EQ(irisk.lost(), 1u);
  EXPECT_EQ(rig.client.Close(), kStatusDone);
}

TEST(TensaServer, ATrackerTakesTheBuffersOfItsProcedureFromTheGenericList) {
  ServerRig rig;
  // A tracker's generic list of 21: entries 0, 1 and 2 are procedure 0's, 0, 19 and 20 the last's.
  TensaProgramBuilder tracker(2);
  tracker.generic.resize(sCPemvoCmdProgramGenericSection::Bytes(21));
  auto& list = tracker.Generic();
  // Copies and not references, because the loop below writes over entries 0 and 1 before they are
  // put back.
  const sCPemvoBufferDescriptor input = list.buffers[0];
  const sCPemvoBufferDescriptor output = list.buffers[1];
  list.totalBufferNbr = 21;
  for (uint32_t k = 0; k < 21; ++k) {
    list.buffers[k] = input;
    // Every entry gets an index that tells its place in the list: entry 19 becomes 59 and entry 20
    // becomes 60, the values expected in the description.
    list.buffers[k].bufferIndex = 40 + k;
    list.buffers[k].type = kBufferIntermediate;
  }
  list.buffers[0] = input;
  list.buffers[1] = output;
  const MevikProgram programs[] = {{.builtin_id = 10, .program = &tracker}};
  ASSERT_EQ(rig.LoadPackage(WriteMevik(programs)), kStatusDone);
  ASSERT_EQ(rig.client.Open(), kStatusDone);

  ASSERT_TRUE(rig.client.Request(kSubPacketDescription, 10));
  const sTensaProgramDescription description = rig.client.Description();
  // The version-1 description shows the last procedure's entries 0, 19 and 20, while the call
  // further down uses procedure 0 and its entries 0, 1 and 2. The two lists agree only in the
  // input.
  ASSERT_EQ(description.numIoBuffers, 3u);
  EXPECT_EQ(description.buffers[0].bufferIndex, TensaProgramBuilder::kInputIndex);
  EXPECT_EQ(description.buffers[1].bufferIndex, 59u);
  EXPECT_EQ(description.buffers[2].bufferIndex, 60u);
  ASSERT_TRUE(rig.client.Request(kSubPacketLoad, 10));

  // Procedure 0 runs on entries 0, 1 and 2: the input, the output and one more.
  const auto [in, out] = rig.CallBuffers(3);
  const Shared extra = rig.client.Share(TensaProgramBuilder::kBufferBytes);
  const auto done = rig.client.Request(kSubPacketProcedureCall, 10, 0, {in, out, extra}, kSecond);
  ASSERT_TRUE(done);
  EXPECT_EQ(done->packet.cmd, kSubPacketProcedureCallDone);
  EXPECT_EQ(rig.Bytes(out, TensaProgramBuilder::kDataBytes),
            tracker.Expected(rig.Bytes(in, TensaProgramBuilder::kDataBytes)));
  // The tracker has ten procedures.
  const uint32_t user = rig.client.Post(kSubPacketProcedureCall, 10, 10, {in, out, extra});
  EXPECT_FALSE(rig.client.Await(user, 20 * kMillisecond));
  EXPECT_TRUE(rig.HasLogged("procedureId <= tempMaxProcedure"));
}

/// The light checksum as the host works it out: every eighth word of the buffer, at most 512 of
/// them, folded to 16 bits; with the number of words taken above it.
uint32_t LightCheck(std::span<const uint8_t> bytes) {
  constexpr size_t kStep = 8, kMostSamples = 512;
  const size_t samples = std::min(kMostSamples, bytes.size() / 4 / kStep);
  uint32_t folded = 0;
  for (size_t i = 0; i < samples; ++i) {
    uint32_t word;
    // Copied by memcpy because a byte buffer need not be aligned for a 32-bit read.
    std::memcpy(&word, bytes.data() + 4 * kStep * i, 4);
    folded ^= word;
  }
  // The two halves of the folded word are combined by exclusive or: 0x12345678 becomes 0x1234 ^
  // 0x5678 = 0x444C. The shift binds tighter than the or, so the count is placed above the 16
  // bits.
  return static_cast<uint32_t>(samples) << 16 | ((folded >> 16) ^ (folded & 0xFFFF));
}

TEST(TensaServer, WhileItsPropertyAsksACallsCompletionCarriesTheChecksumOfItsOutput) {
  ServerRig rig;
  TensaProgramBuilder detector(3);
  const MevikProgram programs[] = {{.builtin_id = 0, .program = &detector}};
  ASSERT_EQ(rig.LoadPackage(WriteMevik(programs)), kStatusDone);
  ASSERT_EQ(rig.client.Open(), kStatusDone);
  ASSERT_TRUE(rig.client.Request(kSubPacketDescription, 0));
  ASSERT_TRUE(rig.client.Request(kSubPacketLoad, 0));
  // Returns the checksum carried by the completion and the one worked out from the output in host
  // memory. Without a completion the first is ~0, whose upper half of 65535 is past the 512
  // samples possible, so it can never match by chance.
  const auto call = [&](uint8_t seed) {
    const auto [input, output] = rig.CallBuffers(seed);
    const auto done = rig.client.Request(kSubPacketProcedureCall, 0, 0, {input, output}, kSecond);
    EXPECT_TRUE(done && done->packet.cmd == kSubPacketProcedureCallDone);
    const uint32_t expected = LightCheck(rig.Bytes(output, TensaProgramBuilder::kBufferBytes));
    return std::pair{done ? done->packet.outputCheck : ~0u, expected};
  };
  EXPECT_EQ(call(5).first, 0u);  // not asked for: the reserved word as the client sent it
  ASSERT_EQ(rig.host.WriteProperty(0x10AA, 1), kStatusDone);
  for (const uint8_t seed : {7, 200}) {
    const auto [carried, expected] = call(seed);
    EXPECT_EQ(carried, expected) << "seed " << int{seed};
    EXPECT_EQ(carried >> 16, TensaProgramBuilder::kBufferBytes / 4 / 8);
  }
  EXPECT_TRUE(rig.HasLogged("Net steps 128 crc "));
  // The property is written back to 0 and the next call carries 0 again, so it takes effect
  // without opening the endpoint or loading the network anew.
  ASSERT_EQ(rig.host.WriteProperty(0x10AA, 0), kStatusDone);
  EXPECT_EQ(call(9).first, 0u);
}

/// Network 0 of four descriptors, described and loaded by irisk's client.
struct DetectorRig : ServerRig {
  bool Ready() {
    const MevikProgram programs[] = {{.builtin_id = 0, .program = &detector}};
    return LoadPackage(WriteMevik(programs)) == kStatusDone && client.Open() == kStatusDone &&
           irisk.Describe(user, 0) && irisk.Load(user, 0);
  }

  TensaProgramBuilder detector{4};
  NeuralEngineClient irisk{client};
  // Declared after irisk, because members are built in the order of their declaration and this one
  // is registered with it.
  uint32_t user = irisk.RegisterUser();
};

TEST(TensaServer, ABurstOfCallsBeyondTheFourInFlightAllComplete) {
  DetectorRig rig;
  ASSERT_TRUE(rig.Ready());
  // Nine calls sent at once, more than the four parameter buffers and the four command buffers.
  constexpr uint32_t kCalls = 9;
  std::vector<std::pair<Shared, Shared>> buffers;
  for (uint32_t i = 0; i < kCalls; ++i) {
    // Every call gets its own seed, from 0 to 136 in steps of 17, so an output that belongs to
    // another call would not match.
    buffers.push_back(rig.CallBuffers(static_cast<uint8_t>(17 * i)));
    const Shared by_kind[] = {buffers.back().first, buffers.back().second};
    ASSERT_TRUE(rig.irisk.Call(rig.user, 0, 0, 100 + i, by_kind));
  }
  // All calls are out before the first wait. The tag 100 + i pairs each completion with its call,
  // so the order in which they finish does not matter.
  for (uint32_t i = 0; i < kCalls; ++i) {
    ASSERT_TRUE(rig.irisk.AwaitCompletion(rig.user, 100 + i, kSecond)) << "call " << i;
    EXPECT_EQ(rig.Bytes(buffers[i].second, TensaProgramBuilder::kDataBytes),
              rig.detector.Expected(rig.Bytes(buffers[i].first, TensaProgramBuilder::kDataBytes)))
        << "call " << i;
  }
  EXPECT_EQ(rig.irisk.dropped(), 0u);
  EXPECT_EQ(rig.client.Close(), kStatusDone);
}

TEST(TensaServer, CallsBeyondItsCommandBuffersAreTurnedAwayAndCountedWhileTheRestComplete) {
  DetectorRig rig;
  ASSERT_TRUE(rig.Ready());
  // Seventeen calls at once, as many as irisk's filters can have out. Once the four command
  // buffers are taken, the rest are refused on arrival with their buffers given back, and those
  // that got in complete: nothing stops the media bus's task.
  // One input for all, so that the endpoint's 32 buffers hold an output for each.
  constexpr uint32_t kCalls = 17;
  // With an input and an output each, 17 calls would need 34 buffers, more than the endpoint's 32.
  // The shared input is only read, so the calls can use it at the same time.
  const auto [input, first_output] = rig.CallBuffers(29);
  std::vector<std::pair<Shared, Shared>> buffers{{input, first_output}};
  for (uint32_t i = 1; i < kCalls; ++i) {
    buffers.emplace_back(input, rig.client.Share(TensaProgramBuilder::kBufferBytes));
  }
  const std::vector<uint8_t> expected =
      rig.detector.Expected(rig.Bytes(input, TensaProgramBuilder::kDataBytes));
  for (uint32_t i = 0; i < kCalls; ++i) {
    const Shared by_kind[] = {buffers[i].first, buffers[i].second};
    ASSERT_TRUE(rig.irisk.Call(rig.user, 0, 0, 200 + i, by_kind));
  }
  const auto matches = [&](uint32_t i) {
    return rig.Bytes(buffers[i].second, TensaProgramBuilder::kDataBytes) == expected;
  };
  std::vector<uint32_t> unanswered;
  for (uint32_t i = 0; i < kCalls; ++i) {
    // A refused call gets no completion, so a wait that runs out is a valid outcome here and is
    // collected, not failed.
    if (rig.irisk.AwaitCompletion(rig.user, 200 + i, kSecond)) {
      EXPECT_TRUE(matches(i)) << "call " << i;
    } else {
      unanswered.push_back(i);
    }
  }
  // The log holds one line for each refusal. Comparing this with the number of unanswered calls
  // shows that no call went missing without having been refused.
  const auto refusals = std::ranges::count_if(rig.board.core.log(), [](const std::string& line) {
    return line.find("request refused") != std::string::npos;
  });
  EXPECT_GE(kCalls - unanswered.size(), 4u);  // the server's four command buffers
  EXPECT_FALSE(unanswered.empty());
  EXPECT_EQ(static_cast<size_t>(refusals), unanswered.size());
  // Sent again one at a time, each refused call completes.
  for (const uint32_t i : unanswered) {
    // The same buffers and tag are used again, which works only if the refusal gave the buffers
    // back. Waiting for each call before the next keeps a command buffer free.
    const Shared by_kind[] = {buffers[i].first, buffers[i].second};
    ASSERT_TRUE(rig.irisk.Call(rig.user, 0, 0, 200 + i, by_kind));
    ASSERT_TRUE(rig.irisk.AwaitCompletion(rig.user, 200 + i, kSecond)) << "call " << i;
    EXPECT_TRUE(matches(i)) << "call " << i;
  }
  EXPECT_EQ(rig.irisk.dropped(), 0u);
  // The refused calls' buffers went back, so the unset does not wait for them.
  EXPECT_EQ(rig.client.Close(), kStatusDone);
}

TEST(TensaServer, RequestsThatFailACheckGetNoReplyAndLeaveTheServerServing) {
  ServerRig rig;
  TensaProgramBuilder program(2);
  const MevikProgram programs[] = {{.builtin_id = 0, .program = &program}};
  ASSERT_EQ(rig.LoadPackage(WriteMevik(programs)), kStatusDone);
  ASSERT_EQ(rig.client.Open(), kStatusDone);
  const auto [input, output] = rig.CallBuffers(1);
  // Large enough to be shared, but smaller than the buffer that the procedure's descriptor asks
  // for.
  const Shared small = rig.client.Share(256);

  // The cases run in order against one server, and some leave state behind: the wrong context
  // stays until it is written again, and the description requested for the first call case also
  // serves the one after it. Keep that in mind when moving a case.
  const struct {
    const char* what;
    std::function<uint32_t()> post;
    const char* logged;
  } cases[] = {
      {"a size past the sub-packet's room",
       [&] { return rig.client.Post(kSubPacketDescription, 0, 0, {}, 69); },
       "maxCmdBufSize >= sizeof(*pMsg) + pCmdHdr->size"},
      {"a reply code as a request", [&] { return rig.client.Post(kSubPacketDescriptionReply, 0); },
       "ASSERT: 0"},
      {"a command past the last", [&] { return rig.client.Post(12, 0); }, "ASSERT: 0"},
      {"a description with two buffers",
       [&] { return rig.client.Post(kSubPacketDescription, 0, 0, {small}); }, "pMsg->bufNbr == 1"},
      {"an id past the table", [&] { return rig.client.Post(kSubPacketLoad, 23); },
       "builtinProgramId < maxProgramServerSupported"},
      {"an id without a program", [&] { return rig.client.Post(kSubPacketLoad, 4); },
       "progProcInfo[builtinProgramId].valid"},
      {"an unload with ids not its own",
       [&] {
         // These ids belong to no program that this client loaded, so the server must compare them
         // with its own record before it unloads anything.
         rig.client.SetContext(false, {1234, 5});
         return rig.client.Post(kSubPacketUnload, 0);
       },
       "(int32_t) progProcInfo[builtinProgramId].progId == pCtx->programId"},
      {"a call with one buffer too few",
       [&] {
         // The description comes first so that the wrong number of buffers is the only fault. The
         // network needs three, its own two and the protocol's one, and this call brings two.
         rig.client.Request(kSubPacketDescription, 0);
         return rig.client.Post(kSubPacketProcedureCall, 0, 0, {input});
       },
       "pMsg->bufNbr == 1 + progDesc.numIoBuffers"},
      {"a call with a buffer smaller than the procedure's",
       [&] {
         return rig.client.Post(kSubPacketProcedureCall, 0, 0, {input, small});
       },
       "pMsg->bufSize[j] >= the procedure's buffer size"},
      {"a version-2 call of procedure 16",
       [&] { return rig.client.Post(CTENSA_SUB_PACKET_CMD_PROCEDURE_CALL, 0, 16, {input}); },
       "pProgCallSubPacket->procedureId < 16"},
  };
  for (const auto& c : cases) {
    const uint32_t user = c.post();
    // Silence alone could also mean a server that has stopped. The log line proves which check
    // refused the request, and the call after the loop proves that the server still runs.
    EXPECT_FALSE(rig.client.Await(user, 20 * kMillisecond)) << c.what;
    EXPECT_TRUE(rig.HasLogged(c.logged)) << c.what;
  }
  EXPECT_EQ(rig.client.Pending(), 0u);
  // CallMatches describes and loads the network again, which also replaces the false context set
  // by one of the cases.
  EXPECT_TRUE(rig.CallMatches(program, 0, 9));
}

TEST(TensaServer, CallsThatCannotStartGiveTheirParameterBufferBack) {
  ServerRig rig;
  TensaProgramBuilder program(2);
  // The package's second procedure-call record names a procedure that the program lacks.
  const MevikProgram programs[] = {{.builtin_id = 0, .program = &program, .procedures = 2}};
  ASSERT_EQ(rig.LoadPackage(WriteMevik(programs)), kStatusDone);
  ASSERT_EQ(rig.client.Open(), kStatusDone);
  ASSERT_TRUE(rig.client.Request(kSubPacketDescription2, 0));
  ASSERT_TRUE(rig.client.Request(kSubPacketLoad2, 0));
  const auto [input, output] = rig.CallBuffers(3);
  // More than the four parameter buffers: a lost one would block the server for good.
  for (int i = 0; i < 6; ++i) {
    // The package has a call record for procedure 1, so the request passes the server's table and
    // fails only when the program is asked to run it.
    EXPECT_FALSE(rig.client.Request(CTENSA_SUB_PACKET_CMD_PROCEDURE_CALL, 0, 1, {input, output},
                                    20 * kMillisecond));
  }
  const auto reply =
      rig.client.Request(CTENSA_SUB_PACKET_CMD_PROCEDURE_CALL, 0, 0, {input, output}, kSecond);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->packet.cmd, kSubPacketProcedureCallDone);
}

TEST(TensaServer, ABrokenPackageIsRefusedAtEndpointSetAndUnsetDeletesWhatItMade) {
  TensaProgramBuilder first(2);
  TensaProgramBuilder second(2);
  const MevikProgram programs[] = {{.builtin_id = 2, .program = &first},
                                   {.builtin_id = 8, .program = &second}};
  // Each spoils the second program, or the package as a whole.
  using Spoil = std::function<void(std::vector<uint8_t>&, const MevikLayout&)>;
  // Values are copied bytewise because a field in the package may lie at any alignment. The offset
  // is not checked, so it must come from the layout or a header's offsetof.
  auto put32 = [](std::vector<uint8_t>& bytes, uint64_t at, uint32_t value) {
    std::memcpy(bytes.data() + at, &value, sizeof value);
  };
  auto put64 = [](std::vector<uint8_t>& bytes, uint64_t at, uint64_t value) {
    std::memcpy(bytes.data() + at, &value, sizeof value);
  };
  // Looks only in the second program. An id that it lacks gives 0, the start of the package, so a
  // wrong id here would spoil the package's header instead of a section.
  auto section = [](const MevikLayout& layout, uint32_t id) {
    for (const auto& s : layout.programs[1].sections) {
      if (s.id == id) {
        return s.at;
      }
    }
    // The type is spelled out because every return of the lambda must have the same one.
    return uint64_t{0};
  };
  // Programs are set up one by one in the order of the package. Damage to the second therefore
  // leaves the first made, while damage to the header or its count stops the set-up before any;
  // first_made tells the two apart.
  const struct {
    const char* what;
    Spoil spoil;
    const char* logged;
    bool first_made;
  } cases[] = {
      {"the header's mark", [&](auto& b, auto&) { put32(b, 0, 0x1234); }, "magic == MEVIK_MAGIC",
       false},
      {"more programs than the package holds",
       [&](auto& b, auto&) {
         // The offsets take 8 bytes each, so 2^28 of them would need 2^31 bytes, far more than the
         // package has.
         put32(b, offsetof(sMevikHeader, program_offset_entry_num), 1u << 28);
       },
       "lies past the package", false},
      {"a program past the end",
       [&](auto& b, auto&) { put64(b, offsetof(sMevikHeader, program_offsets) + 8, b.size()); },
       "lies past the package", true},
      {"a program's mark", [&](auto& b, const MevikLayout& l) { put32(b, l.programs[1].at, 0); },
       "program->magic == PROGRAM_MAGIC", true},
      {"a built-in id past the table",
       [&](auto& b, const MevikLayout& l) {
         // The table ends at 22, so 23 is the first id outside it. The next case uses 2, which is
         // in range but already taken by the first program.
         put32(b, l.programs[1].at + offsetof(sMevikProgram, builtin_program_id), 23);
       },
       "program->builtin_program_id < CTensaBuiltInNetworkId::TENSA_NET_TOT", true},
      {"a repeated built-in id",
       [&](auto& b, const MevikLayout& l) {
         put32(b, l.programs[1].at + offsetof(sMevikProgram, builtin_program_id), 2);
       },
       "!progProcInfo[builtinProgramId].valid", true},
      {"a section past the end",
       [&](auto& b, const MevikLayout& l) {
         // The offset points exactly at the end, where not a single byte of a section header is
         // left.
         put64(b, l.programs[1].at + offsetof(sMevikProgram, section_offsets), b.size());
       },
       "lies past the package", true},
      {"a payload past the end",
       [&](auto& b, const MevikLayout& l) {
         // 2^40 becomes 0 when cut to 32 bits, so the check has to be made on the full 64-bit
         // size.
         put64(b, section(l, kMevikText) + offsetof(sMevikSection, payload_size), 1ull << 40);
       },
       "the section's payload lies inside the package", true},
      {"a section's mark",
       [&](auto& b, const MevikLayout& l) { put32(b, section(l, kMevikText), 0); },
       "section->magic == SECTION_MAGIC", true},
      {"no template",
       [&](auto& b, const MevikLayout& l) {
         // Giving the template another section id leaves the program with no template at all,
         // while the section itself is still well formed.
         put32(b, section(l, kMevikLoadTemplate) + offsetof(sMevikSection, section_id), 3);
       },
       "(uint32_t)-1 != program_section_index", true},
      {"a template larger than the record",
       [&](auto& b, const MevikLayout& l) {
         put64(b, section(l, kMevikLoadTemplate) + offsetof(sMevikSection, payload_size), 512);
       },
       "section->payload_size <= sizeof(sCPemvoCmdProgramLoad)", true},
      {"a section type past the last",
       [&](auto& b, const MevikLayout& l) {
         put32(b, section(l, kMevikText) + offsetof(sMevikSection, section_id), 8);
       },
       "unsupported section type 8", true},
      {"procedure calls of a broken size",
       [&](auto& b, const MevikLayout& l) {
         // One whole record and 8 bytes more, so the division leaves a remainder of 8.
         put64(b, section(l, kMevikProcedureCalls) + offsetof(sMevikSection, payload_size),
               sizeof(sCPemvoCmdProcedureCall) + 8);
       },
       "0 == (size % sizeof(sCPemvoCmdProcedureCall))", true},
      {"a procedure call out of order",
       [&](auto& b, const MevikLayout& l) {
         // A section's payload begins 256 bytes after its header. The first record there is for
         // procedure 0, and naming procedure 1 breaks the rule that record i is for procedure i.
         put32(b,
               section(l, kMevikProcedureCalls) + 256 +
                   offsetof(sCPemvoCmdProcedureCall, procedureId),
               1);
       },
       "i == pCmd->procedureId", true},
      {"a program the manager refuses",
       [&](auto& b, const MevikLayout& l) {
         // The package is well formed and the walk accepts it. The refusal comes from the program
         // load itself, which allows one engine only, and the server has to pass that failure on.
         put32(b,
               section(l, kMevikGeneric) + 256 +
                   offsetof(sCPemvoCmdProgramGenericSection, maxTensaUsed),
               2);
       },
       "progProcInfo[builtinProgramId].progId != ECPemvoCmdId_Invalid", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ServerRig rig;
    MevikLayout layout;
    std::vector<uint8_t> package = WriteMevik(programs, &layout);
    c.spoil(package, layout);
    // Loading the package succeeds whatever it holds, because its contents are read only when the
    // endpoint is set.
    ASSERT_EQ(rig.LoadPackage(package), kStatusDone);
    EXPECT_EQ(rig.client.Open(), kStatusFailed);
    EXPECT_TRUE(rig.HasLogged(c.logged));
    // The failed opening leaves this step to the test, and without the program buffer the requests
    // below could not be made.
    rig.client.ShareProgramBuffer();
    // The first program stays made, and served; its record is the first program's.
    EXPECT_EQ(rig.CallMatches(first, 2, 4), c.first_made);
    // The close succeeds after a failed set as well. It has to come before the unload, which is
    // refused while the endpoint is set.
    EXPECT_EQ(rig.client.Close(), kStatusDone);
    EXPECT_EQ(rig.UnloadPackage(), kStatusDone);
    // A good package then loads and serves.
    ASSERT_EQ(rig.LoadPackage(WriteMevik(programs)), kStatusDone);
    ASSERT_EQ(rig.client.Open(), kStatusDone);
    EXPECT_TRUE(rig.CallMatches(second, 8, 6));
  }
}

TEST(TensaServer, RandomDamageToAPackageIsAnsweredAndLeavesTheServerServing) {
  ServerRig rig;
  TensaProgramBuilder first(2);
  TensaProgramBuilder second(3);
  const MevikProgram programs[] = {{.builtin_id = 2, .program = &first},
                                   {.builtin_id = 8, .program = &second}};
  MevikLayout layout;
  const std::vector<uint8_t> good = WriteMevik(programs, &layout);
  // The walk reads the headers of the package, its programs and their sections: damage goes there,
  // a few bits at a time.
  std::vector<uint64_t> headers = {0};
  // The offsets of all program and section headers are collected beside the package's own at 0.
  // Damage inside a payload would mostly go unseen by the walk and make the rounds pointless.
  for (const MevikLayout::Program& program : layout.programs) {
    headers.push_back(program.at);
    for (const MevikLayout::Section& section : program.sections) {
      headers.push_back(section.at);
    }
  }
  // The fixed seed makes the rounds the same on every run, so a failing round number can be looked
  // into again.
  std::mt19937 random(11);
  int refused = 0;
  for (int round = 0; round < 100; ++round) {
    SCOPED_TRACE(round);
    std::vector<uint8_t> package = good;
    for (int flips = 1 + static_cast<int>(random() % 3); flips > 0; --flips) {
      // Picks one header and one of its first 64 bytes, in which a single bit is then flipped. A
      // round does this one to three times.
      const uint64_t at = headers[random() % headers.size()] + random() % 64;
      package[at] ^= static_cast<uint8_t>(1u << (random() % 8));
    }
    ASSERT_EQ(rig.LoadPackage(package), kStatusDone);
    const uint16_t set = rig.client.Open();
    // Either answer is right, since a flipped bit may fall into a field that no check reads. Any
    // other status, or none, is a failure.
    EXPECT_TRUE(set == kStatusDone || set == kStatusFailed) << set;
    refused += set == kStatusFailed;
    // Closing and unloading must work after a refused set as well as after a good one, or the next
    // round could not load its package.
    ASSERT_EQ(rig.client.Close(), kStatusDone);
    ASSERT_EQ(rig.UnloadPackage(), kStatusDone);
  }
  // The damage reaches the checks: many of the packages are refused.
  EXPECT_GT(refused, 10);
  ASSERT_EQ(rig.LoadPackage(good), kStatusDone);
  ASSERT_EQ(rig.client.Open(), kStatusDone);
  EXPECT_TRUE(rig.CallMatches(second, 8, 9));
}

TEST(TensaServer, APackageOutsideTheSharedWindowIsRefusedAndNothingElseSuffers) {
  ServerRig rig;
  const uint64_t window_end = tensa::board::kSharedWindow.base + tensa::board::kSharedWindow.size;
  struct Case {
    uint64_t at, size;
  };
  // The second range starts 0x1000 before the window's end and is 0x2000 long, so its start is
  // inside and its last half outside. The third starts at a valid address but is empty, which is
  // refused too.
  for (const Case& test : {Case{0x1898ac8, 0x40045314}, Case{window_end - 0x1000, 0x2000},
                           Case{tensa::board::kSharedWindow.base, 0}}) {
    EXPECT_EQ(rig.PackageCommand(LOAD_MEVIK, test.at, test.size), kStatusFailed) << test.at;
  }
  // Commands in fresh pages are still wired and answered.
  for (int i = 0; i < 8; ++i) {
    // Each record gets 16 KiB of its own, aligned to 16 KiB, so every round needs a page that was
    // not wired for an earlier command.
    const uint32_t address =
        static_cast<uint32_t>(rig.chip.host_allocator().Allocate(16 * 1024, 16 * 1024));
    rig.chip.host_memory().Store(address, sCPemvoCmdConfigGet{.header = {.id = CONFIG_GET}});
    // Posted by hand because the record has to lie at the address allocated above.
    rig.host.channels.Post("IO",
                           {address, sizeof(sCPemvoCmdConfigGet), sizeof(sCPemvoCmdConfigGet)});
    rig.host.channels.Await("IO", address);
    // The record was stored with streams at 0, so the 3 shows that the firmware wrote its answer
    // into this very page.
    EXPECT_EQ(rig.chip.host_memory().Load<sCPemvoCmdConfigGet>(address).streams, 3u);
  }
  TensaProgramBuilder program(2);
  const MevikProgram programs[] = {{.builtin_id = 0, .program = &program}};
  EXPECT_EQ(rig.LoadPackage(WriteMevik(programs)), kStatusDone);
}

TEST(TensaServer, ThePackageIsKeptUntilUnloadedWithItsOwnDescriptor) {
  ServerRig rig;
  TensaProgramBuilder program(2);
  const MevikProgram programs[] = {{.builtin_id = 0, .program = &program}};
  const std::vector<uint8_t> package = WriteMevik(programs);
  ASSERT_EQ(rig.LoadPackage(package), kStatusDone);
  // The address is right and only the size is one byte too large; the refusal must leave the
  // package in place for the opening that follows.
  EXPECT_EQ(rig.PackageCommand(UNLOAD_MEVIK, rig.package_at, rig.package_bytes + 1), kStatusFailed);
  EXPECT_TRUE(rig.HasLogged("Mevik unload MevikBuf(buffer"));
  ASSERT_EQ(rig.client.Open(), kStatusDone);
  // Now the descriptor is right, but the endpoint is set and its programs are in use. The call
  // that follows shows that the refused unload took nothing away.
  EXPECT_EQ(rig.UnloadPackage(), kStatusFailed);
  EXPECT_TRUE(rig.CallMatches(program, 0, 2));
}

TEST(TensaServer, AnUnsetNamingAnotherEndpointOrOtherRingsIsRefused) {
  ServerRig rig;
  TensaProgramBuilder program(2);
  const MevikProgram programs[] = {{.builtin_id = 0, .program = &program}};
  ASSERT_EQ(rig.LoadPackage(WriteMevik(programs)), kStatusDone);
  ASSERT_EQ(rig.client.Open(), kStatusDone);
  const LinkPeer& link = rig.client.peer().link;
  // The record that a correct unset would use. Each case copies it and changes a single field, so
  // only that field can be the cause of the refusal.
  const sCPemvoCmdIpcEndpoint set{.endpoint = 0,
                                  .readBuffer = link.to_firmware.address(),
                                  .readLength = link.to_firmware.bytes(),
                                  .writeBuffer = link.from_firmware.address(),
                                  .writeLength = link.from_firmware.bytes()};
  struct Case {
    const char* what;
    sCPemvoCmdIpcEndpoint record;
  };
  Case cases[] = {{"an endpoint past the bus's", set},
                  {"endpoint 1", set},
                  {"another read ring", set},
                  {"another write ring length", set}};
  // The top bit alone, which is negative when taken as a signed 32-bit number; an upper limit on a
  // signed value would let it through.
  cases[0].record.endpoint = 0x8000'0000;
  cases[1].record.endpoint = 1;
  cases[2].record.readBuffer += 0x1000;
  cases[3].record.writeLength /= 2;
  for (const Case& test : cases) {
    EXPECT_EQ(rig.host.Command(IPC_ENDPOINT_UNSET2, test.record, kSecond).header.status,
              kStatusFailed)
        << test.what;
    // A status could still be followed by a failed assertion in the firmware, so the host is also
    // asked whether it has crashed.
    EXPECT_FALSE(rig.host.HasCrashed()) << test.what;
  }
  // The endpoint is still set and served.
  EXPECT_TRUE(rig.CallMatches(program, 0, 4));
  EXPECT_EQ(rig.client.Close(), kStatusDone);
  EXPECT_EQ(rig.UnloadPackage(), kStatusDone);
}

TEST(TensaServer, APackageWithoutProgramsSetsUpNothing) {
  ServerRig rig;
  ASSERT_EQ(rig.LoadPackage(WriteMevik({})), kStatusDone);
  EXPECT_EQ(rig.client.Open(), kStatusDone);
  // With no program in the package every entry of the table stays invalid, so even network 0 gets
  // no answer.
  EXPECT_FALSE(rig.client.Request(kSubPacketLoad, 0, 0, {}, 20 * kMillisecond));
  EXPECT_TRUE(rig.HasLogged("progProcInfo[builtinProgramId].valid"));
  EXPECT_EQ(rig.client.Close(), kStatusDone);
  EXPECT_EQ(rig.UnloadPackage(), kStatusDone);
}

}  // namespace
}  // namespace sim

namespace sim {
namespace {

TEST(TensaServer, PropertiesListTheNetworksAndSaveThePackageOnTheHost) {
  ServerRig rig;
  TensaProgramBuilder program(2);
  const MevikProgram programs[] = {
      {.builtin_id = 4, .compiler_version = 0x7A1, .program = &program}};
  const std::vector<uint8_t> package = WriteMevik(programs);
  ASSERT_EQ(rig.LoadPackage(package), kStatusDone);
  ASSERT_EQ(rig.client.Open(), kStatusDone);
  // The wait is longer than for other properties, because one of them sends the whole package to
  // the host.
  auto property = [&](uint32_t id, uint32_t value) {
    return rig.host.WriteProperty(id, value, 5 * kSecond);
  };
  EXPECT_EQ(property(1, 0), kStatusDone);
  EXPECT_TRUE(rig.HasLogged("net:       jolvek_ssd, compiler 0x7a1"));
  // The value matters as well as the number: 0 is accepted but writes no file, and 1 starts the
  // dump.
  EXPECT_EQ(property(2, 0), kStatusDone);
  EXPECT_FALSE(rig.host.back_channel.files.contains("./dump.mevik"));
  EXPECT_EQ(property(2, 1), kStatusDone);
  // The command's status does not show that the file has arrived, so the simulation runs on until
  // it is there.
  rig.host.RunUntil("the dump",
                    [&] { return rig.host.back_channel.files.contains("./dump.mevik"); });
  // The package as it lies in host memory now: the load rewrites its descriptors in place.
  const auto now = rig.chip.host_memory().Bytes(rig.package_at, package.size());
  EXPECT_EQ(rig.host.back_channel.files.at("./dump.mevik"),
            std::vector<uint8_t>(now.begin(), now.end()));
}

}  // namespace
}  // namespace sim
