// The serial-link helpers on the simulator's SMBus master model, against a chip of this test's
// own at the sensor's address whose AUX bridge answers from a small DPCD space: the helpers are
// judged by the transactions that reach the chip.

#include "irisk/drivers/sensors/lpdp_link.h"

#include <gmock/gmock.h>

#include <cstdio>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "irisk/bases/CImageSensor.h"
#include "irisk/bases/CSMBusController.h"
#include "irisk/bases/tests/sensor_stub.h"
#include "irisk/drivers/buses/tests/on_the_models.h"
#include "sim/devices/buses/targets.h"
#include "vrm/core/CRoot.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;

constexpr uint8_t kAddress = 0x10;

/// Byte registers with 16-bit addresses, and the 0x05E0 AUX bridge: a command with bit 7 set runs
/// a transaction on `dpcd` and sets the status byte; the ready byte reads 0 for `busyReads` reads
/// after each command, and always 0 once `stuck`.
class BridgeChip final : public sim::I2cTarget {
 public:
  BridgeChip() : registers(0x10000) { registers[0x05E8] = 1; }

  bool Start(bool read) override {
    written_ = 0;
    if (read) {
      wire.push_back(Line('R', pointer_));
    }
    return true;
  }
  bool WriteByte(uint8_t byte) override {
    if (written_ < 2) {
      pointer_ = static_cast<uint16_t>(written_ == 0 ? byte << 8 : (pointer_ & 0xFF00) | byte);
      if (written_ == 1) {
        wire.push_back(Line('W', pointer_));
      }
    } else {
      Hex(wire.back(), byte);
      Store(pointer_++, byte);
    }
    ++written_;
    return true;
  }
  uint8_t ReadByte() override {
    uint8_t byte = registers[pointer_];
    if (pointer_ == 0x05E8) {
      byte = stuck || busy_ > 0 ? 0 : registers[0x05E8];
      if (busy_ > 0) {
        --busy_;
      }
      ++readyReads;
    }
    ++pointer_;
    Hex(wire.back(), byte);
    return byte;
  }
  /// The transactions since the last call, leaving out the polls of the ready byte and the
  /// writes of a register address alone, before a read.
  std::vector<std::string> Take() {
    std::vector<std::string> lines;
    for (const std::string& line : wire) {
      if (line.rfind("R 05E8", 0) != 0 && !(line[0] == 'W' && line.size() == 6)) {
        lines.push_back(line);
      }
    }
    wire.clear();
    readyReads = 0;
    return lines;
  }

  std::vector<uint8_t> registers;
  std::map<uint32_t, uint8_t> dpcd;
  std::vector<std::string> wire;
  /// Status byte 0 of the next transactions; 1 is success.
  uint8_t result = 1;
  int busyReads = 3;
  bool stuck = false;
  int readyReads = 0;
  /// Lane status bytes that DPCD 0x202 shows at successive reads; the last one stays.
  std::deque<uint8_t> laneStatus;

 private:
  static std::string Line(char kind, uint16_t reg) {
    char text[16];
    std::snprintf(text, sizeof text, "%c %04X", kind, reg);
    return text;
  }
  static void Hex(std::string& line, uint8_t byte) {
    char text[4];
    std::snprintf(text, sizeof text, " %02X", byte);
    line += text;
  }
  void Store(uint16_t reg, uint8_t byte) {
    registers[reg] = byte;
    if (reg == 0x05E3 && (byte & 0x80) != 0) {
      Run(byte);
    }
  }
  void Run(uint8_t command) {
    const uint32_t address =
        uint32_t{registers[0x05E0]} << 16 | registers[0x05E1] << 8 | registers[0x05E2];
    const uint32_t length = (command & 0x0F) + 1u;
    busy_ = busyReads;
    if ((command & 0x40) != 0) {  // a write: the data window holds the bytes, then the status
      for (uint32_t i = 0; i < length; ++i) {
        dpcd[address + i] = registers[0x05F0 + i];
      }
      registers[0x05F0] = result;
      return;
    }
    if (address == 0x202 && !laneStatus.empty()) {
      dpcd[0x202] = laneStatus.front();
      if (laneStatus.size() > 1) {
        laneStatus.pop_front();
      }
    }
    for (uint32_t i = 0; i < length && i < 16; ++i) {
      registers[0x05F0 + i] = dpcd[address + i];
    }
    registers[0x05E4] = result;
  }

  uint16_t pointer_ = 0;
  unsigned written_ = 0;
  int busy_ = 0;
};

