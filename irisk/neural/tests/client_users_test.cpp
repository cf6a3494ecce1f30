// The neural-engine client with its endpoint set on rings in host memory, tensa's side of which the
// test plays: users that go away with calls at tensa and waiting for room, callers that share one
// program request, and answers that no user is there for. Each user lives on the heap, so that a
// touch after it is gone is caught.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "irisk/neural/CQeltNetworkTest.h"
#include "irisk/neural/CTensaClient.h"
#include "irisk/neural/tests/tensa_rings.h"
#include "platform/mediabus/CDMediaBusManager.h"
#include "rtxc/rtxc.h"
#include "vrm/log/CLogger.h"
#include "vrm/testing/CNativeRig.h"
#include "vrm/testing/CSender.h"

namespace irisk {

/// Marks a slot as described and loaded, as tensa's two answers would, or writes into its slot
/// memory as tensa does.
class TensaClientUsers {
 public:
  static void Loaded(CTensaClient& client, uint32_t program) {
    client.programs_[program].flags = 0b101;
  }
  static void Flags(CTensaClient& client, uint32_t program, uint32_t flags) {
    client.programs_[program].flags = flags;
  }
  static sTensaSlotMemory& SlotMemory(CTensaClient& client, uint32_t program) {
    return *client.programs_[program].address;
  }
  /// The blocks that the client has lent out, kept ones among them.
  static int Lent(const CTensaClient& client) {
    int n = 0;
    for (const CTensaClient::sSharedBuffer& buffer : client.sharedBuffers_) {
      n += buffer.address != nullptr ? 1 : 0;
    }
    return n;
  }
};

namespace {

constexpr uint32_t kProgram = 1;

struct User {
  uint32_t userId = 0;
  int done = 0;
  int down = 0;
  uint32_t lastTag = 0;
  sTensaIpcProgramCallParam params[4] = {};

  static void Done(sTensaIpcProgramCallParam* param, uint32_t, void* context) {
    auto* self = static_cast<User*>(context);
    ++self->done;
    self->lastTag = reinterpret_cast<const sTensaSubPacket*>(param->subPacket)->callTag;
  }
  static bool Down(void* context) {
    ++static_cast<User*>(context)->down;
    return true;
  }

  int Register(CTensaClient& client) {
    return client.RegIpcSapCallBack(userId, 0, &Done, this, &Down);
  }
  /// A call of the program with the slot memory as its one buffer; the client's status.
  int Call(CTensaClient& client, uint32_t index, uint32_t tag) {
    sTensaIpcProgramCallParam& param = params[index];
    param = {};
    param.bufNbr = 1;
    auto& packet = *reinterpret_cast<sTensaSubPacket*>(param.subPacket);
    packet.size = sTensaSubPacket::kCallSize;
    packet.builtinProgramId = kProgram;
    packet.callTag = tag;
    return client.CallProcedure(userId, 0, kProgram, &param);
  }
};

/// tensa's answer to a request, as the media bus hands it to the client.
void Answer(uint16_t cmd, uint32_t userId, uint32_t tag) {
  vrm::sCDMediaBusManagerRecvBufMsg message{};
  message.sapId = 0;
  sTensaSubPacket packet{};
  packet.cmd = cmd;
  packet.userId = userId;
  packet.size =
      cmd == kTensaProcedureDone ? sTensaSubPacket::kCallSize : sTensaSubPacket::kRequestSize;
  packet.builtinProgramId = kProgram;
  packet.callTag = tag;
  CTensaClient::SAPServiceCallBackFunc(&message, sizeof message, &packet, packet.size,
                                       CTensaClient::instance);
}

void Complete(uint32_t userId, uint32_t tag) { Answer(kTensaProcedureDone, userId, tag); }

class TensaClientOnRings : public ::testing::Test {
 protected:
  TensaClientOnRings() {
    client = new CTensaClient("TensaClient", nullptr, 50);
    EXPECT_EQ(rings_.Set(*client), 0);
  }
  ~TensaClientOnRings() override {
    client->IpcEndpointUnset(0);
    delete client;
  }

