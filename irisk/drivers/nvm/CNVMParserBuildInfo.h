// The build-information sections of the later module integrators: which camera module this is
// (project, version, plant, build, configuration), the codes of its parts and its serial number
// in three big-endian parts. The integrators' revisions share one layout and differ in a few
// fields, which each class states as data; the multi-build section of paired modules gives the
// pair's configuration and calibration posture.
//
// Invariants: a parser is made only over a section that holds its whole layout, so its getters
// read inside it. A factory-data section replaces the module's own only for the same serial.
#pragma once

#include <cstdint>

#include "irisk/drivers/nvm/CNVMParserSectionBases.h"

namespace irisk {

class CNVMParserBase;

/// How a class tells one part code or its serial from the common layout.
struct sBuildInfoLayout {
  enum eLens : uint8_t {
    eLensHighNibble,
    eLensHighThreeBits,
    /// High three bits for camera project 0x31, the high nibble otherwise.
    eLensThreeBitsOnWI,
  };
  enum eDriver : uint8_t {
    eDriverHighNibble,
    /// 3 for camera project 0x31.
    eDriverThreeOnWI,
    /// 3 for camera project 0x31, and 0 for 0x3D.
    eDriverThreeOnWIZeroOnMR,
  };

  const char* className;
  /// The prefix of the driver fix's line, as the class calls itself there.
  const char* hackName;
  /// What Create prints: the class name, the section and (where the text has a number) its
  /// revision byte.
  const char* createdFormat = "%s pBuildInfo = %p version = 0x%x\n";
  /// The common layout ends with the stiffener's code at 38.
  uint32_t minimumSize = 39;
  eLens lens = eLensHighNibble;
  eDriver driver = eDriverHighNibble;
  /// Substrate, Torvi sensor and APS codes that the section does not carry answer 0.
  bool partsAbsent = false;
  uint8_t flexAt = 36, flexShift = 4;
  uint8_t stiffenerAt = 38, stiffenerShift = 4;
  /// Where PPPYWW (4 bytes), DSSSS (3) and EEEERX (4) lie.
  uint8_t serialAt[3] = {8, 12, 15};
  /// Whether Valid compares the serial with the owner's (or is always true).
  bool serialCheck = true;
  bool showsTorviSensor = false;
  /// The one integrator's sections whose project version for one build was written wrong.
  bool projectVersionFix = false;
};

/// A build-information section read by its layout.
class CNVMParserBuildInfoLayout : public CNVMParserBuildInfoBase {
 public:
  CNVMParserBuildInfoLayout(const char* name, vrm::CObject* owner, const void* data, uint32_t size,
                            const sBuildInfoLayout& layout);

  void Info() const override;
  int Valid() override;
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

 protected:
  /// Makes the parser of `layout` when the section holds it, prints its creation line and runs
  /// the serial check against a build information that the owner already has.
  template <typename Class>
  static vrm::CObject* Make(const char* name, vrm::CObject* owner, const void* data,
                            uint32_t size) {
    if (!Fits(data, size, Class::kLayout)) {
      return nullptr;
    }
    auto* parser = new Class(name, owner, data, size);
    parser->Created();
    return parser;
  }

 private:
  static bool Fits(const void* data, uint32_t size, const sBuildInfoLayout& layout);
  void Created();
  /// The part code of the byte at `at`, in its high bits.
  uint8_t PartCode(uint32_t at, uint8_t shift) const;

  CNVMParserBase* owner_;
  const sBuildInfoLayout& layout_;
};

#define IRISK_BUILD_INFO_CLASS(ClassName)                                                \
  class ClassName final : public CNVMParserBuildInfoLayout {                             \
   public:                                                                               \
    static const sBuildInfoLayout kLayout;                                               \
    ClassName(const char* name, vrm::CObject* owner, const void* data, uint32_t size)    \
        : CNVMParserBuildInfoLayout(name, owner, data, size, kLayout) {}                 \
    static vrm::CObject* Create(const char* name, vrm::CObject* owner, const void* data, \
                                uint32_t size) {                                         \
      return Make<ClassName>(name, owner, data, size);                                   \
    }                                                                                    \
  }

IRISK_BUILD_INFO_CLASS(CNVMParserBuildInfo_H2V1);
IRISK_BUILD_INFO_CLASS(CNVMParserBuildInfo_H2V2);
IRISK_BUILD_INFO_CLASS(CNVMParserBuildInfo_H2V3);
IRISK_BUILD_INFO_CLASS(CNVMParserBuildInfo_H4_Kq9xBase);
IRISK_BUILD_INFO_CLASS(CNVMParserBuildInfo_WI_V21);
IRISK_BUILD_INFO_CLASS(CNVMParserBuildInfo_WI_V26);
IRISK_BUILD_INFO_CLASS(CNVMParserBuildInfo_PA_V1);
IRISK_BUILD_INFO_CLASS(CNVMParserBuildInfo_H4_Format3);
IRISK_BUILD_INFO_CLASS(CNVMParserBuildInfo_H4_Format2);

#undef IRISK_BUILD_INFO_CLASS

/// The multi-build section of a module pair: byte 9 the pair's configuration, byte 48 the
/// posture in which the pair was calibrated.
class CNVMParserMultiBuildInfo_H4_Kq9xBase final : public CNVMParserDualBuildInfoBase {
 public:
  using CNVMParserDualBuildInfoBase::CNVMParserDualBuildInfoBase;
  static vrm::CObject* Create(const char* name, vrm::CObject* owner, const void* data,
                              uint32_t size);

  void Info() const override;
  /// Completes the distortion record with the calibration posture.
  int ParseDistCalData(sDistortionCalData* cal) override;
  uint8_t GetMultiBuildInfoConfigNumber() override;
};

}  // namespace irisk