/// The least of a sensor: the helpers need only its bus, address, id, debug level and event log.
class CLinkSensor final : public stubs::CSensorStub<CImageSensor> {
 public:
  explicit CLinkSensor(CSMBusController* bus)
      : CSensorStub("LinkSensor", vrm::CRoot::Instance(), nullptr, bus, kAddress, nullptr, false) {}
  uint64_t IDGet() const override { return 0x414; }
};

class LpdpLink : public SmbOnTheModel {
 protected:
  LpdpLink() {
    master_.Attach(kAddress, chip_);
    sensor_.DbgLevelSet(vrm::kDebugLevelError);
    vrm::CNativeRig::LogTake();
  }

  BridgeChip chip_;
  CLinkSensor sensor_{smb_};
  CLpdpAux aux_{sensor_, kLpdpAuxBridge05E0};
};

TEST_F(LpdpLink, AReadSendsAddressAndCommandThenReadsStatusAndData) {
  for (uint32_t i = 0; i < 6; ++i) {
    chip_.dpcd[0x10202 + i] = static_cast<uint8_t>(0x70 + i);
  }
  uint8_t out[6] = {};
  const uint32_t events = sensor_.EventCounterGet();
  EXPECT_EQ(aux_.Read(0x10202, 6, out), 0);
  EXPECT_THAT(chip_.Take(), ElementsAre("W 05E0 01", "W 05E1 02", "W 05E2 02", "W 05E3 85",
                                        "R 05E4 01 00 00", "R 05F0 70 71 72 73 74 75"));
  EXPECT_THAT(std::vector<uint8_t>(out, out + 6), ElementsAre(0x70, 0x71, 0x72, 0x73, 0x74, 0x75));
  EXPECT_EQ(sensor_.EventCounterGet() - events, 4u);  // the four command writes
  EXPECT_EQ(sensor_.EventGet(static_cast<int>(events + 3) % 256).words.first, 0x05E3u);
}

TEST_F(LpdpLink, ReadFailuresAndTheLongRequest) {
  uint8_t out[16] = {};
  // Not ready: nothing is sent.
  chip_.registers[0x05E8] = 0;
  EXPECT_EQ(aux_.Read(0x202, 6, out), -1);
  EXPECT_THAT(chip_.Take(), ElementsAre());
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("LPDP:AUX channel is not ready for aux read!"));
  chip_.registers[0x05E8] = 1;

  // A failed transaction prints its status bytes.
  chip_.result = 2;
  EXPECT_EQ(aux_.Read(0x202, 2, out), -1);
  EXPECT_THAT(vrm::CNativeRig::LogTake(),
              HasSubstr("::LPDPAuxRead2: 0x00202 failed,  status (0x6184-0x6186) --- 0x02, "
                        "0x00, 0x00.\n"));
  chip_.result = 1;
  chip_.Take();

  // Sixteen bytes ask the bridge for sixteen, but the window gives back none.
  EXPECT_EQ(aux_.Read(0x300, 16, out), 0);
  EXPECT_THAT(chip_.Take(),
              ElementsAre("W 05E0 00", "W 05E1 03", "W 05E2 00", "W 05E3 8F", "R 05E4 01 00 00"));
}

TEST_F(LpdpLink, AStuckBridgeIsPolledABoundedTimeAndItsStatusReadAnyway) {
  chip_.dpcd[0x202] = 0x77;
  uint8_t out[1] = {};
  // Ready for the first test, then stuck after the command.
  chip_.busyReads = 5000;
  EXPECT_EQ(aux_.Read(0x202, 1, out), 0);
  EXPECT_EQ(chip_.readyReads, 1 + 1002);
  EXPECT_EQ(out[0], 0x77);
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("LPDP:AUX ready status stuck!"));
}

TEST_F(LpdpLink, AWriteFillsTheWindowThenStartsAndReadsItsOwnStatus) {
  const uint8_t rate[2] = {0x14, 0x83};
  EXPECT_EQ(aux_.Write(0x100, 2, rate), 0);
  EXPECT_THAT(chip_.Take(), ElementsAre("W 05E0 00", "W 05E1 01", "W 05E2 00", "W 05E3 41",
                                        "W 05F0 14 83", "W 05E3 C1", "R 05F0 01 83 00"));
  EXPECT_EQ(chip_.dpcd[0x100], 0x14);
  EXPECT_EQ(chip_.dpcd[0x101], 0x83);

  chip_.result = 0;
  EXPECT_EQ(aux_.Write(0x102, 1, rate), -1);
  EXPECT_EQ(aux_.LastStatus()[0], 0);
  // Lengths the window cannot carry are refused before the bus.
  chip_.Take();
  const uint8_t many[16] = {};
  EXPECT_EQ(aux_.Write(0x102, 0, many), -1);
  EXPECT_EQ(aux_.Write(0x102, 16, many), -1);
  EXPECT_THAT(chip_.Take(), ElementsAre());
}

