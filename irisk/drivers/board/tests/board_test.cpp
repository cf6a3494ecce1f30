// The system configurator over every board the firmware knows: which channels, groups, buses and
// GPIO rows each board gets, with its optical-card variants, and the configurator's own services.
// The expected values are the boards' wiring as the hardware lists it, not the firmware's tables.
// The ISP's registers and the power manager's scratch registers are the shared register file.

#include <gmock/gmock.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "base/native/bus.h"
#include "irisk/bases/CGPIODriver.h"
#include "irisk/bases/CSMBusController.h"
#include "irisk/bases/CStrobeDriver.h"
#include "irisk/bases/isp_utilities.h"
#include "irisk/drivers/board/CAllocatorLinear.h"
#include "irisk/drivers/board/CSystemConfiguratorWexa.h"
#include "irisk/drivers/board/EventLogger.h"
#include "irisk/drivers/board/TunableManager.h"
#include "irisk/drivers/board/board_gpio_maps.h"
#include "irisk/drivers/board/probe_tables.h"
#include "irisk/drivers/board/tests/board_fixture.h"
#include "irisk/drivers/buses/CSpmiController.h"
#include "irisk/drivers/frontend/CISPTimer.h"
#include "irisk/drivers/frontend/CLPDPWexa.h"
#include "irisk/drivers/frontend/CSensorInterfaceWexa.h"
#include "vrm/core/CEnvironment.h"
#include "vrm/core/CHeapArray.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

using board_testing::CBootInfo;
using board_testing::CMappedConfigurator;
using board_testing::CPins;
using board_testing::CRegisterFile;
using board_testing::kNoOptics;
using testing::HasSubstr;
using testing::Not;

// Builds a configurator for a given board number and boot arguments, then compares its tables, its
// instances and its register writes with values written out by hand. The fixture puts a register
// file under the configurator, so a test can preset a register before Make and read afterwards
// what was stored. The wiring tables are static and shared, which is why one configurator is
// deleted before the next is made. The plain tests further down cover helpers that need no board:
// serial texts, pixel sizes, check values and channel groups.
class Board : public testing::Test {
 protected:
  // The boot information has to be in place before the constructor runs, because the tables are
  // already chosen when Make returns. Make does not delete an earlier configurator: a test that
  // calls it twice deletes configurator_ in between.
  CSystemConfiguratorWexa& Make(uint32_t board, std::map<uint64_t, uint32_t> arguments = {}) {
    CBootInfo::Set(board, arguments);
    configurator_ = new CSystemConfiguratorWexa("SysConfigurator", nullptr, false);
    return *configurator_;
  }
  // Runs before the fixture's members are destroyed, so the register file is still attached while
  // the configurator goes. After a test that has set the pointer to null this does nothing.
  void TearDown() override { delete configurator_; }

  // The entry is used without a null check, so the channel must be below totVCs.
  static std::string Name(uint32_t channel) {
    return CSystemConfigurator::ConnectivitiesGet(channel)->name;
  }
  // The length of the list is itself part of what is compared: board 3 gives four entries, the
  // others in the table give six.
  static std::vector<std::string> Names() {
    std::vector<std::string> names;
    for (uint32_t ch = 0; ch < CSystemConfigurator::totVCs; ++ch) {
      names.push_back(Name(ch));
    }
    return names;
  }
  // A group of -1 means that the channel belongs to no multi-camera group; channels with the same
  // number belong together.
  static std::vector<int32_t> Groups() {
    std::vector<int32_t> groups;
    for (uint32_t ch = 0; ch < CSystemConfigurator::totVCs; ++ch) {
      groups.push_back(CSystemConfigurator::vcList[ch].MultiC);
    }
    return groups;
  }

  // Declared ahead of the rig, so it is attached first and destroyed last; its destructor then
  // gives the bus back to whatever was attached before it.
  CRegisterFile registers_;
  vrm::CNativeRig rig_;
  CSystemConfiguratorWexa* configurator_ = nullptr;
};

struct sBoardCase {
  uint32_t board;
  std::vector<std::string> names;
  std::vector<int32_t> groups;  // each channel's multi-camera group
  // Bit n stands for bus n: 0x0D is buses 0, 2 and 3, and 0x32 is bus 1 with bridge channels 4 and
  // 5.
  uint32_t busesUsed;           // ISP buses 0-3 and the bridge channels 4-15
  uint16_t gpioRows;
  bool spmi0;  // a camera PMU on SPMI bus 0
};

const std::vector<std::string> kSixNames = {"BackWide", "BackTele",  "FrontRGB",
                                            "FrontIR",  "BackSWide", "BackIvek"};
// Differs from the six names above in channel 2 alone.
const std::vector<std::string> kFrontSWide = {"BackWide", "BackTele",  "FrontSWide",
                                              "FrontIR",  "BackSWide", "BackIvek"};

TEST_F(Board, EachBoardGetsItsChannelsGroupsBusesAndGpioRows) {
  // As an example of the groups, board 94 has {0, 0, 1, 1, 0, -1}: channels 0, 1 and 4 form group
  // 0, channels 2 and 3 form group 1, and channel 5 stands alone.
  const sBoardCase cases[] = {
      {6, kSixNames, {-1, -1, -1, -1, -1, -1}, 0x0D, 9, false},
      {7, kFrontSWide, {-1, -1, -1, -1, -1, -1}, 0x32, 22, true},
      {16, kFrontSWide, {-1, -1, -1, -1, -1, -1}, 0x01, 2, false},
      {94,
       {"BackWide", "BackTele", "ECAML", "ECAMR", "BackSWide", "BackIvek"},
       {0, 0, 1, 1, 0, -1},
       0xF5,
       31,
       true},
      {172, kSixNames, {0, 0, 1, 1, 0, -1}, 0xF5, 60, true},
      {173, kSixNames, {0, 0, 1, 1, 0, -1}, 0xF5, 60, true},
      {174, kSixNames, {0, 0, 1, 1, -1, -1}, 0x0D, 9, false},
      {175, kSixNames, {0, -1, 1, 1, 0, -1}, 0xF9, 34, true},
      {3, {"", "", "", ""}, {0, 0, -1, -1}, 0x0D, 0, false},
  };
  for (const sBoardCase& c : cases) {
    SCOPED_TRACE(c.board);
    // Argument 13 is given for each board in the table, so that the rows describe production
    // wiring and not the variant of an optical card.
    CSystemConfiguratorWexa& configurator = Make(c.board, {{13, kNoOptics}});
    EXPECT_EQ(Names(), c.names);
    EXPECT_EQ(Groups(), c.groups);
    EXPECT_EQ(configurator.BusUsedMaskGet(), c.busesUsed);
    EXPECT_EQ(configurator.GpioConfigGet().rowCount, c.gpioRows);
    EXPECT_EQ(CSystemConfigurator::SpmiBusUsed(0), c.spmi0);
    // A bus outside the mask still has an instance, a dummy, so callers need no null check for
    // buses 0 to 3. For 0xF9 the dummies are buses 1 and 2.
    for (uint32_t bus = 0; bus < 4; ++bus) {
      const bool used = (c.busesUsed & (1u << bus)) != 0;
      EXPECT_EQ(configurator.SMBInstanceGet(bus)->IsDummy(), !used) << bus;
    }
    // Deleted inside the loop because the next Make overwrites the pointer, and set to null so
    // that TearDown does not delete it a second time.
    delete configurator_;
    configurator_ = nullptr;
  }
}

TEST_F(Board, TheLpdpReceiverReadsTheBoardsWiring) {
  CSystemConfiguratorWexa& configurator = Make(172, {{13, kNoOptics}});
  CLPDPWexa* lpdp = configurator.LPDPInstanceGet();
  ASSERT_NE(lpdp, nullptr);
  EXPECT_STREQ(lpdp->Name(), "SysConfiguratorLPDP");
  EXPECT_EQ(lpdp->RegisterBaseGet(), 0x2'2BC1'0000u);
  ASSERT_NE(CLPDPWexa::connectivityGet, nullptr);
  // The receiver looks up its wiring through a static function pointer that the configurator has
  // filled in. It must yield the very entry of the shared table and not a copy, since entries can
  // be changed in place.
  EXPECT_EQ(CLPDPWexa::connectivityGet(0), CSystemConfigurator::ConnectivitiesGet(0));
  // Channel 0 counts the errors of its own lanes, 2, 4 and 3.
  for (uint64_t block : {0x2'2BD5'A044u, 0x2'2BD5'B044u, 0x2'2BD5'A844u}) {
    registers_.At(block) = 1;
  }
  // One error in each of the three lanes makes 3; a lane that was missed or counted twice would
  // change the sum.
  EXPECT_EQ(lpdp->ErrorCheck(0, 0, 0), 3u);
}

