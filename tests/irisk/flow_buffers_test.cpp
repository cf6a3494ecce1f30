// The host's blocks that the image flow asks for as the host sets the streams up: the flow-wide
// families of set-up, by tag and size, asked for once.

#include <map>
#include <string>

#include "irisk/abi/command_ids.h"
#include "irisk/abi/global_commands.h"
#include "tests/irisk/fixtures.h"

namespace sim {
namespace {

class IriskFlowBuffers : public IriskImage {
 protected:
  IriskFlowBuffers() { host_.Boot(); }

  /// The blocks held, by tag, with their sizes in bytes.
  std::multimap<std::string, uint32_t> Blocks() const {
    std::multimap<std::string, uint32_t> held;
    for (const auto& [address, block] : channels_.blocks().blocks()) {
      held.emplace(SharedTagText(block.tag), block.size);
    }
    return held;
  }
  uint16_t Command(uint16_t id, uint32_t streams) {
    irisk::sCIspCmdStart message{};
    message.word = streams << 4 | 1;  // mode 1: the streams named
    return host_.commands.Send(id, message).header.status;
  }
};

// Each family is one static block of whole 16 KiB pages: 199,806, 115,326, 64,126, 13,310,
// 128,254 and 1,376,382 bytes of buffers, 1,949,696 bytes in all.
TEST_F(IriskFlowBuffers, SetUpAsksForTheFlowWideBlocksByTagAndSize) {
  const auto before = Blocks();
  ASSERT_EQ(Command(irisk::CISP_CMD_START, 1), irisk::kCIspCmdStatusDone);
  auto added = Blocks();
  for (const auto& [tag, size] : before) {
    added.erase(added.find(tag));
  }
  const std::map<std::string, uint32_t> expected = {
      {"VKEY", 212992}, {"PAFD", 131072}, {"PAFS", 65536},
      {"GMSL", 16384},  {"GMSB", 131072}, {"VRAW", 1392640},
  };
  uint64_t total = 0;
  for (const auto& [tag, size] : expected) {
    ASSERT_EQ(added.count(tag), 1u) << tag;
    EXPECT_EQ(added.find(tag)->second, size) << tag;
    total += size;
  }
  EXPECT_EQ(total, 1949696u);
}

// Each stop gives the flow-wide families back, so that round after round the host holds what it
// held after the first.
TEST_F(IriskFlowBuffers, EachStopGivesTheFlowWideBlocksBack) {
  ASSERT_EQ(Command(irisk::CISP_CMD_START, 1), irisk::kCIspCmdStatusDone);
  ASSERT_EQ(Command(irisk::CISP_CMD_STOP, 1), irisk::kCIspCmdStatusDone);
  const auto first = Blocks();
  for (int cycle = 0; cycle < 20; ++cycle) {
    ASSERT_EQ(Command(irisk::CISP_CMD_START, 1), irisk::kCIspCmdStatusDone) << cycle;
    ASSERT_EQ(Command(irisk::CISP_CMD_STOP, 1), irisk::kCIspCmdStatusDone) << cycle;
    ASSERT_EQ(Blocks(), first) << cycle;
  }
}

}  // namespace
}  // namespace sim
