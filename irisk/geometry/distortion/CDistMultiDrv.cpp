/*
 * Keeps one distortion driver per lens pair and turns calls that name a camera into calls on the
 * pairs and lenses that camera serves. RoutesOf gives those places, and the setters walk them and
 * skip pairs without a driver. Calibration is also stored per camera, so a pair added later can be
 * given what arrived before it. The getters read from a pair's driver, or from the per-camera
 * records when no pair can answer. Operations on the pair table hold lock_ and take it again
 * inside PairDrvGet, so the lock has to stay re-entrant.
 */
#include "irisk/geometry/distortion/CDistMultiDrv.h"

#include <cstdio>
#include <iterator>
#include <utility>

#include "irisk/geometry/distortion/calibration_layout.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"
#include "vrm/pools/CScopedLock.h"

namespace irisk {
namespace {

// Indexed by camera number, so the order must match the camera enum; CamName answers "?" beyond
// the end.
constexpr const char* kCamNames[] = {"Wide", "Tele", "Swide", "Depth", "None", "RGB_SWide", ""};
constexpr const char* kPairNames[] = {"TeleWide", "WideOnly", "WideSWide_FRGB"};

/// The cameras of each pair's two lenses.
constexpr uint32_t kPairCams[kLensPairCount][2] = {
    {kDistCamNone, kDistCamNone},
    {kDistCamNone, kDistCamWide},
    {kDistCamFrontPrimary, kDistCamRgbSWide},
};

// Indexed by channel. Channel 4 gives kDistCamSWide, while channel 3 and anything from 6 up give
// kDistNone.
constexpr uint32_t kChannelCams[] = {kDistCamWide, kDistCamTele,  kDistCamRgbSWide,
                                     kDistNone,    kDistCamSWide, kDistCamDepth};

constexpr uint64_t kFailed = static_cast<uint64_t>(-1);

}  // namespace

// The parent counts only on the call that creates the instance; later calls return the existing
// one and ignore the argument. No lock is taken here, as the lock belongs to the instance being
// made.
CDistMultiDrv* CDistMultiDrv::CreateOnce(vrm::CObject* parent) {
  if (ms_distMultiDrv == nullptr) {
    ms_distMultiDrv = new CDistMultiDrv("DistMultiDrv", parent);
  }
  return ms_distMultiDrv;
}

CDistMultiDrv::CDistMultiDrv(const char* name, vrm::CObject* parent)
    : CObject(name, parent), lock_("CDistMultiDrv lock") {
  // Neutral starting values: unit scales and a non-zero pixel size, so the record can be read
  // before any calibration arrives.
  for (unsigned cam = 0; cam < kCameras; ++cam) {
    sDistortion& d = camDist_[cam];
    d.version = kDistortionVersion;
    std::snprintf(d.name, sizeof d.name, "Dym%u", cam);
    d.scale = 1.0f;
    d.pixelSizeMm = 0.001f;
    d.pflScale = 1.0f;
  }
  char drvName[kNameSize];
  // A placeholder driver fills slot 0 while pairCount_ stays 0. That combination is how
  // AddLensPair and RemoveLensPair tell it from a real pair.
  pairDrv_[0] = new CDistDrv(NameAppend(drvName, "FakePair"), this, kLensPairTeleWide, false);
}

CDistMultiDrv::~CDistMultiDrv() {
  {
    // The inner scope releases the lock before the members, lock_ among them, are destroyed.
    vrm::CScopedLock hold(lock_);
    for (CDistDrv*& drv : pairDrv_) {
      delete std::exchange(drv, nullptr);
    }
    pairCount_ = 0;
  }
  // Clears the global pointer only if it refers to this object, so destroying another instance
  // would not lose the registered one.
  if (ms_distMultiDrv == this) {
    ms_distMultiDrv = nullptr;
  }
}

uint32_t CDistMultiDrv::ChannelToDistCamIdx(unsigned long channel) {
  return channel < std::size(kChannelCams) ? kChannelCams[channel] : kDistNone;
}

const char* CDistMultiDrv::CamName(uint32_t cam) {
  return cam < std::size(kCamNames) ? kCamNames[cam] : "?";
}

const char* CDistMultiDrv::PairName(uint32_t pair) {
  return pair < std::size(kPairNames) ? kPairNames[pair] : "?";
}

CDistDrv* CDistMultiDrv::PairDrvGet(uint32_t pair) const {
  // The lock covers only the table lookup and is released on return. The pointer stays valid
  // afterwards only while the caller itself holds the lock, since RemoveLensPair deletes the
  // driver.
  vrm::CScopedLock hold(lock_);
  // Until the first pair is added, slot 0 holds the placeholder.
  return pair < kLensPairCount ? pairDrv_[pair] : nullptr;
}

uint32_t CDistMultiDrv::PairLensCam(uint32_t pair, uint32_t lens) {
  return pair < kLensPairCount && lens <= kDistLens1 ? kPairCams[pair][lens] : kDistNone;
}

// Gives a single pair even for a camera with several places: kDistCamNone resolves to pair 0,
// although RoutesOf also lists it in kLensPairWideOnly. The result is kDistNone if the camera is
// not that lens of any pair.
uint32_t CDistMultiDrv::GetFirstPairByCamLensType(eDistMultiDrvCam cam, eDistLens lens,
                                                  bool mustExist) const {
  if (lens > kDistLens1) {
    VRM_ERROR("%s: Invalid distorition lens type %u.", Name(), lens);
    return kDistNone;
  }
  uint32_t pair = kDistNone;
  if (lens == kDistLens0) {
    pair = cam == kDistCamNone ? 0 : cam == kDistCamFrontPrimary ? 2 : kDistNone;
  } else {
    pair = cam == kDistCamWide       ? 1
           : cam == kDistCamNone     ? 0
           : cam == kDistCamRgbSWide ? 2
                                     : kDistNone;
  }
  // With mustExist the slot must also hold a driver, and the placeholder in slot 0 counts as one.
  if (pair != kDistNone && mustExist && PairDrvGet(pair) == nullptr) {
    return kDistNone;
  }
  return pair;
}

// The inverse of kPairCams, so the two must change together. No camera has more than two places,
// which is the size callers give the array. Pair 0 has kDistCamNone on both lenses but is listed
// once, as lens 0.
unsigned CDistMultiDrv::RoutesOf(uint32_t cam, sRoute routes[2]) {
  switch (cam) {
    case kDistCamNone:
      routes[0] = {kLensPairTeleWide, kDistLens0};
      routes[1] = {kLensPairWideOnly, kDistLens0};
      return 2;
    case kDistCamWide:
      routes[0] = {kLensPairWideOnly, kDistLens1};
      return 1;
    case kDistCamRgbSWide:
      routes[0] = {kLensPairWideSWideFrgb, kDistLens1};
      return 1;
    case kDistCamFrontPrimary:
      routes[0] = {kLensPairWideSWideFrgb, kDistLens0};
      return 1;
    default:
      return 0;
  }
}

void CDistMultiDrv::AddLensPair(eLensPair pair) {
  if (pair >= kLensPairCount) {
    return;
  }
  vrm::CScopedLock hold(lock_);
  // The first real pair replaces the placeholder, whichever slot that pair uses. Without this,
  // adding kLensPairTeleWide would find slot 0 occupied and return below.
  if (pairCount_ == 0 && pairDrv_[0] != nullptr) {
    delete std::exchange(pairDrv_[0], nullptr);
  }
  // Adding a pair twice keeps the existing driver and its state, and the count does not grow.
  if (pairDrv_[pair] != nullptr) {
    return;
  }
  ++pairCount_;
  char drvName[kNameSize];
  CDistDrv* drv = new CDistDrv(NameAppend(drvName, PairName(pair)), this, pair, false);
  pairDrv_[pair] = drv;
  // Both lenses of this pair are kDistCamNone in kPairCams, so no stored camera calibration is
  // handed over.
  if (pair == kLensPairTeleWide) {
    return;
  }
  // Only lens 1 is primed from the stored records. A version of 0 marks a slot that was never
  // filled; the pair is still added then, and its calibration can come later through
  // SetCalibrationData.
  const uint32_t cam = kPairCams[pair][1];
  if (calPrimary_[cam].version != 0) {
    const sDistortionCalData* second =
        calSecondary_[cam].version != 0 ? &calSecondary_[cam] : nullptr;
    drv->SetCalibrationData(kDistLens1, &calPrimary_[cam], second, nullptr);
  } else {
    VRM_ERROR("%s: %s: %s lens %s type %u missing dist cal", Name(), "AddLensPair", PairName(pair),
              CamName(cam), 1u);
  }
}

void CDistMultiDrv::RemoveLensPair(eLensPair pair) {
  if (pair >= kLensPairCount) {
    return;
  }
  vrm::CScopedLock hold(lock_);
  // The placeholder in slot 0 is no pair.
  if (pairDrv_[pair] == nullptr || pairCount_ == 0) {
    VRM_WARNING("%s: %s: Pair %u %s not instantiated!", Name(), "RemoveLensPair", pair,
                PairName(pair));
    return;
  }
  // The slot is nulled as the driver is deleted, so a later AddLensPair builds a fresh one. After
  // the last pair goes, slot 0 stays null, because the placeholder is made only in the
  // constructor.
  delete std::exchange(pairDrv_[pair], nullptr);
  --pairCount_;
}

// Passes the stored records to a driver, not the caller's, so the setters must write the camera's
// slot before calling this.
void CDistMultiDrv::GiveCalibration(CDistDrv* drv, unsigned lens, unsigned cam, bool withSecondary,
                                    const sExtBaseCalData* ext) {
  // A slot never filled reaches the driver as an unsupported lens, which it refuses.
  const unsigned routed = calPrimary_[cam].version == 0 ? kDistNone : lens;
  const sDistortionCalData* second =
      withSecondary && calSecondary_[cam].version != 0 ? &calSecondary_[cam] : nullptr;
  drv->SetCalibrationData(routed, &calPrimary_[cam], second, ext);
}

// Replaces only the primary record. A secondary record stored earlier stays in its slot but is not
// passed on, as withSecondary is false.
void CDistMultiDrv::SetCalibrationData(eDistMultiDrvCam cam, const sDistortionCalData* cal,
                                       const sExtBaseCalData* ext) {
  if (cam >= kCameras || cal == nullptr) {
    VRM_ERROR("%s: %s: camera %u has no calibration slot", Name(), "SetCalibrationData", cam);
    return;
  }
  vrm::CScopedLock hold(lock_);
  calPrimary_[cam] = *cal;
  sRoute routes[2];
  const unsigned n = RoutesOf(cam, routes);
  for (unsigned i = 0; i < n; ++i) {
    if (CDistDrv* drv = PairDrvGet(routes[i].pair)) {
      GiveCalibration(drv, routes[i].lens, cam, false, ext);
    }
  }
}

void CDistMultiDrv::SetCalibrationData(eDistMultiDrvCam cam, const sDistortionCalData* primary,
                                       const sDistortionCalData* secondary,
                                       const sExtBaseCalData* ext) {
  if (cam >= kCameras || primary == nullptr) {
    VRM_ERROR("%s: %s: camera %u has no calibration slot", Name(), "SetCalibrationData", cam);
    return;
  }
  vrm::CScopedLock hold(lock_);
  calPrimary_[cam] = *primary;
  // A null secondary empties the slot, so that a record from an earlier call is not paired with
  // the new primary.
  calSecondary_[cam] = secondary != nullptr ? *secondary : sDistortionCalData{};
  sDistortion& d = camDist_[cam];
  if (secondary != nullptr && secondary->version == kDistCalVersionC306) {
    d.hasSecondary = 1;
  }
  // Only this version is decoded into the per-camera record; with others its pixel size and focal
  // length keep their former values.
  if (primary->version == kDistCalVersionC306) {
    const distortion::sCalValues v = distortion::CalRead(*primary);
    const double p = v.pixelSizeUm / 1000.0;
    d.pixelSizeMm = static_cast<float>(p);
    // Focal length in pixels: 4 mm with 1 um pixels gives 4 / 0.001 = 4000. A pixel size of 0
    // gives 0 instead of a division by zero.
    d.focalPx = p == 0 ? 0.0f : static_cast<float>(v.focalMm / p);
  }
  sRoute routes[2];
  const unsigned n = RoutesOf(cam, routes);
  for (unsigned i = 0; i < n; ++i) {
    if (CDistDrv* drv = PairDrvGet(routes[i].pair)) {
      GiveCalibration(drv, routes[i].lens, cam, true, ext);
    }
  }
}

// Addresses one named pair rather than every pair the camera belongs to, so another pair holding
// the same camera is not updated.
void CDistMultiDrv::SetCalibrationData(eLensPair pair, eDistMultiDrvCam cam,
                                       const sDistortionCalData* cal, const sExtBaseCalData* ext) {
  // Lens 0 of the front pair has no calibration slot but may bring the pair's extrinsics.
  const bool slot = cam < kCameras;
  // Refuses a camera without a slot unless it is the front primary and brings no calibration, a
  // call with neither calibration nor extrinsics, and a pair outside the table. The check comes
  // first because cam and pair index arrays below.
  if ((!slot && (cal != nullptr || cam != kDistCamFrontPrimary)) ||
      (cal == nullptr && ext == nullptr) || pair >= kLensPairCount) {
    VRM_ERROR("%s: %s: camera %u pair %u out of range", Name(), "SetCalibrationData", cam, pair);
    return;
  }
  vrm::CScopedLock hold(lock_);
  // The calibration is stored before the driver is looked up, so it is kept even when the pair
  // does not exist yet, and AddLensPair can use it for lens 1.
  if (cal != nullptr) {
    calPrimary_[cam] = *cal;
  }
  unsigned lens = kDistLens1;
  // Lens 0 is tested first, so a pair with the same camera on both lenses resolves to lens 0, in
  // agreement with RoutesOf.
  if (cam == kPairCams[pair][0]) {
    lens = kDistLens0;
  } else if (cam != kPairCams[pair][1]) {
    VRM_ERROR("%s: %s: Lens %s not in pair %s", Name(), "SetCalibrationData", CamName(cam),
              PairName(pair));
  }
  CDistDrv* drv = PairDrvGet(pair);
  if (drv == nullptr) {
    VRM_ERROR("%s: %s: Pair %u %s not instantiated Lens %s", Name(), "SetCalibrationData", pair,
              PairName(pair), CamName(cam));
    return;
  }
  if (cal == nullptr) {
    // The pair's extrinsics alone, as the capture wrappers hand them over from the module that
    // holds them; the camera's calibration stays as it was.
    drv->SetCalibrationData(lens, nullptr, nullptr, ext);
    return;
  }
  GiveCalibration(drv, lens, cam, false, ext);
}

int CDistMultiDrv::SetSensorSize(eDistMultiDrvCam cam, uint16_t width, uint16_t height) {
  vrm::CScopedLock hold(lock_);
  // This camera's own record follows the sensor size even when no pair holds it, which lets
  // GetDistortionParams answer from camDist_ before any pair is added.
  if (cam == kDistCamRgbSWide) {
    UpdateCamDistSensor(cam, width, height);
  }
  sRoute routes[2];
  const unsigned n = RoutesOf(cam, routes);
  // Stays 1 until some pair accepts the size, so a camera in two pairs succeeds if either one
  // exists.
  int result = 1;
  for (unsigned i = 0; i < n; ++i) {
    if (CDistDrv* drv = PairDrvGet(routes[i].pair)) {
      drv->SetSensorSize(routes[i].lens, width, height);
      result = 0;
    }
  }
  if (result != 0) {
    VRM_ERROR("%s: %s: Lens %s not in a pair", Name(), "SetSensorSize", CamName(cam));
  }
  return result;
}

int CDistMultiDrv::SetImageSize(eDistMultiDrvCam cam, uint16_t width, uint16_t height) {
  vrm::CScopedLock hold(lock_);
  sRoute routes[2];
  const unsigned n = RoutesOf(cam, routes);
  int result = 1;
  for (unsigned i = 0; i < n; ++i) {
    if (CDistDrv* drv = PairDrvGet(routes[i].pair)) {
      drv->SetImageSize(routes[i].lens, width, height);
      result = 0;
    }
  }
  if (result != 0) {
    VRM_ERROR("%s: %s: Lens %s not in a pair", Name(), "SetImageSize", CamName(cam));
  }
  return result;
}

// The driver recomputes the posture shift from gravity on each call, and a null gravity makes it
// use the latest motion sample.
void CDistMultiDrv::CenterXYAdjust(eDistMultiDrvCam cam, const sCenterCorrection* corr,
                                   const _sVector3d* gravity, uint8_t binX, uint8_t binY) {
  vrm::CScopedLock hold(lock_);
  sRoute routes[2];
  const unsigned n = RoutesOf(cam, routes);
  bool taken = false;
  for (unsigned i = 0; i < n; ++i) {
    CDistDrv* drv = PairDrvGet(routes[i].pair);
    if (drv == nullptr) {
      continue;
    }
    // The correction's position selects the lens, but the binning goes in the first pair of
    // arguments either way, because the driver reads that pair when only one correction is given.
    // A null corr makes both calls alike, and the driver then adjusts both lenses with this
    // binning.
    if (routes[i].lens == kDistLens0) {
      drv->CenterXYAdjust(corr, nullptr, gravity, binX, binY, 0, 0);
    } else {
      drv->CenterXYAdjust(nullptr, corr, gravity, binX, binY, 0, 0);
    }
    taken = true;
  }
  if (!taken) {
    VRM_ERROR("%s: %s: Failed, lens %s not in a pair", Name(), "CenterXYAdjust", CamName(cam));
  }
}

// Derives the optical centres from the stored calibration and the new size, so it has an effect on
// them only once a calibration of the known version is stored.
void CDistMultiDrv::UpdateCamDistSensor(unsigned cam, uint16_t width, uint16_t height) {
  sDistortion& d = camDist_[cam];
  d.sensorWidth = width;
  d.sensorHeight = height;
  const auto centres = [&](const sDistortionCalData& cal, sFloatPair* c1, sFloatPair* c2) {
    distortion::CalCentres(cal, distortion::CalRead(cal).pixelSizeUm / 1000.0, width, height, c1,
                           c2);
  };
  if (calPrimary_[cam].version == kDistCalVersionC306) {
    centres(calPrimary_[cam], &d.centre, &d.centre2);
    // The secondary centres are refreshed only along with the primary ones.
    if (calSecondary_[cam].version == kDistCalVersionC306) {
      centres(calSecondary_[cam], &d.secCentre, &d.secCentre2);
    }
  }
}

// Clears the output first, so any field not copied here reads as zero rather than as the caller's
// old contents.
void CDistMultiDrv::CopyParams(const sDistortion& d, sDistortionParams* out) {
  *out = {};
  out->version = d.version;
  out->sensorWidth = d.sensorWidth;
  out->sensorHeight = d.sensorHeight;
  out->scale = d.scale;
  out->centre = d.centre;
  out->centre2 = d.centre2;
  out->centreCorr = d.centreCorr;
  out->centre2Adj = d.centre2Adj;
  out->focusDistPx = d.focusDistPx;
  out->imageDistScaled = d.imageDistScaled;
}

int CDistMultiDrv::GetDistortionParams(eLensPair pair, eDistLens lens, sDistortionParams* out) {
  if (out == nullptr) {
    VRM_ERROR("%s: %s: Invalid NULL param. Pair %u type %u", Name(), "GetDistortionParams", pair,
              lens);
    return -1;
  }
  if (pair >= kLensPairCount) {
    VRM_ERROR("%s: %s: Pair %u out of range Type %u", Name(), "GetDistortionParams", pair, lens);
    return -1;
  }
  vrm::CScopedLock hold(lock_);
  CDistDrv* drv = PairDrvGet(pair);
  if (drv == nullptr) {
    VRM_ERROR("%s: %s: Pair %u %s not instantiated Type %u", Name(), "GetDistortionParams", pair,
              PairName(pair), lens);
    return -1;
  }
  // scratch_ is one buffer shared by all callers, so the lock must be held from this call until
  // the copy is done. On a negative result out is left untouched.
  const int result = drv->GetDistortionParams(lens, &scratch_);
  if (result >= 0) {
    CopyParams(scratch_, out);
  }
  return result;
}

int CDistMultiDrv::GetDistortionParams(eLensPair pair, eDistLens lens, sDistortionParams* out,
                                       eDistMultiDrvCam cam) {
  {
    vrm::CScopedLock hold(lock_);
    // While no pair has been added, the camera's own record answers and the pair and lens are
    // ignored. Otherwise, or with a bad argument, the overload above decides and reports the
    // error.
    if (pairCount_ == 0 && out != nullptr && cam < kCameras) {
      CopyParams(camDist_[cam], out);
      return 0;
    }
  }
  return GetDistortionParams(pair, lens, out);
}

unsigned CDistMultiDrv::StaticByCam(unsigned cam, sDistStatic* out, bool secondary) {
  if (cam >= kCameras || out == nullptr) {
    return 1;
  }
  vrm::CScopedLock hold(lock_);
  // Cleared up front because a camera with neither pair nor calibration still returns 0; the
  // caller has to look at valid to tell whether a record was filled.
  out->valid = 0;
  eDistLens lens = kDistLens1;
  // Lens 1 is tried before lens 0, and mustExist skips pairs without a driver, so the fallback to
  // the camera's own calibration can be reached.
  uint32_t pair = GetFirstPairByCamLensType(static_cast<eDistMultiDrvCam>(cam), lens, true);
  if (pair == kDistNone) {
    lens = kDistLens0;
    pair = GetFirstPairByCamLensType(static_cast<eDistMultiDrvCam>(cam), lens, true);
  }
  if (pair == kDistNone) {
    // No pair holds the camera: its own calibration, when it has one, gives the record.
    if (calPrimary_[cam].version != 0) {
      CDistDrv::InitalizeDistortionData(&calPrimary_[cam], out, nullptr, nullptr, nullptr);
    }
    return 0;
  }
  CDistDrv* drv = PairDrvGet(pair);
  if (drv == nullptr) {
    VRM_ERROR("%s: %s: Pair %u %s not instantiated Type %u", Name(), "GetDistortionStatic", pair,
              PairName(pair), lens);
    return 1;
  }
  const int result = drv->GetDistortionStatic(lens, out, secondary);
  if (result != 0) {
    VRM_WARNING("Get param failed");
  }
  // Folds any driver error code into 1, the only failure value callers see.
  return result == 0 ? 0 : 1;
}

void CDistMultiDrv::Info() const {
  CObject::Info();
  vrm::CScopedLock hold(lock_);
  for (uint32_t pair = 0; pair < kLensPairCount; ++pair) {
    // Before the first pair is added this also lists the placeholder, under the name of pair 0.
    if (pairDrv_[pair] != nullptr) {
      InfoPrint("%s: Lens pair enum %u %s\n", Name(), pair, PairName(pair));
      pairDrv_[pair]->Info();
    }
  }
  InfoPrint("%s: %s Help [param] [arg1] [arg2] [arg3]\n", Name(), "SpecialFn");
  InfoPrint("    [0] [0] [0] [0]: Print help\n");
  InfoPrint("    [-] [-] [-] [LENS_PAIR]: call speicalFn for DistDrv at LENS_PAIR enum\n");
}

uint64_t CDistMultiDrv::SpecialFn(uint64_t type, uint64_t kind, uint64_t a, uint64_t pair) {
  // Four zeros ask for help, so that combination never reaches the driver of pair 0; any other
  // arguments with pair 0 do.
  if (type == 0 && kind == 0 && a == 0 && pair == 0) {
    vrm::CLogger::Print("%s: %s Help [param] [arg1] [arg2] [arg3]\n", Name(), "SpecialFn");
    vrm::CLogger::Print("    [0] [0] [0] [0]: Print help\n");
    vrm::CLogger::Print(
        "    [-] [-] [-] [LENS_PAIR]: call speicalFn for DistDrv at LENS_PAIR enum\n");
    return 0;
  }
  vrm::CScopedLock hold(lock_);
  // The range is checked on the full 64 bits before narrowing; otherwise a value such as
  // 0x100000001 would be cut to pair 1.
  CDistDrv* drv = pair < kLensPairCount ? PairDrvGet(static_cast<uint32_t>(pair)) : nullptr;
  if (drv == nullptr) {
    vrm::CLogger::Print("%s: Lens pair driver num %u does not exisit\n", Name(),
                        static_cast<unsigned>(pair));
    return kFailed;
  }
  vrm::CLogger::Print("%s: Lens pair enum %u %s\n", Name(), static_cast<unsigned>(pair),
                      PairName(static_cast<uint32_t>(pair)));
  // The lock is held through the driver's call, so the pair cannot be removed while it runs.
  return drv->SpecialFn(type, kind, a, pair);
}

}  // namespace irisk
