// The registry of lens-pair drivers: its placeholder, the routing of each camera to its pairs and
// lenses, calibrations handed over when a pair is added, and the lock that keeps a driver alive
// while another task uses it.
#include <gtest/gtest.h>

#include "irisk/geometry/distortion/CDistMultiDrv.h"
#include "irisk/geometry/distortion/tests/distortion_fixture.h"
#include "vrm/pools/CScopedLock.h"
#include "vrm/pools/CTaskPool.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

using testing::Calibration;
using testing::eCoefficientPlace;
using testing::sLensSpec;

// Each test gets a fresh rig, an empty registry and one usable calibration. The members are built
// in the order they are declared and destroyed in reverse, so `rig_` must stay first: it is there
// before the registry is made and outlives it.
class MultiDrv : public ::testing::Test {
 protected:
  vrm::CNativeRig rig_;
  CDistMultiDrv multi_{"DistMultiDrv", nullptr};
  // The default lens has a 4.25 mm focal length and 1.22 µm pixels, about 3483.6 pixels, which the
  // focal length checks below rely on.
  sDistortionCalData cal_ = Calibration(sLensSpec{}, eCoefficientPlace::kPairTable);
};

// The index is the channel and the value its camera, so channel 2 belongs to camera 5 and channel
// 4 to camera 2. Channels 3, 6 and 7 have no camera and must give `kDistNone`, not a neighbour's
// number.
TEST_F(MultiDrv, ChannelsMapToTheirCameras) {
  const uint32_t kExpected[] = {0, 1, 5, kDistNone, 2, 3, kDistNone, kDistNone};
  for (unsigned long channel = 0; channel < std::size(kExpected); ++channel) {
    EXPECT_EQ(CDistMultiDrv::ChannelToDistCamIdx(channel), kExpected[channel]) << channel;
  }
}

// The last argument of the lookup decides what counts. With true, a pair must have a driver in its
// slot; with false, the routing alone answers. That is why the wide camera's lens 1 gives
// `kDistNone` with true but pair 1 with false before anything is added. The placeholder satisfies
// the check for slot 0 without being counted as a pair.
TEST_F(MultiDrv, ThePlaceholderStandsInSlotZeroUntilTheFirstPair) {
  EXPECT_EQ(multi_.GetFirstPairByCamLensType(kDistCamNone, kDistLens0, true), 0u);
  EXPECT_EQ(multi_.GetFirstPairByCamLensType(kDistCamWide, kDistLens1, true), kDistNone);
  EXPECT_EQ(multi_.GetFirstPairByCamLensType(kDistCamWide, kDistLens1, false), 1u);
  EXPECT_EQ(multi_.GetFirstPairByCamLensType(kDistCamWide, kDistLens2, false), kDistNone);
  EXPECT_EQ(multi_.PairCount(), 0u);
  multi_.RemoveLensPair(kLensPairTeleWide);  // the placeholder is no pair to remove
  EXPECT_NE(multi_.PairDrvGet(0), nullptr);
  multi_.AddLensPair(kLensPairWideOnly);
  // The new pair went into slot 1, yet slot 0 is emptied as well, so the first camera finds no
  // pair until pair 0 itself is added.
  EXPECT_EQ(multi_.PairDrvGet(0), nullptr);
  EXPECT_EQ(multi_.GetFirstPairByCamLensType(kDistCamNone, kDistLens0, true), kDistNone);
  EXPECT_EQ(multi_.GetFirstPairByCamLensType(kDistCamWide, kDistLens1, true), 1u);
  multi_.AddLensPair(kLensPairWideOnly);  // a second time: the same driver
  EXPECT_EQ(multi_.PairCount(), 1u);
  multi_.AddLensPair(kLensPairTeleWide);
  EXPECT_EQ(multi_.GetFirstPairByCamLensType(kDistCamNone, kDistLens0, true), 0u);
  EXPECT_EQ(multi_.PairCount(), 2u);
  multi_.RemoveLensPair(kLensPairWideOnly);
  EXPECT_EQ(multi_.PairDrvGet(1), nullptr);
  EXPECT_EQ(multi_.PairCount(), 1u);
}