TEST_F(LpdpLink, TheLaneWaitEndsAtTheLockItIsGivenOrAfterItsPolls) {
  struct Case {
    std::deque<uint8_t> readings;
    sLaneLock lock;
    bool locked;
    int reads;
  };
  for (const Case& c : {
           Case{{0x00, 0x01, 0x17}, kLaneZeroLocked, true, 3},
           Case{{0x00, 0x17, 0x77}, kLanesZeroOneLocked, true, 3},
           Case{{0x17}, kLanesZeroOneLocked, false, 40},
           Case{{0x33, 0x77}, kLaneZeroLocked, true, 2},
       }) {
    chip_.laneStatus = c.readings;
    chip_.busyReads = 0;
    uint8_t status[6] = {};
    EXPECT_EQ(aux_.LaneStatusWait(40, c.lock, status), c.locked);
    int reads = 0;
    for (const std::string& line : chip_.Take()) {
      reads += line == "W 05E3 85";
    }
    EXPECT_EQ(reads, c.reads);
  }
  // A failed read is printed and the previous bytes are kept.
  chip_.laneStatus = {0x77};
  chip_.result = 3;
  uint8_t status[6] = {0x11};
  EXPECT_FALSE(aux_.LaneStatusWait(2, kLaneZeroLocked, status));
  EXPECT_EQ(status[0], 0x11);
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("Failed in reading rx dpcd at addr (0x00202)"));
}

TEST_F(LpdpLink, OutputSwingCodesAndTheirWrites) {
  for (auto [mv, code] : {std::pair{199, -1}, {200, 4}, {260, 6}, {275, 7}, {450, 14}, {451, -1}}) {
    EXPECT_EQ(HsOutputLevelCode(mv), code) << mv;
  }
  EXPECT_TRUE(HsOutputLevelOnStep(225));
  EXPECT_FALSE(HsOutputLevelOnStep(260));
  EXPECT_FALSE(HsOutputLevelOnStep(475));

  EXPECT_EQ(HsOutputLevelWrite(sensor_, 450, 0x0518, 2, false), 0u);
  EXPECT_THAT(chip_.Take(), ElementsAre("W 0518 0E", "W 0519 0E"));
  EXPECT_THAT(vrm::CNativeRig::LogTake(),
              HasSubstr("HsOutputVoltage (indv) IMX414: 450 mV: reg: 0x0e0e\n"));
  const uint32_t events = sensor_.EventCounterGet();
  EXPECT_EQ(HsOutputLevelWrite(sensor_, 300, 0x0518, 4, true), 0u);
  EXPECT_THAT(chip_.Take(), ElementsAre("W 0518 08", "W 0519 08", "W 051A 08", "W 051B 08"));
  EXPECT_EQ(sensor_.EventCounterGet() - events, 4u);
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("reg: 0x08080808\n"));

  EXPECT_EQ(HsOutputLevelWrite(sensor_, 451, 0x0518, 2, false), 1u);
  EXPECT_THAT(chip_.Take(), ElementsAre());
  EXPECT_THAT(vrm::CNativeRig::LogTake(),
              HasSubstr("HsOutputVoltage Illegal voltage IMX414:sensorHsOutputVoltage: 451 mV\n"));
}

TEST_F(LpdpLink, RawLinkRateOverridesMoveAtMostFivePercentFromTheRateInForce) {
  struct Case {
    uint32_t requested;
    uint32_t current;
    uint32_t table;
    int result;
    const char* printed;
  };
  for (const Case& c : {
           Case{29837, 0, 31080, 0, "Narvo update to 5967400000, reg= 0x748d\n"},  // 4% below
           Case{32323, 0, 31080, 0, "Narvo update to"},                            // 4% above
           Case{29526, 0, 31080, 0, "Narvo update to"},                            // 5% below
           Case{29525, 0, 31080, 1, "Narvo change > 5%, aborting change.\n"},
           Case{33000, 0, 31080, 1, "Narvo change > 5%, aborting change.\n"},  // 6% above
           Case{30000, 29000, 31080, 0, "Narvo updated to 6000000000"},        // the override
           Case{32000, 29000, 31080, 1, "New Narvo change > 5%, aborting change.\n"},
       }) {
    EXPECT_EQ(LinkRateOverrideCheck(c.requested, c.current, c.table, c.requested & 0xFFFF, true),
              c.result)
        << c.requested;
    EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr(c.printed)) << c.requested;
  }
  EXPECT_EQ(LinkRateOverrideCheck(33000, 0, 31080, 0, false), 1);
  EXPECT_THAT(vrm::CNativeRig::LogTake(), Not(HasSubstr("aborting")));
}

}  // namespace
}  // namespace irisk
