// The front-end statistics filter's commands: their numbers, and the records they carry.
//
// A command's payload starts with the apply flag (byte 0): set, the filter applies a setting at
// the next frame it programs (at once while it is stopped); clear, it holds the command. Read-back
// commands leave the flag alone and are answered at once. The other fields lie at the offsets
// asserted here. A record passed by address stays the caller's, and is read or filled before the
// command is acknowledged.
#pragma once

#include <cstdint>

#include "base/layout.h"
#include "irisk/abi/fe_stats_config.h"
#include "irisk/abi/rect.h"
#include "irisk/drivers/festats/CFEStatsDrv.h"

namespace irisk {

/// The commands, by number. Numbers above 80 are refused.
enum eCFEStatCmd : int32_t {
  kFEStatCmdReset = 0,
  kFEStatCmdModeSet = 1,
  kFEStatCmdAEWindowSet = 2,
  kFEStatCmdAEWindowGet = 3,
  kFEStatCmdAEWindowEnable = 4,
  kFEStatCmdAEPixelThresholdSet = 5,  // refused
  kFEStatCmdAFWindowSet = 6,
  kFEStatCmdAFWindowGet = 7,
  kFEStatCmdAFWindowEnable = 8,
  kFEStatCmdAFWindowsSet = 9,
  kFEStatCmdAFPixelThresholdSet = 10,  // refused
  kFEStatCmdAWBWindowSet = 11,
  kFEStatCmdAWBWindowGet = 12,
  kFEStatCmdAWBWindowEnable = 13,
  kFEStatCmdDPRConfig = 14,
  kFEStatCmdComponentEnable = 15,
  kFEStatCmdComponentRegionSet = 16,
  kFEStatCmdComponentRegionGet = 17,
  kFEStatCmdAWBAEPixelFilterSel = 18,
  kFEStatCmdTilePixelFilterSel = 19,
  kFEStatCmdTileIntervalSet = 20,
  kFEStatCmdConfigGet = 21,
  kFEStatCmdLSCConfig = 22,
  kFEStatCmdPixelFilterConfig = 23,
  kFEStatCmdBLCConfig = 24,
  kFEStatCmdIBLCConfig = 25,
  kFEStatCmdAFIBLCConfig = 26,
  kFEStatCmdCSCConfigSet = 27,
  kFEStatCmdCSCConfigGet = 28,
  kFEStatCmdCSC2ConfigSet = 29,
  kFEStatCmdCSC2ConfigGet = 30,
  kFEStatCmdColorHistConfigSet = 31,
  kFEStatCmdColorHistConfigGet = 32,
  kFEStatCmdCSCGammaSet = 33,
  kFEStatCmdHist0ConfigSet = 34,
  kFEStatCmdHist0ConfigGet = 35,
  kFEStatCmdHist1ConfigSet = 36,
  kFEStatCmdHist1ConfigGet = 37,
  kFEStatCmdStatPixelOutputConfig = 38,
  kFEStatCmdInputSizeConfig = 39,
  kFEStatCmdColorHistCapture = 40,
  kFEStatCmdAF4FDWindowSet = 41,
  kFEStatCmdCropScaleWindowSet = 42,
  kFEStatCmdAF2DFilterCoefSet = 43,
  kFEStatCmdAF2DFilterCoefGet = 44,
  kFEStatCmdStatInDMAGo = 45,
  kFEStatCmdThumbnailConfigSet = 46,
  kFEStatCmdThumbnailDownsampleSet = 47,
  kFEStatCmdLocalhistConfigSet = 48,
  kFEStatCmdModeGet = 49,
  kFEStatCmdAFHorzFiltCoefSet = 50,
  kFEStatCmdAFHorzFiltEnableSet = 51,
  kFEStatCmdAFHorzFiltSumModeSet = 52,
  kFEStatCmdAFHorzFiltThdSet = 53,
  kFEStatCmdAFWindow4BracketCaptureSet = 54,
  kFEStatCmdFPNSConfigSet = 55,
  kFEStatCmdFPNSSizeSet = 56,
  kFEStatCmdRegisterBankOpModeSet = 57,
  kFEStatCmdLocalHistMetaDataEnable = 58,
  kFEStatCmdSlinMemSet = 59,
  kFEStatCmdAFFloatingWindowSet = 60,
  kFEStatCmdOutputStatsConfig = 61,
  kFEStatCmdDecimationConfig = 62,
  kFEStatCmdAF4FDEnableSet = 63,
  kFEStatCmdDecimationClipPreserveSet = 64,
  kFEStatCmdAFBayerYSumModeSet = 65,
  kFEStatCmdAFSumEnableSet = 66,
  kFEStatCmdAFSum2EnableSet = 67,
  kFEStatCmdAFCountValidPixEnableSet = 68,
  kFEStatCmdAFCamYSumModeSet = 69,
  kFEStatCmdAFCamYOutputFunctionSet = 70,
  kFEStatCmdAFBayerYOutputFunctionSet = 71,
  kFEStatCmdAFWindow4BracketCaptureConfigured = 72,
  kFEStatCmdPDPInfoSet = 73,
  kFEStatCmdStatZoomUpdate = 74,
  kFEStatCmdRawAvgModeEnable = 75,
  kFEStatCmdAF4FDSourceSet = 76,
  kFEStatCmdAF4FDSourceGet = 77,
  kFEStatCmdPreScaleSet = 78,
  kFEStatCmdTileSetup = 79,
  kFEStatCmdAFTileSetup = 80,
  kFEStatCmdCount = 81,
};

inline constexpr unsigned kFEStatAeAwbWindows = 8;
inline constexpr unsigned kFEStatAfWindows = 16;
inline constexpr unsigned kFEStatThumbnailCount = 6;
inline constexpr unsigned kFEStatColourChannels = 4;
inline constexpr unsigned kFEStatPixelFilters = 8;
inline constexpr unsigned kFEStatSlinEntries = 257;
inline constexpr unsigned kFEStatGammaEntries = 257;
/// Statistics components, as eCFEStatComponent numbers them.
inline constexpr unsigned kFEStatComponentCount = 16;

/// What command 38 names as the raw output's source; -1 for none.
enum eFEStatsPixelOutputSrc : int32_t { kFEStatsPixelOutputNone = -1 };
enum eFEStatsPixelOutputDest : uint32_t {};

/// The 16 AF windows at once (command 9).
struct sCFEStatAFWindowsSet {
  sBTRect rect[kFEStatAfWindows];
  uint8_t enable[kFEStatAfWindows];
  uint32_t mode;  // 105 by default; 120 lets window 15 shape the dense AF area
};
ASSERT_OFFSET(sCFEStatAFWindowsSet, enable, 256);
ASSERT_OFFSET(sCFEStatAFWindowsSet, mode, 272);
ASSERT_SIZE(sCFEStatAFWindowsSet, 276);

/// The lens-shading grid of the statistics path (command 22).
struct sCLSCConfig {
  uint32_t firstPixel;  // eFEFirstPixelType
  uint16_t intervalX;
  uint16_t intervalY;
  uint16_t originX;
  uint16_t originY;
  uint16_t spacingX;
  uint16_t spacingY;
  uint8_t reserved[8];
  uint64_t table;  // the grid's address
  uint32_t tableBytes;
  uint32_t reserved2;
};
ASSERT_OFFSET(sCLSCConfig, table, 24);
ASSERT_OFFSET(sCLSCConfig, tableBytes, 32);
ASSERT_SIZE(sCLSCConfig, 40);

/// One of the eight pixel filters (command 23).
struct sCFEStatPixelFilterConfig {
  uint32_t filter;     // 0-7
  uint32_t colour;     // eFEStatsColor
  uint32_t condition;  // eFEStatsPFCondSel
  uint16_t window[4];
  int32_t limit[4];
  uint16_t lumaMinimum;
  uint16_t lumaMaximum;
  uint8_t flag;
  uint8_t reserved[3];
};
ASSERT_OFFSET(sCFEStatPixelFilterConfig, window, 12);
ASSERT_OFFSET(sCFEStatPixelFilterConfig, limit, 20);
ASSERT_OFFSET(sCFEStatPixelFilterConfig, lumaMinimum, 36);
ASSERT_OFFSET(sCFEStatPixelFilterConfig, flag, 40);
ASSERT_SIZE(sCFEStatPixelFilterConfig, 44);

/// Four selector bytes of a pixel-filter selection, passed through to the block.
struct sCFEStatPixelFilterSelect {
  uint8_t select[4];
};

/// Histogram 0: a scale and an offset per channel, and what it measures (command 34).
struct sCFEStatHist0Config {
  uint32_t scale[3];
  uint16_t offset[3];
  uint16_t reserved;
  uint32_t colour;  // eFEStatsColor
};
ASSERT_OFFSET(sCFEStatHist0Config, offset, 12);
ASSERT_OFFSET(sCFEStatHist0Config, colour, 20);
ASSERT_SIZE(sCFEStatHist0Config, 24);

/// Histogram 1 (command 36).
struct sCFEStatHist1Config {
  uint32_t scale[4];
  uint16_t offset[4];
};
ASSERT_OFFSET(sCFEStatHist1Config, offset, 16);
ASSERT_SIZE(sCFEStatHist1Config, 24);

/// One thumbnail (command 46).
struct sCFEStatThumbnailConfig {
  uint16_t thumbnail;  // 0-5
  uint8_t enable;
  uint8_t reserved;
  uint32_t generator;  // eFEStatsThumbnailGenSel
  uint32_t input;      // eFEStatsThumbnailInputSel
};
ASSERT_OFFSET(sCFEStatThumbnailConfig, generator, 4);
ASSERT_OFFSET(sCFEStatThumbnailConfig, input, 8);
ASSERT_SIZE(sCFEStatThumbnailConfig, 12);

/// The local histogram (command 48).
struct sCFEStatLocalhistConfig {
  uint32_t input;  // eFEStatsLocalHistInputSel
  uint16_t blockWidth;
  uint16_t blockHeight;
};
ASSERT_SIZE(sCFEStatLocalhistConfig, 8);

/// The fixed-pattern-noise sums (command 55): the words at 16-28 are x coordinates, those at 32-44
/// y coordinates; the rest go to the block as they are.
struct sCFEStatFPNSConfig {
  uint32_t control[4];
  uint32_t x[4];
  uint32_t y[4];
  uint32_t further[3];
};
ASSERT_OFFSET(sCFEStatFPNSConfig, x, 16);
ASSERT_OFFSET(sCFEStatFPNSConfig, y, 32);
ASSERT_SIZE(sCFEStatFPNSConfig, 60);

struct sCFEStatFPNSSize {
  uint32_t word[3];
};
ASSERT_SIZE(sCFEStatFPNSSize, 12);

/// Which consumers get what (command 61). Byte 0 set: the AWB message carries the host metadata
/// buffer even when the frame has a statistics buffer of its own.
struct sCFEStatsOutConfig {
  uint8_t flag[9];
};
ASSERT_SIZE(sCFEStatsOutConfig, 9);
inline constexpr sCFEStatsOutConfig kFEStatsOutConfigDefault = {{1, 0, 1, 0, 1, 0, 1, 0, 1}};

/// What command 21 answers: the statistics buffers' size and alignment.
struct sCFEStatConfig {
  uint64_t bufferBytes;
  uint64_t alignment;  // 64
};
ASSERT_SIZE(sCFEStatConfig, 16);

/// The regions of a zoom update (command 74), in input pixels.
struct sCFEStatZoomRect {
  uint16_t x;
  uint16_t y;
  uint16_t width;
  uint16_t height;
};
ASSERT_SIZE(sCFEStatZoomRect, 8);

// The payloads, one per layout. Byte 0 is the apply flag in each.
namespace fe_stat_cmd {

struct sFlag {
  uint8_t apply;
};

/// A flag or small value in byte 1 (commands 0, 58, 63, 64, 66-68, 75).
struct sByte {
  uint8_t apply;
  uint8_t value;
};

/// Up to six bytes from byte 1 (19, 51, 62, 70, 71).
struct sBytes {
  uint8_t apply;
  uint8_t value[6];
};

/// One word at 4 (1, 49, 57).
struct sWord {
  uint8_t apply;
  uint8_t reserved[3];
  uint32_t value;
};
ASSERT_OFFSET(sWord, value, 4);

/// Two words at 4 and 8 (5, 10, 38, 39).
struct sTwoWords {
  uint8_t apply;
  uint8_t reserved[3];
  uint32_t first;
  uint32_t second;
};
ASSERT_OFFSET(sTwoWords, second, 8);

/// Two halfwords at 2 and 4 (20, 41, 47), and a mask at 2 with two bytes at 4 and 5 (65, 69).
struct sHalves {
  uint8_t apply;
  uint8_t reserved;
  uint16_t first;
  uint16_t second;
};
struct sMaskModes {
  uint8_t apply;
  uint8_t reserved;
  uint16_t mask;
  uint8_t mode;
  uint8_t mode2;
};
ASSERT_OFFSET(sMaskModes, mode, 4);

/// A window or component with a rectangle at 8 (2, 3, 6, 7, 11, 12, 16, 17, 54).
struct sIndexRect {
  uint8_t apply;
  uint8_t reserved[3];
  uint32_t index;
  sBTRect rect;
};
ASSERT_OFFSET(sIndexRect, rect, 8);

/// A window or component with an enable at 8 (4, 8, 13, 15).
struct sIndexEnable {
  uint8_t apply;
  uint8_t reserved[3];
  uint32_t index;
  uint8_t enable;
};
ASSERT_OFFSET(sIndexEnable, enable, 8);

/// An address at 8 (9, 35, 37, 40), with a count or two at 16 and 18 (33, 59).
struct sAddress {
  uint8_t apply;
  uint8_t reserved[7];
  uint64_t address;
  uint16_t count;
  uint16_t second;
};
ASSERT_OFFSET(sAddress, address, 8);
ASSERT_OFFSET(sAddress, count, 16);
ASSERT_OFFSET(sAddress, second, 18);

/// A record at 2 (27-30), at 4 (23, 31, 32, 34, 36, 46, 48, 55) or at 8 (21, 22, 73).
template <typename Record>
struct sRecordAt2 {
  uint8_t apply;
  uint8_t reserved;
  Record record;
};
template <typename Record>
struct sRecordAt4 {
  uint8_t apply;
  uint8_t reserved[3];
  Record record;
};
template <typename Record>
struct sRecordAt8 {
  uint8_t apply;
  uint8_t reserved[7];
  Record record;
};
ASSERT_OFFSET(sRecordAt2<sFEStatCSCConfig>, record, 2);
ASSERT_OFFSET(sRecordAt4<sFEStatColorHistConfig>, record, 4);
ASSERT_OFFSET(sRecordAt8<sCLSCConfig>, record, 8);

/// Command 14.
struct sDPR {
  uint8_t apply;
  uint8_t reserved[3];
  uint32_t channel;  // 0-3
  uint8_t first;
  uint8_t reserved2[3];
  uint16_t second;
};
ASSERT_OFFSET(sDPR, first, 8);
ASSERT_OFFSET(sDPR, second, 12);

/// Command 18.
struct sWindowSelect {
  uint8_t apply;
  uint8_t reserved[3];
  uint32_t window;
  sCFEStatPixelFilterSelect select;
};
ASSERT_OFFSET(sWindowSelect, select, 8);

/// Command 24: black levels, clips and white level in the sensor's bit depth.
struct sBLC {
  uint8_t apply;
  uint8_t reserved[3];
  uint32_t channel;  // 0-3
  uint16_t gain;     // applied on top of the white-level gain, 16.16 of it
  uint16_t reserved2;
  uint32_t blackLevel[2];
  uint32_t clip[2];
  uint32_t whiteLevel;
  uint16_t bitDepth;  // 8-16
};
ASSERT_OFFSET(sBLC, gain, 8);
ASSERT_OFFSET(sBLC, blackLevel, 12);
ASSERT_OFFSET(sBLC, clip, 20);
ASSERT_OFFSET(sBLC, whiteLevel, 28);
ASSERT_OFFSET(sBLC, bitDepth, 32);

/// Commands 25 and 26.
struct sIBLC {
  uint8_t apply;
  uint8_t reserved[3];
  uint32_t channel;  // 0-3
  uint16_t gain;
  uint16_t reserved2;
  uint32_t offset[2];
  uint32_t clip[2];
};
ASSERT_OFFSET(sIBLC, offset, 12);
ASSERT_OFFSET(sIBLC, clip, 20);

/// Commands 42 and 79: two halfwords and a rectangle.
struct sHalvesRect {
  uint8_t apply;
  uint8_t reserved;
  uint16_t first;
  uint16_t second;
  uint16_t reserved2;
  sBTRect rect;
};
ASSERT_OFFSET(sHalvesRect, rect, 8);

/// Commands 43 and 44.
struct sAF2DFilter {
  uint8_t apply;
  uint8_t reserved[3];
  uint32_t colourSpace;  // eFEAF2DFitlerColorSpace
  uint16_t value;
  int16_t coefficient[9];
};
ASSERT_OFFSET(sAF2DFilter, value, 8);
ASSERT_OFFSET(sAF2DFilter, coefficient, 10);

/// Command 50: four sets of four taps.
struct sHorzCoefficients {
  uint8_t apply;
  uint8_t reserved;
  int16_t coefficient[4][4];
};
ASSERT_OFFSET(sHorzCoefficients, coefficient, 2);

/// Command 52.
struct sHorzSumMode {
  uint8_t apply;
  uint8_t reserved;
  uint16_t windows;
  uint8_t mode[4];
};
ASSERT_OFFSET(sHorzSumMode, mode, 4);

/// Command 53.
struct sHorzThresholds {
  uint8_t apply;
  uint8_t reserved;
  uint16_t threshold[4];
};
ASSERT_OFFSET(sHorzThresholds, threshold, 2);

/// Command 56.
struct sFPNSSize {
  uint8_t apply;
  uint8_t reserved[3];
  sBTRect rect;
  sCFEStatFPNSSize size;
};
ASSERT_OFFSET(sFPNSSize, rect, 4);
ASSERT_OFFSET(sFPNSSize, size, 20);

/// Command 60.
struct sMask {
  uint8_t apply;
  uint8_t reserved;
  uint16_t mask;
};

/// Command 61.
struct sOutConfig {
  uint8_t apply;
  sCFEStatsOutConfig config;
};
ASSERT_OFFSET(sOutConfig, config, 1);

/// Command 74: the crop-scale window's two values and rectangle, the tile interval, and the tile,
/// AF tile, histogram and thumbnail regions with the thumbnail's block counts.
struct sZoomUpdate {
  uint8_t apply;
  uint8_t reserved;
  uint16_t cropFirst;
  uint16_t cropSecond;
  uint16_t tileIntervalX;  // the tiles' width
  uint16_t tileIntervalY;  // and height
  sCFEStatZoomRect crop;
  sCFEStatZoomRect tiles;
  sCFEStatZoomRect afTiles;
  sCFEStatZoomRect histogram;
  sCFEStatZoomRect thumbnail;
  uint16_t thumbnailBlockX;
  uint16_t thumbnailBlockY;
};
ASSERT_OFFSET(sZoomUpdate, tileIntervalX, 6);
ASSERT_OFFSET(sZoomUpdate, tileIntervalY, 8);
ASSERT_OFFSET(sZoomUpdate, crop, 10);
ASSERT_OFFSET(sZoomUpdate, tiles, 18);
ASSERT_OFFSET(sZoomUpdate, afTiles, 26);
ASSERT_OFFSET(sZoomUpdate, histogram, 34);
ASSERT_OFFSET(sZoomUpdate, thumbnail, 42);
ASSERT_OFFSET(sZoomUpdate, thumbnailBlockX, 50);
ASSERT_OFFSET(sZoomUpdate, thumbnailBlockY, 52);

/// Commands 76 and 77.
struct sSource {
  uint8_t apply;
  uint8_t useOther;
  uint8_t reserved[6];
  uint64_t channel;
};
ASSERT_OFFSET(sSource, channel, 8);

/// Command 78.
struct sPreScale {
  uint8_t apply;
  uint8_t reserved[3];
  uint32_t scaleX;  // unsigned 16.16
  uint32_t scaleY;
  uint16_t limitX;  // 0 for none
  uint16_t limitY;
};
ASSERT_OFFSET(sPreScale, scaleX, 4);
ASSERT_OFFSET(sPreScale, limitX, 12);
ASSERT_OFFSET(sPreScale, limitY, 14);

/// Command 80.
struct sRect {
  uint8_t apply;
  uint8_t reserved[3];
  sBTRect rect;
};
ASSERT_OFFSET(sRect, rect, 4);

}  // namespace fe_stat_cmd
}  // namespace irisk
