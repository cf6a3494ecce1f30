// The receivers' models, driven through the same register accesses that firmware makes.

#include <gmock/gmock.h>

#include "base/registers.h"
#include "sim/devices/receivers/lpdp_receiver.h"
#include "sim/devices/receivers/mipi_csi2.h"
#include "sim/native/native_machine.h"

namespace sim {
namespace {

using testing::ElementsAre;

uint32_t Get(uint64_t address) { return base::port::Load<uint32_t>(address); }
void Set(uint64_t address, uint32_t value) { base::port::Store<uint32_t>(address, value); }

class LpdpModel : public testing::Test {
 protected:
  LpdpModel() { lpdp_.Map(machine_.bus); }

  static constexpr uint64_t kPhy0Power = 0x2'2BD5'4028;
  static constexpr uint64_t kLane1Power = 0x2'2BD5'4004, kLane1Status = 0x2'2BD5'4034;
  static constexpr uint64_t kRouting = 0x2'2BD5'0000;
  // Controllers' areas lie 0x3'0000 apart, so controller 2's control area starts at 0x2'2BC3'0000
  // + 0x6'0000 = 0x2'2BC9'0000, and its status word below is at 0x2'2BC8'0808.
  static constexpr uint64_t kControl2 = 0x2'2BC3'0000 + 2 * 0x3'0000;
  static constexpr uint64_t kStatus2 = 0x2'2BC2'0000 + 2 * 0x3'0000 + 0x808;
  static constexpr uint64_t kLane1Block = 0x2'2BD5'9000 + 0x800;

