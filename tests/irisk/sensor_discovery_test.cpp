// The product image's sensor discovery on the default board, judged by the board's IMX248 model:
// each rear camera's core walks the generic probe table on its channel's bus as the capture
// wrapper builds it; the probes ahead of the IMX248 find nothing, whether their addresses are
// empty or other sensors answer there, and leave the bus and the rails as they were; the IMX248 on
// bus 0 becomes channel 0's sensor, and its start-up settings reach it in order when the channel
// starts. A sensor without power, or another chip at its address, is no sensor. The table's
// serial-link sensors are found there too, but the default tables give channel 0 no link.

#include <fmt/format.h>
#include <gmock/gmock.h>

#include <algorithm>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "irisk/abi/command_ids.h"
#include "irisk/abi/global_commands.h"
#include "irisk/abi/sensor_imx248.h"
#include "irisk/abi/sensor_imx343.h"
#include "irisk/abi/sensor_imx405.h"
#include "sim/devices/buses/i2c_register_chip.h"
#include "sim/devices/sensor/identity_chips.h"
#include "sim/devices/sensor/imx353.h"
#include "sim/devices/sensor/lpdp_link.h"
#include "sim/devices/sensor/sensor_models.h"
#include "tests/irisk/fixtures.h"

namespace sim {
namespace {

using testing::ElementsAreArray;
using testing::IsEmpty;

constexpr uint16_t kDone = irisk::kCIspCmdStatusDone;
constexpr uint32_t kSensorBus = 0;  // channel 0's, on the default board

/// The IMX248's start-up list, register and value, in the order they go out.
struct sListEntry {
  uint16_t reg;
  uint8_t value;
};
constexpr sListEntry kStartList[] = {
    {0x0114, 0x00}, {0x0119, 0x67}, {0x011B, 0x2F}, {0x011D, 0x57}, {0x011F, 0x2F}, {0x0121, 0x27},
    {0x0123, 0x2F}, {0x0124, 0x00}, {0x0125, 0xBF}, {0x0127, 0x27}, {0x0128, 0x00}, {0x012A, 0x0C},
    {0x012B, 0x00}, {0x0157, 0x00}, {0x015A, 0x03}, {0x015B, 0x44}, {0x0160, 0x03}, {0x0161, 0x80},
    {0x0162, 0x05}, {0x0163, 0x94}, {0x0164, 0x00}, {0x0165, 0x00}, {0x0166, 0x05}, {0x0167, 0x0F},
    {0x0168, 0x00}, {0x0169, 0x00}, {0x016A, 0x02}, {0x016B, 0xDF}, {0x016C, 0x05}, {0x016D, 0x10},
    {0x016E, 0x02}, {0x016F, 0xE0}, {0x0170, 0x01}, {0x0171, 0x01}, {0x0172, 0x00}, {0x0174, 0x00},
    {0x0175, 0x00}, {0x017A, 0x00}, {0x017B, 0x00}, {0x017C, 0x00}, {0x017D, 0x00}, {0x017E, 0x05},
    {0x017F, 0x10}, {0x0180, 0x02}, {0x0181, 0xE0}, {0x018C, 0x0A}, {0x018D, 0x0A}, {0x0301, 0x05},
    {0x0303, 0x02}, {0x0304, 0x02}, {0x0305, 0x0C}, {0x0306, 0x00}, {0x0307, 0x20}, {0x0309, 0x0A},
    {0x030B, 0x02}, {0x030C, 0x01}, {0x030D, 0x68}, {0x454D, 0x4B}, {0x455E, 0x41}, {0x4756, 0x54},
    {0x45AC, 0x02}, {0x45AF, 0x4B}, {0x45BA, 0x1E}, {0x4797, 0x15}, {0x479F, 0x11}, {0x4712, 0x2D},
    {0x4719, 0x03}, {0x471A, 0x3E}, {0x471B, 0x15}, {0x4751, 0xA1}, {0x47AD, 0xC4}, {0x47D2, 0x07},
    {0x4901, 0x36}, {0x4903, 0x34}, {0x4905, 0x74}, {0x4907, 0x6F}, {0x494F, 0x34}, {0x452D, 0x02},
    {0x4A43, 0xA4}, {0x4A6F, 0xA4}, {0x4A7D, 0xA4}, {0x61C5, 0x7C}, {0x625C, 0x02}, {0x625D, 0x49},
    {0x625E, 0x00}, {0x625F, 0xE7}, {0x6260, 0x7F}, {0xD256, 0x00}, {0xD257, 0x00},
};
static_assert(std::size(kStartList) == 89);

/// The probes that the generic table runs ahead of the IMX248's, in its order, each with the bus
/// address of its identity read. On the default board only the IMX248 answers, at 0x36.
struct sProbe {
  const char* sensor;
  uint8_t address;
};
constexpr sProbe kProbesAhead[] = {
    {"IMX343", 0x10}, {"IMX356", 0x20}, {"IMX353T", 0x20}, {"IMX353", 0x20}, {"IMX354", 0x10},
    {"IMX403", 0x10}, {"IMX414", 0x10}, {"IMX514", 0x10},  {"VD56G0", 0x18}, {"IMX405", 0x10},
    {"IMX505", 0x20}, {"IMX229", 0x10}, {"OV9762", 0x36},
};

/// The identity read of each probe ahead of the IMX248's: the register it reads and how many bytes.
struct sIdentityRead {
  uint16_t reg;
  uint8_t bytes;
};
constexpr sIdentityRead kIdentityReadsAhead[] = {
    {0x0000, 2}, {0x0000, 2}, {0x0000, 2}, {0x0000, 2}, {0x0000, 2}, {0x0000, 2}, {0xFFC7, 8},
    {0xFFC7, 8}, {0x0000, 4}, {0x0000, 2}, {0x0000, 2}, {0x0000, 2}, {0x0000, 2},
};
static_assert(std::size(kIdentityReadsAhead) == std::size(kProbesAhead));

/// The probes that follow the IMX248's, to the table's end.
constexpr sProbe kProbesAfter[] = {{"OV7736", 0x3C}, {"OV7739", 0x3C}, {"IMX257", 0x10}};

/// The whole table in its order, each probe's identity read at the address where it looks. The
/// probes after the IMX248's are only met where nothing answers at 0x3C.
std::vector<std::pair<sProbe, sIdentityRead>> GenericTable() {
  std::vector<std::pair<sProbe, sIdentityRead>> rows;
  for (size_t i = 0; i < std::size(kProbesAhead); ++i) {
    rows.push_back({kProbesAhead[i], kIdentityReadsAhead[i]});
  }
  rows.push_back({{"IMX248", irisk::imx248::kBusAddress}, {0x0000, 2}});
  for (const sProbe& probe : kProbesAfter) {
    rows.push_back({probe, {0x0000, 2}});
  }
  return rows;
}

/// The calibration-memory probes that discovery runs before any sensor's, at the addresses where
/// each looks, in the generic table's order: SN657095, 24LS128/256, NCP6904C. The module byte that
/// the sensor probes take comes from the memory they find.
constexpr uint8_t kMemoryProbesAhead[] = {0x12, 0x34, 0x58, 0x60, 0x51,
                                          0x12, 0x34, 0x58, 0x60, 0x10};

/// What a probe's identity read at `address` puts on a bus where the IMX248 alone answers: at its
/// address the register address goes out and its identity comes back; elsewhere the address byte
/// goes unanswered, and the transaction ends there.
std::vector<I2cBus::Transfer> IdentityReadOnTheWire(uint8_t address) {
  if (address != irisk::imx248::kBusAddress) {
    return {{address, false, false, {}}};
  }
  return {{address, false, true, {0x00, 0x00}},
          {address, true, true, {irisk::imx248::kChipIdHigh, irisk::imx248::kChipIdLow}}};
}

bool Contains(const std::string& line, std::string_view part) {
  return line.find(part) != std::string::npos;
}

}  // namespace

void PrintTo(const I2cBus::Transfer& transfer, std::ostream* out) {
  *out << fmt::format("{{0x{:02x} {} {}:", transfer.address, transfer.read ? "R" : "W",
                      transfer.acknowledged ? "ACK" : "NACK");
  for (uint8_t byte : transfer.bytes) {
    *out << fmt::format(" {:02x}", byte);
  }
  *out << "}";
}

namespace {

class IriskSensorDiscovery : public IriskImage {
 protected:
  Imx248& model() { return host_.board.imx248; }

