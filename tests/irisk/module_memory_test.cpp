// The product image with camera modules' calibration memories on its boards, each memory written by
// the bench's image writer: a camera's capture finds the chip at boot and reads it in the pieces
// that the chip and the bus controller take, takes each section from its first sound bank, and
// answers the host's memory queries from it.

#include "sim/devices/module_memory/module_memory.h"

#include <fmt/format.h>
#include <gmock/gmock.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <utility>

#include "irisk/abi/channel_commands.h"
#include "irisk/abi/command_ids.h"
#include "sim/boards/irisk/board_file.h"
#include "sim/devices/sensor/imx343.h"
#include "sim/host/irisk/module_colour.h"
#include "sim/host/irisk/module_shading.h"
#include "sim/host/shell/shell.h"
#include "tests/irisk/fixtures.h"
#include "tests/irisk/module_writer.h"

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
// Board 243's front camera: an IMX248 whose module's SN657095 alone holds the serial number.
constexpr uint32_t kSerialBoard = 243;
// Board 172's wide camera: an IMX403, whose module memory is inside the sensor.
constexpr uint32_t kWideImx403Board = 172;
constexpr Section kSerial{1, 0, 30}, kColour{2, 31, 18}, kShading{3, 49, 477},
    kDefects{4, 558, 465};

std::string Hex(const std::vector<uint8_t>& bytes) {
  std::string text;
  for (uint8_t byte : bytes) {
    text += fmt::format("{:02x}", byte);
  }
  return text;
}

/// Has the writer judge `result`, JSON of its record's shape, against the record it makes of
/// `fixture`; true when every field holds. The differences go to the test's output.
bool WriterJudges(const std::string& fixture, const std::string& result) {
  const std::string record = ::testing::TempDir() + fixture + ".record.json";
  const std::string answers = ::testing::TempDir() + fixture + ".result.json";
  std::ofstream(answers) << result;
  const std::string make =
      ImageWriterCommand(fmt::format("fixture {} --record {}", fixture, record));
  const std::string judge = ImageWriterCommand(fmt::format("compare {} {}", record, answers));
  const bool judged = std::system(make.c_str()) == 0 && std::system(judge.c_str()) == 0;
  std::remove(record.c_str());
  std::remove(answers.c_str());
  return judged;
}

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

// A rear camera's core reports its module's memory as the front's filter does: present, each
// section valid with its size, and the bytes of each section as the writer laid them out, each
// from its first sound bank.
TEST_F(IriskModuleMemory, TheRearCoreReportsItsModulesSectionsAsTheWriterBuiltThem) {
  host_.Boot({.platform_id = kFrontBoard});
  ASSERT_EQ(StreamsStartStop(irisk::CISP_CMD_START, 1u << kRearChannel), kDone);
  const IriskCommands::Answer info =
      host_.commands.SendChannel(irisk::CISP_CMD_CH_NVSTORAGE_INFO_GET, kRearChannel, {},
                                 sizeof(irisk::sCIspCmdChNvStorageInfo));
  ASSERT_EQ(info.status, kDone);
  const auto report = info.As<irisk::sCIspCmdChNvStorageInfo>();
  EXPECT_EQ(report.info[2] | report.info[3] << 8, 1) << "present";
  const char* const names[] = {"serial", "colour", "shading", "defects"};
  std::string sections;
  for (uint32_t i = 0; i < std::size(names); ++i) {
    const uint8_t* entry = report.info + 4 + 8 * i;
    uint32_t size = 0;
    std::memcpy(&size, entry + 4, sizeof size);
    const std::vector<uint8_t> bytes = DataGet(i + 1, size);
    EXPECT_EQ(bytes.size(), size) << names[i];
    sections += fmt::format("{}\"{}\": {{\"valid\": {}, \"bytes\": \"{}\"}}", i == 0 ? "" : ", ",
                            names[i], entry[2] == 1 ? "true" : "false", Hex(bytes));
  }
  EXPECT_TRUE(WriterJudges("rear-24ls128", fmt::format("{{\"sections\": {{{}}}}}", sections)));
}

