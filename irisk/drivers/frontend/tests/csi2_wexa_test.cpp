// The generation-12 CSI-2 receiver against a model of its two register areas and its D-PHY's
// test interface.

#include <gmock/gmock.h>

#include <vector>

#include "irisk/drivers/frontend/CMipiCsi2_Wexa.h"
#include "irisk/drivers/frontend/tests/receiver_model.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing_model::CReceiverModel;
using TestWrite = CReceiverModel::sTestWrite;

// Drives a CMipiCsi2_Wexa receiver through its public calls and checks what reaches the model's
// registers. Tests typically seed registers through At, call the receiver, then compare final
// values, the list of writes to one register, or the writes sent over the D-PHY test interface.
// The receiver sits on the addresses of instance 1, so instance 0 can show that nothing strays
// there. Members are built in declaration order, which puts the model and the rig in place before
// the receiver's constructor unmasks its interrupt line.
class Csi2Wexa : public testing::Test {
 protected:
  static constexpr int kLine = CMipiCsi2_Wexa::kInterrupt;
  static constexpr uint64_t kDphy = CReceiverModel::kDphy[1];
  static constexpr uint64_t kController = CReceiverModel::kCsiController[1];

  // The fixture hands itself to InstallCallback as an untyped pointer and gets it back here, so
  // the pointer installed with this function must be a Csi2Wexa.
  static void Seen(void* test, uint32_t, uint32_t status) {
    static_cast<Csi2Wexa*>(test)->seen_.push_back(status);
  }

  CReceiverModel model_;
  vrm::CNativeRig rig_;
  CMipiCsi2_Wexa receiver_{"FrontMipi", nullptr, kDphy, kController, kLine};
  std::vector<uint32_t> seen_;
};

TEST_F(Csi2Wexa, TheDphyAreaPicksTheInstanceAndItsController) {
  EXPECT_EQ(receiver_.Instance(), 1);
  EXPECT_TRUE(rig_.IsUnmasked(kLine));
  // The controller address passed is 0, yet the clear below lands on controller 0 of the model:
  // the D-PHY address alone decides the instance, and the instance supplies the controller.
  CMipiCsi2_Wexa first{"RearMipi", nullptr, CReceiverModel::kDphy[0], 0, kLine};
  EXPECT_EQ(first.Instance(), 0);
  first.ClearAllInt();
  EXPECT_THAT(model_.WritesTo(CReceiverModel::kCsiController[0] + 0x0C), ElementsAre(~0u));

  CMipiCsi2_Wexa stray{"StrayMipi", nullptr, 0x2'2BAF'4800, kController, kLine};
  EXPECT_EQ(stray.Instance(), CMipiCsi2_Wexa::kNoInstance);
  EXPECT_THAT(vrm::CNativeRig::LogTake(), HasSubstr("illegal baseAddr: 0x22baf4800"));
}

