// The LPDP receiver against a model of its PHYs, lanes and link controllers: the PHYs that
// channels share, link bring-up, the lanes' reference clock and equalisers, the trims, the
// adapted coefficients and the sideband path.

#include <gmock/gmock.h>

#include <algorithm>
#include <array>
#include <string>

#include "irisk/drivers/board/connectivity.h"
#include "irisk/drivers/frontend/CLPDPWexa.h"
#include "irisk/drivers/frontend/tests/receiver_model.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;
using testing_model::CReceiverModel;

constexpr uint64_t kPhy0 = CReceiverModel::kPhyPower[0];
constexpr uint64_t kPhy1 = CReceiverModel::kPhyPower[1];
// Holds the lane maps, one word per controller from offset 0, and the owner and source fields,
// which take a nibble each.
constexpr uint64_t kRouting = 0x2'2BD5'0000;

/// The last `count` values.
std::vector<uint32_t> Last(const std::vector<uint32_t>& values, size_t count) {
  // The count is limited to the size, because an iterator before the start would be undefined
  // behaviour. A shorter list comes back whole, and the matcher then reports the difference.
  return {values.end() - static_cast<ptrdiff_t>(std::min(count, values.size())), values.end()};
}

// Controllers lie 0x30000 apart, each with its control block 0x10000 above its configuration
// block: controller 2 has 0x22BC80000 and 0x22BC90000.
uint64_t Configuration(int controller) { return 0x2'2BC2'0000 + controller * 0x30000; }
uint64_t Control(int controller) { return 0x2'2BC3'0000 + controller * 0x30000; }

// Builds one channel's board entry, using a single number for link, port and sideband. Unused lane
// slots hold -1, and the list must fit in the lanes array, since the copy checks no bound.
connectivity Wiring(int link, std::initializer_list<int32_t> lanes, int32_t aux,
                    uint64_t rate = 5'400'000'000) {
  connectivity wiring{};
  wiring.lpdpLink = link;
  wiring.lpdpPort = link;
  wiring.sideband = link;
  wiring.sidebandLane[0] = link;
  // With -1 here the channel has no destination for the second sideband type, which the sideband
  // test relies on.
  wiring.sidebandLane[1] = -1;
  std::fill(std::begin(wiring.lanes), std::end(wiring.lanes), -1);
  std::copy(lanes.begin(), lanes.end(), wiring.lanes);
  wiring.AUX = aux;
  wiring.linkRate = rate;
  // Mode, value B, value A, adaptive-DFE mode.
  wiring.phySettings[0] = 1;
  wiring.phySettings[1] = 12;
  wiring.phySettings[2] = 10;
  wiring.phySettings[3] = 7;
  return wiring;
}