// The module's serial number reaches the host from the front module's memory, as the writer's own
// base-34 encoding of the 88 bits it stored gives it; the sensor and the factory data have none.
TEST_F(IriskModuleMemory, TheModulesSerialReachesTheHostAsTheWritersBase34String) {
  host_.Boot({.platform_id = kSerialBoard});
  ASSERT_NE(host_.board.Sensor("imx248"), nullptr);
  ASSERT_EQ(StreamsStartStop(irisk::CISP_CMD_START, 1u << kFrontChannel), kDone);
  const IriskCommands::Answer answer =
      host_.commands.SendChannel(irisk::CISP_CMD_CH_MODULE_SERIAL_NUMBER_RELOAD, kFrontChannel, {},
                                 sizeof(irisk::sCIspCmdChModuleSerialNumbers));
  ASSERT_EQ(answer.status, kDone);
  const auto reply = answer.As<irisk::sCIspCmdChModuleSerialNumbers>();
  uint32_t states[3] = {};
  for (int i = 0; i < 3; ++i) {
    std::memcpy(&states[i], reply.entries[i], sizeof states[i]);
  }
  EXPECT_EQ(states[0], 4u) << "read from the memory";
  EXPECT_EQ(states[2], 2u) << "no factory data";
  const char* serial = reinterpret_cast<const char*>(reply.entries[0] + 8);
  const std::string text(serial, strnlen(serial, 18));
  EXPECT_EQ(text.size(), 17u);
  EXPECT_TRUE(WriterJudges(
      "front-sn657095", fmt::format(R"({{"sections": {{"serial": {{"string": "{}"}}}}}})", text)));
}

// Board 174's rear module streams 30 frames, and the host's serial reload then gives the module's
// serial as read from its memory: the text that the IMX343 builds from the build information of
// the image the writer put in its own memory (a number there too large for its digits shows as
// '?'), the same that the channel information reports. Neither the sensor nor factory data has
// one of its own.
TEST_F(IriskModuleMemory, TheRearModulesSerialReachesTheHostAsItStreams) {
  host_.Boot({.platform_id = kFrontBoard});
  ASSERT_NE(host_.board.Sensor("imx343"), nullptr);
  IriskStreams streams(host_.channels);
  ASSERT_EQ(StreamsStartStop(irisk::CISP_CMD_START, 1u << kRearChannel), kDone);
  ASSERT_EQ(ChannelCommand(irisk::CISP_CMD_CH_CAMERA_CONFIG_SELECT, kRearChannel), kDone);
  uint16_t status = 0;
  const uint32_t meta_bytes = MetadataPoolBytes(streams, kRearChannel, &status);
  ASSERT_EQ(status, kDone);
  constexpr uint32_t kWidth = 640, kHeight = 480, kBuffers = 3;
  ASSERT_TRUE(PreviewStreamPrepare(streams, kRearChannel, meta_bytes, kWidth, kHeight, kBuffers));
  ASSERT_EQ(ChannelCommand(irisk::CISP_CMD_CH_START, kRearChannel), kDone);
  ASSERT_TRUE(StreamPreviews(streams, chip_, 30,
                             [](const IriskStreams::Frame&, const IriskStreams::Returned&) {}));

  std::string expected;
  {
    const auto first = WriterGetter("imx343-v7", "GetBuildInfoPPPYWW");
    const auto second = WriterGetter("imx343-v7", "GetBuildInfoDSSSS");
    const auto third = WriterGetter("imx343-v7", "GetBuildInfoEEEERX");
    ASSERT_TRUE(first && second && third) << "the writer's build information";
    expected = SerialTextOf(*first, *second, *third);
  }
  const IriskCommands::Answer reload =
      host_.commands.SendChannel(irisk::CISP_CMD_CH_MODULE_SERIAL_NUMBER_RELOAD, kRearChannel, {},
                                 sizeof(irisk::sCIspCmdChModuleSerialNumbers));
  ASSERT_EQ(reload.status, kDone);
  const auto serials = reload.As<irisk::sCIspCmdChModuleSerialNumbers>();
  uint32_t states[3] = {};
  for (int i = 0; i < 3; ++i) {
    std::memcpy(&states[i], serials.entries[i], sizeof states[i]);
  }
  EXPECT_EQ(states[0], 4u) << "read from the memory";
  EXPECT_EQ(states[1], 2u) << "none of the sensor's own";
  EXPECT_EQ(states[2], 2u) << "no factory data";
  const char* stored = reinterpret_cast<const char*>(serials.entries[0] + 8);
  EXPECT_EQ(std::string(stored, strnlen(stored, 18)), expected);

  const IriskCommands::Answer info = host_.commands.SendChannel(
      irisk::CISP_CMD_CH_INFO_GET, kRearChannel, {}, sizeof(irisk::sCIspCmdChInfoGet));
  ASSERT_EQ(info.status, kDone);
  const auto reply = info.As<irisk::sCIspCmdChInfoGet>();
  const char* reported = reinterpret_cast<const char*>(reply.hw36);
  EXPECT_EQ(std::string(reported, strnlen(reported, sizeof reply.hw36)), expected);
}

