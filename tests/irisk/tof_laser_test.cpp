// The time-of-flight camera's laser in the product image, on board 172 with the development
// optical card 10: the capture finds the laser module on the camera's strobe bus at the
// controller's start, and the host's commands light it and put it out. The laser's own model keeps
// the board's emission log, and that log, not the driver, says when it shone.

#include <cstring>
#include <vector>

#include "irisk/abi/channel_commands.h"
#include "irisk/abi/command_ids.h"
#include "tests/irisk/fixtures.h"

namespace sim {
namespace {

constexpr uint16_t kDone = irisk::kCIspCmdStatusDone;
constexpr uint32_t kChannel = 5;  // BackIvek
constexpr uint32_t kDevelopmentCard = 10;
constexpr size_t kOpticalCardArgument = 13;
// The laser's driver: command 0 of its torch control lights it, 6 stops it.
constexpr uint32_t kLaserOn = 0, kLaserStop = 6;
// The start reads the module's whole calibration memory through the sensor's page window.
constexpr Time kStartTimeout = 5 * kSecond;
// Ours: long enough for a command and the laser's bus writes.
constexpr Time kSettle = 20 * kMillisecond;
constexpr const char* kLaser = "gosk";
constexpr uint8_t kBankIntensity = 0xB2;  // the module's bank 0, as its one-time memory holds it

class IriskTofLaser : public IriskImage {
 protected:
  IriskTofLaser() {
    std::vector<uint32_t> arguments(kOpticalCardArgument + 1, 0);
    arguments[kOpticalCardArgument] = kDevelopmentCard;
    host_.Boot({.platform_id = 172, .arguments = arguments});
    const uint32_t word = 1u << (4 + kChannel) | 1;  // mode 1: the streams named
    std::vector<uint8_t> payload(sizeof word);
    std::memcpy(payload.data(), &word, sizeof word);
    started_ = host_.commands.Send(irisk::CISP_CMD_START, payload, 0, kStartTimeout).status;
    // No stream runs here: the laser's strobe is held high, as a sensor that integrated all
    // along would hold it, so that an enabled laser counts as lit.
    laser().strobe.Raise();
  }

  uint16_t OnChannel(uint16_t id, uint32_t word = 0) {
    std::vector<uint8_t> payload(sizeof word);
    std::memcpy(payload.data(), &word, sizeof word);
    const uint16_t status = host_.commands.SendChannel(id, kChannel, payload, 64).status;
    chip_.RunFor(kSettle);
    return status;
  }
  uint16_t Allow(uint32_t watchdog_seconds) {
    const uint16_t status = OnChannel(irisk::CISP_CMD_CH_PROJECTOR_WDT_SET, watchdog_seconds);
    return status != kDone ? status : OnChannel(irisk::CISP_CMD_CH_PROJECTOR_ALLOW_ON);
  }
  /// The torch control's command. Its intensity is the one that a stream's bank leaves in the
  /// chip: no stream runs here, and the model lights only at an intensity above 0.
  uint16_t Torch(uint32_t command) {
    laser().chip().SetValue(gosk::kIntensity, kBankIntensity);
    return OnChannel(irisk::CISP_CMD_CH_LED_TORCH_ON, command);
  }

  /// CISP_CMD_CH_PROJECTOR_TEMPERATURE_GET: the laser's own readings, which its driver judges.
  uint16_t TemperaturesGet() {
    const uint16_t status = host_.commands
                                .SendChannel(irisk::CISP_CMD_CH_PROJECTOR_TEMPERATURE_GET, kChannel,
                                             {}, sizeof(irisk::sCIspCmdChProjectorTemperature))
                                .status;
    chip_.RunFor(kSettle);
    return status;
  }

  Gosk& laser() { return host_.board.laser->laser; }
  const EmissionLog& emissions() const { return host_.board.emissions; }
  bool Lit() const { return emissions().Emitting(kLaser); }
  uint32_t Enable() { return laser().chip().Value(gosk::kEnable); }
  size_t Emissions() const { return emissions().During(0, kNever, kLaser).size(); }

