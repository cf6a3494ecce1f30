// The whole-image calibration parser of the third dual-camera layout: the second layout with a
// distortion block that carries a lens-temperature model, an extended re-calibration of the
// stabilisation module, and a longer common focus-sensor block, all placed by the dual header.
// Each getter prefers this layout's block and otherwise answers as the second layout does.
#pragma once

#include "irisk/drivers/nvm/CNVMParserV2.h"

namespace irisk {

class CNVMParserV3 : public CNVMParserV2 {
 public:
  CNVMParserV3(const char* name, vrm::CObject* parent, void* image, uint32_t size);
  ~CNVMParserV3() override = default;

  void Info() const override;
  int ParseDistCalData() override;
  int ParseDistChartData(sDistortionChartC3* chart, int index) override;
  int GetOISCalData(sOisCalData* cal) override;
  int GetAPSCalData(sApsCalData* cal) override;
  /// The focus sag, the two calibration temperatures and the chart-distance copies, from the
  /// colour and focus block and the common focus-sensor block. Callers ignore the result.
  virtual int GetAPSCalFromColorAFCal(sApsCalData* cal);

 protected:
  /// What one of the later layouts lists of itself: the header's offsets, the dual header's
  /// distortion and re-calibration offsets, and the block pointers it uses.
  struct sListing {
    const char* heading;
    Block dualHeader;
    Block colorAFCal;
    Block torviCal;
    Block apsCommonCal;
    Block dualColorReCal;
    Block torviReCal;
    bool blankBeforeOffsets;  // a blank line before "NVM offsets"
    bool fpdc;                // the FPDC offset and pointer, no re-calibration offset, no
                              // dual-camera pointer
  };
  void InfoListing(const sListing& listing) const;

  Block pAPSCommonCalV3;
  Block pTorviReCalV3;
  Block pDistCalV5;

 private:
  void LocateDualBlocks();
  /// Project 24's model: from the factory values, or extended by the re-calibration block's
  /// quadratic Hall and coil terms.
  void OisTeleModel(sOisCalData& cal);
};

}  // namespace irisk