// Board 174's rear module hands the host the lens-shading grid of the image that the writer put in
// the IMX343's own memory: valid, its 660 gains as the writer's record of the grid has them, at
// the fifteen column and eleven row positions of the module's grid.
TEST_F(IriskModuleMemory, TheRearModulesShadingGridReachesTheHostAsTheWriterStoredIt) {
  host_.Boot({.platform_id = kFrontBoard});
  ASSERT_NE(host_.board.Sensor("imx343"), nullptr);
  ASSERT_EQ(StreamsStartStop(irisk::CISP_CMD_START, 1u << kRearChannel), kDone);
  const IriskCommands::Answer answer =
      host_.commands.SendChannel(irisk::CISP_CMD_CH_SENSOR_PERMODULE_LSC_GRID_GET, kRearChannel, {},
                                 sizeof(irisk::sCIspCmdChPerModuleLscGrid));
  ASSERT_EQ(answer.status, kDone);
  const auto grid = answer.As<irisk::sCIspCmdChPerModuleLscGrid>();
  EXPECT_EQ(grid.valid, 1);
  EXPECT_FLOAT_EQ(grid.columns[0], 0.01f);
  EXPECT_FLOAT_EQ(grid.columns[7], 0.50f);
  EXPECT_FLOAT_EQ(grid.columns[14], 0.99f);
  EXPECT_FLOAT_EQ(grid.rows[0], 0.01f);
  EXPECT_FLOAT_EQ(grid.rows[5], 0.50f);
  EXPECT_FLOAT_EQ(grid.rows[10], 0.99f);
  // The IMX343's grid is 15 x 11 of four gains, the first 660 bytes of the room for the largest.
  constexpr size_t kGridBytes = 15 * 11 * 4;
  const std::vector<uint8_t> gains(std::begin(grid.gains), std::begin(grid.gains) + kGridBytes);
  EXPECT_TRUE(std::all_of(std::begin(grid.gains) + kGridBytes, std::end(grid.gains),
                          [](uint8_t byte) { return byte == 0; }));
  EXPECT_TRUE(WriterJudges(
      "imx343-v7", fmt::format(R"({{"getters": {{"GetLSC": {{"result": true, "table": "{}"}}}}}})",
                               Hex(gains))));
}

