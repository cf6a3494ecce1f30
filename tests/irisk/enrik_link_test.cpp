// irisk and the power manager on one chip: the requests of irisk's system configurator, made in
// the probe image, reach the power manager's firmware through its peer registers and doorbells,
// and the shared rows of the board's GPIO map stay on while anyone uses them.

#include <gmock/gmock.h>

#include <string>
#include <vector>

#include "irisk/abi/command_ids.h"
#include "irisk/abi/global_commands.h"
#include "irisk/drivers/board/CSystemConfigurator.h"
#include "sim/boards/irisk_enrik/irisk_enrik_link.h"
#include "sim/host/enrik/enrik_host.h"
#include "sim/host/irisk/irisk_host.h"
#include "tests/images/irisk_probe/abi/commands.h"

namespace sim {
namespace {

using enrik::abi::RequestKind;
using enrik::abi::RequestRegister;
using irisk_probe::Command;
using irisk_probe::Id;
using testing::ElementsAre;

// Puts both firmwares on one chip: the constructor boots the power manager, registers irisk as its
// peer for clock and bandwidth, and boots the probe image last. The tests then send probe commands
// and judge them by the stores that the link records and by the levels of the power manager's
// domains.
class IriskAndEnrik : public testing::Test {
 protected:
  static constexpr uint32_t kBoardYq759 = 94;

  IriskAndEnrik() {
    enrik_.Boot();
    enrik_.SetMode(enrik::abi::Mode::kOn);
    clock_ = enrik_.RegisterPeer(enrik::board::kIsp, RequestKind::kClock, 41);
    bandwidth_ = enrik_.RegisterPeer(enrik::board::kIsp, RequestKind::kBandwidth, 40);
    irisk_.Boot({.platform_id = kBoardYq759});
  }

  // The words land in the command from its first word on, and the copy checks no bound, so a
  // caller must not pass more than the command holds. The millisecond afterwards lets the effects
  // of the request show before a test looks at the records.
  void Do(Id id, std::initializer_list<uint64_t> words = {}) {
    Command command{.header = {.id = id}};
    std::ranges::copy(words, command.words);
    EXPECT_EQ(irisk_.channels.Command(command).header.status, irisk_probe::kDone)
        << "command " << static_cast<int>(id);
    chip_.RunFor(kMillisecond);
  }
  // Hands over six words, the clock's three and then the bandwidth's three. A test of clock or
  // bandwidth requests needs this first, since irisk has nowhere to write them before it.
  void SetUpRequests() {
    const irisk::sCIspEnrikControlDescriptor clock = link_.Descriptor(clock_);
    const irisk::sCIspEnrikControlDescriptor bandwidth = link_.Descriptor(bandwidth_);
    Do(Id::kEnrikControl,
       {clock.scratchRegister, clock.interruptRegister, clock.interruptBit,
        bandwidth.scratchRegister, bandwidth.interruptRegister, bandwidth.interruptBit});
  }
  /// The values that irisk has left in a request register.
  std::vector<uint32_t> Sent(const RequestRegister& where) const {
    // Values stay in the order of writing and repeats are kept, so a request sent twice shows as
    // an additional element.
    std::vector<uint32_t> values;
    for (const PeerWindow::Store& write : link_.requests.writes()) {
      if (write.address == where.address) {
        values.push_back(write.value);
      }
    }
    return values;
  }
  // Address and bit must both match, so a ring of another bit at the same address does not count.
  size_t Rings(const RequestRegister& where) const {
    return std::ranges::count(link_.doorbells.writes(),
                              PeerWindow::Store{where.doorbell_address, where.doorbell_bit});
  }
  /// The ISP pin's changes in the board's record.
  std::vector<std::string> PinChanges(unsigned pin) const {
    std::vector<std::string> changes;
    // The space after the number keeps pin 5 from matching pin 50; "ISP pin 5 on" gives "on".
    const std::string prefix = fmt::format("ISP pin {} ", pin);
    for (const std::string& change : irisk_.board.power_record()) {
      if (change.starts_with(prefix)) {
        changes.push_back(change.substr(prefix.size()));
      }
    }
    return changes;
  }