  /// Controller 2's logical lane 0 on PHY lane 1, which it owns, powered and started.
  void BringUpLane1() {
    Set(kRouting + 4 * 2, 1);
    // The 2 at bit 4 makes controller 2 the owner of lane 1. The routing test later writes 1 in
    // the same place to hand the lane to another controller.
    Set(kRouting + 0x2C, 2 << 4);
    Set(kControl2 + 0x024, 0xE);
    Set(kControl2 + 0x018, 7);
    Set(kControl2 + 0x018, 0);
    // No time passes in here. A caller must advance by kPhyResetTime and then kLaneAcknowledgeTime
    // before the lane acknowledges.
    Set(kPhy0Power, 0x20'0001);
    Set(kLane1Power, 1);
  }

  // Must stay ahead of lpdp_: members are built in declaration order, and lpdp_ takes
  // machine_.clock in its initializer.
  NativeMachine machine_;
  LpdpReceiver lpdp_{machine_.clock};
};

TEST_F(LpdpModel, APhyLeavesResetAfterItsTimeAndAStartedLaneAcknowledgesAfterIt) {
  Set(kPhy0Power, 0x20'0000);
  EXPECT_EQ(Get(kPhy0Power), 0u) << "bit 21 written is not the status";
  Set(kPhy0Power, 0x20'0001);
  // Stopping a microsecond short shows that the status bit waits for the whole reset time. The
  // lane is started inside that last microsecond, so its request precedes the PHY's readiness and
  // must still be honoured.
  machine_.Advance(LpdpReceiver::kPhyResetTime - kMicrosecond);
  EXPECT_EQ(Get(kPhy0Power) & (1u << 21), 0u);
  Set(kLane1Power, 1);
  machine_.Advance(kMicrosecond);
  EXPECT_NE(Get(kPhy0Power) & (1u << 21), 0u);
  EXPECT_EQ(Get(kLane1Status) & (1u << 24), 0u);
  machine_.Advance(LpdpReceiver::kLaneAcknowledgeTime);
  EXPECT_NE(Get(kLane1Status) & (1u << 24), 0u);
  Set(kPhy0Power, 0x20'0000);
  EXPECT_EQ(Get(kLane1Status) & (1u << 24), 0u) << "a stopped PHY takes its lanes down";
}

TEST_F(LpdpModel, DeadPartsNeverComeUp) {
  lpdp_.KillLane(1);
  BringUpLane1();
  machine_.Advance(10 * kMillisecond);
  EXPECT_NE(Get(kPhy0Power) & (1u << 21), 0u);
  EXPECT_EQ(Get(kLane1Status) & (1u << 24), 0u);
  // No time is advanced after this, so the death of a running PHY has to show in the very next
  // read.
  lpdp_.KillPhy(0);
  EXPECT_EQ(Get(kPhy0Power) & (1u << 21), 0u);
}

TEST_F(LpdpModel, TheLaneStatusShowsClockRecoveryThenEqualisationOfARoutedLane) {
  BringUpLane1();
  const Time up = LpdpReceiver::kPhyResetTime + LpdpReceiver::kLaneAcknowledgeTime;
  machine_.Advance(up + LpdpReceiver::kClockRecoveryTime);
  // The status gathers bits as the lane trains: 0x1 after clock recovery, 0x7 once the
  // equalisation time has passed too.
  EXPECT_EQ(Get(kStatus2), 0x1u);
  machine_.Advance(LpdpReceiver::kEqualisationTime);
  EXPECT_EQ(Get(kStatus2), 0x7u);
  Set(kControl2 + 0x018, 3);
  EXPECT_EQ(Get(kStatus2), 0u) << "held in reset";
  Set(kControl2 + 0x018, 0);
  // The reset is already released and 10 ms is ample for training, so the 0 that follows can come
  // only from the lost ownership.
  Set(kRouting + 0x2C, 1 << 4);
  machine_.Advance(10 * kMillisecond);
  EXPECT_EQ(Get(kStatus2), 0u) << "the lane belongs to another controller";
}

TEST_F(LpdpModel, TheErrorCounterCountsWhileRunningAndIsCopiedOnRequest) {
  BringUpLane1();
  machine_.Advance(10 * kMillisecond);
  Set(kLane1Block + 0x40, 3);
  // 70,000 does not fit in 16 bits. The expected 0xFFFF shows that the count saturates; a wrapping
  // one would read 70,000 - 65,536 = 4,464.
  lpdp_.CountErrors(1, 70'000);
  Set(kLane1Block + 0x40, 7);
  Set(kLane1Block + 0x40, 3);
  EXPECT_EQ(Get(kLane1Block + 0x44), 0xFFFFu);
  // Bit 0 falls here and rises again with the 7, which restarts the count, so the copy that bit 2
  // requests is 0.
  Set(kLane1Block + 0x40, 2);
  Set(kLane1Block + 0x40, 7);
  EXPECT_EQ(Get(kLane1Block + 0x44), 0u);
}

TEST_F(LpdpModel, ACaptureShowsTheAdaptedCoefficients) {
  lpdp_.SetAdaptedCoefficients(1, 0xA500, 0x12345);
  Set(kLane1Block + 0x694, 1);
  // The falling bit ends the request. The same address then reads back the captured value, not the
  // 0 just written.
  Set(kLane1Block + 0x694, 0);
  EXPECT_EQ(Get(kLane1Block + 0x694), 0xA500u);
  EXPECT_EQ(Get(kLane1Block + 0x698), 0x12345u);
}

class Csi2Model : public testing::Test {
 protected:
  Csi2Model() {
    csi_.Map(machine_.bus);
    // The handler hears changes only, so line_ has to start at the idle level, false.
    csi_.interrupt.OnChange([this](bool up) { line_ = up; });
  }
  static uint64_t Dphy(unsigned n, uint32_t offset) {
    return MipiCsi2::kDphyAreas + MipiCsi2::kDphyStride * n + offset;
  }
  static uint64_t Controller(unsigned n, uint32_t offset) {
    return MipiCsi2::kControllerAreas + MipiCsi2::kControllerStride * n + offset;
  }
  /// The test interface's write, in the order in which the generation-12 driver makes it.
  static void TestWrite(unsigned n, uint16_t code, uint8_t data) {
    const uint64_t c0 = Dphy(n, 0x30), c1 = Dphy(n, 0x34);
    // Traced for code 0x507: the first falling clock, with enable high, latches code byte 0; the
    // next rise, with enable low, writes 5 to the page register. The second falling clock under
    // enable latches 0x07, and the rise after the data byte writes it to 0x507. The last two steps
    // drop and raise the clock again with nothing changed, which must not count as a second write.
    // The clock stays high, and the next call's opening 0 lowers it harmlessly because enable is
    // low.
    for (auto [at, value] :
         std::initializer_list<std::pair<uint64_t, uint32_t>>{{c0, 0},
                                                              {c1, 0},
                                                              {c1, 0x10000},
                                                              {c0, 2},
                                                              {c1, 0x10000},
                                                              {c0, 0},
                                                              {c1, 0},
                                                              {c1, code >> 8u},
                                                              {c0, 2},
                                                              {c0, 0},
                                                              {c1, 0x10000},
                                                              {c0, 2},
                                                              {c1, 0x10000u | (code & 0xFFu)},
                                                              {c0, 0},
                                                              {c1, code & 0xFFu},
                                                              {c1, data},
                                                              {c0, 2},
                                                              {c0, 0},
                                                              {c0, 2}}) {
      Set(at, value);
    }
  }

  NativeMachine machine_;
  MipiCsi2 csi_;
  bool line_ = false;
};

TEST_F(Csi2Model, TheTestInterfaceCarriesPagedCodesAndAClearForgetsThem) {
  TestWrite(1, 0x002, 0x2B);
  TestWrite(1, 0x507, 0x01);
  TestWrite(1, 0x0E2, 0xE1);
  // Three entries, with the page folded into each code: neither the page selections nor the
  // repeated final clock may appear as writes.
  EXPECT_THAT(csi_.test_writes(1),
              ElementsAre(MipiCsi2::TestWrite{0x002, 0x2B}, MipiCsi2::TestWrite{0x507, 0x01},
                          MipiCsi2::TestWrite{0x0E2, 0xE1}));
  EXPECT_TRUE(csi_.test_writes(0).empty());
  Set(Dphy(1, 0x30), 1);
  EXPECT_EQ(csi_.TestRegister(1, 0x002), 0);
}

TEST_F(Csi2Model, BothReceiversShareTheLineUntilEachClearsWhatItRaised) {
  // 0xF401 enables bits 0, 10 and 12 to 15. Bit 1 is therefore masked, while bits 0 and 13, raised
  // below, drive the line.
  Set(Controller(0, 0x10), 0xF401);
  Set(Controller(1, 0x10), 0xF401);
  csi_.RaiseInterrupt(0, 1u << 1);
  EXPECT_FALSE(line_) << "not enabled";
  csi_.RaiseInterrupt(0, 1);
  csi_.RaiseInterrupt(1, 1u << 13);
  EXPECT_TRUE(line_);
  // Writing back what was read clears bits 0 and 1 together, the masked one included. Receiver 1's
  // bit 13 still holds the line up.
  Set(Controller(0, 0x0C), Get(Controller(0, 0x0C)));
  EXPECT_TRUE(line_);
  Set(Controller(1, 0x0C), 1u << 13);
  EXPECT_FALSE(line_);
  EXPECT_EQ(Get(Controller(0, 0x0C)), 0u);
}

TEST_F(Csi2Model, DphyErrorsClearWhenReadAndThePhyRunsOnlyOutOfReset) {
  csi_.RaiseDphyErrors(0, 0x5, 0x80);
  EXPECT_EQ(Get(Dphy(0, 0x20)), 0x5u);
  EXPECT_EQ(Get(Dphy(0, 0x20)), 0u);
  EXPECT_EQ(Get(Dphy(0, 0x24)), 0x80u);
  EXPECT_EQ(Get(Dphy(0, 0x00)), MipiCsi2::kVersion);
  Set(Dphy(0, 0x08), 1);
  Set(Dphy(0, 0x0C), 1);
  // Two of the three controls are set, which is not enough; the PHY reports itself running only
  // after the third.
  EXPECT_EQ(Get(Dphy(0, 0x14)), 0u);
  Set(Dphy(0, 0x10), 1);
  EXPECT_EQ(Get(Dphy(0, 0x14)), 1u);
  csi_.KillDphy(0);
  EXPECT_EQ(Get(Dphy(0, 0x14)), 0u);
}

}  // namespace
}  // namespace sim
