// The whole-image parsers of the fourth to seventh dual-camera layouts. Each later layout moves
// some blocks to their next revision; each getter looks for its own block first and otherwise
// hands the call on unchanged, so the newest parser serves images of every older layout too.
//
// - V4: colour and focus revision 3 (with a colour correction for one module), stabilisation
//   revision 4, common focus-sensor revision 6, colour re-calibration revision 3 and the
//   stabilisation re-calibration 0x40-0x4F;
// - V5: an override of the colour ratios for projects 25 and 26;
// - V6: the dual header's revision 3 and the common focus-sensor revision 7;
// - V7: colour and focus revision 6, stabilisation revision 7 with its contact hard stops, the
//   dual header's revision 4, common focus-sensor revision 17 and the pixel-defect coefficients.
//
// Blocks of the same name in different layouts are members of their own (`pColorAFCalV4`, ...):
// the earlier layouts' code keeps using its own.
#pragma once

#include "irisk/drivers/nvm/CNVMParserV3.h"

namespace irisk {

class CNVMParserV4 : public CNVMParserV3 {
 public:
  CNVMParserV4(const char* name, vrm::CObject* parent, void* image, uint32_t size);
  ~CNVMParserV4() override = default;

  void Info() const override;
  /// The outputs in the order A B/G, D50 B/G, A R/G, D50 R/G.
  int GetABSColorCal(uint16_t* first, uint16_t* second, uint16_t* third, uint16_t* fourth) override;
  int GetAFLimits(uint16_t* infinity, uint16_t* macro) override;
  int GetAFPeakLimits(uint16_t* infinity, uint16_t* macro) override;
  int GetDualColorReCalData(sDualColorReCalData* out) override;
  int GetOISCalData(sOisCalData* cal) override;
  int GetAPSCalData(sApsCalData* cal) override;
  int GetAPSCalFromColorAFCal(sApsCalData* cal) override;

 protected:
  /// Which layout's rules the focus-sensor record follows: they differ in the projects they
  /// serve and in a few constants.
  enum class eApsRules { kFourth, kSixth, kSeventh };
  /// The stabilisation model from a stabilisation block of revision 4 or 7 and the colour block
  /// beside it. The seventh layout keeps the tele family to the float16 layout and adds the
  /// contact hard stops of project 25.
  void OisModel(sOisCalData& cal, Block torvi, Block colour, bool seventh);
  /// The focus-sensor record from a common block of revision 6, 7 or 17.
  void ApsModel(sApsCalData& cal, Block common, Block torvi, eApsRules rules);
  /// The sag fit through the charts, with the colour block's sag value.
  void SagFit(sApsCalData& cal, Block colour);
  /// The colour ratios of a revision-3 or revision-6 block, corrected by `factors` (A R/G,
  /// A B/G, D50 R/G, D50 B/G), which are chosen for the module and kept.
  int CorrectedColour(Block block, float (&factors)[4], uint16_t* first, uint16_t* second,
                      uint16_t* third, uint16_t* fourth);
  /// The colour ratios of the override that `dualHeader` names, when it is valid and the colour
  /// block of revision 3 is there; false otherwise.
  bool OverriddenColour(Block dualHeader, uint16_t* first, uint16_t* second, uint16_t* third,
                        uint16_t* fourth) const;
  /// The fourth layout's blocks, as the later layouts list them.
  sListing ListingV4(const char* heading) const;
  /// The lines that the fifth to seventh layouts print after their block pointers.
  void InfoOverride(const char* format, uint8_t overridden) const;

  float correctionFactor[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  Block pColorAFCalV4;
  Block pTorviCalV4;
  Block pAPSCommonCalV4;
  Block pDualColorReCalV4;
  Block pTorviReCalV4;
};

class CNVMParserV5 : public CNVMParserV4 {
 public:
  CNVMParserV5(const char* name, vrm::CObject* parent, void* image, uint32_t size);
  ~CNVMParserV5() override = default;

  void Info() const override;
  int GetABSColorCal(uint16_t* first, uint16_t* second, uint16_t* third, uint16_t* fourth) override;

 protected:
  uint8_t overrideColorCal = 0;
};

class CNVMParserV6 : public CNVMParserV5 {
 public:
  /// A sensor driver creates this over its module's memory, named after itself with "NVM".
  CNVMParserV6(const char* name, vrm::CObject* parent, void* image, uint32_t size);
  ~CNVMParserV6() override = default;

  void Info() const override;
  int GetABSColorCal(uint16_t* first, uint16_t* second, uint16_t* third, uint16_t* fourth) override;
  int GetAPSCalData(sApsCalData* cal) override;

 protected:
  uint8_t overrideColorCalV6 = 0;
  Block pAPSCommonCalV6;
  Block pDualHeaderV6;

 private:
  void LocateDualBlocks();
};

class CNVMParserV7 final : public CNVMParserV6 {
 public:
  /// A sensor driver creates this over its module's memory, named after itself with "NVM".
  CNVMParserV7(const char* name, vrm::CObject* parent, void* image, uint32_t size);
  ~CNVMParserV7() override = default;

  void Info() const override;
  int GetABSColorCal(uint16_t* first, uint16_t* second, uint16_t* third, uint16_t* fourth) override;
  /// The focus limits, with the middle-of-range offset for project 25 only.
  int GetAFLimits(uint16_t* infinity, uint16_t* macro) override;
  /// Peak limits for project 25 only.
  int GetAFPeakLimits(uint16_t* infinity, uint16_t* macro) override;
  int GetFPDCCoeffs(uint32_t* revision, uCIspFPDCCoeff* coeffs, uint32_t* valid) override;
  int GetOISCalData(sOisCalData* cal) override;
  int GetAPSCalData(sApsCalData* cal) override;
  int GetAPSCalFromColorAFCal(sApsCalData* cal) override;

 private:
  /// The dynamic-distortion line of project 25, version 17, through the two focus-position
  /// readings of the common block and the lens vendor's reference positions.
  void DynamicDistortionFit(sApsCalData& cal);

  /// Cleared by every colour query; nothing in this layout sets it.
  uint8_t overrideColorCalV7 = 0;
  float correctionFactorV7[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  Block pAPSCommonCalV7;
  Block pDualHeaderV7;
  Block pColorAFCalV7;
  Block pTorviCalV7;
};

}  // namespace irisk
