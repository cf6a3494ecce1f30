// The product image with camera modules' calibration memories on its boards, each memory written by
// the bench's image writer: a camera's capture finds the chip at boot and reads it in the pieces
// that the chip and the bus controller take, takes each section from its first sound bank, and
// answers the host's memory queries from it.

#include "sim/devices/module_memory/module_memory.h"

#include <fmt/format.h>
#include <gmock/gmock.h>

#include <cstring>
#include <string>

#include "irisk/abi/channel_commands.h"
#include "irisk/abi/command_ids.h"
#include "tests/irisk/fixtures.h"

namespace sim {
namespace {

using testing::Contains;
using testing::ElementsAreArray;

constexpr uint16_t kDone = irisk::kCIspCmdStatusDone;
constexpr uint32_t kRearChannel = 0;
// Board 174's front camera has an SN657095 whose image the writer made from its bank scenario: the
// serial's bank 0 has two bits flipped and bank 1 is sound, the colour's bank 0 one bit that its
// check byte repairs, and the lens shading is sound only in bank 2.
constexpr uint32_t kFrontBoard = 174;
constexpr uint32_t kFrontChannel = 2;
constexpr uint32_t kBankBytes = 1024;
struct Section {
  uint32_t device;  // as the host numbers it
  uint32_t offset;  // in a bank
  uint32_t length;
};
constexpr Section kSerial{1, 0, 30}, kColour{2, 31, 18}, kShading{3, 49, 477},
    kDefects{4, 558, 465};

class IriskModuleMemory : public IriskImage {
 protected:
  /// CISP_CMD_CH_NVSTORAGE_DATA_GET of `length` bytes from the start of a device of the module:
  /// 0 the whole memory, 1 to 4 the serial, colour, lens-shading and defect sections.
  std::vector<uint8_t> DataGet(uint32_t device, uint32_t length, uint32_t channel = kRearChannel) {
    const uint32_t words[] = {device, length, 0};
    std::vector<uint8_t> payload(sizeof words);
    std::memcpy(payload.data(), words, sizeof words);
    const IriskCommands::Answer answer = host_.commands.SendChannel(
        irisk::CISP_CMD_CH_NVSTORAGE_DATA_GET, channel, payload,
        static_cast<uint32_t>(offsetof(irisk::sCIspCmdChNvStorageData, data) + length));
    EXPECT_EQ(answer.status, kDone) << "device " << device;
    const auto reply = answer.As<irisk::sCIspCmdChNvStorageData>();
    const size_t data = offsetof(irisk::sCIspCmdChNvStorageData, data);
    if (answer.bytes.size() < data + reply.count) {
      ADD_FAILURE() << "an answer of " << answer.bytes.size() << " bytes holds no " << reply.count;
      return {};
    }
    return {answer.bytes.begin() + data, answer.bytes.begin() + data + reply.count};
  }

