// The LPDP and CSI-2 receivers' drivers against the simulator's models of their hardware, with the
// kernel's tick and interrupt 22 taken from the models' clock and line, as on the chip.

#include <gmock/gmock.h>

#include <array>
#include <utility>
#include <vector>

#include "irisk/drivers/board/connectivity.h"
#include "irisk/drivers/frontend/CLPDPWexa.h"
#include "irisk/drivers/frontend/CMipiCsi2_Wexa.h"
#include "rtxc/native/interrupts.h"
#include "rtxc/rtxc.h"
#include "sim/devices/isp/isp_hardware.h"
#include "sim/devices/receivers/lpdp_receiver.h"
#include "sim/devices/receivers/mipi_csi2.h"
#include "sim/native/native_machine.h"
#include "vrm/core/CRoot.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

using testing::ElementsAre;

// The fixture joins the kernel to virtual time. The millisecond timer marks a tick as due, the
// CSI-2 model raises its own line, and both feed the machine's single interrupt request, whose
// handler works out which of them needs service. The tests start hardware through a driver, let
// time pass with KS_delay, and then read the result from the driver or straight from the model.
class ReceiversOnTheModels : public testing::Test {
 protected:
  ReceiversOnTheModels() {
    // TakeIrq is handed over as a plain function and gets no context of its own, so it finds the
    // fixture through this static. It has to be set before the machine starts to deliver
    // interrupts, and only one fixture can exist at a time.
    fixture_ = this;
    isp_.Map();
    lpdp_.Map(machine_.bus);
    mipi_.Map(machine_.bus);
    mipi_.interrupt.OnChange([this](bool) { UpdateIrq(); });
    rtxc::native::UseMachine(TakeIrq);
    // The tick starts last, when the models are mapped and the handler is in place, because its
    // callback reads mipi_, which is declared after the timer.
    tick_.Start(sim::kMillisecond);
  }
  ~ReceiversOnTheModels() override {
    // The handler is withdrawn before fixture_ becomes null, since TakeIrq dereferences it without
    // a check. The derived fixtures have deleted their drivers by now, while the models were still
    // mapped.
    rtxc::native::UseMachine(nullptr);
    fixture_ = nullptr;
  }

  // Two sources share one request, so its level is the OR of both. It must be worked out again
  // whenever either changes: serving a tick must not drop a CSI-2 interrupt that is still pending.
  void UpdateIrq() { machine_.irq.Set(tick_due_ || mipi_.interrupt.IsRaised()); }

  static void* TakeIrq(void* frame) {
    ReceiversOnTheModels& test = *fixture_;
    // The flag is taken and cleared in one step, before the kernel's tick routine runs, so one
    // expiry of the timer counts as one tick however often the handler is entered.
    if (std::exchange(test.tick_due_, false)) {
      KS_ISRtick();
    }
    // The handler also runs for ticks alone, so the CSI-2 line is tested here and not assumed. A
    // line that the kernel side has masked is not delivered.
    if (test.mipi_.interrupt.IsRaised() && test.rig_.IsUnmasked(sim::MipiCsi2::kInterruptLine)) {
      test.rig_.Interrupt(sim::MipiCsi2::kInterruptLine);
    }
    // By now the tick is consumed and the receivers' handler may have lowered its line, so the
    // request falls unless something is still raised.
    test.UpdateIrq();
    return frame;
  }

  static inline ReceiversOnTheModels* fixture_ = nullptr;
  sim::NativeMachine machine_;
  bool tick_due_ = false;
  sim::Timer tick_{machine_.clock, [this] {
                     tick_due_ = true;
                     UpdateIrq();
                     // The next expiry is counted from the last deadline and not from the present
                     // moment, so a callback that runs late does not shift the ticks after it.
                     tick_.StartAt(tick_.deadline() + sim::kMillisecond);
                   }};
  // The sideband channels' registers lie in the ISP's banks.
  sim::IspHardware isp_{machine_.clock, machine_.bus};
  sim::LpdpReceiver lpdp_{machine_.clock};
  sim::MipiCsi2 mipi_;
  vrm::CNativeRig rig_;
};

