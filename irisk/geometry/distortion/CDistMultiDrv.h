// The registry of the device's distortion drivers: one driver per lens pair, and the routing of
// each camera's calibration, sensor size, image size and centre correction to the pairs and
// lenses it belongs to. One instance exists, made by whichever of the image flow or the
// multi-camera capture wrapper runs first, and it lives until shutdown.
//
// The capture wrappers' tasks and algorithm control all use it, and pairs come and go as cameras
// start and stop, so the pair table is guarded by one lock: every operation here holds it, and a
// caller that works on a driver it took from `PairDrvGet` holds `Lock()` for as long as it does.
// The lock may be taken again on the same task.
#pragma once

#include <cstdint>

#include "irisk/geometry/distortion/CDistDrv.h"
#include "vrm/pools/pooled.h"

namespace irisk {

class CDistMultiDrv : public vrm::CObject {
 public:
  static constexpr unsigned kCameras = 6;  // the cameras with a calibration slot

  static inline CDistMultiDrv* ms_distMultiDrv = nullptr;

  /// Makes the instance under "DistMultiDrv" when none exists; never a second one.
  static CDistMultiDrv* CreateOnce(vrm::CObject* parent);

  CDistMultiDrv(const char* name, vrm::CObject* parent);
  ~CDistMultiDrv() override;

  uint64_t SpecialFn(uint64_t type, uint64_t kind, uint64_t a, uint64_t pair) override;
  void Info() const override;

  static uint32_t ChannelToDistCamIdx(unsigned long channel);
  static const char* CamName(uint32_t cam);
  static const char* PairName(uint32_t pair);
  /// The camera that is lens `lens` (0 or 1) of `pair`; kDistNone outside the table.
  static uint32_t PairLensCam(uint32_t pair, uint32_t lens);

  uint32_t GetFirstPairByCamLensType(eDistMultiDrvCam cam, eDistLens lens, bool mustExist) const;

  void AddLensPair(eLensPair pair);
  void RemoveLensPair(eLensPair pair);

  void SetCalibrationData(eDistMultiDrvCam cam, const sDistortionCalData* cal,
                          const sExtBaseCalData* ext);
  void SetCalibrationData(eDistMultiDrvCam cam, const sDistortionCalData* primary,
                          const sDistortionCalData* secondary, const sExtBaseCalData* ext);
  /// A null `cal` gives the pair's driver only the extrinsics.
  void SetCalibrationData(eLensPair pair, eDistMultiDrvCam cam, const sDistortionCalData* cal,
                          const sExtBaseCalData* ext);

  /// 0 when a pair took it, else 1.
  int SetSensorSize(eDistMultiDrvCam cam, uint16_t width, uint16_t height);
  int SetImageSize(eDistMultiDrvCam cam, uint16_t width, uint16_t height);
  void CenterXYAdjust(eDistMultiDrvCam cam, const sCenterCorrection* corr,
                      const _sVector3d* gravity, uint8_t binX, uint8_t binY);

  /// 0, or -1 on a bad argument, a pair out of range or without a driver.
  int GetDistortionParams(eLensPair pair, eDistLens lens, sDistortionParams* out);
  int GetDistortionParams(eLensPair pair, eDistLens lens, sDistortionParams* out,
                          eDistMultiDrvCam cam);

  /// The static distortion of a camera from the first pair that holds it (as lens 1, else lens
  /// 0), else from the camera's own calibration: 0, or 1 on failure.
  unsigned StaticByCam(unsigned cam, sDistStatic* out, bool secondary);

  /// The pair's driver, or null. Hold Lock() while using it.
  CDistDrv* PairDrvGet(uint32_t pair) const;
  vrm::Resource Lock() const { return lock_; }
  uint32_t PairCount() const { return pairCount_; }
  const sDistortionCalData& CalPrimary(unsigned cam) const { return calPrimary_[cam]; }
  const sDistortion& CamDist(unsigned cam) const { return camDist_[cam]; }
  /// What callers are handed of a lens's dynamic distortion.
  static void CopyParams(const sDistortion& d, sDistortionParams* out);

 private:
  /// A camera's place in a pair.
  struct sRoute {
    uint32_t pair;
    eDistLens lens;
  };
  /// The (pair, lens) places of a camera; returns how many.
  static unsigned RoutesOf(uint32_t cam, sRoute routes[2]);
  void GiveCalibration(CDistDrv* drv, unsigned lens, unsigned cam, bool withSecondary,
                       const sExtBaseCalData* ext);
  void UpdateCamDistSensor(unsigned cam, uint16_t width, uint16_t height);

  vrm::CPooledResource lock_;
  CDistDrv* pairDrv_[kLensPairCount] = {};
  sDistortionCalData calPrimary_[kCameras] = {};
  sDistortionCalData calSecondary_[kCameras] = {};
  sDistortion scratch_ = {};
  uint32_t pairCount_ = 0;
  sDistortion camDist_[kCameras] = {};
};

}  // namespace irisk