// The host's lens-shading calibration for board 174's rear module, made from the grid that the
// module's memory holds, undoes the fall-off of the module's lens as the sensor model renders it:
// at every point of the even grid that the host sends, each channel's gain (8192 = 1) is the
// inverse of that colour's transmission there, within what the grid's bytes and its resampling
// allow; the corners' gains are well above unity, red's the most and blue's the least, and the
// centre's unity. The message's channels are colours (Gr, R, B, Gb), whatever the sensor's mosaic.
// The channel takes it.
TEST_F(IriskModuleMemory, TheHostsShadingCalibrationFromTheRearModulesGridUndoesItsLens) {
  host_.Boot({.platform_id = kFrontBoard});
  ASSERT_EQ(StreamsStartStop(irisk::CISP_CMD_START, 1u << kRearChannel), kDone);
  const std::optional<ModuleShading> shading = ReadModuleShading(host_.commands, kRearChannel);
  ASSERT_TRUE(shading.has_value());
  EXPECT_EQ(shading->columns, 15u);
  EXPECT_EQ(shading->rows, 11u);
  constexpr uint32_t kW = sim::Imx343::kWidth, kH = sim::Imx343::kHeight;
  const std::vector<uint8_t> payload = ShadingCalibration(*shading, kW, kH, BayerOrder::kRggb);
  // The lens model's colour (0 R, 1 Gr, 2 Gb, 3 B) of each of the message's channels.
  constexpr unsigned kLensColour[4] = {1, 0, 3, 2};
  uint32_t corner[4] = {};
  // The payload follows the 12-byte head: the image size at 14, the descriptors from 18, the
  // table from 92.
  const auto u16 = [&payload](size_t at) {
    return static_cast<uint32_t>(payload[at - 12] | payload[at + 1 - 12] << 8);
  };
  EXPECT_EQ(u16(14), kW);
  EXPECT_EQ(u16(16), kH);
  for (unsigned k = 0; k < 4; ++k) {
    SCOPED_TRACE(k);
    const size_t d = 18 + 18 * k;
    const uint32_t step_x = u16(d + 2), step_y = u16(d + 4), offset = u16(d + 6),
                   pitch = u16(d + 8), columns = u16(d + 14), rows = u16(d + 16);
    ASSERT_EQ(columns, 17u);
    ASSERT_EQ(rows, 13u);
    uint32_t most = 0;
    for (uint32_t r = 0; r < rows; ++r) {
      for (uint32_t c = 0; c < columns; ++c) {
        const uint32_t entry = u16(92 + 2 * (offset + r * pitch / 2 + c));
        most = std::max(most, entry);
        const double u = 2.0 * step_x * c / kW, v = 2.0 * step_y * r / kH;
        const double lens = sim::Imx343::kLens.Transmission(kLensColour[k], u, v, kW, kH);
        EXPECT_NEAR(entry / 8192.0 * lens, 1.0, 0.015) << "at " << c << ", " << r;
      }
    }
    EXPECT_EQ(u16(d), most) << "the largest gain";
    corner[k] = u16(92 + 2 * offset);
    EXPECT_GT(corner[k], 8192 * 13 / 10) << "the corner is lifted";
    EXPECT_NEAR(u16(92 + 2 * (offset + 6 * pitch / 2 + 8)), 8192, 8192 / 100) << "the centre";
  }
  EXPECT_GT(corner[1], corner[0]) << "red falls off more than green";
  EXPECT_GT(corner[3], corner[2]) << "and green more than blue";
  EXPECT_EQ(SendModuleShading(host_.commands, kRearChannel, *shading, kW, kH, BayerOrder::kRggb),
            kDone);
}