/// A channel on link controller `link` and back end `link`, with its main lanes on these PHY lanes
/// and no auxiliary lane, at 1.62 Gbit/s.
connectivity Wiring(int32_t link, std::initializer_list<int32_t> lanes) {
  connectivity wiring{};
  wiring.lpdpLink = link;
  wiring.lpdpPort = link;
  wiring.sideband = link;
  wiring.sidebandLane[0] = link;
  wiring.sidebandLane[1] = link;
  // Unused entries must hold kNoLane, because the zeros left by the initialiser would name PHY
  // lane 0. The list is then copied over the front, so it must not be longer than the array: {0,
  // 1} fills two entries and leaves the rest without a lane.
  std::fill(std::begin(wiring.lanes), std::end(wiring.lanes), lpdp::kNoLane);
  std::copy(lanes.begin(), lanes.end(), wiring.lanes);
  wiring.AUX = lpdp::kNoAuxLane;
  wiring.linkRate = 1'620'000'000;
  wiring.phySettings[0] = 1;  // continuous adaptation
  wiring.phySettings[1] = 12;
  wiring.phySettings[2] = 10;
  wiring.phySettings[3] = 7;
  return wiring;
}

// One driver serves three wired channels, chosen so that PHY 0 is shared by all of them and PHY 1
// is used by channel 2 alone. That makes the driver's count of users per PHY visible from outside.
class LpdpOnTheModel : public ReceiversOnTheModels {
 protected:
  LpdpOnTheModel() {
    // Channels 0 and 1 share PHY 0, two lanes each; channel 2 has a lane on each PHY.
    board_ = {Wiring(0, {0, 1}), Wiring(1, {2, 3}), Wiring(2, {5, 6})};
    // The hook is a plain function pointer, so the lambda can't capture the fixture and board_ has
    // to be static. Channels from 3 up give null, meaning no wiring.
    CLPDPWexa::connectivityGet = [](uint32_t channel) -> const connectivity* {
      return channel < board_.size() ? &board_[channel] : nullptr;
    };
    lpdp_driver_ = new CLPDPWexa("LPDP", vrm::CRoot::Instance(), lpdp::kTop, 0);
  }
  ~LpdpOnTheModel() override {
    // The driver goes before the hook it looks its wiring up through.
    delete lpdp_driver_;
    CLPDPWexa::connectivityGet = nullptr;
  }

  /// Long enough for the sensor's training, from any moment.
  static constexpr TICKS kTrainingTicks = 2;

  /// Whether the sensor's training has finished on both lanes of a channel's controller.
  bool Trained(uint8_t controller) {
    uint32_t status = 0;
    return lpdp_driver_->LANE0_1_LT_DONE(status, controller, 2);
  }
  bool ClockRecovered(uint8_t controller) {
    uint32_t status = 0;
    return lpdp_driver_->LANE0_1_CR_DONE(status, controller, 2);
  }

  static inline std::array<connectivity, 3> board_;
  CLPDPWexa* lpdp_driver_ = nullptr;
};