// The model attaches itself as the bus when constructed, so model_ must be declared before lpdp_;
// it also outlives the driver, which is destroyed first. The board table is static, so the
// constructor fills it anew and one test's changes don't reach the next.
class Lpdp : public testing::Test {
 protected:
  Lpdp() {
    // Lanes 0 to 5 are on PHY 0 and 6 to 11 on PHY 1. Channels 0 and 1 therefore share a PHY,
    // channel 2 reaches the other one through auxiliary lane 7, channel 4 has no lanes, and
    // channel 5 uses controller 0 again, with six lanes.
    board_[0] = Wiring(0, {0, 1}, -2);
    board_[1] = Wiring(1, {2, 3}, -2);
    board_[2] = Wiring(2, {0, 1, 2, 3}, 7);
    board_[3] = Wiring(3, {8, 9, 10, 11}, -2, 1'620'000'000);
    board_[4] = Wiring(4, {}, -2);
    board_[5] = Wiring(0, {6, 7, 8, 9, 10, 11}, -2, 1'000'000'000);
    // The lambda can do without a capture because board_ is static. A channel past the six entries
    // gets null, as channel 17 does in the bypass test.
    CLPDPWexa::connectivityGet = [](uint32_t channel) -> const connectivity* {
      return channel < std::size(board_) ? &board_[channel] : nullptr;
    };
    lpdp_.DbgLevelSet(10);
    // Drops the accesses recorded during construction, so that each test counts its own. Register
    // contents stay.
    model_.Forget();
  }
  ~Lpdp() override { CLPDPWexa::connectivityGet = nullptr; }

  // Reads the model's storage directly, so the look isn't counted as an access and shows no status
  // bits that the model adds on a load. A register never written reads 0.
  uint32_t Lane(int lane, uint32_t offset) {
    return model_.At(CReceiverModel::LaneBlock(lane) + offset);
  }

  static inline std::array<connectivity, 6> board_;
  CReceiverModel model_;
  vrm::CNativeRig rig_;
  CLPDPWexa lpdp_{"SysCfgLPDP", nullptr, 0x2'2BC1'0000, 0};
};

TEST_F(Lpdp, TwoChannelsOnOnePhyStartItOnceAndStopItWithTheLast) {
  ASSERT_EQ(lpdp_.LinkTraining(0, 0, 0), 0);
  // Starting sets bit 0 and then bit 8; the stop below clears them in the opposite order. Bit 21
  // in the stop values is the ready status, which the model shows while bit 0 is set.
  EXPECT_THAT(model_.WritesTo(kPhy0), ElementsAre(0x200000u, 0x1u, 0x101u));
  EXPECT_THAT(model_.WritesTo(kPhy1), IsEmpty());
  // With no link up, the first training writes 0x3F to all five controllers. The second must not,
  // since that would disturb the link already running.
  for (int controller = 0; controller < 5; ++controller) {
    EXPECT_THAT(model_.WritesTo(Control(controller) + 0x024), testing::Contains(0x3Fu));
  }
  model_.Forget();
  ASSERT_EQ(lpdp_.LinkTraining(1, 0, 0), 0);
  EXPECT_THAT(model_.WritesTo(kPhy0), IsEmpty());
  EXPECT_THAT(model_.WritesTo(Control(0) + 0x024), IsEmpty());  // a link is up
  EXPECT_EQ(lpdp_.PhyUsersGet(0), 2);

  model_.Forget();
  // Channel 1 still uses the PHY, so the first power-off may only lower the user count from 2 to
  // 1.
  EXPECT_EQ(lpdp_.PowerOnOff(false, 0, 0), 0);
  EXPECT_THAT(model_.WritesTo(kPhy0), IsEmpty());
  EXPECT_EQ(lpdp_.PowerOnOff(false, 1, 0), 0);
  EXPECT_THAT(model_.WritesTo(kPhy0), ElementsAre(0x200001u, 0x200000u));
  EXPECT_EQ(lpdp_.PhyUsersGet(0), 0);

  // With nobody powered nothing is touched, even when coefficients are to be read back.
  lpdp_.PHYAdaptiveEqualization(1, 10, 12, 0, 0, 0, 7, 0);
  model_.Forget();
  EXPECT_EQ(lpdp_.PowerOnOff(false, 0, 0), 0);
  EXPECT_EQ(model_.Writes(), 0);
}

TEST_F(Lpdp, AnAuxiliaryLaneOnTheOtherPhyStartsBoth) {
  ASSERT_EQ(lpdp_.LinkTraining(2, 0, 0), 0);
  // The channel counts once on each PHY: its four main lanes are on PHY 0 and lane 7 is on PHY 1.
  EXPECT_EQ(lpdp_.PhyUsersGet(0), 1);
  EXPECT_EQ(lpdp_.PhyUsersGet(1), 1);
  EXPECT_THAT(model_.WritesTo(kPhy1), ElementsAre(0x200000u, 0x1u, 0x101u));
  EXPECT_EQ(model_.At(kRouting + 0x024) >> 28 & 7, 2u);  // lane 7 owned by controller 2
  EXPECT_EQ(Lane(7, 0x00C) & 0x40001, 0x40001u);
  // The routing: logical lanes 0-3 to PHY lanes 0-3, each lane owned by the controller.
  EXPECT_EQ(model_.At(kRouting + 4 * 2), 0x03020100u);
  EXPECT_EQ(model_.At(kRouting + 0x02C), 0x2222u);
  // An auxiliary lane: no lane count, and the lanes keep bit 17 of their power clear.
  EXPECT_THAT(model_.WritesTo(Configuration(2) + 0x404), IsEmpty());
  EXPECT_EQ(model_.At(CReceiverModel::LanePower(0)) & (1u << 17), 0u);
}

TEST_F(Lpdp, ADeadPhyGivesTwoAndARetryStartsItAgain) {
  model_.KillPhy(0);
  // The failed start must leave the user count at 0. Otherwise the retry would join a PHY taken to
  // be running and skip the three start writes checked below.
  EXPECT_EQ(lpdp_.LinkTraining(0, 0, 0), 2);
  EXPECT_THAT(rig_.LogTake(), HasSubstr("LPDPRX0 PowerCtrl APB_RESET_N_STS not triggered on time"));
  EXPECT_EQ(lpdp_.PhyUsersGet(0), 0);
  model_.RevivePhy(0);
  model_.Forget();
  EXPECT_EQ(lpdp_.LinkTraining(0, 0, 0), 0);
  EXPECT_THAT(model_.WritesTo(kPhy0), ElementsAre(0x200000u, 0x1u, 0x101u));
}

TEST_F(Lpdp, ADeadLaneGivesTwoAndLetsThePhyGo) {
  model_.KillLane(2);
  // Lane 2 fails after both PHYs have started, so both users must be given back. The start writes
  // are in the record too, hence the look at the last two alone.
  EXPECT_EQ(lpdp_.LinkTraining(2, 0, 0), 2);
  EXPECT_THAT(rig_.LogTake(), HasSubstr("PHYLaneConfig: IRQ ACK_STS not triggered on time"));
  EXPECT_EQ(lpdp_.PhyUsersGet(0), 0);
  EXPECT_EQ(lpdp_.PhyUsersGet(1), 0);
  EXPECT_THAT(Last(model_.WritesTo(kPhy0), 2), ElementsAre(0x200001u, 0x200000u));
  EXPECT_EQ(Lane(7, 0x00C), 0u);  // the auxiliary lane was never set up
  EXPECT_THAT(model_.WritesTo(Control(2) + 0x180), IsEmpty());
}

TEST_F(Lpdp, TheLinkRateAndLaneCountReachTheController) {
  ASSERT_EQ(lpdp_.LinkTraining(3, 0, 0), 0);
  // 1.62 Gbit/s is 6 units of 270 Mbit/s, DisplayPort's rate code. In 0x84 the low bits are the
  // four lanes, with bit 7 set beside them.
  EXPECT_THAT(model_.WritesTo(Configuration(3) + 0x400), ElementsAre(6u));
  EXPECT_THAT(model_.WritesTo(Configuration(3) + 0x404), ElementsAre(0x84u));
  EXPECT_THAT(Last(model_.WritesTo(Control(3) + 0x024), 1), ElementsAre(0u));
  EXPECT_EQ(model_.At(Control(3) + 0x180), 1u << 3);
  EXPECT_EQ(model_.At(Configuration(3) + 0x458), 1u);
  // Neither 1 Gbit/s nor six lanes has a DisplayPort code. Training still succeeds, and the rate
  // and lane-count registers are left unwritten.
  ASSERT_EQ(lpdp_.LinkTraining(5, 0, 0), 0);  // 1 Gbit/s and six lanes
  EXPECT_THAT(model_.WritesTo(Configuration(0) + 0x400), IsEmpty());
  EXPECT_THAT(model_.WritesTo(Configuration(0) + 0x404), IsEmpty());
}

TEST_F(Lpdp, TheLinkRatePicksTheLanesReferenceDivider) {
  struct Case {
    uint64_t rate;
    uint32_t word;
  };
  // The divider word changes somewhere between 1.62 and 2 Gbit/s and again between 5.4 and 7.9
  // Gbit/s; the rates sit on both sides of each step.
  for (const Case& c : {Case{500'000'000, 5}, Case{1'620'000'000, 5}, Case{2'000'000'000, 3},
                        Case{5'400'000'000, 3}, Case{7'900'000'000, 1}}) {
    // The override takes the place of the board's 5.4 Gbit/s, so channel 0 can run through all the
    // rates.
    lpdp_.LinkRateOverrideSet(c.rate);
    ASSERT_EQ(lpdp_.LinkTraining(0, 0, 0), 0) << c.rate;
    EXPECT_EQ(Lane(0, 0x004), c.word) << c.rate;
    EXPECT_EQ(model_.At(CReceiverModel::LaneSetting(1)), 0x3Cu);
  }
  model_.Forget();
  lpdp_.LinkRateOverrideSet(10'001'000'000);
  EXPECT_EQ(lpdp_.LinkTraining(0, 0, 0), 2);
  EXPECT_THAT(rig_.LogTake(), HasSubstr("PHYLaneConfig: 10001 MHz: out of range"));
  // The passes above had powered this lane and Forget keeps register contents, so a clear bit 0
  // means that the driver has cleared it since.
  EXPECT_EQ(model_.At(CReceiverModel::LanePower(0)) & 1, 0u);  // not started
}

TEST_F(Lpdp, EachEqualisationModeProgramsItsLanes) {
  // Fixed values, Gray-coded: A 10 is 15, B 12 is 10, DFE 1, 2, 3 are 1, 3, 2.
  lpdp_.PHYAdaptiveEqualization(0, 10, 12, 1, 2, 3, 0, 0);
  ASSERT_EQ(lpdp_.PowerOnOff(true, 0, 0), 0);
  // A sits in the low bits with bit 4 set beside it, and B starts at bit 13 with bit 17 set: 0xF,
  // 0x14000 and 0x20010 make 0x3401F.
  EXPECT_EQ(Lane(0, 0x404) & 0x3FFFF, 0xFu | 0xAu << 13 | 0x20010);
  // Each of the three DFE values has its own byte, starting at bit 2, with the byte's top bit set:
  // 0x04, 0x0C and 0x08 become 0x84, 0x8C and 0x88.
  EXPECT_EQ(Lane(1, 0x420) & 0xFCFCFC, 1u << 2 | 3u << 10 | 2u << 18 | 0x808080);
  EXPECT_EQ(Lane(0, 0x640), 0u);

  model_.Forget();
  lpdp_.PHYAdaptiveEqualization(2, 10, 12, 0, 0, 0, 5, 0);
  lpdp_.DPRX_PHY_Tunables(board_[0].lanes);
  EXPECT_EQ(Lane(0, 0x640), 0x124u);
  EXPECT_EQ(Lane(0, 0x684), 500u);
  EXPECT_EQ(Lane(0, 0x68C), 300u);
  EXPECT_EQ(Lane(0, 0x600), 0x11BC0Cu);
  EXPECT_EQ(Lane(0, 0x680), 0x7Du);

  model_.Forget();
  // Adaptive-DFE mode 4 is refused before any lane is touched, so there are no writes at all.
  lpdp_.PHYAdaptiveEqualization(2, 10, 12, 0, 0, 0, 4, 0);
  lpdp_.DPRX_PHY_Tunables(board_[2].lanes);
  EXPECT_EQ(model_.Writes(), 0);
  const std::string log = rig_.LogTake();
  EXPECT_THAT(log, HasSubstr("Invalid ADAPT DFE VM mode 4"));
  // The first and the last match are at the same place, so the message occurs once, although
  // channel 2 has four lanes. The check above rules out that both searches found nothing.
  EXPECT_EQ(log.find("Invalid ADAPT"), log.rfind("Invalid ADAPT"));  // once, not per lane

  // An unknown equalisation mode is reported, but unlike the bad DFE mode it doesn't stop the
  // lanes from being programmed.
  lpdp_.PHYAdaptiveEqualization(9, 10, 12, 0, 0, 0, 7, 0);
  lpdp_.DPRX_PHY_Tunables(board_[1].lanes);
  EXPECT_EQ(Lane(3, 0x404), 0x1200Au);
  EXPECT_EQ(Lane(3, 0x640), 2u);
  EXPECT_THAT(rig_.LogTake(), HasSubstr("Invalid LPDP equilization mode  9"));
}

TEST_F(Lpdp, TheBoardsEqualisationHoldsUntilTheHostGivesOne) {
  board_[0].phySettings[0] = 2;  // adaptive DFE, variant 1
  board_[0].phySettings[3] = 1;
  ASSERT_EQ(lpdp_.LinkTraining(0, 0, 0), 0);
  EXPECT_EQ(Lane(1, 0x640), 0x21u);
  // The board entry still asks for variant 1, so 0x02 in place of 0x21 shows that the host's
  // variant 3 now wins.
  lpdp_.PHYAdaptiveEqualization(2, 10, 12, 0, 0, 0, 3, 0);
  ASSERT_EQ(lpdp_.LinkTraining(0, 0, 0), 0);
  EXPECT_EQ(Lane(1, 0x640), 0x02u);
  board_[0] = Wiring(0, {0, 1}, -2);
}

TEST_F(Lpdp, TheBypassIsSetOnlyWhenTheModeAllowsIt) {
  // Mode 2 with DFE mode 4 is refused and leaves bit 28 clear. Mode 0 logs a message as well, yet
  // the bypass is set on both of channel 1's lanes, 2 and 3.
  lpdp_.PHYAdaptiveEqualization(2, 10, 12, 0, 0, 0, 4, 0);
  lpdp_.PHYCheckEqualizationBypass(1);
  EXPECT_EQ(Lane(2, 0x200), 0u);
  EXPECT_THAT(rig_.LogTake(), HasSubstr("PHYCheckEqualizationBypass: Invalid ADAPT DFE VM mode 4"));
  lpdp_.PHYAdaptiveEqualization(0, 10, 12, 0, 0, 0, 4, 0);
  lpdp_.PHYCheckEqualizationBypass(1);
  EXPECT_THAT(rig_.LogTake(), HasSubstr("Invalid LPDP equilization mode  0"));
  EXPECT_EQ(Lane(2, 0x200), 1u << 28);
  EXPECT_EQ(Lane(3, 0x200), 1u << 28);
  lpdp_.PHYCheckEqualizationBypass(17);
  EXPECT_THAT(rig_.LogTake(), HasSubstr("Could not find channel 17 mapping"));
}

TEST_F(Lpdp, TheTrimsAreCheckedAndReachThePhysAtTheirStart) {
  struct Case {
    std::vector<uint32_t> values;
    int result;
    uint32_t trim0;
    uint32_t trim1;
  };
  // Each case starts from the trims that the one before left. A single value goes to both PHYs;
  // {6, 0} stores the 6 before the 0 is rejected, which leaves 6 and 5; {3, 4, 5} uses the first
  // two and ignores the third; an empty list fails and changes nothing.
  for (const Case& c : {Case{{5}, 0, 5, 5}, Case{{6, 0}, 1, 6, 5}, Case{{0}, 1, 6, 5},
                        Case{{3, 4, 5}, 0, 3, 4}, Case{{}, 1, 3, 4}}) {
    EXPECT_EQ(lpdp_.ReceiverTuningSet(c.values.data(), static_cast<uint32_t>(c.values.size())),
              c.result);
    EXPECT_EQ(lpdp_.ReceiverTrimGet(0), c.trim0);
    EXPECT_EQ(lpdp_.ReceiverTrimGet(1), c.trim1);
  }
  EXPECT_EQ(lpdp_.ReceiverTuningSet(nullptr, 2), 1);
  const std::string log = rig_.LogTake();
  EXPECT_THAT(log, HasSubstr("ReceiverTuningSet: Illegal LPDP iTrim value: 0x0"));
  EXPECT_THAT(log, HasSubstr("Invalid NULL tuning param"));

  // Channel 2 starts both PHYs, because its auxiliary lane is on the second, so one training shows
  // both trims, in bits 11 to 14 of each PHY's register.
  ASSERT_EQ(lpdp_.LinkTraining(2, 0, 0), 0);
  EXPECT_EQ(model_.At(0x2'2BD5'8400) >> 11 & 0xF, 3u);
  EXPECT_EQ(model_.At(0x2'2BD5'C400) >> 11 & 0xF, 4u);
  EXPECT_EQ(model_.At(0x2'2BD5'8008) & 0xF, 7u);
}

TEST_F(Lpdp, TheLastPowerOffCapturesTheAdaptedCoefficients) {
  lpdp_.PHYAdaptiveEqualization(1, 10, 12, 0, 0, 0, 7, 0);
  ASSERT_EQ(lpdp_.LinkTraining(0, 0, 0), 0);
  // S: 0xA in bits 8-11, 0x5 in 12-15; T: 0x2A, 0x11, 0x9, 0xC from bit 0 up.
  model_.AdaptedSet(1, 0x5A00, 0x2Au | 0x11u << 6 | 0x9u << 11 | 0xCu << 15);
  // Channel 0 is the only user, so this power-off is the last one and must capture the
  // coefficients as part of shutting down.
  EXPECT_EQ(lpdp_.PowerOnOff(false, 0, 0), 0);
  EXPECT_NE(model_.At(CReceiverModel::LanePower(1)) & 0x40, 0u);
  // One row for each coefficient and one column for each of the twelve lanes. Lane 0 was given no
  // adapted values, so its entry stays 0.
  std::array<std::array<uint32_t, 12>, 6> coefficients{};
  lpdp_.GetAdaptiveEqualizationCoefficients(coefficients[0].data(), coefficients[1].data(),
                                            coefficients[2].data(), coefficients[3].data(),
                                            coefficients[4].data(), coefficients[5].data());
  EXPECT_EQ(coefficients[0][1], 0xAu);
  EXPECT_EQ(coefficients[1][1], 0x5u);
  EXPECT_EQ(coefficients[2][1], 0x2Au);
  EXPECT_EQ(coefficients[3][1], 0x11u);
  EXPECT_EQ(coefficients[4][1], 0x9u);
  EXPECT_EQ(coefficients[5][1], 0xCu);
  EXPECT_EQ(coefficients[0][0], 0u);
}

TEST_F(Lpdp, ErrorsAreSummedOverTheChannelsLanes) {
  // Only the low half of the word is the count: 0x10005 adds 5, and with lane 11's 7 the sum is
  // 12. Lanes 9 and 10 read 0.
  model_.At(CReceiverModel::LaneBlock(8) + 0x044) = 0x10005;
  model_.At(CReceiverModel::LaneBlock(11) + 0x044) = 7;
  EXPECT_EQ(lpdp_.ErrorCheck(3, 0, 0), 12u);
  EXPECT_THAT(model_.WritesTo(CReceiverModel::LaneBlock(8) + 0x040), ElementsAre(7u, 3u));
  EXPECT_EQ(lpdp_.ErrorCheck(4, 0, 0), 0u);

  // Reset enables and clears every lane's counter.
  model_.Forget();
  EXPECT_EQ(lpdp_.Reset(), 0);
  for (int lane = 0; lane < 12; ++lane) {
    EXPECT_THAT(model_.WritesTo(CReceiverModel::LaneBlock(lane) + 0x040), ElementsAre(3u, 2u, 3u));
  }
}

TEST_F(Lpdp, LaneStatusAsksForTheSecondLaneOnlyWhenTheLinkHasIt) {
  struct Case {
    uint32_t status;
    uint8_t lanes;
    bool clockRecovered;
    bool trained;
  };
  // Each lane has a nibble, the second lane the high one. Bit 0 means that the clock is recovered,
  // and training needs the low three bits: 0x17 has both clocks but just the first lane trained.
  for (const Case& c :
       {Case{0x01, 1, true, false}, Case{0x01, 2, false, false}, Case{0x07, 1, true, true},
        Case{0x17, 2, true, false}, Case{0x77, 2, true, true}}) {
    // Both pairs' status registers get the same word, so each row serves the lane 0-1 and the lane
    // 2-3 queries.
    model_.At(Configuration(1) + 0x808) = c.status;
    model_.At(Configuration(1) + 0x80C) = c.status;
    uint32_t status = 0;
    EXPECT_EQ(lpdp_.LANE0_1_CR_DONE(status, 1, c.lanes), c.clockRecovered) << c.status;
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(lpdp_.LANE0_1_LT_DONE(status, 1, c.lanes), c.trained) << c.status;
    // Lanes 2 and 3 ask for their second lane from four lanes on.
    EXPECT_EQ(lpdp_.LANE2_3_CR_DONE(status, 1, c.lanes + 2), c.clockRecovered) << c.status;
    EXPECT_EQ(lpdp_.LANE2_3_LT_DONE(status, 1, c.lanes + 2), c.trained) << c.status;
  }
}

TEST_F(Lpdp, ControllerAndBackEndSequencesLandOnTheirRegisters) {
  const int32_t three[12] = {4, 5, 6, -1, -1, -1, -1, -1, -1, -1, -1, -1};
  const int32_t all[12] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
  // The mask follows the number of lanes in use, not their PHY numbers: lanes 4, 5 and 6 give 0x7,
  // not 0x70. Bits of the argument beyond that count are dropped.
  lpdp_.LaneBitmaskSet(2, three, 0xFF);
  EXPECT_EQ(model_.At(Control(2) + 0x064), 0x7u);
  lpdp_.LaneBitmaskSet(2, all, 0xFFFFFFFF);
  EXPECT_EQ(model_.At(Control(2) + 0x064), 0xFFFu);
  lpdp_.LinkLaneSetup(three, 2, 0);
  EXPECT_EQ(model_.At(Control(2) + 0x024), 8u);
  EXPECT_THAT(model_.WritesTo(Control(2) + 0x018), ElementsAre(7u, 0u));

  // Offset 0x100 appears twice to show that the list is written in order and that repeats aren't
  // merged.
  const sLPDPLaneConfig list[] = {{0x100, 1}, {0x104, 2}, {0x100, 3}};
  lpdp_.sendWR(3, list);
  EXPECT_THAT(model_.WritesTo(0x2'2BC1'0100), ElementsAre(1u, 3u));
  EXPECT_EQ(model_.At(0x2'2BC1'0104), 2u);

  // The size is only kept here and goes out with MainLinkProgramming, so this call must come
  // first. It is split into bytes, high one first: 3840 is 0x0F00 and 2160 is 0x0870.
  lpdp_.ResolSet(3840, 2160);
  lpdp_.MainLinkProgramming(4);
  const uint64_t backEnd = 0x2'2BD1'0000 + 4 * 0x4000;
  EXPECT_EQ(model_.At(backEnd + 0x34), 0x10Fu);
  EXPECT_EQ(model_.At(backEnd + 0xD0), 0x0Fu);
  EXPECT_EQ(model_.At(backEnd + 0xD4), 0x00u);
  EXPECT_EQ(model_.At(backEnd + 0xD8), 0x08u);
  EXPECT_EQ(model_.At(backEnd + 0xDC), 0x70u);

  lpdp_.LinkQualityPatternSet(1);
  EXPECT_EQ(model_.At(Configuration(1) + 0x408), 0x40u);
  for (uint64_t lane = 0; lane < 4; ++lane) {
    EXPECT_EQ(model_.At(Configuration(1) + 0x42C + 4 * lane), 2u);
  }

  // Seeding with ones shows which bits change. Back end 1 has the second nibble, where source 2
  // goes into three bits and the fourth keeps its 1, which gives 0xA. Number 5 is out of range and
  // changes nothing.
  model_.At(kRouting + 0x020) = 0xFFFFFFFF;
  lpdp_.BackEndSourceSelect(1, 2);
  EXPECT_EQ(model_.At(kRouting + 0x020), 0xFFFFFFAFu);
  lpdp_.BackEndSourceSelect(5, 0);
  EXPECT_EQ(model_.At(kRouting + 0x020), 0xFFFFFFAFu);
  model_.At(kRouting + 0x028) = 0xFFFF;
  // Lanes from 8 up have their owners in this second register, so lane 9 is in the second nibble:
  // owner 3 below the kept top bit gives 0xB.
  lpdp_.AuxLaneOwnerSet(9, 3);
  EXPECT_EQ(model_.At(kRouting + 0x028), 0xFFBFu);
  model_.Forget();
  lpdp_.AuxLaneOwnerSet(-1, 3);  // the board's "none"
  EXPECT_EQ(model_.Writes(), 0);
}

TEST_F(Lpdp, SidebandStreamsGoToTheChannelsDestination) {
  // The fields are index, stream id and enable. The enabled stream goes to the channel's sideband
  // lane, 1, while the disabled one is given ffff.
  const sStreamIDSel streams[] = {{0, 0x2B, 1}, {1, 0x12, 0}};
  lpdp_.SidebandDataConfigure(1, true, kSideBandDataType0, streams, 2, 3, 4, 5);
  const std::string log = rig_.LogTake();
  EXPECT_THAT(log, HasSubstr("SysCfgLPDP: en 1 inx 0 id 2b, dst 1"));
  EXPECT_THAT(log, HasSubstr("SysCfgLPDP: en 0 inx 1 id 12, dst ffff"));
  EXPECT_EQ(lpdp_.SidebandDMAConfig(1, 0, kSideBandDataType0, 4096, nullptr), 1);
  // Type 1 has no destination on this channel: nothing is programmed for it.
  model_.Forget();
  EXPECT_EQ(lpdp_.SidebandDMAConfig(1, 0, kSideBandDataType1, 4096, nullptr), -1);
  lpdp_.SidebandDMAEnable(1, true, kSideBandDataType1);
  EXPECT_EQ(model_.Writes(), 0);
  // A type without a destination is a normal board setup, so it is refused without an error in the
  // log. The earlier LogTake makes this check cover only the calls after it.
  EXPECT_THAT(rig_.LogTake(), Not(HasSubstr("ERR")));
}

}  // namespace
}  // namespace irisk