// Calibrations are kept by camera, so they may arrive before or after the pair that needs them.
TEST_F(MultiDrv, ACalibrationStoredBeforeItsPairIsHandedOverWhenThePairComes) {
  multi_.SetCalibrationData(kDistCamWide, &cal_, nullptr);
  multi_.AddLensPair(kLensPairWideOnly);
  const CDistDrv* drv = multi_.PairDrvGet(kLensPairWideOnly);
  ASSERT_NE(drv, nullptr);
  // The wide camera is lens 1 of this pair. Lens 0 belongs to another camera, which was given no
  // calibration, so its flag must stay clear.
  EXPECT_NE(drv->Flags() & CDistDrv::kFlagCal1, 0);
  EXPECT_EQ(drv->Flags() & CDistDrv::kFlagCal0, 0);
  // A camera-5 pair without its calibration is made all the same, uncalibrated.
  multi_.AddLensPair(kLensPairWideSWideFrgb);
  EXPECT_EQ(multi_.PairDrvGet(kLensPairWideSWideFrgb)->Flags() & CDistDrv::kFlagCal1, 0);
}

// An all-zero record has version 0 and sets neither flag. It must not block the lens for good: the
// valid record that follows sets the flag for lens 1.
TEST_F(MultiDrv, AnEmptyCalibrationReachesThePairAsAnUnsupportedLens) {
  multi_.AddLensPair(kLensPairWideOnly);
  sDistortionCalData empty = {};
  multi_.SetCalibrationData(kDistCamWide, &empty, nullptr);
  EXPECT_EQ(multi_.PairDrvGet(1)->Flags() & (CDistDrv::kFlagCal0 | CDistDrv::kFlagCal1), 0);
  multi_.SetCalibrationData(kDistCamWide, &cal_, nullptr);
  EXPECT_NE(multi_.PairDrvGet(1)->Flags() & CDistDrv::kFlagCal1, 0);
  // A camera beyond the slots is refused, not stored.
  multi_.SetCalibrationData(kDistCamFrontPrimary, &cal_, nullptr);
  multi_.SetCalibrationData(static_cast<eDistMultiDrvCam>(99), &cal_, nullptr);
}

// The setters return 0 when at least one pair took the size and 1 when none did.
TEST_F(MultiDrv, SizesGoToEveryPairOfTheCamera) {
  EXPECT_EQ(multi_.SetImageSize(kDistCamWide, 1920, 1080), 1);  // no pair holds it
  multi_.AddLensPair(kLensPairTeleWide);
  EXPECT_EQ(multi_.SetImageSize(kDistCamNone, 1920, 1080), 0);  // pair 0 alone
  EXPECT_EQ(multi_.SetSensorSize(kDistCamNone, 4032, 3024), 0);
  multi_.AddLensPair(kLensPairWideOnly);
  EXPECT_EQ(multi_.SetSensorSize(kDistCamNone, 4000, 3000), 0);
  EXPECT_EQ(multi_.SetSensorSize(kDistCamWide, 2000, 1500), 0);
  // Pair 0 was first given 4032 and now holds 4000, as does pair 1, because the camera is lens 0
  // of both. The wide camera's 2000 reaches lens 1 of pair 1 only, which leaves lens 1 of pair 0
  // at zero.
  EXPECT_EQ(multi_.PairDrvGet(0)->Dynamic(0).sensorWidth, 4000u);
  EXPECT_EQ(multi_.PairDrvGet(1)->Dynamic(0).sensorWidth, 4000u);
  EXPECT_EQ(multi_.PairDrvGet(1)->Dynamic(1).sensorWidth, 2000u);
  EXPECT_EQ(multi_.PairDrvGet(0)->Dynamic(1).sensorWidth, 0u);
  EXPECT_EQ(multi_.SetSensorSize(kDistCamTele, 100, 100), 1);  // in no pair
}