// LinkTraining returns 0 once training has been started, not when it has finished, hence the delay
// before each check of Trained. The users of PHY 0 go from 1 to 2 as the channels start and back
// through 1 to 0 as they stop, and the PHY goes into reset at 0.
TEST_F(LpdpOnTheModel, TwoChannelsOnOnePhyTrainAndThePhyStopsWithTheLastOfThem) {
  const sim::Time start = machine_.clock.Now();
  ASSERT_EQ(lpdp_driver_->LinkTraining(0, 0, 0), 0);
  EXPECT_GE(machine_.clock.Now() - start, sim::LpdpReceiver::kPhyResetTime)
      << "the driver waited for the PHY";
  EXPECT_TRUE(lpdp_.PhyOutOfReset(0));
  EXPECT_FALSE(lpdp_.PhyOutOfReset(1));
  EXPECT_FALSE(ClockRecovered(0)) << "the sensor has only just begun";
  KS_delay(0, kTrainingTicks);
  EXPECT_TRUE(Trained(0));

  ASSERT_EQ(lpdp_driver_->LinkTraining(1, 0, 0), 0);
  EXPECT_EQ(lpdp_driver_->PhyUsersGet(0), 2);
  // This is checked before the delay, so a link that was disturbed and had to train again would be
  // caught.
  EXPECT_TRUE(Trained(0)) << "the second channel leaves the first one's link alone";
  KS_delay(0, kTrainingTicks);
  EXPECT_TRUE(Trained(1));
  for (int32_t lane : {0, 1, 2, 3}) {
    EXPECT_TRUE(lpdp_.LaneAcknowledged(lane)) << "lane " << lane;
  }
  // 1.62 Gbit/s is 6 units of 270 Mbit/s, and two lanes with enhanced framing.
  for (uint64_t controller : {0, 1}) {
    const uint64_t page = lpdp::kControllerConfiguration + lpdp::kControllerStride * controller;
    EXPECT_EQ(lpdp_.Stored(page + lpdp::kLinkRate.offset), 6u);
    // 0x82 is bit 7, enhanced framing, together with a lane count of 2.
    EXPECT_EQ(lpdp_.Stored(page + lpdp::kLaneCountSet.offset), 0x82u);
  }

  ASSERT_EQ(lpdp_driver_->PowerOnOff(false, 0, 0), 0);
  EXPECT_TRUE(lpdp_.PhyOutOfReset(0));
  EXPECT_TRUE(Trained(1));
  ASSERT_EQ(lpdp_driver_->PowerOnOff(false, 1, 0), 0);
  EXPECT_FALSE(lpdp_.PhyOutOfReset(0));
  // The training result doesn't outlive the PHY: once that is in reset, the status no longer reads
  // as trained.
  EXPECT_FALSE(Trained(1));
}

// Lanes 5 and 6 lie on different PHYs, so a single controller needs both out of reset before its
// two lanes can train.
TEST_F(LpdpOnTheModel, AChannelOnBothPhysStartsBoth) {
  ASSERT_EQ(lpdp_driver_->LinkTraining(2, 0, 0), 0);
  EXPECT_TRUE(lpdp_.PhyOutOfReset(0));
  EXPECT_TRUE(lpdp_.PhyOutOfReset(1));
  KS_delay(0, kTrainingTicks);
  EXPECT_TRUE(Trained(2));
}

// The capture filter powers a channel off at its stop whatever the training at its start gave;
// a channel whose training failed must not take the PHY from one that streams beside it.
TEST_F(LpdpOnTheModel, AFailedTrainingAndItsStopLeaveTheNeighboursPhyRunning) {
  ASSERT_EQ(lpdp_driver_->LinkTraining(0, 0, 0), 0);
  KS_delay(0, kTrainingTicks);
  ASSERT_TRUE(Trained(0));

  lpdp_.KillLane(2);  // channel 1's
  // A failed training gives 2. Channel 0 already holds PHY 0, so the failure happens on a PHY that
  // is running for somebody else.
  EXPECT_EQ(lpdp_driver_->LinkTraining(1, 0, 0), 2);
  EXPECT_EQ(lpdp_driver_->PowerOnOff(false, 1, 0), 0);
  // The count is read after the stop, when the failed channel must have neither left a use behind
  // nor taken channel 0's: one user before, one user after.
  EXPECT_EQ(lpdp_driver_->PhyUsersGet(0), 1);
  EXPECT_TRUE(lpdp_.PhyOutOfReset(0));
  EXPECT_TRUE(Trained(0));

  lpdp_.KillPhy(1);  // channel 2 has a lane on each PHY
  // Here the failure is partial. PHY 0 works and is shared with channel 0 while PHY 1 is dead, so
  // giving up must not cost PHY 0 its remaining user.
  EXPECT_EQ(lpdp_driver_->LinkTraining(2, 0, 0), 2);
  EXPECT_EQ(lpdp_driver_->PowerOnOff(false, 2, 0), 0);
  EXPECT_EQ(lpdp_driver_->PhyUsersGet(0), 1);
  EXPECT_TRUE(lpdp_.PhyOutOfReset(0));
  EXPECT_TRUE(Trained(0));

  // A second stop of the same channel takes nothing either; the last user still stops the PHY.
  EXPECT_EQ(lpdp_driver_->PowerOnOff(false, 1, 0), 0);
  EXPECT_TRUE(lpdp_.PhyOutOfReset(0));
  EXPECT_EQ(lpdp_driver_->PowerOnOff(false, 0, 0), 0);
  EXPECT_EQ(lpdp_driver_->PhyUsersGet(0), 0);
  EXPECT_FALSE(lpdp_.PhyOutOfReset(0));
}

