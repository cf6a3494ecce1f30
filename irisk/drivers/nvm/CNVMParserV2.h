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
  /// One project's stabilisation model in this layout and the third.
  struct sOisModel;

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
  int GetOISCalData(sOisCalData* cal) override;
  int GetAPSCalData(sApsCalData* cal) override;

 protected:
  /// The stabilisation model of the second layout's projects (23, 24, 25), or null.
  static const sOisModel* OisModelOf(uint32_t project);
  /// The neutral Hall positions, from the factory values or from `recal`, and the focus coil's
  /// couplings. With `fixedFudge`, the fudge factor becomes the project's fixed one.
  void OisNeutralAndCouplings(sOisCalData& cal, const sOisModel& model, Block recal,
                              bool fixedFudge);
  /// The project's hard stops from the gains, angles and neutral positions in `cal`; with
  /// `quadratic`, corrected by its quadratic Hall terms.
  void OisStops(sOisCalData& cal, const sOisModel& model, bool quadratic);
  /// The gains, angles and hard stops from the fudge factor now in `cal`.
  void OisGainsAnglesStops(sOisCalData& cal, const sOisModel& model);
  /// The sag of the focus actuator under gravity (µm): a line fitted through the charts for
  /// project 26, unless byte 3 of the common block says otherwise; else the whole image's value at
  /// its fixed place, by camera build, or 0.
  float VcmSag(const sApsCalData& cal);
  /// The interaction coefficients of the common focus-sensor block: the b terms at `b1` and four
  /// groups of six from `groups`, the wide camera's first for projects 23 and 25.
  static void InteractionGroups(Block common, uint32_t b1, uint32_t groups, uint32_t project,
                                sApsCalData& cal);
  /// The same with the order given: `wideFirst` puts groups A and B in the wide fields.
  static void InteractionGroupsOrdered(Block common, uint32_t b1, uint32_t groups, bool wideFirst,
                                       sApsCalData& cal);
  /// The build-information bytes, the register values and the option byte of the focus-sensor
  /// record; the camera project.
  uint32_t ApsHead(Block common, sApsCalData& cal);
  /// The register values by project: project 26 takes its own; 23, 24 and 25 need the
  /// stabilisation block `torviCal` for theirs.
  static void ApsRegisters(Block common, Block torviCal, uint32_t project, sApsCalData& cal);
  /// The PFL values of the common block, and the default chart distances.
  static void ApsFromCommon(Block common, sApsCalData& cal);
  /// The distortion block's values of the focus record (`block` of the second layout's form).
  static void ApsFromDistortion(Block block, sApsCalData& cal);
  /// The measured chart distances and temperature terms of the extrinsic block, for projects 24
  /// and 26; `coefficientScale` multiplies the EFL temperature coefficient.
  void ApsFromExtrinsic(uint32_t project, float coefficientScale, sApsCalData& cal);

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