  uint16_t started_ = 0;
};

TEST_F(IriskTofLaser, TheStartFindsTheLaserOnTheCamerasStrobeBus) {
  ASSERT_EQ(started_, kDone);
  EXPECT_TRUE(HasLogged("Using Kq8x DEV Optical card 936-41582-02"));
  EXPECT_TRUE(HasLogged("IMX590: DID 0590"));
  EXPECT_TRUE(HasLogged("GOSK (Addr=0x33) ID=0xe75"));
  EXPECT_TRUE(HasLogged("Gosk state: ARMED"));
  // Found and brought up, but dark: nobody has allowed it on.
  EXPECT_FALSE(laser().chip().writes().empty());
  EXPECT_EQ(Emissions(), 0u);
  EXPECT_EQ(Enable(), 0u);
}

// On, off and on again, three times, as the time-of-flight sequencer drives it: the enable
// register reads 0 after every stop, and the log holds one emission for each time it was lit,
// each ended by its stop. The host's torch off then powers it down dark.
TEST_F(IriskTofLaser, OnAndOffThreeTimesLeavesTheEnableAtZeroAfterEveryStop) {
  ASSERT_EQ(started_, kDone);
  ASSERT_EQ(Allow(60), kDone);
  for (size_t cycle = 1; cycle <= 3; ++cycle) {
    ASSERT_EQ(Torch(kLaserOn), kDone) << cycle;
    EXPECT_TRUE(Lit()) << cycle;
    EXPECT_EQ(Emissions(), cycle);
    const Time asked = chip_.Now();
    ASSERT_EQ(Torch(kLaserStop), kDone) << cycle;
    EXPECT_FALSE(Lit()) << cycle;
    EXPECT_EQ(Enable(), 0u) << cycle;
    EXPECT_LE(emissions().DarkSince(kLaser), asked + kSettle) << cycle;
  }
  ASSERT_EQ(Torch(kLaserOn), kDone);
  ASSERT_TRUE(Lit());
  ASSERT_EQ(OnChannel(irisk::CISP_CMD_CH_LED_TORCH_OFF), kDone);
  EXPECT_FALSE(Lit());
  EXPECT_EQ(Enable(), 0u);
  EXPECT_EQ(Emissions(), 4u);
}

// Nothing lights it before the host allows it, whatever the command; the force-off puts it out at
// once and keeps it out until the host allows it again.
TEST_F(IriskTofLaser, TheForceOffStopsAtOnceAndNothingLightsItUntilItIsAllowed) {
  ASSERT_EQ(started_, kDone);
  for (const uint32_t command : {kLaserOn, 2u, kLaserOn}) {
    ASSERT_EQ(Torch(command), kDone);
  }
  EXPECT_EQ(Emissions(), 0u) << "lit before the host allowed it";
  ASSERT_EQ(Allow(60), kDone);
  ASSERT_EQ(Torch(kLaserOn), kDone);
  ASSERT_TRUE(Lit());
  const Time asked = chip_.Now();
  ASSERT_EQ(OnChannel(irisk::CISP_CMD_CH_PROJECTOR_FORCE_OFF), kDone);
  EXPECT_FALSE(Lit());
  EXPECT_LE(emissions().DarkSince(kLaser), asked + kSettle);
  EXPECT_EQ(Enable(), 0u);
  ASSERT_EQ(Torch(kLaserOn), kDone);
  ASSERT_EQ(OnChannel(irisk::CISP_CMD_CH_PROJECTOR_WDT_SET, 60), kDone);
  ASSERT_EQ(Torch(kLaserOn), kDone);
  EXPECT_EQ(Emissions(), 1u) << "lit after the force-off without a new allow";
}

// At 70 degrees the module's reading puts the laser out, and nothing lights it while it is hot; it
// comes back on as it cools only where it was lit and is still allowed.
TEST_F(IriskTofLaser, OffAt70AndOnAgainOnlyWhenCoolAndAllowed) {
  ASSERT_EQ(started_, kDone);
  ASSERT_EQ(Allow(60), kDone);
  ASSERT_EQ(Torch(kLaserOn), kDone);
  ASSERT_TRUE(Lit());
  laser().heat().SetCelsius(70.5);
  const Time read = chip_.Now();
  ASSERT_EQ(TemperaturesGet(), kDone);
  EXPECT_FALSE(Lit());
  EXPECT_LE(emissions().DarkSince(kLaser), read + kSettle);
  EXPECT_TRUE(HasLogged("NTC overheated"));
  ASSERT_EQ(Torch(kLaserOn), kDone);
  EXPECT_FALSE(Lit()) << "lit while hot";
  laser().heat().SetCelsius(63);  // below the limit, but not yet cool
  ASSERT_EQ(TemperaturesGet(), kDone);
  EXPECT_FALSE(Lit());
  laser().heat().SetCelsius(55);
  ASSERT_EQ(TemperaturesGet(), kDone);
  EXPECT_TRUE(Lit()) << "the cool-down brings back the laser that the heat put out";
  EXPECT_EQ(Emissions(), 2u);

  // Hot again, and the host withdraws its permission meanwhile: the cool-down lights nothing.
  laser().heat().SetCelsius(72);
  ASSERT_EQ(TemperaturesGet(), kDone);
  ASSERT_FALSE(Lit());
  ASSERT_EQ(OnChannel(irisk::CISP_CMD_CH_PROJECTOR_FORCE_OFF), kDone);
  laser().heat().SetCelsius(40);
  ASSERT_EQ(TemperaturesGet(), kDone);
  EXPECT_FALSE(Lit()) << "a cool laser that is not allowed came back on";
  EXPECT_EQ(Emissions(), 2u);
}

// A stop that meets a bus on which the laser does not answer still puts it out: the driver tries
// again within its attempts.
TEST_F(IriskTofLaser, AStopLandsWhileTheBusRefusesTheLasersWrites) {
  ASSERT_EQ(started_, kDone);
  ASSERT_EQ(Allow(60), kDone);
  for (const unsigned refused : {1u, 2u}) {
    ASSERT_EQ(Torch(kLaserOn), kDone);
    ASSERT_TRUE(Lit());
    laser().chip().starts_to_refuse = refused;
    ASSERT_EQ(Torch(kLaserStop), kDone);
    EXPECT_FALSE(Lit()) << refused << " writes refused";
    EXPECT_EQ(Enable(), 0u) << refused << " writes refused";
  }
  laser().chip().starts_to_refuse = 0;
}

}  // namespace
}  // namespace sim
