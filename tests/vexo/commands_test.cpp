// The host's commands as the flow controller takes them: answers, notifications, client
// registration, the heartbeat and the checks on a record's size.

#include <gtest/gtest.h>

#include "platform/abi/crash_status.h"
#include "tests/vexo/vexo_test.h"
#include "vexo/registers/control.h"

namespace sim {
namespace {

using namespace vexo;

// Boots a new simulated board in each test, so clients, register values and heartbeat counts never
// carry over. Commands go in through the host model, and the checks combine the returned
// notification with the encoder's registers, status bits and log. `Submit` is used directly where
// no notification is expected; the other calls hand the notification back for checking.
TEST(VexoCommands, ConfigSetsUpTheCopyEngineAndIsNotified) {
  Vexo vexo;
  sCVexoCmdConfig config = VexoHost::DefaultConfig();
  // Presetting bits shows that CONFIG modifies these registers instead of overwriting them: 0xFF
  // becomes 0xFD, losing only bit 1, and 0xF0 becomes 0xF3, gaining only the two low bits.
  vexo.board.encoder.Set(reg::pio_dma::kControl, 0xFF);
  vexo.board.encoder.Set(reg::pio_dma::kBusAttributes[0], 0xF0);
  const VexoHost::Notification done = vexo.host.Config(config);
  EXPECT_EQ(done.header.id, CVEXO_CMD_CONFIG_DONE);
  EXPECT_EQ(done.header.client_id, 0u);
  EXPECT_EQ(done.header.error, VEXO_FW_SUCCESS);
  EXPECT_EQ(done.header.hostWord, 1u);
  EXPECT_EQ(vexo.board.encoder.Get(reg::pio_dma::kControl), 0xFDu);
  EXPECT_EQ(vexo.board.encoder.Get(reg::pio_dma::kBusAttributes[0]), 0xF3u);
  EXPECT_EQ(vexo.board.encoder.Get(reg::pio_dma::kBusAttributes[1]), 0x03u);
}

TEST(VexoCommands, RegistersAHundredAndTwentyEightClientsAndRefusesTheNext) {
  ConfiguredVexo vexo;
  for (uint32_t id = 1000; id < 1000 + kMaxClients; ++id) {
    const VexoHost::Notification done = vexo.host.Start(id);
    ASSERT_EQ(done.header.id, CVEXO_CMD_START_DONE);
    ASSERT_EQ(done.header.client_id, id);
    ASSERT_EQ(done.header.error, VEXO_FW_SUCCESS);
  }
  // The table is full here, so this passes only if a known id is recognised before room for a new
  // one is sought. Id 7 is new and is refused.
  EXPECT_EQ(vexo.host.Start(1000).header.error, VEXO_FW_SUCCESS) << "already registered";
  EXPECT_EQ(vexo.host.Start(7).header.error, VEXO_FW_ERROR_TOO_MANY_CLIENTS);
}

TEST(VexoCommands, TheInvalidClientIdIsRefusedAndItsStopLeavesTheFirmwareRunning) {
  ConfiguredVexo vexo;
  // The table still has room, yet the refusal carries the same error as a full one.
  EXPECT_EQ(vexo.host.Start(kInvalidClientId).header.error, VEXO_FW_ERROR_TOO_MANY_CLIENTS);
  sCVexoCmdStop stop{};
  stop.header = VexoHost::Header(CVEXO_CMD_STOP, kInvalidClientId);
  const VexoHost::Notification done = vexo.host.Run(stop);
  EXPECT_EQ(done.header.id, CVEXO_CMD_STOP_DONE);
  EXPECT_EQ(done.header.error, VEXO_FW_ERROR_CLIENT_NOT_REGISTERED);
  // An error answer alone would not show that the firmware survived, so both failure bits must be
  // clear and a valid client must still register.
  EXPECT_EQ(vexo.board.encoder.Status() & (vrm::kStatusCrashed | vrm::kStatusAsserted), 0u);
  EXPECT_EQ(vexo.host.Start(1).header.error, VEXO_FW_SUCCESS);
}

TEST(VexoCommands, AnUnknownCommandGetsNoAnswerAndNoNotification) {
  Vexo vexo;
  const sCVexoCmdHeader unknown = VexoHost::Header(static_cast<eCVexoCmdID>(14));
  // Zero means that the command was not answered within the 50 ms.
  EXPECT_EQ(vexo.host.Submit(unknown, 50 * kMillisecond), 0u);
  EXPECT_FALSE(vexo.host.HasNotification());
  // The controller goes on serving.
  EXPECT_EQ(vexo.host.Config().header.error, VEXO_FW_SUCCESS);
}

TEST(VexoCommands, ARecordOfTheWrongSizeStopsTheFirmwareAndMarksTheStatusRegister) {
  Vexo vexo;
  // A bare header under the CONFIG id is shorter than the record that the firmware expects.
  const sCVexoCmdHeader shortConfig = VexoHost::Header(CVEXO_CMD_CONFIG);
  vexo.host.Submit(shortConfig, 50 * kMillisecond);
  vexo.chip.RunFor(kMillisecond);
  EXPECT_TRUE(vexo.board.core.HasLogged("insize == sizeof(struct sCVexoCmdConfig)"));
  // Masking both bits but expecting one also proves that this is reported as an assertion, not a
  // crash.
  EXPECT_EQ(vexo.board.encoder.Status() & (vrm::kStatusCrashed | vrm::kStatusAsserted),
            vrm::kStatusAsserted);
  EXPECT_FALSE(vexo.host.HasNotification());
}

TEST(VexoCommands, TheHeartBeatCountsSecondsAndKeepsTheHostsFlags) {
  Vexo vexo;
  EXPECT_EQ(vexo.host.HeartBeat() & kHeartBeatCounterMask, 1u);
  vexo.chip.RunFor(2500 * kMillisecond);
  // The count starts at 1 and gains one at each of the two full seconds in 2.5 s. Comparing
  // without the mask also requires the flags to be clear.
  EXPECT_EQ(vexo.host.HeartBeat(), 3u);
  // The host writes a flag beside the current count; the next beat must give 4 with the flag still
  // set.
  vexo.board.mailbox.SetScratch(kHeartBeatScratchRegister, kHeartBeatPipeHang | 3);
  vexo.chip.RunFor(kSecond);
  EXPECT_EQ(vexo.host.HeartBeat(), kHeartBeatPipeHang | 4);
}

TEST(VexoCommands, PowerDownShutsThePlatformDownWithoutAnAnswer) {
  ConfiguredVexo vexo;
  vexo.host.PowerDown();
  EXPECT_FALSE(vexo.host.HasNotification());
  // With no notification to wait for, this register is the evidence that the shutdown took place.
  EXPECT_EQ(vexo.board.encoder.Get(reg::reset::kBlocks), 0u);
}

}  // namespace
}  // namespace sim