  /// Whether the bus master's words hold the opening of the identity read: 0x36 to write,
  /// register 0x0000, then 0x36 to read.
  bool IdentityReadOnTheBus() const {
    static const std::vector<uint32_t> kOpening = {0x16C, 0x00, 0x00, 0x16D};
    const std::vector<uint32_t>& words = host_.board.smb[kSensorBus].words_taken();
    return std::search(words.begin(), words.end(), kOpening.begin(), kOpening.end()) != words.end();
  }

  /// Starts channel 0's stream with its first configuration, the start answered within `timeout`.
  void ChannelStart(Time timeout = Chip::kDefaultTimeout) {
    irisk::sCIspCmdStart start{};
    start.word = 1u << 4 | 1;  // mode 1: the streams named, here channel 0's
    ASSERT_EQ(host_.commands.Send(irisk::CISP_CMD_START, start).header.status, kDone);
    const std::vector<uint8_t> configuration(sizeof(uint32_t));
    ASSERT_EQ(
        host_.commands.SendChannel(irisk::CISP_CMD_CH_CAMERA_CONFIG_SELECT, 0, configuration, 64)
            .status,
        kDone);
    ASSERT_EQ(
        host_.commands.SendChannel(irisk::CISP_CMD_CH_START, 0, configuration, 64, timeout).status,
        kDone);
  }
};

TEST_F(IriskSensorDiscovery, TheDefaultBoardsIMX248IsChannelZerosSensor) {
  host_.Boot();
  EXPECT_TRUE(HasLogged("CImageCaptureCore::SensorDiscover"));
  EXPECT_TRUE(IdentityReadOnTheBus());
  EXPECT_FALSE(HasLogged("No sensor found on channel 0 !"));
  // Channel 1 probes its own bus, where nothing answers, and runs without a sensor.
  EXPECT_TRUE(HasLogged("No sensor found on channel 1 !"));
  // The probe only reads.
  EXPECT_THAT(model().writes(), IsEmpty());
}

TEST_F(IriskSensorDiscovery, EveryProbeAheadOfTheIMX248MissesCleanlyThenItIsFoundAndStreams) {
  SmbMaster& bus = host_.board.smb[kSensorBus];
  bus.keep_transfers = true;
  host_.Boot();

  // Channel 0's walk as the wires carried it, in one run: the calibration-memory probes, each
  // earlier sensor probe in the table's order, then the IMX248's identity read. A probe that left
  // the master halted on its NACK would have stopped every later transfer.
  std::vector<I2cBus::Transfer> expected;
  for (uint8_t address : kMemoryProbesAhead) {
    expected.push_back({address, false, false, {}});
  }
  for (const sProbe& probe : kProbesAhead) {
    for (const I2cBus::Transfer& transfer : IdentityReadOnTheWire(probe.address)) {
      expected.push_back(transfer);
    }
  }
  for (const I2cBus::Transfer& transfer : IdentityReadOnTheWire(irisk::imx248::kBusAddress)) {
    expected.push_back(transfer);
  }
  // Whatever the core probes before its sensors (a calibration memory) comes ahead of the walk.
  const std::vector<I2cBus::Transfer>& carried = bus.transfers();
  EXPECT_NE(std::search(carried.begin(), carried.end(), expected.begin(), expected.end()),
            carried.end())
      << "expected " << testing::PrintToString(expected) << "\n  bus 0 carried "
      << testing::PrintToString(carried);
  // No probe wrote to the IMX248.
  EXPECT_THAT(model().writes(), IsEmpty());

  // The misses left the master idle, no line of the board switched, and nothing that says a
  // sensor was found or identified before the IMX248's.
  EXPECT_TRUE(bus.IsIdle());
  EXPECT_THAT(host_.board.power_record(), IsEmpty());
  const std::vector<std::string>& log = Log();
  const auto begin = std::ranges::find_if(
      log, [](const std::string& line) { return Contains(line, "SensorDiscover"); });
  const auto end = std::find_if(begin, log.end(), [](const std::string& line) {
    return Contains(line, "InstallDevices i 0");
  });
  ASSERT_NE(end, log.end());
  for (auto line = begin; line != end; ++line) {
    for (const char* claim : {"ound", "dentified", "ttached", "ID:", "IDs:"}) {
      EXPECT_FALSE(Contains(*line, claim)) << *line;
    }
  }
  EXPECT_FALSE(HasLogged("No sensor found on channel 0 !"));

  // The sensor found is the one that streams.
  ChannelStart();
  chip_.RunFor(200 * kMillisecond);
  EXPECT_EQ(model().Register(irisk::imx248::kModeSelect), 1);
  EXPECT_GT(model().frames(), 0u);
}

TEST_F(IriskSensorDiscovery, ProbesAheadOfTheIMX248TurnAwayTheOtherSensorsAtTheirAddresses) {
  // Three sensors that the table takes later or not at all sit where the earlier probes look: an
  // IMX257 at 0x10, an IMX372 at 0x20 and a VD56G0 of a revision that its driver does not know at
  // 0x18. Each probe reads its identity there, turns it away and writes nothing.
  Clock& clock = host_.board.core.clock();
  RegisterSensor imx257(clock, "imx257", Imx257Chip());
  RegisterSensor imx372(clock, "imx372", Imx372Chip());
  RegisterSensor vd56g0(clock, "vd56g0", Vd56g0Chip(0x5061, 0x0B, 0x05));
  SmbMaster& bus = host_.board.smb[kSensorBus];
  bus.Attach(0x10, imx257);
  bus.Attach(kImx372BusAddress, imx372);
  bus.Attach(0x18, vd56g0);
  bus.keep_transfers = true;
  host_.Boot();

  // What each answers: its identity, and 0 in the registers that it does not have.
  const auto answer = [&](uint8_t address, const sIdentityRead& read) {
    RegisterSensor* chip = address == 0x10                ? &imx257
                           : address == kImx372BusAddress ? &imx372
                           : address == 0x18              ? &vd56g0
                                                          : &model();
    std::vector<uint8_t> bytes;
    for (unsigned n = 0; n < read.bytes; ++n) {
      bytes.push_back(chip->Register(static_cast<uint16_t>(read.reg + n)));
    }
    return bytes;
  };
  std::vector<I2cBus::Transfer> expected;
  for (size_t i = 0; i < std::size(kProbesAhead); ++i) {
    const uint8_t address = kProbesAhead[i].address;
    const sIdentityRead& read = kIdentityReadsAhead[i];
    expected.push_back({address,
                        false,
                        true,
                        {static_cast<uint8_t>(read.reg >> 8), static_cast<uint8_t>(read.reg)}});
    expected.push_back({address, true, true, answer(address, read)});
  }
  for (const I2cBus::Transfer& transfer : IdentityReadOnTheWire(irisk::imx248::kBusAddress)) {
    expected.push_back(transfer);
  }
  // The identities are the chips' own, not a register file's zeros.
  EXPECT_EQ(answer(0x10, {0x0000, 2}), (std::vector<uint8_t>{0x02, 0x57}));
  EXPECT_EQ(answer(kImx372BusAddress, {0x0000, 2}), (std::vector<uint8_t>{0x03, 0x72}));
  EXPECT_EQ(answer(0x18, {0x0000, 4}), (std::vector<uint8_t>{0x50, 0x61, 0x0B, 0x05}));
  const std::vector<I2cBus::Transfer>& carried = bus.transfers();
  EXPECT_NE(std::search(carried.begin(), carried.end(), expected.begin(), expected.end()),
            carried.end())
      << "expected " << testing::PrintToString(expected) << "\n  bus 0 carried "
      << testing::PrintToString(carried);
  for (const RegisterSensor* chip :
       {&imx257, &imx372, &vd56g0, static_cast<RegisterSensor*>(&model())}) {
    EXPECT_THAT(chip->writes(), IsEmpty()) << chip->chip().name;
  }
  EXPECT_TRUE(HasLogged("VD56G0: UNRECOGNIZED OSTRID VERSION! 0b05"));
  EXPECT_TRUE(bus.IsIdle());
  EXPECT_THAT(host_.board.power_record(), IsEmpty());
  EXPECT_FALSE(HasLogged("No sensor found on channel 0 !"));
  ChannelStart();
  chip_.RunFor(200 * kMillisecond);
  EXPECT_GT(model().frames(), 0u);
  EXPECT_EQ(imx257.frames() + imx372.frames() + vd56g0.frames(), 0u);
  for (uint8_t address : {uint8_t{0x10}, kImx372BusAddress, uint8_t{0x18}}) {
    bus.Detach(address);
  }
}

TEST_F(IriskSensorDiscovery, OnABusWithoutChipsTheWholeTableMissesOnceEachInItsOrder) {
  // Channel 3 has bus 3 to itself, and nothing sits on it.
  constexpr unsigned kEmptyBus = 3;
  SmbMaster& bus = host_.board.smb[kEmptyBus];
  bus.keep_transfers = true;
  host_.Boot();

  std::vector<I2cBus::Transfer> expected;
  for (const sProbe& probe : kProbesAhead) {
    expected.push_back({probe.address, false, false, {}});
  }
  expected.push_back({irisk::imx248::kBusAddress, false, false, {}});
  for (const sProbe& probe : kProbesAfter) {
    expected.push_back({probe.address, false, false, {}});
  }
  // The walk goes round once and stops where it began: nothing follows it on the bus. Whatever
  // the core probes before its sensors comes ahead of it.
  const std::vector<I2cBus::Transfer>& carried = bus.transfers();
  ASSERT_GE(carried.size(), expected.size());
  EXPECT_THAT(std::vector(carried.end() - static_cast<ptrdiff_t>(expected.size()), carried.end()),
              ElementsAreArray(expected));
  EXPECT_TRUE(bus.IsIdle());
  EXPECT_TRUE(HasLogged("No sensor found on channel 3 !"));
}

TEST_F(IriskSensorDiscovery, AnUnpoweredSensorIsNoSensor) {
  model().SetPowered(false);
  host_.Boot();
  // The probe's address went unanswered, and the walk ended there.
  const std::vector<uint32_t>& words = host_.board.smb[kSensorBus].words_taken();
  EXPECT_NE(std::ranges::find(words, 0x16Cu), words.end());
  EXPECT_FALSE(IdentityReadOnTheBus());
  EXPECT_TRUE(HasLogged("No sensor found on channel 0 !"));
}

TEST_F(IriskSensorDiscovery, AnotherIdentityAtTheAddressIsNoSensor) {
  // A chip put at the address before the board is fitted takes the model's place.
  I2cRegisterChip other(2);
  other.registers[irisk::imx248::kChipId] = irisk::imx248::kChipIdHigh;
  other.registers[irisk::imx248::kChipId + 1] = 0x49;
  host_.board.smb[kSensorBus].Attach(irisk::imx248::kBusAddress, other);
  host_.Boot();
  // The OV9762, which shares the address, reads the two identity bytes first, then the IMX248.
  EXPECT_EQ(other.bytes_read, 4u);
  EXPECT_TRUE(HasLogged("No sensor found on channel 0 !"));
  host_.board.smb[kSensorBus].Detach(irisk::imx248::kBusAddress);
}

TEST_F(IriskSensorDiscovery, TheChannelStartSendsTheStartListInOrderThenStreams) {
  host_.Boot();
  ChannelStart();
  chip_.RunFor(100 * kMillisecond);

  using irisk::imx248::kAccessCodes;
  const std::vector<Imx248::Write>& writes = model().writes();
  ASSERT_GE(writes.size(), 6 + std::size(kStartList) + 1);
  std::vector<uint16_t> registers;
  for (const Imx248::Write& write : writes) {
    registers.push_back(write.reg);
  }
  // Stream off, reset, the four access codes, then the list.
  std::vector<uint16_t> opening = {irisk::imx248::kModeSelect, irisk::imx248::kSoftwareReset};
  for (const irisk::imx248::sRegisterByte& code : kAccessCodes) {
    opening.push_back(code.address);
  }
  for (const sListEntry& entry : kStartList) {
    opening.push_back(entry.reg);
  }
  EXPECT_THAT(std::vector(registers.begin(), registers.begin() + opening.size()),
              ElementsAreArray(opening));
  EXPECT_EQ(writes[1].value, 1);
  for (size_t i = 0; i < std::size(kAccessCodes); ++i) {
    EXPECT_EQ(writes[2 + i].value, kAccessCodes[i].value) << i;
  }
  // Each of the list's values as it went out.
  const size_t list = 2 + std::size(kAccessCodes);
  for (size_t i = 0; i < std::size(kStartList); ++i) {
    EXPECT_EQ(writes[list + i].value, kStartList[i].value) << std::hex << kStartList[i].reg;
  }
  // The sensor settles 10 ms after its reset and 32 ms after the first access code.
  EXPECT_GE(writes[2].time - writes[1].time, 9 * kMillisecond);
  EXPECT_GE(writes[3].time - writes[2].time, 31 * kMillisecond);

  // The model kept every manufacturer register of the list, and holds the mode's timing.
  EXPECT_TRUE(model().manufacturer_registers_open());
  EXPECT_EQ(model().refused_writes(), 0u);
  EXPECT_EQ(model().Register(0x454D), 0x4B);
  EXPECT_EQ(model().Register16(irisk::imx248::kLineLength), Imx248::kLineLength);
  EXPECT_EQ(model().Register16(irisk::imx248::kFrameLength), Imx248::kFrameLength);
  EXPECT_EQ(model().Register16(irisk::imx248::kOutputWidth), Imx248::kWidth);
  EXPECT_EQ(model().Register16(irisk::imx248::kOutputHeight), Imx248::kHeight);
  // Streaming is switched on after the list.
  const auto on = std::ranges::find_if(writes, [](const Imx248::Write& write) {
    return write.reg == irisk::imx248::kModeSelect && write.value == 1;
  });
  ASSERT_NE(on, writes.end());
  EXPECT_GT(on - writes.begin(), static_cast<ptrdiff_t>(opening.size()) - 1);
}

// The generic table's serial-link sensors, each alone where channel 0's probes look on the
// default tables (the IMX248 there without power), as the far end of LPDP link controller 0: the
// walk reads each probe's identity in the table's order until the sensor's own probe takes it, and
// the channel's start programs it and has it stream. But the default tables give channel 0 no
// LPDP link and no lanes, so the receiver refuses the link, no lane of it ever locks onto the
// sensor, and no frame reaches the capture.
struct sSerialLinkSensor {
  const char* probe;  // its row's name
  uint8_t address;
  std::unique_ptr<RegisterSensor> (*make)(Clock& clock);
  const char* taken;        // what its own driver logs of it
  const char* turned_away;  // what an earlier probe logs as it turns it away, if anything
  Time start_timeout = Chip::kDefaultTimeout;
};

template <const char* kModel>
std::unique_ptr<RegisterSensor> MakeModel(Clock& clock) {
  return FindSensorModel(kModel)->make(clock, kModel);
}
constexpr char kImx343[] = "imx343";
constexpr char kImx353[] = "imx353";
constexpr char kImx405[] = "imx405";
constexpr char kImx505[] = "imx505";

class IriskSerialLinkSensor : public IriskSensorDiscovery,
                              public testing::WithParamInterface<sSerialLinkSensor> {};

TEST_P(IriskSerialLinkSensor, IsFoundInTheTablesOrderButTheDefaultTablesGiveItNoLink) {
  const sSerialLinkSensor& row = GetParam();
  std::unique_ptr<RegisterSensor> sensor = row.make(host_.board.core.clock());
  LpdpSensorLink* link = sensor->serial_link();
  if (link != nullptr) {
    link->Connect(&host_.board.lpdp, 0);
  }
  model().SetPowered(false);
  SmbMaster& bus = host_.board.smb[kSensorBus];
  bus.Attach(row.address, *sensor);
  bus.keep_transfers = true;
  host_.Boot();

  std::vector<I2cBus::Transfer> expected;
  bool found = false;
  for (const auto& [probe, read] : GenericTable()) {
    if (probe.address != row.address) {
      expected.push_back({probe.address, false, false, {}});
      continue;
    }
    std::vector<uint8_t> identity;
    for (unsigned n = 0; n < read.bytes; ++n) {
      identity.push_back(sensor->Register(static_cast<uint16_t>(read.reg + n)));
    }
    expected.push_back({probe.address,
                        false,
                        true,
                        {static_cast<uint8_t>(read.reg >> 8), static_cast<uint8_t>(read.reg)}});
    expected.push_back({probe.address, true, true, identity});
    if (std::string_view(probe.sensor) == row.probe) {
      found = true;
      break;
    }
  }
  ASSERT_TRUE(found);
  // A probe that takes a chip of its address further than its identity (the IMX356's reads an
  // IMX353's module for the sensor revision that it would take) adds its own transfers between.
  const std::vector<I2cBus::Transfer>& carried = bus.transfers();
  auto next = expected.begin();
  for (const I2cBus::Transfer& transfer : carried) {
    if (next != expected.end() && transfer == *next) {
      ++next;
    }
  }
  EXPECT_EQ(next, expected.end()) << "expected in order " << testing::PrintToString(expected)
                                  << "\n  bus 0 carried " << testing::PrintToString(carried);
  EXPECT_FALSE(HasLogged("No sensor found on channel 0 !"));
  if (row.turned_away != nullptr) {
    EXPECT_TRUE(HasLogged(row.turned_away));
  }

  ChannelStart(row.start_timeout);
  EXPECT_TRUE(HasLogged(row.taken));
  chip_.RunFor(kSecond);
  EXPECT_GT(sensor->frames(), 0u) << "the sensor streams";
  EXPECT_TRUE(HasLogged("LinkTraining: channel 0 has no LPDP link"));
  if (link != nullptr) {
    EXPECT_FALSE(link->trained());
  }
  for (unsigned controller = 0; controller < LpdpReceiver::kControllers; ++controller) {
    EXPECT_EQ(host_.board.lpdp.LaneStatus(controller, 0), 0u) << controller;
  }
  EXPECT_TRUE(HasLogged("Frame done timeout!"));
  bus.Detach(row.address);
}

INSTANTIATE_TEST_SUITE_P(
    GenericTable, IriskSerialLinkSensor,
    testing::Values(
        // The stand-in module is a ZQE one that takes the patch list.
        sSerialLinkSensor{"IMX343", irisk::imx343::kBusAddress, MakeModel<kImx343>,
                          "ZQE ES2 Sensor C1001 Config FW Ver: 3.2.2, Cfg#: 0", nullptr},
        // The IMX356's probe, which also takes an IMX353 chip of a module that marks the sensor
        // revision 3 or 4, reads this module's mark of 0; the IMX353T's, for one board only,
        // turns it away silently. A ZB module of the N fab on the 792 MHz clock.
        sSerialLinkSensor{"IMX353", Imx353::kBusAddress, MakeModel<kImx353>,
                          "ZBN 198 ES2 Sensor C1001 Config FW Ver: 3.4.2, Cfg#: 0",
                          "IMX356: CAMPROJ : 0x0 sensor rev 0x0"},
        // Each with a blank module memory, so configuration number 0; the IMX505's driver names
        // its one set of settings as its first sample's.
        sSerialLinkSensor{"IMX405", irisk::imx405::kBusAddress, MakeModel<kImx405>,
                          "IMX405 ES2 Sensor C0000 Config FW Ver: 1.1.1, Cfg#: 0", nullptr},
        sSerialLinkSensor{"IMX505", irisk::imx405::kBusAddressImx505, MakeModel<kImx505>,
                          "IMX505 ES1 Sensor C0000 Config FW Ver: 1.0.4, Cfg#: 0", nullptr},
        // Its link bring-up polls its link controller 10,000 times for a firmware upload.
        sSerialLinkSensor{"IMX257", 0x10,
                          [](Clock& clock) {
                            return std::make_unique<RegisterSensor>(clock, "imx257", Imx257Chip());
                          },
                          "CImageSensorIMX257:is attached successfully.", nullptr, 5 * kSecond}),
    [](const testing::TestParamInfo<sSerialLinkSensor>& info) {
      return std::string(info.param.probe);
    });

}  // namespace
}  // namespace sim