// Board 174's rear module reaches its frames' colour calibration through the host, as a host's
// tuning takes it: with --module-colour the host reads the colour section from the module's
// 24LS128 and gives the channel those ratios and its golden module's before the configuration is
// selected. Each frame's colour section then carries the calibration gains of the white balance:
// the golden module's ratio over this one's (16384 = 1), blended between illuminant A's and D50's
// by the frame's colour temperature, held between 2500 K and 5000 K. Under illuminant A the
// frames find about 2850 K, so both ends count. A module whose memory holds no colour calibration
// (board 172's IMX403) is refused in one line.
TEST(IriskModuleColour, TheRearModulesColourReachesItsFramesThroughTheHostsTuning) {
  // The writer's colour section of the rear-24ls128 image: R/G and B/G under A, then under D50,
  // stored an eighth of their value.
  constexpr uint32_t kStored[4] = {412, 233, 301, 345};
  uint32_t gain[4] = {};  // the white balance's calibration gain for each ratio, 16384 = 1
  for (int i = 0; i < 4; ++i) {
    const uint32_t bias = kStored[i] * 8 * 16384 / kGoldenColour[i];
    gain[i] = (1u << 28) / bias;
  }
  const ShellRun run = RunFwsim(
      "irisk stream --board 174 --sensor imx343 --illuminant A --frames 12 --module-colour");
  ASSERT_EQ(run.status, 0) << run.output;
  ASSERT_EQ(run.lines.size(), 13u) << run.output;
  EXPECT_THAT(run.lines[0], testing::EndsWith(",cct,cal_r,cal_b"));
  for (size_t n = 1; n < run.lines.size(); ++n) {
    SCOPED_TRACE(run.lines[n]);
    uint32_t cct = 0, r = 0, b = 0;
    const std::string& line = run.lines[n];
    size_t at = line.size();
    for (int field = 0; field < 3; ++field) {
      at = line.rfind(',', at - 1);
    }
    ASSERT_EQ(std::sscanf(line.c_str() + at, ",%u,%u,%u", &cct, &r, &b), 3);
    EXPECT_GT(cct, 2500u);
    EXPECT_LT(cct, 3300u);
    const uint32_t k = std::clamp<uint32_t>(cct, 2500, 5000);
    EXPECT_EQ(r, ((5000 - k) * gain[0] + (k - 2500) * gain[2]) / 2500);
    EXPECT_EQ(b, ((5000 - k) * gain[1] + (k - 2500) * gain[3]) / 2500);
    EXPECT_NE(r, 16384u) << "the module's difference reached the frame";
  }
  const ShellRun bare = RunShell(FwsimProgram().string() +
                                 " irisk stream --board 172 --sensor imx403 --frames 3"
                                 " --module-colour 2>&1 </dev/null");
  EXPECT_NE(bare.status, 0);
  EXPECT_THAT(bare.output,
              testing::HasSubstr("the module of board 172's imx403 holds no colour calibration"));
}

