// The watch for electrostatic oscillation, fed a lens that rings across the bound near its upper
// hard stop while the target hardly moves: when a checking section starts, the report of the
// oscillation, the quiet spell after a wild target, and the growth of the hard-stop buffer.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <string>

#include "irisk/drivers/lens/control/COisModelDrv.h"
#include "irisk/records/lens_calibration.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

constexpr int kStop = 120 * 256;      // the hard stops, ±120 µm
constexpr int kBound = kStop - 3840;  // less the margin: 105 µm
constexpr double kRingHz = 20.0;      // below the position filter's corner

class OisEsDetection : public testing::Test {
 protected:
  OisEsDetection() {
    sOisCalData cal{};
    cal.hardStopPX = cal.hardStopPY = kStop;
    cal.hardStopNX = cal.hardStopNY = -kStop;
    cal.zulpCoefA[0] = cal.zulpCoefA[1] = 60.0f;
    cal.zulpCoefB[0] = cal.zulpCoefB[1] = 6.0f;
    cal.oisControllerVersion = 16;
    cal.oisControllerVersionIL = 31;
    model.SetCalibrationData(&cal);
  }
  std::string Log() { return vrm::CNativeRig::LogTake(); }

  // Sample k of a lens ringing 5 µm about the bound (or the negative bound) with an error of
  // 30 µm, the target held still at `target`.
  int Ring(int k, sLCDynamicEsBuffer* buffer, int target = 26000, int side = 1) {
    const double phase = 2.0 * M_PI * kRingHz * k * 0.001;
    const int p = side * (kBound + static_cast<int>(5.0 * 256 * std::sin(phase)));
    const int e = static_cast<int>(30.0 * 256 * std::sin(phase));
    return model.EsDetection(side * target, 0, side * target, 0, e, 0, p, 0, buffer);
  }
  // Arms the watch with the lens resting at the bound, lets a first section pass without
  // ringing (the target's arrival has settled out of the filters by its end), and opens the next.
  void OpenSection(sLCDynamicEsBuffer* buffer = nullptr, int side = 1) {
    const int t = side * 26000;
    const int p = side * kBound;
    EXPECT_EQ(model.EsDetection(t, 0, t, 0, 0, 0, p, 0, buffer), COisModelDrv::kEsChecking);
    int state = COisModelDrv::kEsChecking;
    for (int k = 0; k < 600 && state == COisModelDrv::kEsChecking; ++k) {
      state = model.EsDetection(t, 0, t, 0, 0, 0, p, 0, buffer);
    }
    EXPECT_EQ(state, COisModelDrv::kEsRestart);
    EXPECT_EQ(model.EsDetection(t, 0, t, 0, 0, 0, p, 0, buffer), COisModelDrv::kEsArmed);
    EXPECT_EQ(model.EsDetection(t, 0, t, 0, 0, 0, p, 0, buffer), COisModelDrv::kEsChecking);
  }

  vrm::CNativeRig rig;
  COisModelDrv model{"OisModel0", nullptr};
};

TEST_F(OisEsDetection, ASectionOpensOnlyBeyondTheTrigger) {
  EXPECT_EQ(model.EsDetection(0, 0, 0, 0, 0, 0, 0, 0, nullptr), COisModelDrv::kEsArmed);
  for (int t : {25600, -25600}) {
    EXPECT_EQ(model.EsDetection(t, t, 0, 0, 0, 0, 0, 0, nullptr), COisModelDrv::kEsArmed);
  }
  EXPECT_EQ(model.EsDetection(0, -25601, 0, 0, 0, 0, 0, 0, nullptr), COisModelDrv::kEsChecking);
  unsigned occurrences = 9;
  unsigned sections = 9;
  model.GetEsDetectionCounters(&occurrences, &sections);
  EXPECT_EQ(occurrences, 0u);
  EXPECT_EQ(sections, 1u);
  model.GetEsDetectionCounters(&occurrences, &sections);
  EXPECT_EQ(sections, 0u);
  // A quiet section runs out after its 600 samples and the watch re-arms.
  for (int k = 0; k < 599; ++k) {
    ASSERT_EQ(model.EsDetection(0, 0, 0, 0, 0, 0, 0, 0, nullptr), COisModelDrv::kEsChecking);
  }
  EXPECT_EQ(model.EsDetection(0, 0, 0, 0, 0, 0, 0, 0, nullptr), COisModelDrv::kEsRestart);
  EXPECT_EQ(model.EsDetection(0, 0, 0, 0, 0, 0, 0, 0, nullptr), COisModelDrv::kEsArmed);
}

