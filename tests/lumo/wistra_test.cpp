// "wistra", the motion service, as the host sees it: its command queue, configuration, properties
// and descriptor, the compact log, and the sensor buffers' packed recordings set against the
// motion that the chips felt.

#include <cmath>
#include <cstring>
#include <optional>
#include <string>

#include "lumo/abi/motion.h"
#include "lumo/abi/operations.h"
#include "lumo/motion/temperature_model.h"
#include "sim/host/lumo/motion_log.h"
#include "tests/lumo/lumo_test.h"

namespace sim {
namespace {

using namespace lumo;
using namespace lumo::motion;

std::vector<uint8_t> Configure(std::initializer_list<std::pair<size_t, uint8_t>> bytes) {
  std::vector<uint8_t> record(sizeof(Configuration));
  record[0] = kConfigure;
  for (const auto& [offset, value] : bytes) {
    record[offset] = value;
  }
  return record;
}

struct Wistra : Lumo {
  void SetUp() override {
    host.Boot();
    host.Take(mailbox::kWistra);
  }

  uint32_t Command(std::span<const uint8_t> record) {
    return host.Request(mailbox::kWistra, 0, kCommandOperation, record).status;
  }

  /// The motion records reported so far, each from its record number on.
  std::vector<std::vector<uint8_t>> Records() {
    std::vector<std::vector<uint8_t>> records;
    for (const LumoHost::Record& record : host.Take(mailbox::kWistra)) {
      if (record.header.type == kRecordEvent && !record.body.empty()) {
        records.push_back(record.body);
      }
    }
    return records;
  }

  /// Runs until a record of the number has come, and gives it and the others.
  std::vector<std::vector<uint8_t>> AwaitRecords(uint8_t number, Time limit = kSecond) {
    std::vector<std::vector<uint8_t>> records;
    host.RunUntil(
        fmt::format("motion record {}", number),
        [&] {
          for (auto& record : Records()) {
            records.push_back(std::move(record));
          }
          return std::ranges::any_of(records, [&](const auto& r) { return r[0] == number; });
        },
        limit);
    return records;
  }

  static std::vector<std::vector<uint8_t>> Only(const std::vector<std::vector<uint8_t>>& records,
                                                uint8_t number) {
    std::vector<std::vector<uint8_t>> kept;
    std::ranges::copy_if(records, std::back_inserter(kept),
                         [&](const auto& r) { return r[0] == number; });
    return kept;
  }