/// What the host's distortion data (0x7002) of `channel` holds, as JSON fields of the writer's
/// distortion record: the record under the lens-temperature arrangement, its scalars, the
/// coefficient groups of orders 2 to 14 and the lens-temperature model.
std::string DistortionAnswers(IriskHost& host, uint32_t channel) {
  std::vector<uint8_t> request(sizeof(irisk::sCIspCmdChDistortionData) - 12, 0);
  const IriskCommands::Answer data =
      host.commands.SendChannel(irisk::CISP_CMD_CH_DISTORTION_DATA_GET, channel, request,
                                sizeof(irisk::sCIspCmdChDistortionData));
  EXPECT_GE(data.bytes.size(), sizeof(irisk::sCIspCmdChDistortionData));
  if (data.bytes.size() < sizeof(irisk::sCIspCmdChDistortionData)) {
    return {};
  }
  const uint8_t* area = data.bytes.data() + offsetof(irisk::sCIspCmdChDistortionData, calibration);
  auto real = [area](uint32_t at) {
    double value = 0;
    std::memcpy(&value, area + at, sizeof value);
    return value;
  };
  uint32_t tag = 0;
  std::memcpy(&tag, area, sizeof tag);
  std::string distortion = fmt::format(R"("tag": {}, "calibrationPosture": {})", tag, area[0x6CC]);
  const std::pair<const char*, uint32_t> scalars[] = {{"errReprojectionMean", 0x04},
                                                      {"errReprojectionMax", 0x0C},
                                                      {"efl", 0x14},
                                                      {"radius", 0x1C},
                                                      {"oc_X", 0x24},
                                                      {"oc_Y", 0x2C},
                                                      {"dis_oc_x", 0x34},
                                                      {"dis_oc_y", 0x3C},
                                                      {"apsModelLinearM", 0x634},
                                                      {"apsModelLinearB", 0x63C},
                                                      {"apsOpticalOffset", 0x644},
                                                      {"lensTempEFLTempCo_um_degC", 0x64C},
                                                      {"lensTempEFLTempCo_mA_ohm", 0x654},
                                                      {"lensTempEFLTempCo_um_ohm", 0x65C},
                                                      {"lensTempT1EFLmm", 0x664},
                                                      {"lensTempT1Bz_mA", 0x66C},
                                                      {"lensTempT1AFRESohm", 0x674},
                                                      {"lensTempT1ze_um", 0x67C},
                                                      {"lensTempT1degC", 0x684},
                                                      {"lensTempChangeEFLmm", 0x68C},
                                                      {"lensTempChangeBz_mA", 0x694},
                                                      {"lensTempChangeAFRESohm", 0x69C},
                                                      {"lensTempChangeze_um", 0x6A4},
                                                      {"lensTempChangedegC", 0x6AC},
                                                      {"pixSize_um", 0x6B4},
                                                      {"temperature", 0x6BC},
                                                      {"pixSize_nm", 0x6E0}};
  for (const auto& [name, at] : scalars) {
    distortion += fmt::format(R"(, "{}": {})", name, real(at));
  }
  const std::pair<const char*, uint32_t> groups[] = {{"base_approx_inverse_order_{}", 0x124},
                                                     {"dynamic_approx_inverse_order_{}", 0x164},
                                                     {"base_approx_order_{}", 0x1A4},
                                                     {"dynamic_approx_order_{}", 0x1E4}};
  for (const auto& [name, at] : groups) {
    for (uint32_t i = 0; i < 7; ++i) {
      distortion += fmt::format(R"(, "{}": {})", fmt::format(fmt::runtime(name), 2 + 2 * i),
                                real(at + 8 * i));
    }
  }
  return "{" + distortion + "}";
}

/// The defect-correction query (0x051D) of `channel`: its revision, its valid flag and the
/// fourteen coefficient words, as JSON fields under `words_key`.
std::string FpdcAnswers(IriskHost& host, uint32_t channel, const char* words_key) {
  const IriskCommands::Answer fpdc = host.commands.SendChannel(
      irisk::CISP_CMD_CH_SENSOR_FPDC_GET, channel, std::vector<uint8_t>(108, 0), 120);
  EXPECT_EQ(fpdc.status, kDone);
  if (fpdc.bytes.size() < 20u + 14 * 4) {
    ADD_FAILURE() << "an answer of " << fpdc.bytes.size() << " bytes";
    return {};
  }
  uint32_t words[2 + 14] = {};
  std::memcpy(words, fpdc.bytes.data() + 12, sizeof words);
  std::string coefficients;
  for (int i = 0; i < 14; ++i) {
    coefficients += fmt::format("{}{}", i == 0 ? "" : ", ", words[2 + i]);
  }
  return fmt::format(R"({{"revision": {}, "valid": {}, "{}": [{}]}})", words[0], words[1],
                     words_key, coefficients);
}