TEST_F(Csi2Wexa, LaneRatesPickTheirDphyBand) {
  struct Case {
    uint32_t rate;
    uint8_t code;
  };
  // Rates come in pairs around a band edge, such as 89,999,999 and 90,000,000. Codes do not rise
  // with the rate: the step to 2,000,000,000 goes from 0x3F down to 0x0F, so they cannot be
  // compared as numbers.
  for (const Case& c :
       {Case{0, 0x00}, Case{89'999'999, 0x00}, Case{90'000'000, 0x10}, Case{325'000'000, 0x25},
        Case{1'999'999'999, 0x3F}, Case{2'000'000'000, 0x0F}, Case{4'000'000'000, 0x0F}}) {
    EXPECT_EQ(CMipiCsi2_Wexa::BandCode(c.rate), c.code) << c.rate;
  }
}

TEST_F(Csi2Wexa, DphyBringUpSendsItsBandAndSettingsThroughTheTestInterface) {
  // The low two bits start clear and the rest set, so a lost neighbour or a wrong lane field both
  // show up in the final value.
  model_.At(kDphy + 0x04) = 0xFFFFFFFC;
  model_.At(kDphy + 0x20) = 0x55;
  model_.At(kDphy + 0x24) = 0x66;
  receiver_.DphyControl(true, kCsi2FourLanes, 0xAA, 1'620'000'000);
  EXPECT_THAT(model_.TestWrites(1),
              ElementsAre(TestWrite{0x002, 0x0D}, TestWrite{0x001, 0x20}, TestWrite{0x0E2, 0xE1},
                          TestWrite{0x0E3, 0x01}, TestWrite{0x0E4, 0x01}, TestWrite{0x0E0, 0x80},
                          TestWrite{0x0E1, 0x01}));
  EXPECT_EQ(model_.TestClears(1), 1);
  EXPECT_EQ(model_.At(kDphy + 0x04), 0xFFFFFFFFu);  // four lanes, the other bits kept
  // Each list covers one register, so this fixes the 0-then-1 pulse within a register but not the
  // order between the three.
  EXPECT_THAT(model_.WritesTo(kDphy + 0x08), ElementsAre(0u, 1u));
  EXPECT_THAT(model_.WritesTo(kDphy + 0x0C), ElementsAre(0u, 1u));
  EXPECT_THAT(model_.WritesTo(kDphy + 0x10), ElementsAre(1u));
  EXPECT_EQ(model_.At(kDphy + 0x20), 0u);  // cleared by reading
  EXPECT_EQ(model_.At(kDphy + 0x24), 0u);
  EXPECT_TRUE(model_.TestWrites(0).empty());
}

TEST_F(Csi2Wexa, PolarityInversionsAreTestWritesOfTheirLanes) {
  // Neither a data argument of 4 nor a false clock flag may reach the test interface; the empty
  // check covers both calls at once.
  receiver_.DphyPolarityControlData(4);
  receiver_.DphyPolarityControlClock(false);
  EXPECT_TRUE(model_.TestWrites(1).empty());
  receiver_.DphyPolarityControlData(3);
  receiver_.DphyPolarityControlClock(true);
  EXPECT_THAT(model_.TestWrites(1),
              ElementsAre(TestWrite{0x507, 1}, TestWrite{0x707, 1}, TestWrite{0x307, 1}));
}

TEST_F(Csi2Wexa, FormatsAndFrameSizeKeepTheirNeighbours) {
  struct Case {
    uint32_t format;
    uint32_t code;
  };
  // The register is seeded once for the whole loop, so each code must replace the one before it:
  // format 5 reads back as 0 right after format 3 left a 3.
  model_.At(kController + 0x28) = 0xFFFFFF00;
  for (const Case& c : {Case{0, 0}, Case{1, 1}, Case{3, 3}, Case{5, 0}, Case{6, 8}, Case{11, 16},
                        Case{12, 17}, Case{15, 0}, Case{200, 0}}) {
    receiver_.DataFormatSet(static_cast<eFEPixelFormat>(c.format));
    EXPECT_EQ(model_.At(kController + 0x28), 0xFFFFFF00 | c.code) << c.format;
  }
  // Starting from all ones exposes both the fields and what surrounds them: in 0xFFD0F000 bits 12
  // to 15 and 22 to 31 are untouched.
  model_.At(kController + 0x64) = 0xFFFFFFFF;
  model_.At(kController + 0x68) = 0xFFFFFFFF;
  model_.At(kController + 0x6C) = 0xFFFFFFFF;
  receiver_.DataFormatSet(kFEPixelFormatRaw10);
  EXPECT_EQ(model_.At(kController + 0x64), 0xFFD0F000u);
  EXPECT_EQ(model_.At(kController + 0x68), 0xC0C0F000u);
  EXPECT_EQ(model_.At(kController + 0x6C), 0xFF000000u);

  model_.At(kController + 0x30) = 0xFFFFFFFF;
  // Sizes are cut to 14 bits and the two bits above each are kept: 0x5000 becomes 0x1000, and with
  // 0xC000 left in place the half reads 0xD000.
  receiver_.ResolSet(0x5000, 0x5000);
  EXPECT_EQ(model_.At(kController + 0x30), 0xD000D000u);
}

TEST_F(Csi2Wexa, SwitchingOnReleasesTheResetsInOrder) {
  model_.At(kDphy + 0x08) = 0xF0;
  receiver_.OnOff(true);
  EXPECT_EQ(model_.At(kDphy + 0x08), 0xF1u);
  EXPECT_THAT(model_.WritesTo(kDphy + 0x0C), ElementsAre(0u, 1u));
  EXPECT_THAT(model_.WritesTo(kDphy + 0x10), ElementsAre(0u, 1u));
  EXPECT_EQ(model_.Reads(kDphy + 0x14), 1);
  EXPECT_EQ(model_.At(kController), 1u);
  receiver_.OnOff(false);
  EXPECT_EQ(model_.At(kDphy + 0x08), 0xF0u);
  EXPECT_EQ(model_.At(kController), 0u);
  // Still one read in total, so switching off does not read this register again.
  EXPECT_EQ(model_.Reads(kDphy + 0x14), 1);

  EXPECT_EQ(receiver_.Reset(), 0);
  EXPECT_EQ(model_.At(kDphy + 0x0C), 0u);
  EXPECT_EQ(model_.At(kDphy + 0x10), 0u);
  EXPECT_EQ(model_.At(kController + 0x28), 1u << 16);
}

TEST_F(Csi2Wexa, InterruptsEnableTheControllerAndBothErrorMasks) {
  // The argument's bit 2 does not appear in the expected 0xF401.
  receiver_.InterruptEnable(static_cast<eCSI2IntSrc>(0x4));
  EXPECT_EQ(model_.At(kController + 0x10), 0xF401u);
  EXPECT_EQ(model_.At(kDphy + 0x28), 0x1FFFFFFFu);
  EXPECT_EQ(model_.At(kDphy + 0x2C), 0xFFFFu);
  EXPECT_THAT(model_.WritesTo(kController + 0x20), ElementsAre(0u));
  receiver_.InterruptDisable(kCsi2AllSources);
  EXPECT_EQ(model_.At(kController + 0x10), 0u);
  EXPECT_EQ(model_.At(kDphy + 0x28), 0u);
  EXPECT_EQ(model_.At(kDphy + 0x2C), 0u);
  EXPECT_THAT(model_.WritesTo(kController + 0x20), ElementsAre(0u, 0u));
}

TEST_F(Csi2Wexa, TheHandlerClearsCountsAndPassesTheStatus) {
  receiver_.InstallCallback(Seen, this);
  struct Case {
    uint32_t status;
    uint32_t errors;
    uint32_t counted;
  };
  // Status bit 0 adds a count, as 0x2001 against 0x2000 shows. With status 0x400 the error word
  // decides: 0x10 adds none, 0x20 and 0x40 add one.
  for (const Case& c : {Case{0x2001, 0, 1}, Case{0x2000, 0, 0}, Case{0x400, 0x10, 0},
                        Case{0x400, 0x20, 1}, Case{0x400, 0x40, 1}}) {
    receiver_.CounterClear();
    model_.At(kController + 0x0C) = c.status;
    model_.At(kController + 0x1C) = c.errors;
    rig_.Interrupt(kLine);
    EXPECT_EQ(model_.At(kController + 0x0C), 0u) << c.status;
    EXPECT_EQ(receiver_.CounterGet(), c.counted) << c.status << " " << c.errors;
  }
  // The callback ran for all five interrupts, including the two that added no count.
  EXPECT_THAT(seen_, ElementsAre(0x2001u, 0x2000u, 0x400u, 0x400u, 0x400u));
}

TEST_F(Csi2Wexa, ErrorCheckCountsOnlyItsErrorsAndAlwaysClears) {
  model_.At(kController + 0x1C) = 0x0008;
  EXPECT_EQ(receiver_.ErrorCheck(), 0);
  // The error word is written back as read, which clears it even though 0x0008 is not counted.
  EXPECT_THAT(model_.WritesTo(kController + 0x1C), ElementsAre(0x8u));
  model_.At(kController + 0x1C) = 0x0810;
  EXPECT_EQ(receiver_.ErrorCheck(), 1);
  EXPECT_EQ(receiver_.CounterGet(), 1u);
}

TEST_F(Csi2Wexa, ErrorReportShowsBothDphyWordsAndTheControllerErrors) {
  model_.At(kDphy + 0x20) = 0x11;
  model_.At(kDphy + 0x24) = 0x22;
  model_.At(kController + 0x1C) = 0x33;
  receiver_.DbgLevelSet(10);
  receiver_.ErrorReport();
  EXPECT_THAT(vrm::CNativeRig::LogTake(),
              HasSubstr("FrontMipi: MIPI error (0x00000011, 0x00000022, x00000033)"));
  EXPECT_THAT(model_.WritesTo(kController + 0x1C), ElementsAre(0x33u));
  // Level 10 prints and level 9 does not. The earlier LogTake emptied the log, so any text found
  // now would come from this second report.
  receiver_.DbgLevelSet(9);
  receiver_.ErrorReport();
  EXPECT_EQ(vrm::CNativeRig::LogTake(), "");
}

}  // namespace
}  // namespace irisk
