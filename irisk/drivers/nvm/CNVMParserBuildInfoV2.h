// The build-information sections of the older layouts: the "V2" order of header variant 1 (one
// byte per field, the serial after the configuration) and the multi-module sections of both
// header variants, which give the module configuration and the posture in which the module pair
// was calibrated. The "H2" order of header variant 2 is the common layout of
// CNVMParserBuildInfo.h.
//
// Invariants: a parser is made only over a section that holds every byte that its getters read;
// the getters read the section again on each call.
#pragma once

#include <cstdint>

#include "irisk/drivers/nvm/CNVMParserSectionBases.h"

namespace irisk {

class CNVMParserBuildInfoV2 final : public CNVMParserBuildInfoBase {
 public:
  /// The stiffener's code at 27 is the last byte read.
  static constexpr uint32_t kMinimumSize = 28;
  static vrm::CObject* Create(const char* name, vrm::CObject* parent, const void* data,
                              uint32_t size);
  using CNVMParserBuildInfoBase::CNVMParserBuildInfoBase;

  void Info() const override;
  uint16_t GetBuildInfoCameraProject() override;
  uint8_t GetBuildInfoProjectVersion() override;
  uint8_t GetBuildInfoIntegratorPlantCode() override;
  uint8_t GetBuildInfoCameraBuild() override;
  uint8_t GetBuildInfoConfigNumber() override;
  uint8_t GetBuildInfoIRCF() override;
  uint8_t GetBuildInfoSubstrate() override;
  uint8_t GetBuildInfoSensor() override;
  uint8_t GetBuildInfoActuator() override;
  uint8_t GetBuildInfoLens() override;
  uint8_t GetBuildInfoDriver() override;
  uint8_t GetBuildInfoTorviSensor() override;
  uint8_t GetBuildInfoAPS() override;
  uint8_t GetBuildInfoFlex() override;
  uint8_t GetBuildInfoStiffener() override;
  uint32_t GetBuildInfoPPPYWW() override;
  uint32_t GetBuildInfoDSSSS() override;
  uint32_t GetBuildInfoEEEERX() override;
};

/// Where a multi-module section keeps its two bytes, and how it calls itself.
struct sMultiBuildInfoLayout {
  const char* className;
  /// "Dual" for the header-variant-1 section, "Multi" for the others.
  bool dual;
  uint8_t configAt;
  uint8_t postureAt;
};

/// A multi-module section read by its layout.
class CNVMParserMultiBuildInfoLayout : public CNVMParserDualBuildInfoBase {
 public:
  CNVMParserMultiBuildInfoLayout(const char* name, vrm::CObject* parent, const void* data,
                                 uint32_t size, const sMultiBuildInfoLayout& layout)
      : CNVMParserDualBuildInfoBase(name, parent, data, size), layout_(layout) {}

  void Info() const override;
  /// Puts the calibration posture into the distortion record; answers 0.
  int ParseDistCalData(sDistortionCalData* cal) override;
  uint8_t GetMultiBuildInfoConfigNumber() override;

 protected:
  static vrm::CObject* Make(const char* name, vrm::CObject* parent, const void* data, uint32_t size,
                            const sMultiBuildInfoLayout& layout);

 private:
  const sMultiBuildInfoLayout& layout_;
};

#define IRISK_MULTI_BUILD_INFO_CLASS(ClassName)                                           \
  class ClassName final : public CNVMParserMultiBuildInfoLayout {                         \
   public:                                                                                \
    static const sMultiBuildInfoLayout kLayout;                                           \
    static vrm::CObject* Create(const char* name, vrm::CObject* parent, const void* data, \
                                uint32_t size) {                                          \
      return Make(name, parent, data, size, kLayout);                                     \
    }                                                                                     \
  }

IRISK_MULTI_BUILD_INFO_CLASS(CNVMParserDualBuildInfoV1);
IRISK_MULTI_BUILD_INFO_CLASS(CNVMParserMultiBuildInfo_H2V1);
IRISK_MULTI_BUILD_INFO_CLASS(CNVMParserMultiBuildInfo_H2V2);
IRISK_MULTI_BUILD_INFO_CLASS(CNVMParserMultiBuildInfo_H2V3);
IRISK_MULTI_BUILD_INFO_CLASS(CNVMParserMultiBuildInfo_H2V4);

#undef IRISK_MULTI_BUILD_INFO_CLASS

}  // namespace irisk