TEST_F(OisEsDetection, RingingAcrossTheBoundIsReportedOnce) {
  EXPECT_EQ(model.EsDetection(0, 0, 0, 0, 0, 0, 0, 0, nullptr), COisModelDrv::kEsArmed);
  OpenSection();
  Log();
  int k = 0;
  int state = COisModelDrv::kEsChecking;
  for (; k < 600 && state == COisModelDrv::kEsChecking; ++k) {
    state = Ring(k, nullptr);
  }
  ASSERT_EQ(state, COisModelDrv::kEsDetected);
  // Seven crossings of the bound take some seven periods of the ringing.
  EXPECT_GT(k, 6 * 1000 / kRingHz);
  EXPECT_LT(k, 9 * 1000 / kRingHz);
  EXPECT_EQ(Log().find("ElectroStatic"), std::string::npos);
  EXPECT_EQ(Ring(k++, nullptr), COisModelDrv::kEsRestart);
  EXPECT_NE(Log().find("OisModel0: EsDetection ElectroStatic oscillation detected! Occurance 1 in "
                       "the 2 checking sections. \n"),
            std::string::npos);
  EXPECT_EQ(Ring(k++, nullptr), COisModelDrv::kEsArmed);
  unsigned occurrences = 0;
  model.GetEsDetectionCounters(&occurrences, nullptr);
  EXPECT_EQ(occurrences, 1u);
}

TEST_F(OisEsDetection, AWildTargetGivesAQuietSpell) {
  EXPECT_EQ(model.EsDetection(0, 0, 0, 0, 0, 0, 0, 0, nullptr), COisModelDrv::kEsArmed);
  OpenSection();
  // A target swinging 200 µm at 10 Hz carries more energy than any oscillation.
  int state = 0;
  int k = 0;
  for (; k < 600; ++k) {
    const int q = static_cast<int>(200.0 * 256 * std::sin(2.0 * M_PI * 10.0 * k * 0.001));
    state = model.EsDetection(q, 0, q, 0, 0, 0, 0, 0, nullptr);
    if (state != COisModelDrv::kEsChecking) {
      break;
    }
  }
  EXPECT_EQ(state, COisModelDrv::kEsQuiet);
  // Without more energy the spell ends 2000 samples after it began.
  int quiet = 1;
  while (model.EsDetection(0, 0, 0, 0, 0, 0, 0, 0, nullptr) == COisModelDrv::kEsQuiet) {
    ++quiet;
  }
  EXPECT_EQ(quiet, 1999);
}

TEST_F(OisEsDetection, TheBufferGrowsByItsStepUpToItsMaximum) {
  for (int side : {1, -1}) {
    model.ResetEsDetection();
    sLCDynamicEsBuffer buffer{};
    EXPECT_EQ(model.EsDetection(0, 0, 0, 0, 0, 0, 0, 0, &buffer), COisModelDrv::kEsArmed);
    OpenSection(&buffer, side);
    int grown = 0;
    int previous = 0;
    for (int k = 0; k < 4000; ++k) {
      Ring(k, &buffer, 26000, side);
      const int now = side > 0 ? buffer.xPositive : buffer.xNegative;
      ASSERT_TRUE(now == previous || now == previous + 2560 || (now == 7680 && previous == 7680));
      grown += now != previous;
      previous = now;
      if (model.EsDetectionRecord().state == COisModelDrv::kEsArmed) {
        model.EsDetection(25601, 0, 25601, 0, 0, 0, 0, 0, &buffer);  // the next section
      }
    }
    EXPECT_EQ(previous, 7680) << side;
    EXPECT_EQ(grown, 3);
    EXPECT_EQ(side > 0 ? buffer.xNegative : buffer.xPositive, 0);
    EXPECT_EQ(buffer.yPositive, 0);
    EXPECT_EQ(buffer.yNegative, 0);
  }
}

// Hard stops from a module's memory may be any 32-bit values; the bounds are held to them.
TEST_F(OisEsDetection, ExtremeHardStopsFromTheModuleAreHeld) {
  sOisCalData cal{};
  cal.hardStopPX = cal.hardStopPY = INT32_MIN;
  cal.hardStopNX = cal.hardStopNY = INT32_MAX;
  cal.oisControllerVersion = 0;
  cal.oisControllerVersionIL = 31;
  model.SetCalibrationData(&cal);
  EXPECT_EQ(model.EsDetection(0, 0, 0, 0, 0, 0, 0, 0, nullptr), COisModelDrv::kEsArmed);
  EXPECT_EQ(model.EsDetection(30000, 0, 0, 0, 0, 0, 0, 0, nullptr), COisModelDrv::kEsChecking);
  for (int k = 0; k < 100; ++k) {
    Ring(k, nullptr);
  }
}

TEST_F(OisEsDetection, TheRecoveryEndsWithTheWatchReset) {
  model.SetOisEsdRecoveryMode(2560, -2560, 0, 0);
  EXPECT_EQ(model.LoadController(0)->state(), COisControllerLoad::kEsdRecovery);
  // The recovery moves the reference a fiftieth of the way to its target each sample.
  int ux = 0, uy = 0;
  model.Step(9999, 9999, 2560, -2560, &ux, &uy);
  model.ResetEsDetection();
  EXPECT_EQ(model.LoadController(0)->state(), COisControllerLoad::kConfigured);
  EXPECT_EQ(model.LoadController(1)->state(), COisControllerLoad::kConfigured);
  EXPECT_EQ(model.EsDetectionRecord().state, COisModelDrv::kEsInitial);
}

}  // namespace
}  // namespace irisk