TEST_F(MultiDrv, ParametersComeFromThePairOrFromTheCameraWhileThereIsNone) {
  sDistortionParams params = {};
  sDistortionCalData secondary = cal_;
  multi_.SetCalibrationData(kDistCamRgbSWide, &cal_, &secondary, nullptr);
  multi_.SetSensorSize(kDistCamRgbSWide, 4032, 3024);
  // Pair 2 has no driver yet. Naming the camera in the last argument lets its own stored
  // calibration and size answer; the same request without it fails with -1 below.
  ASSERT_EQ(
      multi_.GetDistortionParams(kLensPairWideSWideFrgb, kDistLens1, &params, kDistCamRgbSWide), 0);
  EXPECT_EQ(params.version, kDistortionVersion);
  EXPECT_EQ(params.sensorWidth, 4032u);
  // centre = offset / pixel size + half the sensor.
  EXPECT_NEAR(params.centre.x, 0.012 / 0.00122 + 2016, 1e-2);
  // The second centre comes from the secondary record: -0.004 mm is about -3.28 pixels, and half
  // of 3024 is 1512, giving about 1508.72.
  EXPECT_NEAR(params.centre2.y, -0.004 / 0.00122 + 1512, 1e-2);
  EXPECT_EQ(multi_.CamDist(kDistCamRgbSWide).hasSecondary, 1);
  EXPECT_NEAR(multi_.CamDist(kDistCamRgbSWide).focalPx, 4.25 / 0.00122, 0.01);

  EXPECT_EQ(multi_.GetDistortionParams(kLensPairWideSWideFrgb, kDistLens1, nullptr), -1);
  EXPECT_EQ(multi_.GetDistortionParams(static_cast<eLensPair>(3), kDistLens1, &params), -1);
  EXPECT_EQ(multi_.GetDistortionParams(kLensPairWideSWideFrgb, kDistLens1, &params), -1);
  multi_.AddLensPair(kLensPairWideSWideFrgb);
  multi_.SetSensorSize(kDistCamRgbSWide, 4032, 3024);
  // No camera is named this time, so the answer has to come from the pair's driver, which received
  // the calibration stored before it was made.
  ASSERT_EQ(multi_.GetDistortionParams(kLensPairWideSWideFrgb, kDistLens1, &params), 0);
  EXPECT_EQ(params.sensorWidth, 4032u);
  EXPECT_NEAR(params.centre.x, 0.012 / 0.00122 + 2016, 1e-2);
}

TEST_F(MultiDrv, StaticDistortionComesFromThePairElseFromTheCameraItself) {
  sDistStatic out = {};
  EXPECT_EQ(multi_.StaticByCam(6, &out, false), 1);
  EXPECT_EQ(multi_.StaticByCam(0, nullptr, false), 1);
  // No pair holds camera 1: its own calibration answers, without extrinsics.
  multi_.SetCalibrationData(kDistCamTele, &cal_, nullptr);
  ASSERT_EQ(multi_.StaticByCam(kDistCamTele, &out, false), 0);
  EXPECT_EQ(out.valid, 0);
  EXPECT_NEAR(out.focalPx, 4.25 / 0.00122, 0.01);
  EXPECT_EQ(out.cal.version, kDistCalVersionC306);
  // Camera 5 through pair 2, whose extrinsics set the record's pose.
  const sExtBaseCalData ext = testing::PairTableExtrinsics(2, {{-10, 0, 0}, {0, 0, 0}});
  multi_.AddLensPair(kLensPairWideSWideFrgb);
  multi_.SetCalibrationData(kDistCamRgbSWide, &cal_, &ext);
  ASSERT_EQ(multi_.StaticByCam(kDistCamRgbSWide, &out, false), 0);
  EXPECT_EQ(out.valid, 1);
  // With no rotation the -10 mm shift passes through unchanged except for its sign, so it comes
  // out as +10.
  EXPECT_NEAR(out.extrinsic[0][3], 10, 1e-9);  // F [R | R t] G flips x
}

