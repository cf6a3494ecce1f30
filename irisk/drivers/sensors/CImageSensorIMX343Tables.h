// The IMX343's built-in tables, for its driver and the family's members: the three mode tables
// (nine records each), the readout windows and the register table sets.

#pragma once

#include <cstdint>

#include "irisk/drivers/sensors/CImageSensorIMX343.h"

namespace irisk::imx343_tables {

/// Revision 2 and later, pixel-frequency selection 1 (801.6 MHz).
const sCImageSensorConfig* PixFreq1Table();
/// Revision 2 and later, any other selection (792 MHz).
const sCImageSensorConfig* PixFreq0Table();
/// Revision 1 (801.6 MHz).
const sCImageSensorConfig* Revision1Table();

/// A mode's readout window in sensor rows and columns, and the digital crop inside it.
struct sReadoutWindow {
  uint16_t xStart;
  uint16_t xEnd;
  uint16_t yStart;
  uint16_t yEnd;
  uint16_t cropX;
  uint16_t cropY;
};
extern const sReadoutWindow kReadoutWindows[CImageSensorIMX343::kModes];

// One set per module family and revision; the "_198" sets go with the 792 MHz table.
extern const CImageSensorIMX343::sRegisterTableSet sSensorRegCfgZVPtrs;
extern const CImageSensorIMX343::sRegisterTableSet sSensorRegCfgZV_ES2_Ptrs;
extern const CImageSensorIMX343::sRegisterTableSet sSensorRegCfgZV_ES2_198_Ptrs;
extern const CImageSensorIMX343::sRegisterTableSet sSensorRegCfgZQPtrs;
extern const CImageSensorIMX343::sRegisterTableSet sSensorRegCfgZQE_Ptrs;
extern const CImageSensorIMX343::sRegisterTableSet sSensorRegCfgZQF_Ptrs;
extern const CImageSensorIMX343::sRegisterTableSet sSensorRegCfgZQE_198_Ptrs;
extern const CImageSensorIMX343::sRegisterTableSet sSensorRegCfgZQF_198_Ptrs;

}  // namespace irisk::imx343_tables