  // The order of these members matters: the boards and hosts are built on the chip, and the link
  // on both boards, so each must come after what it refers to.
  Chip chip_;
  EnrikBoard enrik_board_{chip_};
  EnrikHost enrik_{enrik_board_};
  IriskHost irisk_{chip_, "irisk_probe"};
  IriskEnrikLink link_{irisk_.board, enrik_board_};
  RequestRegister clock_{}, bandwidth_{};
};

TEST_F(IriskAndEnrik, ClockRequestsReachThePowerManagerOnceForEachChange) {
  // The command is still answered as done. The 533 is not kept for later either, as the set-up
  // below sends 300 alone.
  Do(Id::kEnrikClock, {irisk::kISPClock533MHz});
  EXPECT_TRUE(link_.requests.writes().empty()) << "before the host has said where";

  SetUpRequests();
  EXPECT_THAT(Sent(clock_), ElementsAre(300u)) << "the set-up asks for the default clock";
  EXPECT_EQ(Rings(clock_), 1u);
  EXPECT_EQ(enrik_board_.domains.level(enrik::board::kSocCluster), 0u);

  Do(Id::kEnrikClock, {irisk::kISPClock533MHz});
  // The repeat leaves neither a store nor a ring: three requests since the start of the set-up,
  // but two values and two rings.
  Do(Id::kEnrikClock, {irisk::kISPClock533MHz});
  EXPECT_THAT(Sent(clock_), ElementsAre(300u, 533u));
  EXPECT_EQ(Rings(clock_), 2u);
  chip_.RunFor(5 * kMillisecond);
  EXPECT_EQ(enrik_board_.domains.level(enrik::board::kSocCluster), 2u) << "533 MHz is the top";

  // 300 was sent before, but it differs from the last request, 533, so it goes out again with a
  // third ring.
  Do(Id::kEnrikClock, {irisk::kISPClock300MHz});
  chip_.RunFor(5 * kMillisecond);
  EXPECT_EQ(enrik_board_.domains.level(enrik::board::kSocCluster), 0u);
  EXPECT_EQ(Rings(clock_), 3u);
  EXPECT_EQ(Rings(bandwidth_), 0u);
}

TEST_F(IriskAndEnrik, BandwidthRequestsReachThePowerManagerOnceForEachChange) {
  SetUpRequests();
  // Four rows give three stores, because the second repeats the first. The read value fills the
  // low 16 bits and the write value the high ones: 1500 and 1600 become 0x064005DC. The final
  // zeros are a change from 6000 and are sent too.
  for (const auto& [read, write, level] :
       {std::tuple{1500u, 1600u, 1u}, {1500u, 1600u, 1u}, {6000u, 0u, 2u}, {0u, 0u, 0u}}) {
    Do(Id::kEnrikBandwidth, {read, write});
    chip_.RunFor(5 * kMillisecond);
    EXPECT_EQ(enrik_board_.domains.level(enrik::board::kDcsCluster), level) << read;
  }
  EXPECT_THAT(Sent(bandwidth_), ElementsAre(1500u | 1600u << 16, 6000u, 0u));
  EXPECT_EQ(Rings(bandwidth_), 3u);
}

TEST_F(IriskAndEnrik, ASharedPowerRowStaysOnUntilItsLastUserLetsGo) {
  // The board's GPIO row 4 is the front camera's shutdown line on ISP pin 5, which two cameras
  // share.
  constexpr uint64_t kSharedRow = 4;
  constexpr unsigned kPin = 5;
  Do(Id::kPowerRow, {kSharedRow, 1});
  const std::vector<std::string> first = PinChanges(kPin);
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(first.back(), "on");
  Do(Id::kPowerRow, {kSharedRow, 1});
  Do(Id::kPowerRow, {kSharedRow, 0});
  // Comparing the whole record shows that neither the second "on" nor the first "off" touched the
  // pin.
  EXPECT_EQ(PinChanges(kPin), first) << "one user is left";
  Do(Id::kPowerRow, {kSharedRow, 0});
  EXPECT_EQ(PinChanges(kPin).back(), "off");
}

/// The real image, whose controller hands the host's descriptors to its configurator.
class IriskImageAndEnrik : public testing::Test {
 protected:
  IriskImageAndEnrik() {
    enrik_.Boot();
    enrik_.SetMode(enrik::abi::Mode::kOn);
    clock_ = enrik_.RegisterPeer(enrik::board::kIsp, RequestKind::kClock, 41);
    bandwidth_ = enrik_.RegisterPeer(enrik::board::kIsp, RequestKind::kBandwidth, 40);
    irisk_.Boot({.platform_id = 94});
  }

  // Returns the status of the answer, after 5 ms in which the power manager can act on a request.
  uint16_t ControlSet() {
    const irisk::sCIspCmdEnrikControl answer = irisk_.commands.Send(
        irisk::CISP_CMD_ENRIK_CTRL_SET,
        irisk::sCIspCmdEnrikControl{.clock = link_.Descriptor(clock_),
                                    .bandwidth = link_.Descriptor(bandwidth_)});
    chip_.RunFor(5 * kMillisecond);
    return answer.header.status;
  }

  Chip chip_;
  EnrikBoard enrik_board_{chip_};
  EnrikHost enrik_{enrik_board_};
  IriskHost irisk_{chip_};
  IriskEnrikLink link_{irisk_.board, enrik_board_};
  RequestRegister clock_{}, bandwidth_{};
};

TEST_F(IriskImageAndEnrik, TheHostsDescriptorsBringTheDefaultClockRequestOnce) {
  EXPECT_EQ(ControlSet(), 0);
  // Held as a copy, so that it can be compared with the record after the second command.
  const std::vector<PeerWindow::Store> first = link_.requests.writes();
  // The match covers the whole record, so a bandwidth store would fail it as well.
  EXPECT_THAT(first, ElementsAre(PeerWindow::Store{clock_.address, 300}));
  EXPECT_THAT(link_.doorbells.writes(),
              ElementsAre(PeerWindow::Store{clock_.doorbell_address, clock_.doorbell_bit}));
  EXPECT_EQ(enrik_board_.domains.level(enrik::board::kSocCluster), 0u);
  EXPECT_EQ(ControlSet(), 0);
  EXPECT_EQ(link_.requests.writes(), first) << "the clock asked for has not changed";
}

}  // namespace
}  // namespace sim