// The last argument selects the pair. One without a driver (2) and a number that is no pair (7)
// both return -1, seen here as the largest 64-bit value.
TEST_F(MultiDrv, HelpAndUnknownPairsInTheDebugCall) {
  EXPECT_EQ(multi_.SpecialFn(0, 0, 0, 0), 0u);
  EXPECT_EQ(multi_.SpecialFn(1, 0, 0, 2), static_cast<uint64_t>(-1));  // pair 2 not made
  EXPECT_EQ(multi_.SpecialFn(1, 0, 0, 7), static_cast<uint64_t>(-1));
  multi_.AddLensPair(kLensPairWideSWideFrgb);
  EXPECT_EQ(multi_.SpecialFn(0, 0, 0, 2), 0u);  // passed on: crop smoothing off
  EXPECT_FALSE(multi_.PairDrvGet(2)->CropDenoise());
  const std::string info = vrm::CNativeRig::InfoOf(multi_);
  EXPECT_NE(info.find("Lens pair enum 2 WideSWide_FRGB"), std::string::npos) << info;
}

// The order is what matters: USER takes the lock and sleeps for 5 ticks, and REMOVER starts during
// that sleep, so its removal has to wait for the lock.
TEST_F(MultiDrv, APairInUseOnOneTaskIsRemovedOnlyWhenThatTaskLetsGo) {
  multi_.AddLensPair(kLensPairWideOnly);
  struct sShared {
    CDistMultiDrv* multi;
    bool holding = false;
    bool removed = false;
    uint32_t widthSeen = 0;
  } shared{&multi_};
  // The user takes the driver under the lock and keeps it across a wait, as a wrapper's task
  // that is preempted mid-frame would.
  const auto user = [](void* argument) {
    auto* s = static_cast<sShared*>(argument);
    vrm::CScopedLock hold(s->multi->Lock());
    // The pointer is good only while `hold` exists; once the lock is released the other task may
    // destroy the driver.
    CDistDrv* drv = s->multi->PairDrvGet(kLensPairWideOnly);
    s->holding = true;
    vrm::os::TaskDelay(5);
    drv->SetSensorSize(1, 1234, 1000);
    s->widthSeen = drv->Dynamic(1).sensorWidth;
    // Read while the lock is still held, so a removal that did not wait would show up here as an
    // empty slot.
    s->removed = s->multi->PairDrvGet(kLensPairWideOnly) == nullptr;
  };
  const auto remover = [](void* argument) {
    auto* s = static_cast<sShared*>(argument);
    s->multi->RemoveLensPair(kLensPairWideOnly);
  };
  const auto a = vrm::CTaskPool::instance->Spawn("USER", 40, 16384, user, &shared);
  ASSERT_NE(a, 0);
  vrm::os::TaskDelay(1);
  // If REMOVER started before this held, it could remove the pair first and USER would get a null
  // driver.
  ASSERT_TRUE(shared.holding);
  const auto b = vrm::CTaskPool::instance->Spawn("REMOVER", 40, 16384, remover, &shared);
  ASSERT_NE(b, 0);
  // Both tasks use `shared`, which lives on this function's stack, so both must end before it is
  // read or goes out of scope.
  vrm::CTaskPool::instance->WaitTillDie(a);
  vrm::CTaskPool::instance->WaitTillDie(b);
  EXPECT_EQ(shared.widthSeen, 1234u);  // the driver was alive throughout
  EXPECT_FALSE(shared.removed);
  EXPECT_EQ(multi_.PairDrvGet(kLensPairWideOnly), nullptr);  // and gone after
}

// The instance pointer is static and outlasts a test, so it must be null on entry, and deleting
// the instance must clear it or later users would be left with a dangling pointer.
TEST(DistMultiDrvInstance, IsMadeOnceAndForgottenWithItsParent) {
  vrm::CNativeRig rig;
  ASSERT_EQ(CDistMultiDrv::ms_distMultiDrv, nullptr);
  CDistMultiDrv* first = CDistMultiDrv::CreateOnce(nullptr);
  EXPECT_EQ(CDistMultiDrv::CreateOnce(nullptr), first);
  EXPECT_STREQ(first->Name(), "DistMultiDrv");
  delete first;
  EXPECT_EQ(CDistMultiDrv::ms_distMultiDrv, nullptr);
}

}  // namespace
}  // namespace irisk