// Interface 0 takes a channel's pixels from the MIPI receiver when the board wires it so.
TEST_F(Board, TheSensorInterfacesReadTheBoardsWiring) {
  Make(172, {{13, kNoOptics}});
  // The test makes this interface itself and hands it no wiring, so what InputSet finds can only
  // come from what Make has set up.
  CSensorInterfaceWexa sif("SIF0", nullptr, 0x2'2B80'C000, 0x2'2B90'C000);
  connectivity* wiring = CSystemConfigurator::ConnectivitiesGet(0);
  ASSERT_NE(wiring, nullptr);
  // The entry lies in the shared table and is changed in place below, so the board's own value is
  // kept here and put back at the end.
  const int32_t board = wiring->MIPI;
  for (const int32_t mipi : {1, 0}) {
    wiring->MIPI = mipi;
    sif.InputSet(eImageSensorInterface{0}, 0);
    // The low two bits of the register at offset 8 read 2 for the MIPI receiver and 0 otherwise.
    // MIPI is tried first, so the second pass also proves that the bits are cleared and not merely
    // added to.
    EXPECT_EQ(registers_.At(0x2'2B80'C008) & 3, mipi == 1 ? 2u : 0u) << mipi;
  }
  wiring->MIPI = board;
}

TEST_F(Board, Kq8xOpticalCardsChooseTheirTables) {
  struct sCase {
    std::map<uint64_t, uint32_t> arguments;
    const char* line;
    int32_t teleSensorBus;
    uint32_t telePhy2;
    bool twoPmu;
  };
  // With argument 13 at kNoOptics the choice falls to arguments 12 and 0; a card number in
  // argument 13 chooses by itself. Card 10 and argument 0 at 0x100000 lead to the same values
  // here, bus 8, setting 13 and two PMUs, and only the logged line tells them apart.
  const sCase cases[] = {
      {{{13, kNoOptics}, {12, 3}}, "Using EVT+ Kq8x POR FF", 6, 12, false},
      {{{13, kNoOptics}, {12, 1}}, "Using Kq8x P1 FF", 8, 9, true},
      {{{13, kNoOptics}, {12, 2}}, "Using P2 Kq8x POR FF", 6, 9, false},
      {{{13, 5}}, "No optical card connected, load POR", 6, 13, false},
      {{{13, 10}}, "936-41582-02", 8, 13, true},
      {{{0, 0x100000}, {13, kNoOptics}}, "936-41582-03", 8, 13, true},
      {{{0, 0x100001}, {13, kNoOptics}}, "Using EVT+ Kq8x POR FF", 6, 12, true},
  };
  for (const sCase& c : cases) {
    SCOPED_TRACE(c.line);
    // Throws away what was logged before, so that the line found below was written while this
    // configurator was made.
    vrm::CNativeRig::LogTake();
    CSystemConfiguratorWexa& configurator = Make(172, c.arguments);
    EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr(c.line));
    EXPECT_EQ(CSystemConfigurator::ConnectivitiesGet(1)->sensorI2C, c.teleSensorBus);
    EXPECT_EQ(CSystemConfigurator::ConnectivitiesGet(1)->phySettings[2], c.telePhy2);
    EXPECT_EQ(CSystemConfigurator::SpmiBusUsed(1), c.twoPmu);
    // 0x400 is bit 10, a bridge channel that is used exactly when the second camera PMU is present
    // on SPMI bus 1.
    EXPECT_EQ((configurator.BusUsedMaskGet() & 0x400) != 0, c.twoPmu);
    delete configurator_;
    configurator_ = nullptr;
  }
  // The bring-up card is no longer supported: no channels at all.
  Make(172, {{13, 2}});
  // With no channels the lookup answers null even for channel 0, so a caller has to check it or
  // stay below totVCs.
  EXPECT_EQ(CSystemConfigurator::totVCs, 0u);
  EXPECT_EQ(CSystemConfigurator::ConnectivitiesGet(0), nullptr);
}

TEST_F(Board, Wq218DevelopmentCardsWireRow27ToThePmu) {
  Make(175, {{13, kNoOptics}, {12, 3}});
  // The row exists in the table but has no controller, which is how a pin that is not wired is
  // told from a row beyond the table.
  EXPECT_EQ(configurator_->GpioEntryGet(27)->driverGet, nullptr);
  delete configurator_;
  // Argument 0 is the only one given, so the array of boot arguments is one word long and holds no
  // argument 12 or 13.
  Make(175, {{0, 1u << 20}});
  EXPECT_NE(configurator_->GpioEntryGet(27)->driverGet, nullptr);
  EXPECT_EQ(configurator_->GpioEntryGet(27)->pin, 23);
  // Any value with bit 20 is the first development card.
  EXPECT_EQ(CSystemConfigurator::ConnectivitiesGet(0)->hsOutputLevel, 450u);
  EXPECT_EQ(CSystemConfigurator::ConnectivitiesGet(0)->lanes[2], 7);
}

TEST_F(Board, Vq57xRevisions17And33RetuneTheFrontPhy) {
  for (uint32_t revision : {16u, 17u, 33u}) {
    // Revision 16, next to 17, is the control that must keep the usual settings. Only the second
    // of the four changes: {3, 7, 15, 7} becomes {3, 8, 15, 7}.
    Make(7, {{12, revision}});
    const uint32_t* phy = CSystemConfigurator::ConnectivitiesGet(2)->phySettings;
    const bool retuned = revision != 16;
    EXPECT_EQ(std::vector<uint32_t>(phy, phy + 4),
              (std::vector<uint32_t>{3, retuned ? 8u : 7u, 15, 7}))
        << revision;
    delete configurator_;
    configurator_ = nullptr;
  }
}

TEST_F(Board, AGroupsMasterDefaultsToTheChannelItself) {
  Make(172, {{13, kNoOptics}});
  // Channels 2 and 3 form group 1, whose master is still unset at -1, so channel 3 answers with
  // its own number.
  EXPECT_EQ(CSystemConfigurator::MasterChannelGet(3), 3);
  // The first argument finds the group and the second is its new master, so setting it through
  // channel 2 changes the answer for channel 3 as well.
  CSystemConfigurator::MasterChannelSet(2, 2);
  EXPECT_EQ(CSystemConfigurator::MasterChannelGet(3), 2);
  EXPECT_EQ(CSystemConfigurator::MasterChannelGet(5), 5);  // in no group
  CSystemConfigurator::Master3AChannelSet(5, 1);           // ignored
  EXPECT_EQ(CSystemConfigurator::Master3AChannelGet(5), 5);
  // The master is 2 while Master3A is still -1: the two are stored apart, and the call for channel
  // 5 found no group to write to.
  EXPECT_THAT(vrm::CNativeRig::InfoOf(*configurator_),
              HasSubstr("MultiC (#1): tot 2, Master 2 Master3A -1 ( 2, 3, )"));
}

TEST_F(Board, Yq759SharesOneSensorInterfaceBetweenItsFrontCameras) {
  Make(94);
  // 12 is bits 2 and 3, the two channels that share the interface, and channel 2 owns it.
  EXPECT_EQ(configurator_->SysConfigGet()->sharedSifMask, 12u);
  EXPECT_EQ(configurator_->SysConfigGet()->sharedSifOwner, 2);
  delete configurator_;
  Make(174);
  // Board 174 also groups channels 2 and 3, yet shares nothing: membership of a group does not by
  // itself make two channels share an interface.
  EXPECT_EQ(configurator_->SysConfigGet()->sharedSifMask, 0u);
  EXPECT_EQ(configurator_->SysConfigGet()->sharedSifOwner, -1);
}

