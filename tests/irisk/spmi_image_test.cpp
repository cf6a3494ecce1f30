// The configurator's SPMI controllers in the probe image, on every board with a camera PMU: the
// PMU answers its revision register, a slave that never answers times out, and the bus still works.

#include <gmock/gmock.h>

#include "tests/irisk/fixtures.h"

namespace sim {
namespace {

using irisk_probe::Command;
using irisk_probe::kBusSpmi;

constexpr uint64_t kPmuSlave = 9;
constexpr uint64_t kTimedOut = 2;

class SpmiOnEachBoard : public IriskImage, public testing::WithParamInterface<uint32_t> {
 protected:
  SpmiOnEachBoard() : IriskImage("irisk_probe") { host_.Boot({.platform_id = GetParam()}); }

  /// One byte at a two-byte register address.
  Command Read(unsigned bus, uint64_t slave, uint64_t reg) {
    Command command{.header = {.id = Id::kBusTransfer}};
    command.words[0] = kBusSpmi | bus;
    command.words[1] = slave;
    command.words[2] = reg;
    command.words[3] = 2;
    command.words[4] = 1;
    return channels_.Command(command);
  }
};

TEST_P(SpmiOnEachBoard, ThePmuGivesItsRevisionAndASilentSlaveTimesOutWithoutHarmingTheNext) {
  bool any = false;
  for (unsigned bus = 0; bus < irisk::board::kSpmiBusCount; ++bus) {
    if (!host_.board.pmus[bus]) {
      continue;
    }
    SCOPED_TRACE(bus);
    any = true;
    const uint8_t revision = host_.board.pmus[bus]->ReadRegister(0x0000);
    Command answer = Read(bus, kPmuSlave, 0x0000);
    EXPECT_EQ(answer.header.status, irisk_probe::kDone);
    EXPECT_EQ(answer.words[5] & 0xFF, revision);

    host_.board.spmi[bus].silent.insert(kPmuSlave);
    answer = Read(bus, kPmuSlave, 0x0000);
    EXPECT_EQ(answer.header.status, irisk_probe::kFailed);
    EXPECT_EQ(answer.words[0], kTimedOut);
    host_.board.spmi[bus].silent.clear();

    answer = Read(bus, kPmuSlave, 0x0000);
    EXPECT_EQ(answer.header.status, irisk_probe::kDone);
    EXPECT_EQ(answer.words[5] & 0xFF, revision);
  }
  EXPECT_TRUE(any) << "the board has a camera PMU";
  EXPECT_TRUE(HasLogged("timed out after 10 ms!"));
}

INSTANTIATE_TEST_SUITE_P(Boards, SpmiOnEachBoard, testing::Values(7u, 8u, 94u, 172u, 173u, 175u),
                         [](const testing::TestParamInfo<uint32_t>& info) {
                           return "Board" + std::to_string(info.param);
                         });

}  // namespace
}  // namespace sim