  std::vector<uint8_t> MemoryBytes(const MemoryCells& cells, uint32_t offset, uint32_t length) {
    const std::span<const uint8_t> stored = cells.stored();
    return {stored.begin() + offset, stored.begin() + offset + length};
  }
  std::vector<uint8_t> SectionIn(const MemoryCells& cells, uint32_t bank, const Section& section) {
    return MemoryBytes(cells, bank * kBankBytes + section.offset, section.length);
  }
};

TEST_F(IriskModuleMemory, TheRearCameraFindsIts24lsAndReadsItInPiecesThatTheControllerTakes) {
  host_.Boot({.platform_id = 174});
  ASSERT_NE(host_.board.memory_24ls, nullptr);
  const std::vector<MemoryCells::Access>& log = host_.board.memory_24ls->cells.log();
  ASSERT_FALSE(log.empty()) << "no probe reached the 24LS";
  for (const MemoryCells::Access& access : log) {
    EXPECT_LE(access.length, 127u) << "a read that the bus controller refuses";
    EXPECT_FALSE(access.write);
  }
  EXPECT_THAT(log, Contains(MemoryCells::Access{false, 0, 1})) << "the probe's read of byte 0";
  EXPECT_THAT(log, Contains(MemoryCells::Access{false, 4, 1})) << "the size byte";
}

// The host's view of a memory with a fault in one bank: each section from its first sound bank,
// a one-bit fault repaired in RAM while the chip keeps it.
TEST_F(IriskModuleMemory, TheHostReadsEachSectionFromItsFirstSoundBankWithASingleFlipRepaired) {
  host_.Boot({.platform_id = kFrontBoard});
  ASSERT_NE(host_.board.memory_sn657095, nullptr);
  ASSERT_EQ(StreamsStartStop(irisk::CISP_CMD_START, 1u << kFrontChannel), kDone);
  const MemoryCells& cells = host_.board.memory_sn657095->cells;
  ASSERT_FALSE(cells.log().empty()) << "the front camera never read its memory";
  for (const MemoryCells::Access& access : cells.log()) {
    EXPECT_LE(access.length, 16u) << "the SN657095 is read 16 bytes a transfer";
  }

  // CISP_CMD_CH_NVSTORAGE_INFO_GET: the memory is there, every section valid, with its size.
  const IriskCommands::Answer info =
      host_.commands.SendChannel(irisk::CISP_CMD_CH_NVSTORAGE_INFO_GET, kFrontChannel, {},
                                 sizeof(irisk::sCIspCmdChNvStorageInfo));
  ASSERT_EQ(info.status, kDone);
  const auto report = info.As<irisk::sCIspCmdChNvStorageInfo>();
  EXPECT_EQ(report.info[2] | report.info[3] << 8, 1) << "present";
  const Section sections[] = {kSerial, kColour, kShading, kDefects};
  for (size_t i = 0; i < std::size(sections); ++i) {
    const uint8_t* entry = report.info + 4 + 8 * i;
    EXPECT_EQ(entry[2], 1) << "section " << sections[i].device << " valid";
    uint32_t size = 0;
    std::memcpy(&size, entry + 4, sizeof size);
    EXPECT_EQ(size, sections[i].length) << "section " << sections[i].device;
  }

  // CISP_CMD_CH_NVSTORAGE_DATA_GET: the serial from bank 1, the colour as bank 1 holds it though
  // it came from bank 0, the shading from bank 2; the chip still holds bank 0's flipped bits.
  const std::vector<uint8_t> serial = SectionIn(cells, 1, kSerial);
  EXPECT_NE(SectionIn(cells, 0, kSerial), serial);
  EXPECT_THAT(DataGet(kSerial.device, kSerial.length, kFrontChannel), ElementsAreArray(serial));
  EXPECT_NE(SectionIn(cells, 0, kColour), SectionIn(cells, 1, kColour));
  EXPECT_THAT(DataGet(kColour.device, kColour.length, kFrontChannel),
              ElementsAreArray(SectionIn(cells, 1, kColour)));
  EXPECT_THAT(DataGet(kShading.device, kShading.length, kFrontChannel),
              ElementsAreArray(SectionIn(cells, 2, kShading)));
  EXPECT_THAT(DataGet(0, 64, kFrontChannel), ElementsAreArray(MemoryBytes(cells, 0, 64)))
      << "the whole memory is read raw";
}

// The NCP6904C's window gives four bytes a fetch; the driver waits for each before it reads.
TEST_F(IriskModuleMemory, TheFrontCameraReadsTheNcp6904cWindowFourBytesAFetchAfterItsTime) {
  host_.Boot({.platform_id = 16});
  ASSERT_NE(host_.board.power_ic, nullptr);
  const Ncp6904c& chip = *host_.board.power_ic;
  std::vector<bool> fetched(Ncp6904c::kMemoryBytes);
  for (const MemoryCells::Access& access : chip.memory.log()) {
    EXPECT_EQ(access.length, 4u);
    for (uint32_t i = 0; i < access.length; ++i) {
      fetched[(access.address + i) % fetched.size()] = true;
    }
  }
  EXPECT_THAT(fetched, testing::Each(true)) << "the whole memory";
  EXPECT_EQ(chip.early_reads, 0u);
}

}  // namespace
}  // namespace sim
