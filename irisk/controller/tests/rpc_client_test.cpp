#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "irisk/abi/back_channel.h"
#include "irisk/controller/CRPCClient.h"
#include "vrm/core/CEnvironment.h"
#include "vrm/testing/CHostEnd.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

constexpr int kPriority = 40;

/// The arguments of the client's property commands.
struct sProperty {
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
  uint32_t Get(uint32_t property, uint32_t written = 0) {
    sProperty arguments{.flag = 1, .reserved = {}, .property = property, .value = written};
    EXPECT_EQ(client.CmdCall(CRPCClient::kCmdPropertyGet, &arguments), 0);
    return arguments.value;
  }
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
  EXPECT_EQ(Set(CRPCClient::kPropertyFlushPeriod, 30), 0);
  EXPECT_EQ(Get(CRPCClient::kPropertyFlushPeriod), 10u);
  EXPECT_EQ(Set(CRPCClient::kPropertyFlushPeriod, 29), 0);
  EXPECT_EQ(Get(CRPCClient::kPropertyFlushPeriod, 5), 29u) << "a read stored its value";
  EXPECT_EQ(Get(CRPCClient::kPropertyFlushPeriod), 29u);

  EXPECT_EQ(Set(CRPCClient::kPropertyTraceMask, 0x80000200), 0);
  EXPECT_EQ(Get(CRPCClient::kPropertyTraceMask), 0x80000200u);
  EXPECT_EQ(static_cast<int32_t>(Get(CRPCClient::kPropertyPowerControl)), -1);
}

// While the back channel is off a call ends at once, and nothing reaches the host.
TEST_F(RpcClient, RequestsEndAtOnceWhileTheBackChannelIsOff) {
  static uint32_t result = 0;
  _sRPCUserRequestCmd request{
      .asynchronous = 1,
      .semaphore = 0,
      .procedure = 2,
      .bufferCount = 0,
      .buffers = {},
      .completion = [](_sRPCUserRequestCmd*, uint32_t value) { result = value; },
      .user = {}};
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
