// The camera PMU of board 172 in the probe image, once its configurator exists: the Harro leaves
// reset, reports idle and is made active, on either revision; and its driver's debugging entry
// reads back through the ADC the voltages that the board's power-up set on the chip.

#include <gmock/gmock.h>

#include <string>

#include "tests/irisk/fixtures.h"
#include "vrm/abi/debug_requests.h"

namespace sim {
namespace {

using irisk_probe::Command;
using irisk_probe::kBusSpmi;

constexpr uint32_t kKq8x = 172;
constexpr uint64_t kPmuSlave = 9;

class CameraPmu : public IriskImage, public testing::WithParamInterface<uint8_t> {
 protected:
  CameraPmu() : IriskImage("irisk_probe") {
    host_.harro_revision = GetParam();
    host_.Boot({.platform_id = kKq8x});
  }

  HarroPmu& Pmu() { return *host_.board.pmus[0]; }

  /// The first board command makes the configurator, which brings the PMU up.
  Command ReadRevision() {
    Command command{.header = {.id = Id::kBusTransfer}};
    command.words[0] = kBusSpmi | 0;
    command.words[1] = kPmuSlave;
    command.words[2] = 0x0000;
    command.words[3] = 2;
    command.words[4] = 1;
    return channels_.Command(command);
  }

  /// The firmware's log from `from` on, as one text.
  std::string LogFrom(size_t from) const {
    std::string text;
    for (size_t i = from; i < Log().size(); ++i) {
      text += Log()[i] + "\n";
    }
    return text;
  }

  /// What the driver printed for one ADC channel, or a negative value.
  double AdcReadOf(const std::string& log, unsigned channel) const {
    const std::string key = "ADC read[" + std::to_string(channel) + ", ";
    const size_t at = log.find(key);
    if (at == std::string::npos) {
      return -1;
    }
    const size_t equals = log.find("= ", at);
    return equals == std::string::npos ? -1 : std::stod(log.substr(equals + 2));
  }
};

TEST_P(CameraPmu, Board172BringsItsHarroFromResetThroughIdleToActive) {
  const bool b0 = GetParam() == HarroPmu::kB0;
  EXPECT_FALSE(Pmu().Answers()) << "in reset until the configurator exists";
  const size_t before = Log().size();

  const Command answer = ReadRevision();
  ASSERT_EQ(answer.header.status, irisk_probe::kDone);
  EXPECT_EQ(answer.words[5] & 0xFF, GetParam());
  EXPECT_TRUE(Pmu().IsActive());

  // Idle is waited for, the revision is read, and only then is the chip made active.
  const std::string log = LogFrom(before);
  const size_t idle = log.find("HARRO to idle");
  const size_t revision = log.find(std::string("HARRO ") + (b0 ? "B0" : "A0") + " chip rev code");
  const size_t active = log.find("Setting HARRO to active");
  const size_t trim = log.find("HARRO OTP trim value");
  ASSERT_NE(idle, std::string::npos) << log;
  ASSERT_NE(revision, std::string::npos) << log;
  ASSERT_NE(active, std::string::npos) << log;
  ASSERT_NE(trim, std::string::npos) << log;
  EXPECT_LT(idle, revision);
  EXPECT_LT(revision, active);
  EXPECT_LT(active, trim);
  EXPECT_EQ(log.find("timeout!"), std::string::npos) << log;
}

TEST_P(CameraPmu, TheAdcEntryPrintsTheVoltagesSetOnTheChip) {
  ASSERT_EQ(ReadRevision().header.status, irisk_probe::kDone);
  std::vector<unsigned> outputs;
  for (unsigned output = 17; output <= 26; ++output) {
    if (Pmu().OutputMillivolts(output) > 0) {
      outputs.push_back(output);
    }
  }
  ASSERT_FALSE(outputs.empty()) << "the board's power-up set some voltages";

  const uint32_t pmu = host_.debug.HandleOf("GPIODrvPMU1");
  for (unsigned output : outputs) {
    SCOPED_TRACE(output);
    const unsigned channel = output == 17 ? 153 : 18 + 2 * (output - 18);
    const size_t before = Log().size();
    vrm::sDebugSpecialFunction request{};
    request.handle = pmu;
    request.arguments[0] = 0xADC;
    request.arguments[1] = channel;
    const auto reply =
        host_.debug.Call<vrm::sDebugSpecialFunction>(vrm::eDebugRequest::kSpecialFunction, request);
    EXPECT_EQ(reply.header.status, vrm::kDebugDone);
    const std::string log = LogFrom(before);
    const double printed = AdcReadOf(log, channel);
    // Within one step of the ADC: 1.221 mV, or 0.366 mV on the low-voltage channels.
    EXPECT_NEAR(printed, Pmu().OutputMillivolts(output), 1.221) << log;
    EXPECT_THAT(log, testing::HasSubstr(" mV"));
  }
}

INSTANTIATE_TEST_SUITE_P(Revisions, CameraPmu, testing::Values(HarroPmu::kA0, HarroPmu::kB0),
                         [](const testing::TestParamInfo<uint8_t>& info) {
                           return info.param == HarroPmu::kB0 ? std::string("B0")
                                                              : std::string("A0");
                         });

}  // namespace
}  // namespace sim