// Board 174's wide IMX343 carries its module's version-7 image in its own calibration memory. The
// host's distortion data (0x7002) gives the distortion record of the block that the image's
// revision-4 dual header names, and its defect-correction query (0x051D) the fourteen coefficients
// under their CRC: both as the writer worked them out from the image it laid down.
TEST_F(IriskModuleMemory, TheWideCamerasVersion7ImageReachesTheHostsDistortionAndDefectQueries) {
  host_.Boot({.platform_id = kFrontBoard});
  ASSERT_NE(host_.board.Sensor("imx343"), nullptr);
  ASSERT_EQ(StreamsStartStop(irisk::CISP_CMD_START, 1u << kRearChannel), kDone);
  const std::string distortion = DistortionAnswers(host_, kRearChannel);
  EXPECT_FALSE(HasLogged("GetDistortionData: Distortion data get failed for"));
  EXPECT_TRUE(WriterJudges(
      "imx343-v7", fmt::format(R"({{"distortionCalData": {}, "getters": {{"GetFPDCCoeffs": {}}}}})",
                               distortion, FpdcAnswers(host_, kRearChannel, "coefficients"))));
}

// Board 172's wide IMX403, here with a module image of the sixth layout whose header is also a
// sectioned image's of revision 1. The sensor makes both parsers over it and asks the sectioned
// one wherever there is one: the host's defect-correction query (0x051D) gets the coefficient
// block that only the sectioned parser takes, and its distortion query (0x7002) what the sectioned
// parser holds of the lens's distortion, which is none, since a revision-1 header keeps that
// sub-block behind its dual header and this one names none; the whole image's distortion block,
// which the other parser would read, does not reach the host.
TEST_F(IriskModuleMemory, TheWideImx403sSectionedParserAnswersTheHostsDefectAndDistortionQueries) {
  const std::filesystem::path boards = std::filesystem::path(::testing::TempDir()) / "boards-403";
  std::filesystem::create_directories(boards);
  std::string board_file;
  {
    std::ifstream in(std::filesystem::path(DefaultBoardDirectory()) / "172.board");
    board_file.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  const std::string sensor_line = "sensor imx403 i2c 4 interface 0 lpdp 0";
  const size_t line = board_file.find(sensor_line);
  ASSERT_NE(line, std::string::npos);
  // The sensor line as the board has it, whatever image it names, then this module's.
  const size_t end = board_file.find('\n', line);
  board_file.replace(line, end - line, sensor_line + " image imx403-sectioned.bin");
  std::ofstream(boards / "172.board") << board_file;
  ASSERT_EQ(std::system(ImageWriterCommand(fmt::format("fixture sectioned-imx403 --image {}",
                                                       (boards / "imx403-sectioned.bin").string()))
                            .c_str()),
            0);
  host_.board.board_directory = boards.string();

  host_.Boot({.platform_id = kWideImx403Board});
  ASSERT_NE(host_.board.Sensor("imx403"), nullptr);
  ASSERT_EQ(StreamsStartStop(irisk::CISP_CMD_START, 1u << kRearChannel), kDone);
  const IriskCommands::Answer data = host_.commands.SendChannel(
      irisk::CISP_CMD_CH_DISTORTION_DATA_GET, kRearChannel,
      std::vector<uint8_t>(sizeof(irisk::sCIspCmdChDistortionData) - 12, 0),
      sizeof(irisk::sCIspCmdChDistortionData));
  ASSERT_GE(data.bytes.size(), sizeof(irisk::sCIspCmdChDistortionData));
  EXPECT_TRUE(HasLogged("GetDistortionData: Distortion data get failed for"));
  const auto* area = data.bytes.data() + offsetof(irisk::sCIspCmdChDistortionData, calibration);
  EXPECT_TRUE(std::all_of(area, data.bytes.data() + sizeof(irisk::sCIspCmdChDistortionData),
                          [](uint8_t byte) { return byte == 0; }))
      << "no distortion from the whole image";
  EXPECT_TRUE(HasLogged("FPDCInfo module 0xffff:1 rev 0x1"));
  EXPECT_TRUE(WriterJudges("sectioned-imx403",
                           fmt::format(R"({{"sectioned": {{"getters": {{"GetFPDCCoeffs": {}}}}}}})",
                                       FpdcAnswers(host_, kRearChannel, "words"))));
}

}  // namespace
}  // namespace sim
