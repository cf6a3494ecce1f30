// A small graph for the tests: the four low-power nodes shared by two chains, as in the image,
// with nodes whose steps can be told to fail.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "lumo/audio/chain.h"
#include "lumo/audio/tests/test_port.h"

namespace lumo {

// Keeps the table in a base class, because bases are built before members and in the order listed.
// A node class that names this one ahead of its node base can hand over a table that already
// exists.
struct TestTable {
  PropertyTableWith<24> testTable;
};

// A node that records the steps and hooks it is taken through and can fail at a chosen step. It
// keeps the address of the caller's managers vector, so that vector must outlive the node.
class TestNode : TestTable, public OrvakLumoAudioNode {
 public:
  TestNode(uint32_t identifier, const NodeVector& managers)
      : OrvakLumoAudioNode(identifier, base::FourCc("test"), testTable, false, nullptr,
                           {.clientManagers = &managers}) {}

  /// The step type that fails, once set.
  StateChange failOn{};
  // What the failing step answers; a test can change it to try another status.
  KalpStatus failure = KALP_ST_DEVICE_FAULT;
  // The steps that were let through, in order. The failing one is not among them.
  std::vector<StateChange> steps;
  std::vector<const char*> hooks;

 protected:
  KalpStatus _performStateChange(StateChange type, bool& pending) override {
    // Comes before the recording and the base class's work, so a failed step leaves no trace in
    // either list.
    if (type == failOn) {
      return failure;
    }
    steps.push_back(type);
    return OrvakLumoAudioNode::_performStateChange(type, pending);
  }
  KalpStatus _powerUp(bool& pending) override { return Hook("up", pending); }
  KalpStatus _powerDown(bool& pending) override { return Hook("down", pending); }
  KalpStatus _startAudio(bool& pending) override { return Hook("start", pending); }
  KalpStatus _stopAudio(bool& pending) override { return Hook("stop", pending); }

 private:
  // Answers OK with pending cleared, so each hook reports its work as done on return and no later
  // completion is needed.
  KalpStatus Hook(const char* name, bool& pending) {
    hooks.push_back(name);
    pending = false;
    return KALP_ST_OK;
  }
};

// The list is static because the completion is a plain function without a context argument. It
// outlives a test, so Graph::SetUp empties it.
struct Completions {
  static inline std::vector<std::pair<KalpStatus, uint32_t>> seen;  // status, requested state
  static void Record(KalpStatus status, const ClientPowerRequest* request) {
    seen.emplace_back(status, request->requestedState);
  }
};

// Builds a request from the fixed client 7. The completion travels as a 64-bit integer that holds
// the function's address, and 0 stands for no completion; fields not set here are zero.
inline ClientPowerRequest Request(uint32_t chain, uint32_t state, bool withCompletion = true) {
  ClientPowerRequest request{};
  request.chain = chain;
  request.client = 7;
  request.requestedState = state;
  request.completion =
      withCompletion ? reinterpret_cast<uint64_t>(&Completions::Record) : uint64_t{0};
  return request;
}

// Serves both as the test fixture and as the provider that the nodes and chains call back. Each
// object gets the fixture's address in init(), finds the others through findNode(), and what it
// publishes or sends to the host is kept here for the test to inspect.
struct Graph : testing::Test, AudioProvider {
  static constexpr uint32_t kLpai = base::FourCc("lpai");
  static constexpr uint32_t kLai = base::FourCc("lai ");

  Graph() {
    for (OrvakLumoAudioNodeBase* object :
         std::initializer_list<OrvakLumoAudioNodeBase*>{&lpai, &lai, &in0, &pdm0, &mbx0, &gosv}) {
      all.AddNode(object);
    }
    // The nodes took the address of this vector while it was still empty. It is filled here,
    // before SetUp initializes them.
    managers.AddNode(&lpai);
    managers.AddNode(&lai);
  }

  void SetUp() override {
    TestPort::Get().Clear();
    Completions::seen.clear();
    // Runs in the order of insertion, chains first and then nodes. A fatal failure in SetUp keeps
    // the test body from running.
    for (OrvakLumoAudioNodeBase* object : all) {
      ASSERT_EQ(object->init(this, loop()), KALP_ST_OK);
      ASSERT_EQ(object->start(), KALP_ST_OK);
    }
  }

  OrvakLumoAudioNodeBase* findNode(uint32_t identifier) override { return all.find(identifier); }
  const NodeVector* clientManagers() override { return &managers; }
  KalpStatus registerForWakeHint() override { return KALP_ST_OK; }
  void publish(uint16_t type, uint32_t, uint64_t, const void* data, size_t size) override {
    // Copies the bytes, so that a test can compare them later whatever becomes of the caller's
    // buffer.
    const auto* bytes = static_cast<const uint8_t*>(data);
    published.push_back({type, std::vector<uint8_t>(bytes, bytes + size)});
  }
  KalpStatus sendToHost(uint32_t channel, uint32_t flags, const AudioPiece* pieces,
                        size_t count) override {
    Sent message{channel, flags, {}};
    for (size_t i = 0; i < count; ++i) {
      const auto* bytes = static_cast<const uint8_t*>(pieces[i].data);
      // Each piece keeps its own vector, so a test can check where one piece ends and the next
      // begins.
      message.pieces.emplace_back(bytes, bytes + pieces[i].size);
    }
    sent.push_back(std::move(message));
    return KALP_ST_OK;
  }

  struct Published {
    uint16_t type;
    std::vector<uint8_t> bytes;
  };
  struct Sent {
    uint32_t channel;
    uint32_t flags;
    std::vector<std::vector<uint8_t>> pieces;
  };
  std::vector<Published> published;
  std::vector<Sent> sent;
  // A non-null address with no run loop behind it; it may be passed around but not dereferenced.
  static RunLoop* loop() { return reinterpret_cast<RunLoop*>(0x1000); }

  // Sends the request the way a client does, as a property write of the whole structure. The
  // request lives on the stack and is gone once this returns.
  KalpStatus Ask(OrvakLumoAudioChain& chain, uint32_t state, bool withCompletion = true) {
    const ClientPowerRequest request = Request(chain.getIdentifier(), state, withCompletion);
    return chain.setProperty(ChainProperties::kClientPowerRequest, &request, sizeof request);
  }

  // Members are built in the order of declaration, and the order counts: the nodes need the
  // address of managers, set needs the nodes, and the chains need set, the packers and the tables.
  NodeVector all, managers;
  TestNode in0{base::FourCc("in0 "), managers};
  TestNode pdm0{base::FourCc("pdm0"), managers};
  TestNode mbx0{base::FourCc("mbx0"), managers};
  TestNode gosv{base::FourCc("gosv"), managers};
  // Four nodes and the null pointer that ends the list. Both chains are built from it, so they
  // share the same node objects.
  OrvakLumoAudioNodeBase* const set[5] = {&in0, &pdm0, &mbx0, &gosv, nullptr};
  AudioDataPacker history, voice;
  PropertyTableWith<20> lpaiTable, laiTable;
  OrvakLumoAudioPlatformChain lpai{kLpai,
                                   lpaiTable,
                                   NodeVector(set),
                                   {pdm0.getIdentifier(), in0.getIdentifier(), mbx0.getIdentifier(),
                                    gosv.getIdentifier(), &history, &voice}};
  OrvakLumoAudioChain lai{kLai, laiTable, NodeVector(set)};
};

}  // namespace lumo