// A part to kill and a channel that depends on it. `phy` decides whether `index` counts PHYs or
// lanes, and the channel must be wired to that part or its training would succeed.
struct sDeadPart {
  const char* name;
  bool phy;
  unsigned index;
  uint32_t channel;
};

class DeadPartOfTheLink : public LpdpOnTheModel, public testing::WithParamInterface<sDeadPart> {};

TEST_P(DeadPartOfTheLink, GivesTwoAndTheLinkTrainsOnceItIsBack) {
  const sDeadPart& dead = GetParam();
  dead.phy ? lpdp_.KillPhy(dead.index) : lpdp_.KillLane(dead.index);
  EXPECT_EQ(lpdp_driver_->LinkTraining(dead.channel, 0, 0), 2);
  // The wait is as long as a good training needs, which shows that the link does not come up late
  // after the driver has reported failure.
  KS_delay(0, kTrainingTicks);
  EXPECT_FALSE(Trained(static_cast<uint8_t>(board_[dead.channel].lpdpLink)));

  dead.phy ? lpdp_.KillPhy(dead.index, false) : lpdp_.KillLane(dead.index, false);
  // The channel is stopped between the attempts, as a capture would do, so the second training
  // starts from a channel that is off.
  lpdp_driver_->PowerOnOff(false, dead.channel, 0);
  ASSERT_EQ(lpdp_driver_->LinkTraining(dead.channel, 0, 0), 0);
  KS_delay(0, kTrainingTicks);
  EXPECT_TRUE(Trained(static_cast<uint8_t>(board_[dead.channel].lpdpLink)));
}

// Channel 2 stands for PHY 1 because no other channel has a lane there. Lanes 1 and 6 are the
// second lanes of their channels, so a driver that looked at the first lane alone would fail. The
// names become parts of the test names and must differ.
INSTANTIATE_TEST_SUITE_P(
    Parts, DeadPartOfTheLink,
    testing::Values(sDeadPart{"Phy0", true, 0, 0}, sDeadPart{"Phy1", true, 1, 2},
                    sDeadPart{"Lane1", false, 1, 0}, sDeadPart{"Lane6", false, 6, 2}),
    [](const testing::TestParamInfo<sDeadPart>& info) { return info.param.name; });

// Both receivers are built on the same interrupt line, each with its own list of the statuses its
// callback was given, so an event that reaches the wrong receiver shows up in the wrong list.
class Csi2OnTheModel : public ReceiversOnTheModels {
 protected:
  Csi2OnTheModel() {
    for (unsigned n = 0; n < sim::MipiCsi2::kReceivers; ++n) {
      receivers_[n] = new CMipiCsi2_Wexa(
          n == 0 ? "Mipi0" : "Mipi1", vrm::CRoot::Instance(),
          CMipiCsi2_Wexa::kDphyArea0 + CMipiCsi2_Wexa::kDphyStride * n,
          CMipiCsi2_Wexa::kControllerArea + CMipiCsi2_Wexa::kControllerStride * n,
          CMipiCsi2_Wexa::kInterrupt);
      // The list's address is the callback's user pointer. It stays valid because the destructor
      // deletes the receivers before the member arrays go.
      receivers_[n]->InstallCallback(&Csi2OnTheModel::Called, &calls_[n]);
    }
  }
  ~Csi2OnTheModel() override {
    for (CMipiCsi2_Wexa* receiver : receivers_) {
      delete receiver;
    }
  }

  static void Called(void* user, uint32_t, uint32_t status) {
    // Calls with status 0 are not recorded, so the tests don't depend on whether a receiver with
    // nothing pending is called when the other one raises the shared line.
    if (status != 0) {
      static_cast<std::vector<uint32_t>*>(user)->push_back(status);
    }
  }