  vrm::CNativeRig rig_{{.channels = true}};
  TensaRings rings_;
  CTensaClient* client = nullptr;
};

TEST_F(TensaClientOnRings, AUserThatLeftHearsNothingMoreAndItsWaitingCallIsNotRead) {
  TensaClientUsers::Loaded(*client, kProgram);

  auto stayer = std::make_unique<User>();
  stayer->userId = 7;
  auto leaver = std::make_unique<User>();
  leaver->userId = 9;
  ASSERT_EQ(stayer->Register(*client), 0);
  ASSERT_EQ(leaver->Register(*client), 0);
  // Four calls fill tensa's room; the fifth and sixth wait.
  ASSERT_EQ(stayer->Call(*client, 0, 0x10), 0);
  ASSERT_EQ(stayer->Call(*client, 1, 0x11), 0);
  ASSERT_EQ(stayer->Call(*client, 2, 0x12), 0);
  ASSERT_EQ(leaver->Call(*client, 0, 0x90), 0);
  ASSERT_EQ(leaver->Call(*client, 1, 0x91), 0);
  ASSERT_EQ(stayer->Call(*client, 3, 0x13), 0);

  EXPECT_EQ(client->UnRegIpcSapCallBack(leaver.get()), 1);
  EXPECT_EQ(client->UnRegIpcSapCallBack(leaver.get()), 0);
  leaver.reset();
  // A filter made anew registers under the same user id.
  auto successor = std::make_unique<User>();
  successor->userId = 9;
  ASSERT_EQ(successor->Register(*client), 0);

  // The old call's completion frees its place and goes nowhere; the room goes to the stayer's
  // waiting call, not to the withdrawn one.
  Complete(9, 0x90);
  EXPECT_EQ(successor->done, 0);
  Complete(7, 0x10);
  EXPECT_EQ(stayer->done, 1);
  for (uint32_t tag : {0x11u, 0x12u, 0x13u}) {
    Complete(7, tag);
  }
  EXPECT_EQ(stayer->done, 4);
  EXPECT_EQ(stayer->lastTag, 0x13u);
  EXPECT_EQ(successor->done, 0);

  // Only the users still there hear that the link is down.
  EXPECT_EQ(client->IpcEndpointUnset(0), 0);
  EXPECT_EQ(stayer->down, 1);
  EXPECT_EQ(successor->down, 1);
}

TEST_F(TensaClientOnRings, OneDescriptionAnswerReleasesEveryCallerWaitingForIt) {
  User user;
  user.userId = 7;
  ASSERT_EQ(user.Register(*client), 0);
  sTensaProgramDescription2 first{};
  sTensaProgramDescription2 second{};
  vrm::CSender one([&] { return client->GetProgramDescription(7, 0, kProgram, &first); });
  vrm::CSender two([&] { return client->GetProgramDescription(7, 0, kProgram, &second); });
  ASSERT_FALSE(one.done);
  ASSERT_FALSE(two.done);

  TensaClientUsers::SlotMemory(*client, kProgram).description.programVersion = 0x01020304;
  const uint64_t answered = KS_inqtime();
  Answer(kTensaDescriptionDone, 7, 0);
  vrm::os::TaskDelay(1);
  ASSERT_TRUE(one.done);
  ASSERT_TRUE(two.done) << "the second caller waits for a second answer that never comes";
  EXPECT_EQ(one.result, 0);
  EXPECT_EQ(two.result, 0);
  EXPECT_LE(two.answered - answered, 1u);
  EXPECT_EQ(first.programVersion, 0x01020304u);
  EXPECT_EQ(second.programVersion, 0x01020304u);
  const std::string info = vrm::CNativeRig::InfoOf(*client);
  EXPECT_NE(info.find("total request GetDescription = 1\n"), std::string::npos) << info;
}

TEST_F(TensaClientOnRings, AMessageForNoUserOrWithNoAnswerIsDroppedAndLeavesTheGuardWaiting) {
  TensaClientUsers::Loaded(*client, kProgram);
  User user;
  user.userId = 7;
  ASSERT_EQ(user.Register(*client), 0);
  struct Case {
    uint32_t userId;
    uint16_t cmd;
    const char* logged;
  };
  const Case cases[] = {
      {9, kTensaProcedureDone, "ERROR: Could find TENSA user SAP service"},
      {9, 2, "ERROR: Could find TENSA user SAP service"},  // the user is looked for first
      {7, 2, "ERROR: TensaClient cmd 2 not expected"},
      {7, kTensaCallProcedure, "ERROR: TensaClient cmd 11 not expected"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(user.Call(*client, 0, 0x10), 0);
    vrm::CNativeRig::LogTake();
    Answer(c.cmd, c.userId, 0x10);
    std::string logged = vrm::CNativeRig::LogTake();
    EXPECT_NE(logged.find(c.logged), std::string::npos) << c.logged << ": " << logged;
    EXPECT_EQ(user.done, 0);
    // The call is still unanswered: the guard reports it.
    vrm::os::TaskDelay(CTensaClient::kGuardMs + 10);
    logged = vrm::CNativeRig::LogTake();
    EXPECT_NE(logged.find("TENSA IPC command 200ms timeout"), std::string::npos) << c.logged;
  }
}

size_t Occurrences(const std::string& text, const char* what) {
  size_t count = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
    ++count;
  }
  return count;
}

TEST_F(TensaClientOnRings, ACallOfAProgramThatIsNotReadySaysWhatItLacks) {
  User user;
  user.userId = 7;
  ASSERT_EQ(user.Register(*client), 0);
  struct Case {
    uint32_t flags;  // valid, then loaded
    size_t reports;  // the three lines, each time
    size_t lacksDescription;
    size_t notLoaded;
    int result;
  };
  const Case cases[] = {
      {0b000, 2, 1, 1, -1},
      {0b001, 1, 0, 1, -1},
      {0b100, 1, 1, 0, 0},  // loaded, its description asked for again: the call goes out
      {0b101, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    TensaClientUsers::Flags(*client, kProgram, c.flags);
    vrm::CNativeRig::LogTake();
    EXPECT_EQ(user.Call(*client, 0, 0x10), c.result) << c.flags;
    const std::string logged = vrm::CNativeRig::LogTake();
    EXPECT_EQ(Occurrences(logged, "CallProc userId = 0x7"), c.reports) << c.flags;
    EXPECT_EQ(Occurrences(logged, "sapId = 0x0"), c.reports) << c.flags;
    EXPECT_EQ(Occurrences(logged, "builtinProgramId = 1"), c.reports) << c.flags;
    EXPECT_EQ(Occurrences(logged, "pItem->valid = 0"), c.lacksDescription) << c.flags;
    EXPECT_EQ(Occurrences(logged, "pItem->loaded = 0"), c.notLoaded) << c.flags;
    EXPECT_EQ(Occurrences(logged, "Program 1 not loaded yet"), c.notLoaded) << c.flags;
  }
}

// A user whose task is still at work when the link goes down keeps its block: the unset neither
// frees it nor lets the media bus lend it again, and it goes back to the host when its user gives
// it back. A user that let go has its block freed, as ever.
TEST_F(TensaClientOnRings, TheBlockOfAUserThatDidNotLetGoIsKeptUntilItIsGivenBack) {
  constexpr uint64_t kBytes = 8192;
  struct Busy {
    static bool Down(void*) { return false; }
    static void Done(sTensaIpcProgramCallParam*, uint32_t, void*) {}
  };
  ASSERT_EQ(client->RegIpcSapCallBack(7, 0, &Busy::Done, nullptr, &Busy::Down), 0);
  uint32_t handle = 0;
  const uint32_t lentAt = client->UnsetCount();
  auto* held = static_cast<uint8_t*>(client->GetIpcSharedBuffer(kBytes, handle));
  ASSERT_NE(held, nullptr);
  std::memset(held, 0x5A, kBytes);
  // Another user, on a task of its own, lets go in time.
  User other;
  other.userId = 9;
  vrm::CSender borrower([&] {
    uint32_t otherHandle = 0;
    const bool lent =
        other.Register(*client) == 0 && client->GetIpcSharedBuffer(kBytes, otherHandle) != nullptr;
    return lent ? 0 : -1;
  });
  vrm::os::TaskDelay(1);
  ASSERT_TRUE(borrower.done);
  ASSERT_EQ(borrower.result, 0);

  vrm::CNativeRig::LogTake();
  EXPECT_EQ(client->IpcEndpointUnset(0), -1) << "a block outlives the link";
  const std::string logged = vrm::CNativeRig::LogTake();
  EXPECT_NE(logged.find("IPC user 7 did not let go"), std::string::npos) << logged;
  EXPECT_EQ(Occurrences(logged, "IPC block of 8192 bytes kept"), 1u) << logged;
  EXPECT_EQ(other.down, 1);
  EXPECT_EQ(TensaClientUsers::Lent(*client), 1) << "only the busy user's block stays";

  // The link again: what it lends lies clear of the kept block, which holds what its user wrote.
  ASSERT_EQ(rings_.Set(*client), 0);
  uint32_t newHandle = 0;
  auto* lent = static_cast<uint8_t*>(client->GetIpcSharedBuffer(kBytes, newHandle));
  ASSERT_NE(lent, nullptr);
  EXPECT_TRUE(lent + kBytes <= held || held + kBytes <= lent) << "the kept block was lent again";
  std::memset(lent, 0xA5, kBytes);
  EXPECT_TRUE(std::all_of(held, held + kBytes, [](uint8_t b) { return b == 0x5A; }));

  // Given back, it goes to the host, once.
  EXPECT_EQ(client->ReturnIpcSharedBuffer(held, handle, lentAt + 1), -1) << "not of that link";
  EXPECT_EQ(client->ReturnIpcSharedBuffer(held, handle, lentAt), 0);
  EXPECT_EQ(client->ReturnIpcSharedBuffer(held, handle, lentAt), -1);
  uint32_t againHandle = 0;
  EXPECT_EQ(client->GetIpcSharedBuffer(kBytes, againHandle), held) << "its memory is free again";
}

// The network self-test runs on its filter's task, which the unset pre-empts, and holds its block
// from the call until it has read the output. An unset that lands while the run waits for its
// completion frees the block only once the run has let it go.
TEST_F(TensaClientOnRings, AnUnsetDuringASelfTestRunFreesItsBlockOnlyOnceTheRunHasLetGo) {
  constexpr uint32_t kBytes = 4096;
  sTensaProgramDescription2& description = TensaClientUsers::SlotMemory(*client, 0).description;
  description = {};
  description.numProcedures = 1;
  description.programVersion = kTensaModelContracts::versions[0];
  description.procedures[0].numIoBuffers = 2;
  for (uint32_t kind = 0; kind < 2; ++kind) {
    description.procedures[0].buffers[kind].type = kind;
    description.procedures[0].buffers[kind].size = kBytes;
  }
  TensaClientUsers::Loaded(*client, 0);
  std::vector<uint8_t> input(kBytes, 1);
  std::vector<uint8_t> expected(kBytes, 2);
  CQeltNetworkTest test;
  // tensa never answers: the run waits out its bound for the completion, then reads the output.
  vrm::CSender run([&] {
    return test.verifyNet(nullptr, {0, kBytes, input.data(), expected.data()}).status;
  });
  vrm::os::TaskDelay(1);
  ASSERT_FALSE(run.done);
  ASSERT_EQ(TensaClientUsers::Lent(*client), 1);

  vrm::CNativeRig::LogTake();
  EXPECT_EQ(client->IpcEndpointUnset(0), 0);
  const std::string logged = vrm::CNativeRig::LogTake();
  EXPECT_TRUE(run.done) << "the unset freed the block while the run still held it";
  EXPECT_EQ(run.result, -1) << "no completion came";
  EXPECT_NE(logged.find("IPC released"), std::string::npos) << logged;
  EXPECT_EQ(logged.find("did not let go"), std::string::npos) << logged;
  EXPECT_EQ(TensaClientUsers::Lent(*client), 0) << "the block left with tensa went with the link";
}

// The debug agent shows the media bus's command log, where each operation stands under its number.
TEST_F(TensaClientOnRings, TheMediaBusLogsEachOperationUnderItsOwnNumber) {
  vrm::CDMediaBusManager& bus = *vrm::CDMediaBusManager::instance;
  uint32_t handle = 0;
  uint32_t item = 0;
  void* address = nullptr;
  uint32_t state = 0;
  const struct {
    const char* operation;
    std::function<void()> run;
    const char* logged;
  } cases[] = {
      {"malloc", [&] { bus.IpcSharedMemoryMalloc(0, 64, &handle, &item, &address); }, "0x000004"},
      {"free", [&] { bus.IpcSharedMemoryFree(0, address, item); }, "0x000005"},
      {"send", [&] { bus.SendBufMsg(0, 0, nullptr, 0); }, "0x000006"},
      {"register", [&] { bus.RegSAP(0, 5, &CTensaClient::SAPServiceCallBackFunc, nullptr); },
       "0x000007"},
      {"unregister", [&] { bus.UnRegSAP(0, 5); }, "0x000008"},
      {"state", [&] { bus.GetEndPointState(0, &state); }, "0x000009"},
  };
  for (const auto& c : cases) {
    c.run();
    vrm::CNativeRig::LogTake();
    static_cast<const vrm::CObject&>(bus).Info(&vrm::CLogger::Print);
    const std::string busInfo = vrm::CNativeRig::LogTake();
    const std::string heading = "Command log [Last issued first]:\n";
    const size_t at = busInfo.find(heading);
    ASSERT_NE(at, std::string::npos) << busInfo;
    const std::string newest = busInfo.substr(
        at + heading.size(), busInfo.find('\n', at + heading.size()) - at - heading.size());
    EXPECT_NE(newest.find(std::string("-> ") + c.logged), std::string::npos)
        << c.operation << ": " << newest;
  }
}

}  // namespace
}  // namespace irisk
