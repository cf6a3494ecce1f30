// A user of the neural-engine client that goes away with a call at tensa and one waiting for room:
// neither its completion nor the link's down callback may reach it afterwards, and its waiting
// call must not be read. The client's endpoint is set on rings in host memory, tensa's side of
// which the test plays; each user lives on the heap, so that a touch after it is gone is caught.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "base/address.h"
#include "irisk/neural/CTensaClient.h"
#include "platform/mediabus/CDMediaBusManager.h"
#include "platform/mediabus/CIOPRingBuffer.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {

/// Marks a slot as described and loaded, as tensa's two answers would.
class TensaClientUsers {
 public:
  static void Loaded(CTensaClient& client, uint32_t program) {
    client.programs_[program].flags = 0b101;
  }
};

namespace {

constexpr uint32_t kProgram = 1;
constexpr uint32_t kRingBytes = 64 * 1024;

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
  static void Down(void* context) { ++static_cast<User*>(context)->down; }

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

/// tensa's completion of a call, as the media bus hands it to the client.
void Complete(uint32_t userId, uint32_t tag) {
  vrm::sCDMediaBusManagerRecvBufMsg message{};
  message.sapId = 0;
  sTensaSubPacket packet{};
  packet.cmd = kTensaProcedureDone;
  packet.userId = userId;
  packet.size = sTensaSubPacket::kCallSize;
  packet.builtinProgramId = kProgram;
  packet.callTag = tag;
  CTensaClient::SAPServiceCallBackFunc(&message, sizeof message, &packet, sizeof packet,
                                       CTensaClient::instance);
}

TEST(TensaClientUsers, AUserThatLeftHearsNothingMoreAndItsWaitingCallIsNotRead) {
  vrm::CNativeRig rig{{.channels = true}};
  // tensa formats both rings; it reads what the client writes, and writes nothing here.
  std::vector<uint64_t> toClient(kRingBytes / 8);
  std::vector<uint64_t> toTensa(kRingBytes / 8);
  vrm::CIOPRingBuffer tensaOut(
      "TensaOut", nullptr,
      {.region = toClient.data(), .size = kRingBytes, .reader = false, .create = true});
  vrm::CIOPRingBuffer tensaIn(
      "TensaIn", nullptr,
      {.region = toTensa.data(), .size = kRingBytes, .reader = true, .create = true});
  auto* client = new CTensaClient("TensaClient", nullptr, 50);
  ASSERT_EQ(client->IpcEndpointSet(0, base::ToAddress(toClient.data()), kRingBytes,
                                   base::ToAddress(toTensa.data()), kRingBytes, 0, 0,
                                   static_cast<uint32_t>(vrm::CIOPRingBuffer::kNoInterrupt), 0, 0),
            0);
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
  delete client;
}

}  // namespace
}  // namespace irisk