  std::array<CMipiCsi2_Wexa*, sim::MipiCsi2::kReceivers> receivers_{};
  std::array<std::vector<uint32_t>, sim::MipiCsi2::kReceivers> calls_;
};

TEST_F(Csi2OnTheModel, TheDphyComesUpInItsBandThroughTheTestInterface) {
  // Receiver 1 is used so that a wrong stride would show: the writes would land on receiver 0,
  // which must stay down.
  receivers_[1]->DphyControl(true, static_cast<eCSO2LaneCnt>(3), 0, 1'500'000'000);
  receivers_[1]->OnOff(true);
  EXPECT_TRUE(mipi_.Running(1));
  EXPECT_FALSE(mipi_.Running(0));
  using Write = sim::MipiCsi2::TestWrite;
  // ElementsAre compares the whole list in order, so an extra, missing or swapped write through
  // the test interface fails. The polarity writes come later and therefore do not belong to it.
  EXPECT_THAT(
      mipi_.test_writes(1),
      ElementsAre(Write{0x002, 0x2C}, Write{0x001, 0x20}, Write{0x0E2, 0xE1}, Write{0x0E3, 0x01},
                  Write{0x0E4, 0x01}, Write{0x0E0, 0x80}, Write{0x0E1, 0x01}));
  EXPECT_EQ(mipi_.Dphy(1, csi2_wexa::kLaneCount) & 3, 3u);
  receivers_[1]->DphyPolarityControlData(3);
  EXPECT_EQ(mipi_.TestRegister(1, 0x507), 1);
  EXPECT_EQ(mipi_.TestRegister(1, 0x707), 1);
  EXPECT_EQ(receivers_[1]->VersionGet(), sim::MipiCsi2::kVersion);
}

TEST_F(Csi2OnTheModel, EachReceiversFramesReachItsOwnCallbackOnTheSharedLine) {
  for (CMipiCsi2_Wexa* receiver : receivers_) {
    receiver->InterruptEnable(static_cast<eCSI2IntSrc>(0));
  }
  mipi_.RaiseInterrupt(0, csi2_wexa::kFrameEvent);
  // One tick passes after each event so that it is served before the next is raised. Without the
  // pause, receiver 1's two events could arrive merged in one status and give one call in place of
  // two.
  KS_delay(0, 1);
  mipi_.RaiseInterrupt(1, base::Bit(13));
  KS_delay(0, 1);
  // The error bits are set before the event that announces them, so the handler finds them when it
  // runs.
  mipi_.RaiseError(1, base::Bit(5) | base::Bit(0));
  mipi_.RaiseInterrupt(1, csi2_wexa::kErrorEvent);
  KS_delay(0, 1);
  EXPECT_THAT(calls_[0], ElementsAre(csi2_wexa::kFrameEvent));
  EXPECT_THAT(calls_[1], ElementsAre(base::Bit(13), csi2_wexa::kErrorEvent));
  EXPECT_FALSE(mipi_.interrupt.IsRaised());
  EXPECT_EQ(receivers_[0]->CounterGet(), 1u);
  EXPECT_EQ(receivers_[1]->CounterGet(), 1u) << "an error event with a counted error";
  EXPECT_EQ(receivers_[1]->ErrorCheck(), 1);
  EXPECT_EQ(receivers_[1]->ErrorCheck(), 0) << "the check cleared it";
  // No event arrives between this reading and the one above that gave 1, so the counter also moves
  // with these calls themselves. Reordering or adding calls here changes the expected numbers.
  EXPECT_EQ(receivers_[1]->CounterGet(), 2u);

  receivers_[0]->InterruptDisable(static_cast<eCSI2IntSrc>(0));
  mipi_.RaiseInterrupt(0, csi2_wexa::kFrameEvent);
  KS_delay(0, 1);
  EXPECT_THAT(calls_[0], ElementsAre(csi2_wexa::kFrameEvent)) << "disabled";
}

}  // namespace
}  // namespace irisk