/// A strobe chip that answers its probe, and keeps the LED type that it is given.
class CAnsweringStrobe final : public CStrobeDriver {
 public:
  explicit CAnsweringStrobe(uint32_t kind)
      : CStrobeDriver("Strobe", nullptr, nullptr, nullptr, 0), kind(kind) {}
  int Reset() override { return 0; }
  int Standby(bool) override { return 0; }
  void PowerOff() override {}
  int SetStrobe(uint32_t) override { return 0; }
  int DurationGet(uint32_t*, uint32_t*) override { return 0; }
  void SetLEDType(eFlashLEDType type, uint16_t) override { ledType = type; }

  uint32_t kind;
  // Stays at -1 until SetLEDType is called, so that type 0, which board 6 gives to sensor 0x190,
  // can be told from no call at all.
  int64_t ledType = -1;
};

// The kind is a template argument because the probe's parameters leave no room for it; each kind
// thus gets a function of its own. The driver returned belongs to the caller.
template <uint32_t kKind>
CStrobeDriver* Answer(CSMBusController*, const char*, CSystemConfigurator*, uint32_t) {
  return new CAnsweringStrobe(kKind);
}

TEST_F(Board, TheStrobeFoundForASensorIsGivenItsLedType) {
  // Every chip answers but the LM3566, so a pair that starts with it falls through to the LM3567.
  const StrobeProbe probes[kStrobeProbes + 1] = {Answer<kStrobeFenn>,   nullptr,
                                                 Answer<kStrobeDrobel>, Answer<kStrobeDisplay>,
                                                 Answer<kStrobeGosk>,   Answer<kStrobeLM3567>};
  struct sCase {
    uint32_t board;
    uint32_t sensor;
    int64_t kind;  // -1: no strobe
    int64_t ledType;
    const char* log;
  };
  // Finding no strobe has a silent form and a reported one. Board 16 with sensor 0x614 gives null
  // and logs nothing unknown, while sensor 0x414 on that board, and 0x999 on board 172, give null
  // with a message.
  const sCase cases[] = {
      {175, 0x337, kStrobeLM3567, 10, nullptr},
      {172, 0x414, kStrobeDisplay, 11, nullptr},
      {174, 0x514, kStrobeDrobel, 11, nullptr},
      {6, 0x190, kStrobeLM3567, 0, nullptr},
      {94, 0x590, kStrobeGosk, 12, nullptr},
      {7, 0x614, kStrobeDisplay, 11, nullptr},
      {16, 0x614, -1, -1, nullptr},
      {172, 0xD56, kStrobeFenn, 4, nullptr},
      {16, 0x414, -1, -1, "Unknown Sensor: 0x414"},
      {172, 0x999, -1, -1, "Unknown Strobe combination, 0x999"},
  };
  for (const sCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "board " << c.board << " sensor 0x" << std::hex << c.sensor);
    vrm::CNativeRig::LogTake();
    CStrobeDriver* found = StrobeFind(probes, c.board, nullptr, "Strobe", c.sensor, nullptr, 0);
    const std::string log = vrm::CNativeRig::LogTake();
    if (c.kind < 0) {
      EXPECT_EQ(found, nullptr);
    } else {
      ASSERT_NE(found, nullptr);
      // The cast holds because every non-null probe in the table above makes a CAnsweringStrobe.
      auto* strobe = static_cast<CAnsweringStrobe*>(found);
      EXPECT_EQ(strobe->kind, c.kind);
      EXPECT_EQ(strobe->ledType, c.ledType);
    }
    if (c.log != nullptr) {
      EXPECT_THAT(log, HasSubstr(c.log));
    } else {
      // A case with no expected line must not report anything unknown, whether or not it finds a
      // strobe.
      EXPECT_THAT(log, Not(HasSubstr("Unknown")));
    }
    // The strobe found is the test's to delete; for the cases that find none this deletes null,
    // which does nothing.
    delete found;
  }
}

TEST_F(Board, HostChannelsAndBusesBeyondTheTablesAreRefused) {
  Make(3);  // four channels
  // Channel 3 is the last of the four and is accepted: function 1010 stores 7 in its AUX field.
  configurator_->SpecialFn(1010, 3, 7, 0);
  EXPECT_EQ(CSystemConfigurator::ConnectivitiesGet(3)->AUX, 7);
  // Channel 4 is the first one past the table. 0xFFFFFFFF would read as -1 in a signed comparison
  // and slip under an upper bound, so both are tried; the test passes by coming through without
  // touching memory beyond the table.
  configurator_->SpecialFn(1010, 4, 7, 0);
  configurator_->SpecialFn(1010, 0xFFFFFFFF, 7, 0);
  CSystemConfigurator::SifInterfaceUpdate(1000, 3);
  EXPECT_EQ(configurator_->SMBInstanceGet(16), nullptr);
  EXPECT_EQ(configurator_->SMBInstanceGet(0xFFFF), nullptr);
  // Bus 9 lies within the sixteen bus numbers but has no controller on this board, whereas 16 is
  // the first number past them; both answer null.
  EXPECT_EQ(configurator_->SMBInstanceGet(9), nullptr);
  EXPECT_EQ(configurator_->SpmiInstanceGet(3), nullptr);
  EXPECT_EQ(configurator_->SpecialFn(4242, 1, 2, 3), 0u);
}

