/*
 * Runs a CRPCClient against the host's end of the "IO_T2H" channel, with both on a native rig. The
 * tests start requests by calling the client or by handing it a property command; Exchange then
 * plays the host, taking the next message, letting the test write an answer into it and sending
 * the same slot back. The request calls return before the host has answered, so one test thread
 * can play both sides in turn. The back channel must be switched on with EnableSet before a
 * request reaches the host.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "irisk/abi/back_channel.h"
#include "irisk/bases/CRPCClient.h"
#include "vrm/core/CEnvironment.h"
#include "vrm/testing/CHostEnd.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

constexpr int kPriority = 40;

/// The arguments of the client's property commands.
struct sProperty {
  // The reserved bytes keep the two words on 4-byte boundaries: property at offset 4, value at
  // offset 8, 12 bytes in all.
  uint8_t flag;
  uint8_t reserved[3];
  uint32_t property;
  uint32_t value;
};

class RpcClient : public ::testing::Test {
 protected:
  RpcClient() { client.DbgLevelSet(vrm::kDebugLevelWarning); }

  int Set(uint32_t property, uint32_t value) {
    sProperty arguments{.flag = 1, .reserved = {}, .property = property, .value = value};
    return client.CmdCall(CRPCClient::kCmdPropertySet, &arguments);
  }
  // The command answers in the argument record, so the value field goes in holding `written` and
  // comes back overwritten. Passing a nonzero `written` shows whether a read stores what it was
  // handed.
  uint32_t Get(uint32_t property, uint32_t written = 0) {
    sProperty arguments{.flag = 1, .reserved = {}, .property = property, .value = written};
    EXPECT_EQ(client.CmdCall(CRPCClient::kCmdPropertyGet, &arguments), 0);
    return arguments.value;
  }
  /// The next message from the client, which the host then answers after `answer` has had it.
  template <typename Message>
  Message Exchange(const std::function<void(Message&)>& answer = {}) {
    const auto slot = t2h.Receive();
    EXPECT_TRUE(slot.has_value());
    // With no message there is no address to read; a zeroed record goes back, so that the test
    // fails on its expectations instead of on an empty slot.
    if (!slot.has_value()) {
      return {};
    }
    auto* message = static_cast<Message*>(slot->address);
    EXPECT_EQ(slot->word1, sizeof(Message));
    // The copy is taken before the answer is written over the message in place, and before the
    // slot goes back to the client, which may then reuse the memory.
    const Message sent = *message;
    if (answer) {
      answer(*message);
    }
    t2h.Send(slot->address, slot->word1, slot->word2);
    return sent;
  }

  // Declaration order matters: the rig comes first because the client's arguments look their
  // channel up in the environment, and the client is destroyed before the rig.
  vrm::CNativeRig rig{{.channels = true}};
  vrm::CHostEnd t2h{"IO_T2H"};
  CRPCClient client{"RPCDaemon",
                    nullptr,
                    kPriority,
                    vrm::CEnvironment::instance->ChannelManagerGet("IO_T2H"),
                    static_cast<uint64_t>(vrm::CEnvironment::instance->ChannelIndexGet("IO_T2H")),
                    20};
};

TEST_F(RpcClient, PropertiesStoreOnlyWhatTheirRulesAllow) {
  EXPECT_EQ(Get(CRPCClient::kPropertyFlushPeriod), 10u);
  // A refused value still answers 0, so only a read tells whether it was kept: 30 leaves the
  // period at 10, while 29 is stored.
  EXPECT_EQ(Set(CRPCClient::kPropertyFlushPeriod, 30), 0);
  EXPECT_EQ(Get(CRPCClient::kPropertyFlushPeriod), 10u);
  EXPECT_EQ(Set(CRPCClient::kPropertyFlushPeriod, 29), 0);
  EXPECT_EQ(Get(CRPCClient::kPropertyFlushPeriod, 5), 29u) << "a read stored its value";
  EXPECT_EQ(Get(CRPCClient::kPropertyFlushPeriod), 29u);

  EXPECT_EQ(Set(CRPCClient::kPropertyTraceMask, 0x80000200), 0);
  EXPECT_EQ(Get(CRPCClient::kPropertyTraceMask), 0x80000200u);
  EXPECT_EQ(static_cast<int32_t>(Get(CRPCClient::kPropertyPowerControl)), -1);
}

TEST_F(RpcClient, EachRequestReachesTheHostAsItsRecord) {
  client.EnableSet(1);
  EXPECT_EQ(client.ControllerNotification(CISP_CMD_CH_FOCUS_DRIVER_INIT_FAILED, 3), 0);
  const auto notification = Exchange<sCIspNotification>();
  EXPECT_EQ(notification.header.id, CISP_CMD_CH_FOCUS_DRIVER_INIT_FAILED);
  EXPECT_EQ(notification.stream, 3u);

  EXPECT_EQ(client.ErrorNotification(5, 7, 2), 0);
  const auto error = Exchange<sCIspErrorNotification>();
  EXPECT_EQ(error.header.id, CISP_CMD_CH_ERROR_NOTIFICATION);
  EXPECT_EQ(error.stream, 2u);
  EXPECT_EQ(error.kind, 5u);
  EXPECT_EQ(error.value, 7u);

  // The state is kept only once the host has had the request.
  const sProperty power{
      .flag = 1, .reserved = {}, .property = CRPCClient::kPropertyPowerControl, .value = 3};
  // Sent without waiting, because this thread must also answer as the host in the Exchange below.
  // The value 3 reaches the host as flags 1, and 1 is what the property then reads.
  client.CmdSend(CRPCClient::kCmdPropertySet, power, vrm::kNoWait);
  EXPECT_EQ(Exchange<sCIspPowerControl>().flags, 1u);
  EXPECT_EQ(Get(CRPCClient::kPropertyPowerControl), 1u);
}

// Each memory-cache exchange carries its stream and size; a short grant is logged, and none at all
// fails the request.
TEST_F(RpcClient, MemoryCacheRequestsTellOfShortGrants) {
  client.EnableSet(1);
  client.MCacheRequest(1, 0x1000);
  const auto request = Exchange<sCIspMCacheRequest>([](sCIspMCacheRequest& answer) {
    answer.granted = 0x800;
    answer.valueCount = 5;
  });
  EXPECT_EQ(request.header.id, CISP_CMD_MCACHE_REQUEST);
  EXPECT_EQ(request.stream, 1u);
  EXPECT_EQ(request.size, 0x1000u);
  client.MCacheUpdate(2, 0x2000);
  const auto update =
      Exchange<sCIspMCacheUpdate>([](sCIspMCacheUpdate& answer) { answer.granted = 0; });
  EXPECT_EQ(update.stream, 2u);
  EXPECT_EQ(update.size, 0x2000u);
  client.MCacheRelease(4);
  EXPECT_EQ(Exchange<sCIspMCacheRelease>().stream, 4u);
  const std::string log = vrm::CNativeRig::LogTake();
  EXPECT_NE(log.find("returned size 0x800 less than requested size 0x1000"), std::string::npos);
  EXPECT_NE(log.find("MCacheUpdate failed!"), std::string::npos);
}

// While the back channel is off a call ends at once, and nothing reaches the host.
TEST_F(RpcClient, RequestsEndAtOnceWhileTheBackChannelIsOff) {
  // Static, because the completion is a lambda without captures and cannot name a local of
  // automatic storage.
  static uint32_t result = 0;
  _sRPCUserRequestCmd request{
      .asynchronous = 1,
      .semaphore = 0,
      .procedure = 2,
      .bufferCount = 0,
      .buffers = {},
      .completion = [](_sRPCUserRequestCmd*, uint32_t value) { result = value; },
      .user = {}};
  // EnableSet is not called in this test. User requests and file records answer -1, with the
  // completion run before the call returns; cache requests and notifications answer 0.
  EXPECT_EQ(client.SendUserRequest(request), -1);
  EXPECT_EQ(result, CRPCClient::kNotAnswered);
  sCIspFileBlock record{};
  record.nameLength = 4;
  EXPECT_EQ(client.FileInfo(&record), -1);
  EXPECT_EQ(client.MCacheRequest(1, 0x1000), 0);
  EXPECT_EQ(client.ControllerNotification(CISP_CMD_CH_FRAMEDONE_TIMEOUT, 0), 0);
  EXPECT_FALSE(t2h.Receive().has_value());
}

}  // namespace
}  // namespace irisk
