// The whole-image calibration parser of the second dual-camera layout. Most of its blocks carry a
// revision byte and are taken only at the revisions this layout knows; the first layout's
// constructor runs first and every getter whose own block is missing answers as the first layout
// does, so one object serves images of both.
//
// Invariants: those of the first layout. The second layout's blocks are members of their own; the
// first layout's code keeps using its members.
#pragma once

#include "irisk/drivers/nvm/CNVMParserV1.h"

namespace irisk {

class CNVMParserV2 : public CNVMParserV1 {
 public:
  CNVMParserV2(const char* name, vrm::CObject* parent, void* image, uint32_t size);
  ~CNVMParserV2() override = default;

  void Info() const override;
  int ParseDistCalData() override;
  int ParseExtBaseCalData() override;
  int ParseDistChartData(sDistortionChartC3* chart, int index) override;

  uint32_t GetBuildInfoCameraProject() override;
  uint32_t GetBuildInfoProjectVersion() override;
  uint32_t GetBuildInfoIntegratorPlantCode() override;
  uint32_t GetBuildInfoCameraBuild() override;
  uint32_t GetBuildInfoConfigNumber() override;
  uint32_t GetBuildInfoIRCF() override;
  uint32_t GetBuildInfoSubstrate() override;
  uint32_t GetBuildInfoActuator() override;
  uint32_t GetBuildInfoLens() override;
  uint32_t GetBuildInfoDriver() override;
  uint32_t GetBuildInfoTorviSensor() override;
  uint32_t GetBuildInfoAPS() override;
  uint32_t GetBuildInfoFlex() override;
  uint32_t GetBuildInfoStiffener() override;
  uint32_t GetBuildInfoPPPYWW() override;
  uint32_t GetBuildInfoDSSSS() override;
  uint32_t GetBuildInfoEEEERX() override;

  int GetABSColorCal(uint16_t* first, uint16_t* second, uint16_t* third, uint16_t* fourth) override;
  int GetAFLimits(uint16_t* infinity, uint16_t* macro) override;
  int GetAFPeakLimits(uint16_t* infinity, uint16_t* macro) override;
  int GetDualColorReCalData(sDualColorReCalData* out) override;

 protected:
  Block pBuildInfoV2;
  Block pColorAFCalV2;
  Block pAPSCommonCal;
  Block pTorviCalV2;
  Block pTorviReCalV2;
  Block pDualHeaderV2;
  Block pDualColorReCalV2;
  Block pDistCalV2;

 private:
  void LocateBlocks();
  void LocateDualBlocks();
};

}  // namespace irisk
