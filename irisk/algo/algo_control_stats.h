// The statistics commands of algorithm control: one record per command, shared by its sender and
// its handler. Every record starts with the channel, the sender's apply flag (1 where the sender
// has none; no handler reads it) and the statistics block, 0 or 1; the command's arguments follow.
// An argument marked by pointer stays the sender's, which waits until the handler has run.
#pragma once

#include <cstdint>

#include "base/layout.h"
#include "irisk/abi/rect.h"
#include "irisk/algo/algo_control_channel.h"
#include "irisk/bases/image_sensor_records.h"
#include "irisk/stats/fe_stat_commands.h"

namespace irisk {

struct sStatCmdHead {
  uint64_t channel;
  uint8_t apply;
  uint8_t block;
  uint8_t reserved[6];
};

template <typename Arguments>
struct sStatCmd {
  sStatCmdHead head;
  Arguments args;
};

struct sStatWindowRect {
  int32_t window;
  sBTRect rect;
};
struct sStatWindowEnable {
  int32_t window;
  uint8_t enable;
};
struct sStatTwoWords {
  uint32_t first;
  uint32_t second;
};
struct sStatHalves {
  uint16_t first;
  uint16_t second;
};
struct sStatWindowsPtr {
  const sCFEStatAFWindowsSet* windows;
};
struct sStatDPR {
  uint32_t channel;  // eFEStatsChannel
  uint8_t first;
  uint16_t second;
};
struct sStatComponentEnable {
  uint32_t component;  // eCFEStatComponent
  uint8_t enable;
};
struct sStatComponentRect {
  uint32_t component;
  sBTRect rect;
};
struct sStatFilterSel {
  uint32_t window;
  sCFEStatPixelFilterSelect select;
};
struct sStatBLC {
  uint32_t colour;  // eColorChannel
  uint16_t gain;
  uint32_t blackA;
  uint32_t blackB;
  uint32_t clipLow;
  uint32_t clipHigh;
  uint32_t white;
  uint16_t bits;
};
struct sStatIBLC {
  uint32_t colour;
  uint16_t gain;
  uint32_t offsetA;
  uint32_t offsetB;
  uint32_t clipA;
  uint32_t clipB;
};
struct sStatGamma {
  const uint16_t* table;
  uint16_t count;
};
template <typename Record>
struct sStatPointer {
  Record* record;
};
struct sStatPixelOutput {
  uint32_t dest;   // eFEStatsPixelOutputDest
  int32_t source;  // eFEStatsPixelOutputSrc
};
struct sStatCropScale {
  uint16_t first;
  uint16_t second;
  sBTRect rect;
};
struct sStatAF2D {
  uint32_t space;  // eFEAF2DFitlerColorSpace
  uint16_t filter;
  int16_t coefficients[9];
};
struct sStatHorzCoef {
  int16_t coefficients[4][4];
};
struct sStatBools {
  uint8_t value[4];
};
struct sStatSumMode {
  uint16_t value;
  uint8_t modes[4];
};
struct sStatFourHalves {
  uint16_t value[4];
};
struct sStatFPNSSize {
  sBTRect rect;
  sCFEStatFPNSSize size;
};
struct sStatBool {
  uint8_t value;
};
struct sStatSlin {
  const uint32_t* table;
  uint16_t first;
  uint16_t second;
};
struct sStatMask {
  uint16_t mask;
};
struct sStatBytes {
  uint8_t value[6];
};
struct sStatMaskModes {
  uint16_t mask;
  uint8_t first;
  uint8_t second;
};
struct sStatZoom {
  uint16_t first;
  uint16_t second;
  sCFEStatZoomRect crop;
  uint16_t tileIntervalH;
  uint16_t tileIntervalV;
  sCFEStatZoomRect tiles;
  sCFEStatZoomRect afTiles;
  sCFEStatZoomRect histogram;
  sCFEStatZoomRect thumbnail;
  uint16_t thumbnailDsX;
  uint16_t thumbnailDsY;
};
struct sStatTileSetup {
  uint16_t intervalH;
  uint16_t intervalV;
  sBTRect rect;
};
struct sStatRect {
  sBTRect rect;
};
struct sStatSource {
  uint8_t enable;
  uint64_t channel;
};

/// The colour ranges of an output: 2 BT.709 limited, 1 BT.601 limited, any other BT.601 full.
enum eCIspVOutputColorRangeModes : uint32_t {
  kColorRangeBT601Full = 0,
  kColorRangeBT601Limited = 1,
  kColorRangeBT709Limited = 2,
};

/// The RGB-to-YCbCr conversion of a colour range: Q12 coefficients, rows Y, Cb, Cr, columns R, G,
/// B; then the offsets and limits.
struct sCLRProcColorRangeSetting {
  int16_t coefficients[9];
  uint16_t reserved;
  uint32_t inputOffset[3];
  uint32_t outputOffset[3];  // Y, Cb, Cr
  uint32_t minimum[3];
  uint32_t maximum[3];
};
ASSERT_OFFSET(sCLRProcColorRangeSetting, inputOffset, 20);
ASSERT_SIZE(sCLRProcColorRangeSetting, 68);

// The statistics coordinates of a block, in 32-bit arithmetic: origins signed, shifts logical.
/// The crop is in force when it is set and is not the whole input.
bool StatCropInForce(const sAlgoControlStatCfg& cfg);
/// max(x - origin, 0) >> shift.
uint32_t StatStartMap(int32_t x, int32_t origin, uint8_t shift);
/// The exclusive end: at least 8 past the origin, limited to a crop size that is not 0.
uint32_t StatEndMap(int32_t x, uint32_t w, int32_t origin, uint32_t cropSize, uint8_t shift);
/// Height in bits 0-15, width in bits 16-31, both shifted.
uint32_t StatPackedSize(uint32_t w, uint32_t h, uint8_t hShift, uint8_t vShift);
/// A programmed window back in full-frame coordinates.
sBTRect StatBackMap(const sAlgoControlStatCfg& cfg, const sBTRect& r);

}  // namespace irisk