  /// The compact log's lines in the log packets among `records`, which must follow each other.
  std::vector<std::string> LogLines(const std::vector<std::vector<uint8_t>>& records) {
    std::vector<uint32_t> words;
    std::optional<uint32_t> last_sequence;
    for (const auto& record : Only(records, kRecordLog)) {
      EXPECT_EQ(record.size(), sizeof(LogPacket));
      LogPacket packet{};
      std::memcpy(&packet, record.data(), std::min(record.size(), sizeof packet));
      EXPECT_LE(packet.count, LogPacket::kWords);
      const uint32_t sequence = packet.sequence;
      if (last_sequence) {
        EXPECT_EQ(sequence, *last_sequence + 1);
      }
      last_sequence = sequence;
      for (uint32_t i = 0; i < std::min<uint32_t>(packet.count, LogPacket::kWords); ++i) {
        words.push_back(base::LoadUnaligned<uint32_t>(record.data() + 8 + 4 * i));
      }
    }
    return DecodeMotionLog(words, board.core.firmware());
  }
};

TEST_F(Wistra, APingIsAnsweredWithItsValue) {
  ASSERT_EQ(Command(Pack(uint8_t{kPing}, uint32_t{7})), KALP_ST_OK);
  const auto pings = Only(AwaitRecords(kRecordPing), kRecordPing);
  ASSERT_EQ(pings.size(), 1u);
  EXPECT_EQ(pings[0], (std::vector<uint8_t>{1, 7, 0, 0, 0, 0, 0, 0}));
}

TEST_F(Wistra, CommandsOfAWrongLengthOrNumberAreRefused) {
  const std::vector<std::vector<uint8_t>> bad = {
      {},                      // nothing
      {kPing, 7, 0, 0},        // one byte short
      {kPing, 7, 0, 0, 0, 0},  // one too many
      {7},                     // a number that takes no command
      {0},                     // below the first
      {66, 0, 0},              // beyond the last
  };
  for (const auto& record : bad) {
    EXPECT_EQ(Command(record), KALP_ST_UNSUPPORTED) << record.size();
  }
  EXPECT_EQ(host.Request(mailbox::kWistra, 0, 33, Pack(uint8_t{kPing}, uint32_t{1})).status,
            KALP_ST_UNSUPPORTED);
  chip.RunFor(20 * kMillisecond);
  EXPECT_TRUE(Only(Records(), kRecordPing).empty());
}

TEST_F(Wistra, ASeventhQueuedCommandIsBusyUntilTheQueueDrains) {
  // Seven requests in one doorbell reach the service before its loop runs.
  std::vector<uint16_t> tags;
  for (uint32_t i = 0; i < 7; ++i) {
    const uint16_t tag = static_cast<uint16_t>(100 + i);
    std::vector<uint8_t> body(sizeof(uint32_t));
    const auto ping = Pack(uint8_t{kPing}, i);
    body.insert(body.end(), ping.begin(), ping.end());
    host.PostBuffer(mailbox::kWistra, 0,
                    host.MakeBuffer(RecordKind::kRequest, kCommandOperation, tag, body));
    tags.push_back(tag);
  }
  std::vector<uint32_t> statuses;
  for (const uint16_t tag : tags) {
    statuses.push_back(host.AwaitResponse(mailbox::kWistra, kCommandOperation, tag).status);
  }
  EXPECT_EQ(std::ranges::count(statuses, KALP_ST_OK), 6);
  EXPECT_EQ(statuses.back(), KALP_ST_BUSY);
  chip.RunFor(20 * kMillisecond);
  EXPECT_EQ(Only(Records(), kRecordPing).size(), 6u);
  EXPECT_EQ(Command(Pack(uint8_t{kPing}, uint32_t{9})), KALP_ST_OK);
  EXPECT_EQ(Only(AwaitRecords(kRecordPing), kRecordPing).size(), 1u);
}

TEST_F(Wistra, ARefusedConfigurationIsAnsweredAndAStateRequestSendsTheVersion) {
  ASSERT_EQ(Command(Configure({{5, 1}, {30, 1}})), KALP_ST_OK);
  auto records = AwaitRecords(kRecordRefused);
  EXPECT_EQ(Only(records, kRecordRefused)[0], (std::vector<uint8_t>{6, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_TRUE(Only(records, kRecordBuildVersion).empty());

  // Right after boot only the version has anything to tell.
  ASSERT_EQ(Command(Configure({{30, 1}})), KALP_ST_OK);
  records = AwaitRecords(kRecordBuildVersion);
  chip.RunFor(20 * kMillisecond);
  for (auto& record : Records()) {
    records.push_back(record);
  }
  const auto versions = Only(records, kRecordBuildVersion);
  ASSERT_EQ(versions.size(), 1u);
  ASSERT_EQ(versions[0].size(), 128u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&versions[0][17])),
            "slatto9plumo:OrvakKalpFirmwareBuilder-1.0.0");
  EXPECT_TRUE(std::ranges::all_of(
      records, [](const auto& r) { return r[0] == kRecordBuildVersion || r[0] == kRecordLog; }));
}

TEST_F(Wistra, PropertiesAndTheDescriptor) {
  const auto get = [&](uint32_t id) {
    return host.Request(mailbox::kWistra, 0, KALP_OP_GET_PROPERTY, Pack(id));
  };
  const auto set = [&](auto... values) {
    return host.Request(mailbox::kWistra, 0, KALP_OP_SET_PROPERTY, Pack(values...)).status;
  };
  EXPECT_EQ(get(kValue213).data, Pack(uint32_t{5000}));
  EXPECT_EQ(set(uint32_t{kValue213}, uint32_t{70}), KALP_ST_OK);
  EXPECT_EQ(get(kValue213).data, Pack(uint32_t{70}));
  EXPECT_EQ(set(uint32_t{kFlag212}, uint32_t{9}), KALP_ST_OK);
  EXPECT_EQ(get(kFlag212).data, Pack(uint8_t{1}));
  EXPECT_EQ(set(uint32_t{kFlag212}, uint16_t{1}), KALP_ST_BAD_ARGUMENT);
  EXPECT_EQ(set(uint32_t{kFlag215}, uint8_t{1}), KALP_ST_BAD_ARGUMENT);
  EXPECT_EQ(set(uint32_t{kPassThrough214}, uint8_t{1}), KALP_ST_OK);  // any length
  EXPECT_EQ(set(uint32_t{217}, uint32_t{1}), KALP_ST_UNSUPPORTED);
  EXPECT_EQ(get(217).status, KALP_ST_UNSUPPORTED);

  const auto small = host.RequestWithBuffers(mailbox::kWistra, 0, KALP_OP_GET_PROPERTY,
                                             Pack(uint32_t{kValue213}), 2);
  EXPECT_EQ(small.status, KALP_ST_TOO_LARGE);

  const auto descriptor = host.Request(mailbox::kWistra, 0, KALP_OP_GET_INFO);
  EXPECT_EQ(descriptor.status, KALP_ST_OK);
  EXPECT_EQ(descriptor.data,
            (std::vector<uint8_t>{0x06, 0x0C, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x85, 0x00, 0x15, 0x00,
                                  0x26, 0xFF, 0x00, 0x75, 0x08, 0x95, 0x05, 0x81, 0x02, 0xC0}));
}

TEST_F(Wistra, TheCompactLogReachesTheHostOnlyOnceALevelIsConfigured) {
  ASSERT_EQ(Command(Pack(uint8_t{kPing}, uint32_t{5})), KALP_ST_OK);
  chip.RunFor(50 * kMillisecond);
  EXPECT_TRUE(Only(Records(), kRecordLog).empty());

  ASSERT_EQ(Command(Configure({{10, 1}})), KALP_ST_OK);
  chip.RunFor(20 * kMillisecond);
  ASSERT_EQ(Command(Pack(uint8_t{kPing}, uint32_t{0x55AA2468})), KALP_ST_OK);
  chip.RunFor(50 * kMillisecond);
  const std::vector<std::string> lines = LogLines(Records());
  EXPECT_THAT(lines, testing::Contains("Ping 1437213800"));
  // Only the five bytes that came are shown; the rest of the two words reads as zero.
  EXPECT_THAT(lines,
              testing::Contains(
                  "VorpelKalpService::processCommand(32, ..., 5, ..., *228) [aa246801 00000055]"));
  // The first ping was logged before any level: those words were dropped.
  EXPECT_THAT(lines, testing::Not(testing::Contains("Ping 5")));
}

TEST_F(Wistra, AStraightLineBiasFitIsLoggedOnceAsItIsTaken) {
  ASSERT_EQ(Command(Configure({{10, 1}})), KALP_ST_OK);
  chip.RunFor(20 * kMillisecond);
  Records();
  const sLinearFitCommand fit{.command = 10,
                              .ageHours = 10,
                              .reserved = {},
                              .slope = {0.1f, 0.2f, 0.3f},
                              .intercept = {0.5f, 0.25f, 0.125f}};
  ASSERT_EQ(Command(Pack(fit)), KALP_ST_OK);
  chip.RunFor(50 * kMillisecond);
  const std::vector<std::string> lines = LogLines(Records());
  EXPECT_EQ(std::ranges::count(lines,
                               "GyroBiasFit [0.100000 0.200000 0.300000] + "
                               "[0.500000 0.250000 0.125000]"),
            1);
}

}  // namespace
}  // namespace sim