TEST_F(Board, TheSpmiBusesOfTheBoardGetTheirControllers) {
  // Filled in before Make, since the controllers are set up while the configurator is constructed.
  // Only bus 0 is given a base address.
  registers_.spmiBlock = {.csrBase = 0xF140'0000, .reserved = 0, .busBase = {0xF141'0000, 0, 0}};
  // Argument 15 carries the address of the SPMI block, which the register file translates to
  // spmiBlock. Card 2 leaves the board without camera channels, but its SPMI buses are still set
  // up.
  const std::map<uint64_t, uint32_t> twoPmus = {{13, 2}, {15, CRegisterFile::kSpmiBlockAddress}};
  Make(172, twoPmus);
  CSpmiController* spmi = configurator_->SpmiInstanceGet(0);
  ASSERT_NE(spmi, nullptr);
  EXPECT_STREQ(spmi->Name(), "SysConfiguratorSpmi00");
  EXPECT_EQ(registers_.At(0xF140'0024), 1u);  // master 0 routed to the ISP on line 29
  EXPECT_EQ(registers_.At(0xF141'0090), 1u);
  // Bus 1 is used but its base is 0; bus 2 is not used.
  EXPECT_EQ(configurator_->SpmiInstanceGet(1), nullptr);
  EXPECT_EQ(configurator_->SpmiInstanceGet(2), nullptr);

  // After a loss of power the same controller takes its addresses again.
  registers_.At(0xF141'0090) = 0;
  EXPECT_EQ(configurator_->SpmiControllerInit(), 0);
  // The same object is kept and set up again, so pointers handed out before the loss of power stay
  // valid.
  EXPECT_EQ(configurator_->SpmiInstanceGet(0), spmi);
  EXPECT_EQ(registers_.At(0xF141'0090), 1u);

  // A PMU of a revision without a bridge class leaves its channel without a controller, and says
  // so.
  configurator_->DbgLevelSet(10);
  vrm::CNativeRig::LogTake();
  EXPECT_EQ(configurator_->SmbBridgeControllerInit(5, nullptr), 1);
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("Unsupported chip revision 0xff"));
  EXPECT_EQ(configurator_->SMBInstanceGet(5), nullptr);
  delete configurator_;

  // Without the base of the common registers no bus gets a controller, even though bus 0 still has
  // its own base, and the initialisation answers 1 where it answered 0 above.
  registers_.spmiBlock.csrBase = 0;
  vrm::CNativeRig::LogTake();
  Make(172, twoPmus);
  EXPECT_EQ(configurator_->SpmiInstanceGet(0), nullptr);
  EXPECT_EQ(configurator_->SpmiControllerInit(), 1);
}

TEST_F(Board, TheFifthTimerIsRefusedUntilOneComesBack) {
  Make(174);
  CISPTimer* timers[4];
  // Taken by reference, so that the loop fills the array and the test can later give back one
  // particular timer.
  for (CISPTimer*& timer : timers) {
    timer = configurator_->ISPTimerGet();
    ASSERT_NE(timer, nullptr);
  }
  vrm::CNativeRig::LogTake();
  EXPECT_EQ(configurator_->ISPTimerGet(), nullptr);
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("ISPTimerGet: NULL"));
  // The address of the array itself is not null and yet no timer. Returning it must not free a
  // place, which the next request proves by still getting null.
  configurator_->ISPTimerReturn(reinterpret_cast<CISPTimer*>(&timers));  // not one of the four
  EXPECT_EQ(configurator_->ISPTimerGet(), nullptr);
  configurator_->ISPTimerReturn(timers[2]);
  // The third timer is the only free one, so the same pointer has to come back.
  EXPECT_EQ(configurator_->ISPTimerGet(), timers[2]);
}

TEST_F(Board, PowerManagerRequestsAreWrittenOnceWhileUnchanged) {
  Make(172, {{13, kNoOptics}});
  constexpr uint64_t kClockScratch = 0x100, kClockSet = 0x104, kBwScratch = 0x200, kBwSet = 0x204;
  // Each descriptor holds the scratch register, the set register and a bit number: after the value
  // is written, the bit, here 1 << 3 or 1 << 5, is written to the set register.
  const sCIspENRIKControlDescriptor clock{kClockScratch, kClockSet, 3};
  const sCIspENRIKControlDescriptor bandwidth{kBwScratch, kBwSet, 5};
  // The descriptors hold offsets, and the writes arrive in the power manager's window: 0x100 is
  // found at 0xF0000100.
  auto at = [](uint64_t address) { return address | 0xF000'0000; };

  configurator_->ENRIKBandWidthRequest(1, 2);  // not enabled yet: nothing
  // The request is remembered though nothing is written: 1 + 2 = 3.
  EXPECT_EQ(configurator_->TotalBandWidthGet(), 3u);
  EXPECT_TRUE(registers_.WritesTo(at(kBwScratch)).empty());

  configurator_->ENRIKControlSetup(&clock, &bandwidth);
  // The setup writes the clock at once, at 300 MHz, but no bandwidth: the first bandwidth value
  // seen below is that of the next request.
  EXPECT_EQ(registers_.WritesTo(at(kClockScratch)), std::vector<uint32_t>{300});
  EXPECT_EQ(registers_.WritesTo(at(kClockSet)), std::vector<uint32_t>{1u << 3});

  configurator_->ENRIKBandWidthRequest(100, 200);
  configurator_->ENRIKBandWidthRequest(100, 200);
  // The first figure goes to the low half and the second to the high half: 100 is 0x64 and 200 is
  // 0xC8. The repeated request adds no second write to either register.
  EXPECT_EQ(registers_.WritesTo(at(kBwScratch)), std::vector<uint32_t>{0x00C80064});
  EXPECT_EQ(registers_.WritesTo(at(kBwSet)), std::vector<uint32_t>{1u << 5});
  EXPECT_EQ(configurator_->TotalBandWidthGet(), 300u);

  configurator_->ENRIKFrequencyRequest(kISPClock533MHz);
  configurator_->ENRIKFrequencyRequest(kISPClock533MHz);
  configurator_->DefaultISPClkControlSet(kISPClock300MHz, 427);
  // Only the dither changes: MHz with the dither code above it.
  EXPECT_TRUE(configurator_->PropertySet(kPropertyFreqDither, 0x12));
  // Five calls give four values, since the second request for 533 changes nothing. The last is
  // 427, or 0x1AB, with 0x12 above it: 0x001201AB.
  EXPECT_EQ(registers_.WritesTo(at(kClockScratch)),
            (std::vector<uint32_t>{300, 533, 427, 427 | 0x12 << 16}));
  configurator_->PropertySet(kPropertyFreqDither, 0x12);  // the same again: nothing
  EXPECT_EQ(registers_.WritesTo(at(kClockScratch)).size(), 4u);
  EXPECT_EQ(configurator_->ISPClockToMHzConvert(kISPClock427MHz), 427u);
  // The qualified call runs the base class's own version, which answers 0 for the clock that the
  // derived class converts to 427.
  EXPECT_EQ(configurator_->CSystemConfigurator::ISPClockToMHzConvert(kISPClock427MHz), 0u);
}

TEST_F(Board, HostPropertiesSetTheSystemConfiguration) {
  Make(174);
  EXPECT_EQ(configurator_->SysConfigGet()->eventDmaPath, 1);  // the direct path by default
  // One property carries two settings. In 0x25 bit 18 is clear, so the direct path goes off, and
  // the low part becomes the tunable selector; 0x40000 has just bit 18 set and turns the path on
  // again.
  EXPECT_TRUE(configurator_->PropertySet(kPropertyEventDmaPath, 0x0000'0025));
  EXPECT_EQ(configurator_->SysConfigGet()->eventDmaPath, 0);
  EXPECT_EQ(configurator_->SysConfigGet()->tunableModeSelector, 0x25u);
  configurator_->PropertySet(kPropertyEventDmaPath, 0x0004'0000);
  EXPECT_EQ(configurator_->SysConfigGet()->eventDmaPath, 1);
  configurator_->PropertySet(kPropertyStatsMaster, 3);
  configurator_->PropertySet(kPropertyOptimization, 9);
  uint32_t value = 0;
  EXPECT_TRUE(configurator_->PropertyGet(kPropertyOptimization, &value));
  // The 9 that was set reads back as 1, so the property acts as a flag and does not keep the
  // number.
  EXPECT_EQ(value, 1u);
  EXPECT_EQ(configurator_->StatsMasterGet(), 3);
  configurator_->ResetParams();
  EXPECT_EQ(configurator_->StatsMasterGet(), -1);
  // A property that the configurator does not know is refused with false, which lets a caller tell
  // it from one that was applied.
  EXPECT_FALSE(configurator_->PropertySet(1, 0));
}

TEST_F(Board, ASharedRailStaysOnUntilItsLastUserLetsGo) {
  CBootInfo::Set(3, {});
  // Made with its default of four pins, so that pin 9 in the rows below is out of range. The rows
  // find this object through CPins::Instance, so it has to exist before they are used.
  CPins pins;
  const sGPIOMapEntry rows[] = {{CPins::Instance, 0, "alone"},
                                {CPins::Instance, 1, "shared"},
                                {CPins::Instance, 9, "beyond the pins"},
                                {nullptr, 0xFFFF, "not connected"}};
  // Names the rows whose users are counted: row 1 and no other.
  const uint32_t shared[] = {1};
  CMappedConfigurator configurator("SysConfigurator", nullptr, false);
  // Replaces the board's map with the test's rows and starts their use counts at zero.
  configurator.MapSet(rows, 4, shared, 1);

  configurator.GpioSet(1, true);
  configurator.GpioSet(1, true);
  configurator.GpioSet(1, false);
  EXPECT_EQ(configurator.GpioRead(1), 1);
  configurator.GpioSet(1, false);
  EXPECT_EQ(configurator.GpioRead(1), 0);
  vrm::CNativeRig::LogTake();
  configurator.GpioSet(1, false);  // unbalanced: warned, and driven off again
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("gpio 1 unbalanced ON/OFF"));
  // Five calls reach the pin three times. The second on only raises the count to 2 and the first
  // off lowers it to 1; the pin is switched by the first on, by the off that brings the count to
  // 0, and by the unbalanced one.
  EXPECT_EQ(pins.switches,
            (std::vector<std::pair<uint32_t, bool>>{{1, true}, {1, false}, {1, false}}));

  pins.switches.clear();
  configurator.GpioSet(2, true);
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("TestPins invalid gpio index 9"));
  // Row 3 has no controller and row 4 is beyond the table. Both give the same message, unlike row
  // 2, whose controller exists but has no pin 9.
  configurator.GpioSet(3, true);
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("gpio 3 not exist!"));
  configurator.GpioSet(4, true);
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("gpio 4 not exist!"));
  EXPECT_TRUE(pins.switches.empty());
  // The interrupt calls answer 1 when the row or its controller cannot serve them.
  EXPECT_EQ(configurator.GpioIsrRegister(4, 1), 1);
  EXPECT_EQ(configurator.GpioIsrClear(2), 1);
  EXPECT_EQ(configurator.GpioIsrClear(0), 1);  // the controller does not take interrupts

  // Function 9910 sets row 0 on, 9911 reads it back into the log, and 9918 lists the table,
  // leaving out the row that has no controller.
  configurator.SpecialFn(9910, 0, 1, 0);
  configurator.SpecialFn(9911, 0, 0, 0);
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("gpio(0) = 1"));
  configurator.SpecialFn(9918, 0x20180323, 0, 0);
  const std::string table = vrm::CNativeRig::LogTake();
  EXPECT_THAT(table, HasSubstr("00: {TestPins.00 alone }"));
  EXPECT_THAT(table, HasSubstr("01: {TestPins.01 shared}"));
  EXPECT_THAT(table, Not(HasSubstr("not connected")));
  // Takes the test's local rows out of the map while the configurator is still alive.
  configurator.MapSet(nullptr, 0, nullptr, 0);
}

TEST_F(Board, RowsOfControllersNotYetUpAnswerThatTheyDoNotExist) {
  Make(172, {{13, kNoOptics}, {12, 3}});  // one camera PMU: row 5 has no pin at all
  vrm::CNativeRig::LogTake();
  configurator_->GpioSet(5, true);
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("gpio 5 not exist!"));
  EXPECT_STREQ(configurator_->GpioEntryGet(57)->name, "Kq8x_PP_CAM_VCM_PVDD_WIDE");
  // The table has 60 rows, numbered 0 to 59, so 60 is the first one beyond it.
  EXPECT_EQ(configurator_->GpioEntryGet(60), nullptr);
}

TEST_F(Board, MsBEIsSetUpOnceUntilTheParametersAreReset) {
  Make(172, {{13, kNoOptics}});
  EXPECT_TRUE(configurator_->IsMsBEInitRequried());
  // With no extra channels the second size and address are ignored, although they are filled in;
  // the check on channel 1 below relies on that.
  const sMsBEInitParam param{.extraChannels = 0,
                             .size = {0x1000, 0x800},
                             .address = {0x1'2345'67FF, 0x8000},
                             .valueA = 0x2ABCD,
                             .valueB = 0x1234};
  EXPECT_EQ(configurator_->MsBEInit(&param), 0);
  // The address loses its bits above 32 and is lowered to a multiple of 64: 0x1234567FF becomes
  // 0x234567FF and then 0x234567C0.
  EXPECT_EQ(registers_.WritesTo(0x2'2B89'41F8), std::vector<uint32_t>{0x234567C0});
  // The size is written in units of 8 bytes: 0x1000 / 8 = 0x200.
  EXPECT_EQ(registers_.WritesTo(0x2'2B89'41FC), std::vector<uint32_t>{0x200});
  EXPECT_TRUE(registers_.WritesTo(0x2'2B89'4234).empty());  // channel 1 stays off
  // valueB fills the high half. Of valueA, 0x2ABCD, only the low part 0xBCD is kept, so the bits
  // above it cannot spill into valueB.
  EXPECT_EQ(registers_.WritesTo(0x2'2B85'8000), std::vector<uint32_t>{0x1234'0BCD});
  EXPECT_EQ(registers_.WritesTo(0x2'2B85'8004), std::vector<uint32_t>{3});
  EXPECT_FALSE(configurator_->IsMsBEInitRequried());
  configurator_->MsBEInit(&param);
  // A second call while the setup is still valid writes nothing, so the count stays at 1;
  // ResetParams is what makes the setup due again.
  EXPECT_EQ(registers_.WritesTo(0x2'2B85'8004).size(), 1u);
  configurator_->ResetParams();
  EXPECT_TRUE(configurator_->IsMsBEInitRequried());
}

TEST_F(Board, DsIdClearsTouchOnlyTheTwoLowBitsOfEachBlockPresent) {
  Make(174);
  // No block has an address yet, and the check then answers 0.
  EXPECT_EQ(configurator_->DsIdClrRegCheck(2), 0u);
  // The blocks' addresses are 32-bit; two of the four are present.
  configurator_->DsIdClrRegBaseGet()[1] = 0xF000'0100;
  configurator_->DsIdClrRegBaseGet()[3] = 0xF000'0200;
  // The register for id 2 lies 4 bytes past each block's base. The two start values differ in
  // their low bits, so one shows a bit being set and the other a bit being cleared.
  registers_.At(0xF000'0104) = 0xF0;
  registers_.At(0xF000'0204) = 0xF2;
  configurator_->DsIdClrRegClear(0, 1);  // id 0: nothing
  configurator_->DsIdClrRegClear(2, 5);
  // Of the 5 only the low two bits count, and they are 1: 0xF0 and 0xF2 both become 0xF1, with the
  // upper bits kept.
  EXPECT_EQ(registers_.At(0xF000'0104), 0xF1u);
  EXPECT_EQ(registers_.At(0xF000'0204), 0xF1u);
  EXPECT_EQ(configurator_->DsIdClrRegCheck(2), 1u);
  EXPECT_EQ(configurator_->DsIdClrRegCheck(0), 0u);
}

// The system utilities.

TEST(SystemUtilities, KernelTraceNamesCoverTheirCodesExactly) {
  EXPECT_EQ(GetString_eKTraceEventLog(255), nullptr);
  // 256 and 443 are the first and last codes with a name; 255 and 444, one step outside, answer
  // null.
  EXPECT_STREQ(GetString_eKTraceEventLog(256), "KTRACE_EVENT_B_FD");
  EXPECT_STREQ(GetString_eKTraceEventLog(378), "KTRACE_EVENT_ISPENGINE_CREATED");
  EXPECT_STREQ(GetString_eKTraceEventLog(380), "KTRACE_EVENT_MSC_CONFIGDRV_AVAILABLE");
  EXPECT_STREQ(GetString_eKTraceEventLog(443), "KTRACE_EVENT_IMAGEFLOW_SETUPAWBEND");
  EXPECT_EQ(GetString_eKTraceEventLog(444), nullptr);
  EXPECT_EQ(GetString_eKTraceEventLog(0), nullptr);
  // The low bits hold 300, a code inside the range, so a lookup that cut its argument to 32 bits
  // would wrongly find a name.
  EXPECT_EQ(GetString_eKTraceEventLog(uint64_t{1} << 63 | 300), nullptr);
}

TEST(SystemUtilities, PixelFormatsAndBufferSizes) {
  // 100 pixels of 10 bits: 125 bytes bit-packed, 200 unpacked, each row raised to 64 bytes.
  EXPECT_EQ(RawImageBufferSizeGet(100, 2, eFEPixelFormat{1}, eFEPixelPackType{0}), 256u);
  // Unpacked, a row of 200 bytes is raised to 256, and two rows make 512; packed, 125 becomes 128
  // and two rows make 256.
  EXPECT_EQ(RawImageBufferSizeGet(100, 2, eFEPixelFormat{1}, eFEPixelPackType{1}), 512u);
  // A row that is already a multiple of 64 bytes is not raised any further.
  EXPECT_EQ(RawImageBufferSizeGet(64, 1, eFEPixelFormat{0}, eFEPixelPackType{0}), 64u);
  // A format without a known pixel size gives a size of 0 and not an error, so a caller has to
  // check for it.
  EXPECT_EQ(RawImageBufferSizeGet(10, 1, eFEPixelFormat{7}, eFEPixelPackType{0}), 0u);
  EXPECT_EQ(RawPixelCountGet(eFEPixelFormat{15}), 16u);
  EXPECT_EQ(DMAPixelCountGet(eDMAPixelFormat{21}), 10u);
  EXPECT_EQ(PixelBitCountGet(26), 10u);
  EXPECT_EQ(PixelBitCountGet(27), 0u);
  EXPECT_EQ(BayerFirstPixelConvert(eFEFirstPixelType{2}), 3);
  EXPECT_EQ(BayerFirstPixelConvert(eFEFirstPixelType{9}), 1);
}

TEST(SystemUtilities, SensorConfigurationModes) {
  EXPECT_EQ(GetSensorConfigMode(1, 0, 4, false, false, false), 8u);
  EXPECT_EQ(GetSensorConfigMode(0, 1, 2, false, false, false), 3u);
  EXPECT_EQ(GetSensorConfigMode(2, 0, 2, false, false, false), 12u);
  EXPECT_EQ(GetSensorConfigMode(1, 1, 3, false, false, false), 12u);
  EXPECT_EQ(GetSensorConfigMode(0, 0, 4, false, false, true), 0u);
  // This call and the next differ in the fourth argument alone, which turns 11 into 10.
  EXPECT_EQ(GetSensorConfigMode(1, 1, 2, true, true, false), 10u);
  EXPECT_EQ(GetSensorConfigMode(1, 1, 2, false, true, false), 11u);
}

TEST(SystemUtilities, TolerantIntegers) {
  EXPECT_EQ(NewAtoi("0x1F"), 31);
  // The first sign decides and further signs are skipped, not multiplied: "--12" stays negative,
  // "-+5" is -5 and "+-5" is 5.
  EXPECT_EQ(NewAtoi("--12"), -12);
  EXPECT_EQ(NewAtoi("-+5"), -5);
  EXPECT_EQ(NewAtoi("+-5"), 5);
  EXPECT_EQ(NewAtoi("abc"), 0);
  // A prefix with no digit after it reads as 0, the same answer as for text that is no number.
  EXPECT_EQ(NewAtoi("0x"), 0);
  EXPECT_EQ(NewAtoi("42abc"), 42);
  // 4294967297 is 2^32 + 1, which leaves 1.
  EXPECT_EQ(NewAtoi("4294967297"), 1);  // wraps at 32 bits
}

TEST(SystemUtilities, SerialNumbersCarryTheirCheckCharacter) {
  // Seventeen characters and the terminating zero.
  char out[18];
  const uint8_t zeros[11] = {};
  EXPECT_EQ(Base34SNString(zeros, out, sizeof out), 1);
  EXPECT_STREQ(out, "00000000000000000");

  // A = 1, B = 34, C = 35 give "000001", "00010" and "000011". The 1s among the first 16
  // characters stand 1, 7 and 11 places before the 16th, all weighing 3: the sum is 9, so the
  // check character is symbol 34 - 9 = 25, 'R'.
  const uint8_t id[11] = {0, 0, 0, 1, 0, 0, 34, 0, 0, 0, 35};
  // The result says whether the last character is the right check character, not whether a text
  // was written: here it is 0 and the text is complete.
  EXPECT_EQ(Base34SNString(id, out, sizeof out), 0);
  EXPECT_STREQ(out, "00000100010000011");
  const uint8_t checked[11] = {0, 0, 0, 1, 0, 0, 34, 0, 0, 0, 34 + 25};
  EXPECT_EQ(Base34SNString(checked, out, sizeof out), 1);
  EXPECT_STREQ(out, "0000010001000001R");

  // A leading digit beyond the alphabet reads '?', which fails the check.
  const uint8_t high[11] = {0xFF, 0xFF, 0xFF, 0xFF};
  // 0xFFFFFFFF divided by 34^5, which is 45435424, gives a leading digit of 94, and the largest
  // symbol is 33.
  EXPECT_EQ(Base34SNString(high, out, sizeof out), 0);
  EXPECT_EQ(out[0], '?');

  char small[8] = "keep";
  EXPECT_EQ(Base34SNString(zeros, small, sizeof small), 0);  // no room: nothing written
  EXPECT_STREQ(small, "keep");
}

TEST(SystemUtilities, SerialTextsFromNumbersWithEitherOverflow) {
  struct Case {
    sSerialNumbers numbers;
    eSerialOverflow overflow;
    // 0 when the check character is right, 1 when it is wrong, when kEmptyText meets a number that
    // is too large, or when the buffer is too small. Base34SNString answers the other way round.
    int result;
    const char* text;
  };
  constexpr auto kMark = eSerialOverflow::kQuestionMark;
  constexpr auto kEmpty = eSerialOverflow::kEmptyText;
  // The three numbers take 6, 5 and 6 digits. 34^6 is 1544804416, below 2^32, so the first and
  // third can overflow; the second cannot, since 16777215 is below 34^5 = 45435424.
  for (const Case& c : {
           Case{{0, 0, 0}, kMark, 0, "00000000000000000"},
           // One 1 weighing 3: the check is 'X', and the last digit 0 fails it.
           Case{{1, 0, 0}, kMark, 1, "00000100000000000"},
           // 59 = 1 x 34 + 25 ends the third group in 'R', the check of the 16 before it.
           Case{{1, 34, 59}, kMark, 0, "0000010001000001R"},
           Case{{1, 34, 59}, kEmpty, 0, "0000010001000001R"},
           // 34^6 needs a seventh digit: '?' in its place, or no text at all.
           Case{{1544804416, 0, 0}, kMark, 1, "?0000000000000000"},
           Case{{0, 0, 0xFFFFFFFF}, kEmpty, 1, ""},
           // The 24-bit group fits its five digits whatever it holds.
           Case{{0, 0xFFFFFF, 0}, kEmpty, 1, "000000CJV5H000000"},
       }) {
    char out[kSerialFieldSize + 2];
    // Filled with a visible character, in a buffer two bytes larger than needed, so that the check
    // of the last byte can see whether clearing reaches the full size that was passed.
    std::memset(out, 'x', sizeof out);
    EXPECT_EQ(SerialTextBuild(c.numbers, out, sizeof out, c.overflow), c.result) << c.text;
    EXPECT_STREQ(out, c.text);
    EXPECT_EQ(out[sizeof out - 1], 0);  // the whole field is cleared first
  }
  // One byte short of the field: the call answers 1 and leaves the old text alone.
  char small[kSerialFieldSize - 1] = "keep";
  EXPECT_EQ(SerialTextBuild({0, 0, 0}, small, sizeof small, kMark), 1);
  EXPECT_STREQ(small, "keep");
}

TEST(SystemUtilities, SerialIdBytesAndCheckCharacters) {
  const uint8_t id[11] = {0x12, 0x34, 0x56, 0x78, 0xAB, 0xCD, 0xEF, 0x01, 0x02, 0x03, 0x04};
  // The eleven bytes split into 4, 3 and 4, highest byte first, so the second number has at most
  // 24 bits.
  const sSerialNumbers n = SerialNumbersFromId(id);
  EXPECT_EQ(n.first, 0x12345678u);
  EXPECT_EQ(n.second, 0xABCDEFu);
  EXPECT_EQ(n.third, 0x01020304u);

  EXPECT_EQ(Base34CheckCharacter("0", 1), '0');
  // The last character weighs 3 and the one before it 1. The check is what brings the sum up to a
  // multiple of 34: 34 - 3 = 31 is 'X', and for "10" 34 - 1 = 33 is 'Z'. A sum of 0 gives symbol
  // 0.
  EXPECT_EQ(Base34CheckCharacter("1", 1), 'X');   // 3
  EXPECT_EQ(Base34CheckCharacter("10", 2), 'Z');  // 1
  EXPECT_EQ(Base34CheckCharacter("Z", 1), '3');   // 99 = 2 x 34 + 31
  EXPECT_EQ(Base34CheckCharacter("AI", 2), 0);    // I is not a symbol
  EXPECT_EQ(Base34CheckCharacter("", 0), '0');

  char digits[4];
  EXPECT_TRUE(Base34DigitsWrite(1336335, 4, digits));  // 34^4 - 1
  // The digits carry no terminating zero, so the length is passed along.
  EXPECT_EQ(std::string(digits, 4), "ZZZZ");
  // One more than the largest four-digit value: the call answers false and marks the first digit
  // with '?'.
  EXPECT_FALSE(Base34DigitsWrite(1336336, 4, digits));
  EXPECT_EQ(digits[0], '?');
}

TEST(SystemUtilities, ChipGenerationFromTheIdentityRegister) {
  CRegisterFile registers;
  vrm::CNativeRig rig;
  const struct {
    uint32_t identity;
    uint32_t id;
    uint32_t revision;
  } cases[] = {
      {0x000B'0000, 12, 0}, {0x0008'01C9, 9, 1},  {0x0008'01C8, 9, 0},
      {0x0009'01D4, 10, 0}, {0x0009'0001, 10, 1}, {0x0007'0000, 2, 0},
  };
  for (const auto& c : cases) {
    // Rewritten for each case, so the functions must read the register at every call; an answer
    // kept from the first case would fail the second. The low bits are judged per chip: for id 9,
    // 0x1C9 is revision 1, and for id 10, 0x1D4 is revision 0.
    registers.At(0x2'2B80'0000) = c.identity;
    EXPECT_EQ(ChipIDGet(), c.id) << std::hex << c.identity;
    EXPECT_EQ(ChipRevGet(), c.revision) << std::hex << c.identity;
  }
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("Pre-Cutra is not supported !!!"));
}

TEST(CheckValue, FoldsWholeWordsOfTheShorterLength) {
  const uint32_t words[] = {0x12345678, 0x0000FFFF};
  // The words are combined by exclusive or, then the two halves likewise: 0x1234 ^ 0xA987 =
  // 0xBBB3. For the first word alone it is 0x1234 ^ 0x5678 = 0x444C.
  EXPECT_EQ(CRC16Truncated(words, 8, 512), 0xBBB3);  // 0x1234A987 folded
  EXPECT_EQ(CRC16Truncated(words, 7, 512), 0x444C);  // the first word only
  EXPECT_EQ(CRC16Truncated(words, 512, 4), 0x444C);  // the limit cuts as the size does
  // Three bytes hold no whole word, which leaves 0.
  EXPECT_EQ(CRC16Truncated(words, 3, 512), 0);
}

TEST(ChannelGroups, AChannelIsItsOwnMasterUnlessItsGroupNamesOne) {
  sVirtualChannel channels[6] = {};
  for (int32_t i = 0; i < 6; ++i) {
    channels[i].VC = static_cast<uint32_t>(i);
    channels[i].MultiC = -1;
  }
  channels[2].MultiC = channels[3].MultiC = 0;
  sMultiChannel groups[1] = {{.master = -1, .master3A = -1, .memberCount = 2, .member = {2, 3}}};
  // The static tables point at this test's local arrays from here on, so they must be set back to
  // null and zero before it returns.
  CSystemConfigurator::vcList = channels;
  CSystemConfigurator::totVCs = 6;
  CSystemConfigurator::multiChannelList = groups;
  CSystemConfigurator::totMultiChannels = 1;

  EXPECT_EQ(CSystemConfigurator::MasterChannelGet(3), 3);
  CSystemConfigurator::MasterChannelSet(2, 2);
  CSystemConfigurator::Master3AChannelSet(3, 3);
  EXPECT_EQ(CSystemConfigurator::MasterChannelGet(3), 2);
  // Set through channel 3 and read through channel 2: the 3A master belongs to the group too, and
  // the ordinary master stays 2.
  EXPECT_EQ(CSystemConfigurator::Master3AChannelGet(2), 3);
  CSystemConfigurator::MasterChannelSet(5, 1);  // in no group: nothing to set
  EXPECT_EQ(CSystemConfigurator::MasterChannelGet(5), 5);
  // The number is returned unchanged, so a caller cannot tell a channel beyond the table from one
  // without a group.
  EXPECT_EQ(CSystemConfigurator::MasterChannelGet(9), 9);  // beyond the table

  CSystemConfigurator::vcList = nullptr;
  CSystemConfigurator::totVCs = 0;
  CSystemConfigurator::multiChannelList = nullptr;
  CSystemConfigurator::totMultiChannels = 0;
}

TEST_F(Board, AChipWithTunablesHasItsManagerFromTheConfigurator) {
  CSystemConfiguratorWexa& none = Make(172);
  EXPECT_EQ(none.TunableManagerGet(), nullptr) << "an unknown chip has no tunables";
  delete configurator_;

  // Set before Make, because the manager is created with the configurator and only for a chip it
  // knows. The first configurator read an identity of 0.
  registers_.At(0x2'2B80'0000) = 0x000B'0000;
  CSystemConfiguratorWexa& configurator = Make(172);
  TunableManager* manager = TunableManager::GetInstance();
  ASSERT_NE(manager, nullptr);
  EXPECT_EQ(configurator.TunableManagerGet(), manager);
  EXPECT_EQ(manager->Parent(), &configurator);
  // This build's tables are empty, so only the DPE's enables are written.
  EXPECT_THAT(registers_.WritesTo(0x2'2BF0'8000), testing::ElementsAre(3));
  EXPECT_EQ(configurator.StaticTunablesCheck(), 1);
  delete configurator_;
  configurator_ = nullptr;
  // The manager is a child of the configurator and goes with it, and the static instance is
  // cleared, so a pointer to it must not be kept longer.
  EXPECT_EQ(TunableManager::GetInstance(), nullptr);
}

TEST_F(Board, TheResourceManagersStatisticsModesChooseTheTunablesOverTheSelector) {
  registers_.At(0x2'2B80'0000) = 0x000B'0000;
  CSystemConfiguratorWexa& configurator = Make(172);
  TunableManager* manager = configurator.TunableManagerGet();
  ASSERT_NE(manager, nullptr);
  // Selector 15 alone would choose mode 5, whatever the channel and streaming mode.
  configurator.SysConfigGet()->tunableModeSelector = 15;
  const auto streaming = static_cast<eImageFlowStreamingMode>(3);
  // Runs the initialisation for a channel and reads back the mode that it has chosen; the selector
  // stays at 15 throughout.
  auto modeFor = [&](uint32_t channel, bool forceM2M) {
    configurator.IspHPerfBlockInit(channel, false, streaming, forceM2M);
    return static_cast<uint32_t>(manager->TunableModeGet());
  };

  EXPECT_EQ(modeFor(0, false), 5u) << "without a manager the selector decides";

  // Static because the lambda below captures nothing and so cannot reach ordinary local variables.
  static bool sessionTables;
  static uint32_t blockModes[2];
  CSystemConfigurator::rtStatsModesGet = [](uint32_t modes[2]) {
    modes[0] = blockModes[0];
    modes[1] = blockModes[1];
    return sessionTables;
  };
  // While the callback answers false its modes are ignored: both blocks say 1 here, and the result
  // is still 5 and not 1.
  sessionTables = false;
  blockModes[0] = blockModes[1] = 1;
  EXPECT_EQ(modeFor(0, false), 5u) << "under the manager's fixed rule the selector decides";

  sessionTables = true;
  struct sCase {
    uint32_t block0, block1, mode;
  };
  // Behaves like 0 in the cases below: 1 in both blocks gives mode 1, in the first alone 7, in the
  // second alone 8, and in neither 0.
  constexpr uint32_t kUnassigned = 0x02020202;
  for (const sCase& c :
       {sCase{1, 1, 1}, sCase{1, 0, 7}, sCase{1, kUnassigned, 7}, sCase{0, 1, 8},
        sCase{kUnassigned, 1, 8}, sCase{0, 0, 0}, sCase{kUnassigned, kUnassigned, 0}}) {
    SCOPED_TRACE(testing::Message() << c.block0 << ", " << c.block1);
    blockModes[0] = c.block0;
    blockModes[1] = c.block1;
    EXPECT_EQ(modeFor(2, false), c.mode);
    EXPECT_EQ(modeFor(2, true), 6u) << "a forced M2M still wins";
  }
  // The selector-only initialisation of dual streams never asks the manager.
  configurator.IspHPerfBlockInitDual(0, false, streaming, false);
  // The last call in the loop forced M2M and left mode 6, so the 5 read here was set by this
  // initialisation.
  EXPECT_EQ(static_cast<uint32_t>(manager->TunableModeGet()), 5u);
  // The callback is static and would otherwise still be asked by configurators made in later
  // tests.
  CSystemConfigurator::rtStatsModesGet = nullptr;
}

/// Records pages as a pipeline would: timestamps given in microseconds, on the time code at the
/// 6 MHz that the configurator sets.
class CRecordingLogger final : public EventLogger {
 public:
  CRecordingLogger(vrm::CObject* parent, uint32_t pages)
      : EventLogger("FrameEvents", parent, 3, pages, false) {}

  void Name(uint32_t event, const char* name) { std::strcpy(eventNames_[event], name); }
  // Writes one page with events numbered from 0 in the order given, at six ticks to the
  // microsecond, then moves on round the ring. The list must not be empty, since its first and
  // last times give the processing time.
  void Page(uint32_t id, std::initializer_list<uint32_t> microseconds) {
    sPageInfo& page = pages_[currentPage_];
    page.pageId = id;
    page.count = 0;
    for (uint32_t us : microseconds) {
      page.records[page.count] = {.event = page.count, .timestamp = us * 6, .reserved = 0};
      ++page.count;
    }
    worstProcessingTime_ =
        std::max(worstProcessingTime_, *std::rbegin(microseconds) - *microseconds.begin());
    currentPage_ = (currentPage_ + 1) % pageCount_;
    // Counts on past the size of the ring, while currentPage_ wraps.
    ++pagesReceived_;
  }
  // Takes raw ticks, so that a test can place a page on either side of the counter's wrap. It
  // records events 0 and 2 and leaves the worst time alone.
  void RawPage(uint32_t id, uint32_t first, uint32_t last) {
    sPageInfo& page = pages_[currentPage_];
    page.pageId = id;
    page.count = 2;
    page.records[0] = {.event = 0, .timestamp = first, .reserved = 0};
    page.records[1] = {.event = 2, .timestamp = last, .reserved = 0};
    currentPage_ = (currentPage_ + 1) % pageCount_;
    ++pagesReceived_;
  }
};

TEST_F(Board, TheEventLoggerReportsEachFrameOldestFirstWithItsAverages) {
  CSystemConfiguratorWexa& configurator = Make(172);
  CRecordingLogger logger(&configurator, 4);
  logger.Start();
  logger.Name(0, "Start");
  logger.Name(1, "Mid");
  logger.Name(2, "End");
  logger.Page(0x10, {1000, 1500, 3000});
  logger.Page(0x11, {11000, 11200, 14000});
  logger.Page(0x12, {21000, 22000});
  vrm::CNativeRig::LogTake();
  logger.Report();
  // For page 0x11 the processing time is 14000 - 11000 = 3000, the input delta 11000 - 1000 =
  // 10000 and the output delta 14000 - 3000 = 11000. Page 0x12 never reaches its last event, so it
  // has no processing time and stays out of the average, (2000 + 3000) / 2 = 2500.
  EXPECT_EQ(vrm::CNativeRig::LogTake(),
            "\n::ReportStart FrameEvents (SysConfigurator):\n"
            "pageId=0x10 Start @1000 us procTime=2000 us, inFrmDelta=0 us, outFrmDelta=0 us\n"
            "\t Mid @1500 us delta=500 us, diff=500 us\n"
            "\t End @3000 us delta=1500 us, diff=2000 us\n"
            "pageId=0x11 Start @11000 us procTime=3000 us, inFrmDelta=10000 us, "
            "outFrmDelta=11000 us\n"
            "\t Mid @11200 us delta=200 us, diff=200 us\n"
            "\t End @14000 us delta=2800 us, diff=3000 us\n"
            "pageId=0x12 Start @21000 us, inFrmDelta=10000 us\n"
            "\t Mid @22000 us delta=1000 us, diff=1000 us\n"
            "::ReportEnd Processing Time Stat: 3 Recvd, AveProcTime=2500 us, "
            "AveOutFrmDelta=11000 us, WorstProcTime=3000 us\n\n");

  // Round the ring: of six pages in four, the oldest left is the third.
  logger.Page(0x13, {31000, 31001});
  logger.Page(0x14, {41000, 41001});
  logger.Page(0x15, {51000, 51001});
  logger.Report();
  const std::string report = vrm::CNativeRig::LogTake();
  std::vector<std::string> ids;
  for (size_t at = report.find("pageId="); at != std::string::npos;
       at = report.find("pageId=", at + 1)) {
    // Skips the seven characters of "pageId=" and takes the four of an id such as 0x12.
    ids.push_back(report.substr(at + 7, 4));
  }
  EXPECT_THAT(ids, testing::ElementsAre("0x12", "0x13", "0x14", "0x15"));
  EXPECT_THAT(report, HasSubstr("pageId=0x15 Start @51000 us, inFrmDelta=10000 us\n"));
  // The total still counts the two pages that the ring has overwritten.
  EXPECT_THAT(report, HasSubstr(": 6 Recvd,"));
  logger.Stop();
}

TEST_F(Board, AFrameTimeAcrossTheCounterWrapLosesOneTick) {
  CSystemConfiguratorWexa& configurator = Make(172);
  CRecordingLogger logger(&configurator, 4);
  logger.Start();
  logger.RawPage(1, 0xFFFF'FF00, 0x0000'0100);  // 0x1FF ticks: 85 us
  logger.RawPage(2, 0x0000'4000, 0x0000'4000);
  logger.RawPage(3, 0x0000'8000, 0x0000'9000);
  vrm::CNativeRig::LogTake();
  logger.Report();
  const std::string report = vrm::CNativeRig::LogTake();
  EXPECT_THAT(report, HasSubstr(" us procTime=85 us, inFrmDelta=0 us, outFrmDelta=0 us\n"));
  // 0x4000 is 16384 ticks, and 16384 / 6 is 2730 in whole microseconds. Equal first and last times
  // are reported as 0 and not left out; the two spaces stand around a name that was never set.
  EXPECT_THAT(report, HasSubstr("pageId=0x2  @2730 us procTime=0 us,"));
  // 0xFF ticks lead up to 0xFFFFFFFF, and the new value 0x100 is added to them: 0x1FF, or 511,
  // which is 85 us at six ticks each.
  EXPECT_EQ(EventTimeDifference(0xFFFF'FF00, 0x100), 0x1FFu);
  EXPECT_EQ(EventTimeDifference(5, 5), 0u);
}

TEST_F(Board, TheEventLoggerStartsStopsPausesAndResumesOnce) {
  CSystemConfiguratorWexa& configurator = Make(172);
  CRecordingLogger logger(&configurator, 2);
  vrm::CNativeRig::LogTake();
  logger.Stop();
  logger.Pause();
  logger.Report();
  logger.Start();
  logger.Start();
  logger.Report();
  logger.Resume();
  logger.Pause();
  // A paused logger answers a second Pause as if it had not been started, yet Resume and Stop
  // still work on it.
  logger.Pause();
  logger.Resume();
  logger.Stop();
  // The whole log is compared at once, so a call that printed an extra line or changed the state
  // wrongly would show up here.
  EXPECT_EQ(vrm::CNativeRig::LogTake(),
            "FrameEvents is not started yet\nFrameEvents is not started yet\n"
            "No event is recorded yet!\n\n"
            "FrameEvents started\nFrameEvents is already started\n"
            "No event is recorded yet!\n\n"
            "FrameEvents is already running yet\nFrameEvents Paused\n"
            "FrameEvents is not started yet\nFrameEvents Resumed\nFrameEvents stopped\n");
}

TEST(EventLoggerList, TheEmptyListAnswersNothingForAnyIndex) {
  vrm::CNativeRig rig;
  // Includes a negative index and the largest 32-bit one, so the lookup has to check both ends
  // before it uses the index.
  for (int64_t index : {-1, 0, 1, 7, 8, 0x7FFFFFFF}) {
    EXPECT_EQ(EventLogger::At(index), nullptr) << index;
  }
  EventLogger::ShowEventLoggerList();
  EventLogger::ShowEventLoggerInfo(3);
  EventLogger::ReportAll();
  EXPECT_EQ(EventLogger::mbAllPaused, 0);
  // Three calls leave two lines, so one of them passes over an empty list in silence.
  EXPECT_EQ(vrm::CNativeRig::LogTake(),
            "EventLogger is not enabled!\nEventLogger is not enabled!\n");
}

}  // namespace
}  // namespace irisk
