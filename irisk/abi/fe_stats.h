// The front-end statistics buffer: what each of a channel's two statistics blocks delivers per
// frame.
//
// A buffer starts with `_FE_3A_Stats_Wexa`, a header that the firmware writes: the algorithm
// control and the block driver fill it while the frame is set up, and the statistics processing
// copies it over the start of the buffer when the frame's statistics arrive. The header says which
// statistics are present, how large each window is and where each data area lies. From byte 19584
// on lie the areas that the hardware writes by DMA, in this order:
//
//   tiles        `tileStatsOffset` (always 19584), `tileStatsBytes`: one tile element per tile
//   main         `mainStatsOffset`: the histograms and luma sums, then the packed window elements,
//                then the fixed window slots (fe_stats_view.h gives the places)
//   thumbnails   `thumbnailOffset`, `thumbnailBytes`
//   local hist.  `localHistOffset`, `localHistBytes`; the fixed-pattern-noise area follows it
//   AF tiles     `afTileStatsOffset`, `afTileStatsBytes` (channels 0 and 1 only)
//
// The firmware, the simulator's statistics model and every consumer (exposure, focus, white
// balance, tone, phase detection) use this one definition and find every area through
// CFEStatsReader.
//
// All offsets are bytes from the start of the buffer; all values are little-endian. A packed size
// holds the height in bits 0-15 and the width in bits 16-31, in statistics pixels (full-frame
// pixels shifted right by the decimation shifts); a disabled window has size 0. The header is
// allocated zero-filled, and bytes that no field names stay zero.
#pragma once

#include <cstdint>

#include "base/layout.h"
#include "irisk/abi/fe_stats_elements.h"

namespace irisk {

struct _FE_3A_Stats_Wexa {
  uint32_t statsTotalSize;  // bytes of the whole buffer, a multiple of 64

  // Windows. The hardware has one set of eight AE/AWB windows; the header carries it twice, once
  // for each consumer. An enabled window of zero size does not make its kind valid.
  uint32_t aeWindowSize[kFEStatsAeAwbWindows];  // packed sizes
  uint32_t awbWindowSize[kFEStatsAeAwbWindows];
  uint32_t afWindowSize[kFEStatsAfWindows];
  uint8_t aeWindowEnable[kFEStatsAeAwbWindows];  // 0 or 1
  uint8_t awbWindowEnable[kFEStatsAeAwbWindows];
  uint8_t afWindowEnable[kFEStatsAfWindows];
  uint8_t aeStatsValid;  // some AE window is enabled with a non-zero size
  uint8_t afStatsValid;
  uint8_t awbStatsValid;
  uint8_t reserved1;

  // What the main area holds (see CFEStatsReader::MainPart).
  uint16_t lumaRowSumEnable;
  uint16_t lumaRowSumHeight;  // rows of the luma-sum region, and the bytes of row sums
  uint16_t colorHistEnable;
  uint16_t histEnable;
  uint32_t reserved2;    // cleared by the block driver
  uint16_t hist1Enable;  // this block has no histogram 1: the block driver clears it

  // Geometry of the statistics input.
  uint8_t hShift;  // horizontal decimation: one statistics pixel covers 2^hShift pixels
  uint8_t vShift;
  uint32_t reserved3;  // cleared by the block driver
  uint16_t tileRegionWidth;
  uint16_t tileRegionHeight;
  uint16_t tileColumns;  // tiles across; 0 when the tile interval is 0
  uint16_t tileRows;
  uint16_t tileOffsetX;  // origin of the tile grid, statistics pixels
  uint16_t tileOffsetY;
  uint16_t cropScaleWidth;   // the crop-scale window, that is the statistics input, >> hShift
  uint16_t cropScaleHeight;  // >> vShift

  // Thumbnails, local histogram and fixed-pattern noise.
  uint32_t thumbnailSize;  // packed size of the region the thumbnails cover
  uint16_t thumbnailX;     // start of that region, statistics pixels
  uint16_t thumbnailY;
  uint16_t thumbnailEnable[kFEStatsThumbnails];
  uint16_t thumbnailDsX;  // statistics pixels per thumbnail pixel
  uint16_t thumbnailDsY;
  int32_t thumbnailCount;  // thumbnails enabled, and so 16-bit samples per thumbnail pixel
  uint32_t localHistSize;  // packed size of the local-histogram region
  uint16_t localHistEnable;
  uint16_t localHistBins;    // bins per block, 64
  uint16_t localHistBlockW;  // statistics pixels
  uint16_t localHistBlockH;
  uint32_t fpnsSize;  // packed size of the fixed-pattern-noise region
  uint16_t fpnsEnable;

  // The AF windows given to a face and to the floating window.
  uint16_t faceAfWindowIndex;   // 0xFFFF for none
  uint32_t faceAfWindowSize;    // packed size
  uint16_t floatAfWindowIndex;  // 0xFFFF for none
  uint16_t reserved4;
  uint32_t floatAfWindowSize;  // packed size; 0 for none

  // Which elements carry more than their base: bit i for window i.
  uint16_t aeAwbExtendedMask;  // the 96-byte AE/AWB element instead of the 64-byte one
  uint16_t afPartAMask;
  uint16_t afPartBMask;
  uint16_t afCountMask;

  uint16_t faceAfWindowX;  // the face AF window, statistics pixels
  uint16_t faceAfWindowY;
  uint16_t faceAfWindowHwX;  // its start as programmed: its `afWindowX` and `afWindowY` entries
  uint16_t faceAfWindowHwY;
  uint32_t faceAfWindowStatSize;  // a copy of its `afWindowSize` entry
  uint8_t reserved5[236];

  // The dense AF tile grid (channels 0 and 1). The single-tile and simple layouts give the tile's
  // origin and size; every layout gives the counts. On channels 2 and above the header fill clears
  // the size and the counts.
  uint16_t afTileX;
  uint16_t afTileY;
  uint16_t afTileWidth;
  uint16_t afTileHeight;
  uint16_t afTileColumns;  // the AF tile DMA runs only when both counts are non-zero
  uint16_t afTileRows;
  uint32_t reserved6;
  uint32_t afTileOutputSelect;
  // The region enables, one per eFEStatsAfRegion.
  uint32_t denseAFValid;  // the default region: dense AF tiles configured over the statistics crop
  uint32_t denseAFFaceValid;  // the face region
  uint32_t afGridValid;       // the touch region; `afGridExtent` holds its rectangle
  uint32_t denseAFOtherValid;
  uint32_t afGridStartX;  // statistics pixels
  uint32_t afGridStartY;
  uint32_t afGridEndX;
  uint32_t afGridEndY;
  uint32_t afGridTileWidth;
  uint32_t afGridTileHeight;
  uint32_t afGridColumns;  // also in `afTileColumns`
  uint32_t afGridRows;

  // How each focus region maps onto cells of whole tiles, indexed by eFEStatsAfRegion.
  uint32_t regionCellsAcross[kFEStatsAfRegions];
  uint32_t regionCellsDown[kFEStatsAfRegions];
  uint32_t regionFirstColumn[kFEStatsAfRegions];
  uint32_t regionFirstRow[kFEStatsAfRegions];
  uint32_t regionLastColumn[kFEStatsAfRegions];
  uint32_t regionLastRow[kFEStatsAfRegions];
  uint32_t regionColumnSpan[kFEStatsAfRegions];
  uint32_t regionRowSpan[kFEStatsAfRegions];
  uint32_t regionColumnSpanCopy[kFEStatsAfRegions];
  uint32_t regionRowSpanCopy[kFEStatsAfRegions];
  uint32_t regionCellCount[kFEStatsAfRegions];
  // Per cell c (row-major: row x cells across + column), the 1-based tile numbers of its corners.
  uint32_t cellTopLeftColumn[kFEStatsAfRegions][kFEStatsRegionColumnCells];
  uint32_t cellTopLeftRow[kFEStatsAfRegions][kFEStatsRegionRowCells];
  uint32_t cellTopRightColumn[kFEStatsAfRegions][kFEStatsRegionColumnCells];
  uint32_t cellTopRightRow[kFEStatsAfRegions][kFEStatsRegionRowCells];
  uint32_t cellBottomLeftColumn[kFEStatsAfRegions][kFEStatsRegionColumnCells];
  uint32_t cellBottomLeftRow[kFEStatsAfRegions][kFEStatsRegionRowCells];
  uint32_t cellBottomRightColumn[kFEStatsAfRegions][kFEStatsRegionColumnCells];
  uint32_t cellBottomRightRow[kFEStatsAfRegions][kFEStatsRegionRowCells];
  // Each cell's width comes first, in the table of 64 a region; its height in the table of 128.
  // (A reader that takes the first table for heights gets the same areas, but not the same sides.)
  uint32_t cellWidth[kFEStatsAfRegions][kFEStatsRegionColumnCells];
  uint32_t cellHeight[kFEStatsAfRegions][kFEStatsRegionRowCells];

  uint32_t scaleX;  // unsigned 16.16, 0x10000 = 1.0, applied after the shift
  uint32_t scaleY;
  int32_t afWindowX[kFEStatsAfWindows];  // start of AF window i, statistics pixels
  int32_t afWindowY[kFEStatsAfWindows];
  uint32_t reserved7[3];

  // Where the areas lie. The header fill computes these, and nothing else may move an area.
  uint32_t mainStatsOffset;  // `tileStatsOffset` + `tileStatsBytes`
  uint32_t mainStatsRoom;    // histograms and luma sums present, plus 5120
  uint32_t reserved8[2];
  uint32_t tileStatsOffset;  // always 19584
  uint32_t tileStatsBytes;   // `tileColumns` x `tileRows` x 64
  // Stays 0: the thumbnails lie at `thumbnailOffset`. No reader follows an address from a buffer.
  uint64_t thumbnailPointer;
  uint32_t thumbnailOffset;  // (`mainStatsOffset` + `mainStatsRoom` + 4799) rounded down to 64
  uint32_t thumbnailBytes;
  uint32_t reserved9[2];
  uint32_t localHistOffset;  // `thumbnailOffset` + `thumbnailBytes` rounded up to 64
  uint32_t localHistBytes;
  uint32_t reserved10[2];
  uint32_t localHistEnd;  // `localHistOffset` + `localHistBytes`: the fixed-pattern-noise area
  uint32_t fpnsBytes;     // 0: this block writes no fixed-pattern-noise area
  uint32_t reserved11[2];
  uint32_t afTileStatsOffset;  // `localHistEnd` + `fpnsBytes` rounded up to 64; channels 0 and 1
  uint32_t afTileStatsBytes;   // 0x120000 on channels 0 and 1
  uint32_t mainStatsBytes;     // what the hardware writes packed into the main area

  // The AF filter sets chosen for the frame, sent to the host with the statistics.
  uint8_t afHorzFilterSet;  // the statistics filter keeps a hold flag here, clear when it reads it
  uint8_t reserved12;
  // Into band-pass tables A and B, 8 entries each; the focus engine reads [0] as its index of the
  // statistics configuration in use.
  uint8_t afBandPassIndex[2];
  uint8_t afIirIndex[2];  // into IIR tables C and D
  uint16_t lumaColSumEnable;
  uint16_t lumaColSumWidth;  // columns of the luma-sum region, and the bytes of column sums
  uint16_t reserved13;
  uint16_t hist0BEnable;
  uint16_t reserved14;
  uint32_t reserved15;  // cleared by the block driver
  uint16_t reserved16;
  uint8_t afBandPassNextIndex[2];  // table-B indices of the third and fourth band-pass filters

  // Region rectangles x0, y0, x1, y1 in statistics pixels, one per region of eFEStatsAfRegion but
  // the last, which has no room: its place holds the mapping-valid flags.
  uint32_t denseAFCentre[4];  // the default region: the centre of the dense AF area
  uint32_t denseAFFace[4];    // the face region: the face AF window, when the tiles cover a face
  int32_t afGridExtent[4];    // the touch region: the extent of the AF window grid
  uint32_t regionMappingValid[kFEStatsAfRegions];  // the region lies inside the statistics input
  // Each cell's pixel rectangle: x in the table of 64 a region, y in the table of 128.
  uint32_t cellX[kFEStatsAfRegions][kFEStatsRegionColumnCells];
  uint32_t cellY[kFEStatsAfRegions][kFEStatsRegionRowCells];
  uint32_t reserved17;
};

ASSERT_OFFSET(_FE_3A_Stats_Wexa, statsTotalSize, 0);
ASSERT_OFFSET(_FE_3A_Stats_Wexa, aeWindowSize, 4);
ASSERT_OFFSET(_FE_3A_Stats_Wexa, awbWindowSize, 36);
ASSERT_OFFSET(_FE_3A_Stats_Wexa, afWindowSize, 68);
ASSERT_OFFSET(_FE_3A_Stats_Wexa, aeWindowEnable, 132);
ASSERT_OFFSET(_FE_3A_Stats_Wexa, awbWindowEnable, 140);
ASSERT_OFFSET(_FE_3A_Stats_Wexa, afWindowEnable, 148);
ASSERT_OFFSET(_FE_3A_Stats_Wexa, aeStatsValid, 164);
ASSERT_OFFSET(_FE_3A_Stats_Wexa, afStatsValid, 165);
ASSERT_OFFSET(_FE_3A_Stats_Wexa, awbStatsValid, 166);
ASSERT_OFFSET(_FE_3A_Stats_Wexa, lumaRowSumEnable, 168);
ASSERT_OFFSET(_FE_3A_Stats_Wexa, lumaRowSumHeight, 170);
ASSERT_OFFSET(_FE_3A_Stats_Wexa, colorHistEnable, 172);
ASSERT_OFFSET(_FE_3A_Stats_Wexa, histEnable, 174);
ASSERT_OFFSET(_FE_3A_Stats_Wexa, reserved2, 176);
ASSERT_OFFSET(_FE_3A_Stats_Wexa, hist1Enable, 180);
ASSERT_OFFSET(_FE_3A_Stats_Wexa, hShift, 182);
ASSERT_OFFSET(_FE_3A_Stats_Wexa, vShift, 183);
ASSERT_OFFSET(_FE_3A_Stats_Wexa, reserved3, 184);
ASSERT_OFFSET(_FE_3A_Stats_Wexa, tileRegionWidth, 188);
ASSERT_OFFSET(_FE_3A_Stats_Wexa, tileRegionHeight, 190);
ASSERT_OFFSET(_FE_3A_Stats_Wexa, tileColumns, 192);
ASSERT_OFFSET(_FE_3A_Stats_Wexa, tileRows, 194);
ASSERT_OFFSET(_FE_3A_Stats_Wexa, tileOffsetX, 196);
ASSERT_OFFSET(_FE_3A_Stats_Wexa, tileOffsetY, 198);
ASSERT_OFFSET(_FE_3A_Stats_Wexa, cropScaleWidth, 200);
ASSERT_OFFSET(_FE_3A_Stats_Wexa, cropScaleHeight, 202);
ASSERT_OFFSET(_FE_3A_Stats_Wexa, thumbnailSize, 204);
ASSERT_OFFSET(_FE_3A_Stats_Wexa, thumbnailX, 208);
ASSERT_OFFSET(_FE_3A_Stats_Wexa, thumbnailY, 210);
ASSERT_OFFSET(_FE_3A_Stats_Wexa, thumbnailEnable, 212);
ASSERT_OFFSET(_FE_3A_Stats_Wexa, thumbnailDsX, 224);
ASSERT_OFFSET(_FE_3A_Stats_Wexa, thumbnailDsY, 226);
ASSERT_OFFSET(_FE_3A_Stats_Wexa, thumbnailCount, 228);
ASSERT_OFFSET(_FE_3A_Stats_Wexa, localHistSize, 232);
ASSERT_OFFSET(_FE_3A_Stats_Wexa, localHistEnable, 236);
ASSERT_OFFSET(_FE_3A_Stats_Wexa, localHistBins, 238);
ASSERT_OFFSET(_FE_3A_Stats_Wexa, localHistBlockW, 240);
ASSERT_OFFSET(_FE_3A_Stats_Wexa, localHistBlockH, 242);
ASSERT_OFFSET(_FE_3A_Stats_Wexa, fpnsSize, 244);
ASSERT_OFFSET(_FE_3A_Stats_Wexa, fpnsEnable, 248);
ASSERT_OFFSET(_FE_3A_Stats_Wexa, faceAfWindowIndex, 250);
ASSERT_OFFSET(_FE_3A_Stats_Wexa, faceAfWindowSize, 252);
ASSERT_OFFSET(_FE_3A_Stats_Wexa, floatAfWindowIndex, 256);
ASSERT_OFFSET(_FE_3A_Stats_Wexa, floatAfWindowSize, 260);
ASSERT_OFFSET(_FE_3A_Stats_Wexa, aeAwbExtendedMask, 264);
ASSERT_OFFSET(_FE_3A_Stats_Wexa, afPartAMask, 266);
ASSERT_OFFSET(_FE_3A_Stats_Wexa, afPartBMask, 268);
ASSERT_OFFSET(_FE_3A_Stats_Wexa, afCountMask, 270);
ASSERT_OFFSET(_FE_3A_Stats_Wexa, faceAfWindowX, 272);
ASSERT_OFFSET(_FE_3A_Stats_Wexa, faceAfWindowY, 274);
ASSERT_OFFSET(_FE_3A_Stats_Wexa, faceAfWindowHwX, 276);
ASSERT_OFFSET(_FE_3A_Stats_Wexa, faceAfWindowHwY, 278);
ASSERT_OFFSET(_FE_3A_Stats_Wexa, faceAfWindowStatSize, 280);
ASSERT_OFFSET(_FE_3A_Stats_Wexa, afTileX, 0x208);
ASSERT_OFFSET(_FE_3A_Stats_Wexa, afTileWidth, 0x20C);
ASSERT_OFFSET(_FE_3A_Stats_Wexa, afTileColumns, 0x210);
ASSERT_OFFSET(_FE_3A_Stats_Wexa, afTileRows, 0x212);
ASSERT_OFFSET(_FE_3A_Stats_Wexa, afTileOutputSelect, 0x218);
ASSERT_OFFSET(_FE_3A_Stats_Wexa, denseAFValid, 540);
ASSERT_OFFSET(_FE_3A_Stats_Wexa, denseAFFaceValid, 544);
ASSERT_OFFSET(_FE_3A_Stats_Wexa, afGridValid, 548);
ASSERT_OFFSET(_FE_3A_Stats_Wexa, denseAFOtherValid, 552);
ASSERT_OFFSET(_FE_3A_Stats_Wexa, afGridStartX, 0x22C);
ASSERT_OFFSET(_FE_3A_Stats_Wexa, afGridEndX, 0x234);
ASSERT_OFFSET(_FE_3A_Stats_Wexa, afGridTileWidth, 0x23C);
ASSERT_OFFSET(_FE_3A_Stats_Wexa, afGridRows, 0x248);
ASSERT_OFFSET(_FE_3A_Stats_Wexa, regionCellsAcross, 0x24C);
ASSERT_OFFSET(_FE_3A_Stats_Wexa, regionCellsDown, 0x25C);
ASSERT_OFFSET(_FE_3A_Stats_Wexa, regionFirstColumn, 0x26C);
ASSERT_OFFSET(_FE_3A_Stats_Wexa, regionFirstRow, 0x27C);
ASSERT_OFFSET(_FE_3A_Stats_Wexa, regionLastColumn, 0x28C);
ASSERT_OFFSET(_FE_3A_Stats_Wexa, regionLastRow, 0x29C);
ASSERT_OFFSET(_FE_3A_Stats_Wexa, regionColumnSpan, 0x2AC);
ASSERT_OFFSET(_FE_3A_Stats_Wexa, regionRowSpan, 0x2BC);
ASSERT_OFFSET(_FE_3A_Stats_Wexa, regionColumnSpanCopy, 0x2CC);
ASSERT_OFFSET(_FE_3A_Stats_Wexa, regionRowSpanCopy, 0x2DC);
ASSERT_OFFSET(_FE_3A_Stats_Wexa, regionCellCount, 0x2EC);
ASSERT_OFFSET(_FE_3A_Stats_Wexa, cellTopLeftColumn, 0x2FC);
ASSERT_OFFSET(_FE_3A_Stats_Wexa, cellTopLeftRow, 0x6FC);
ASSERT_OFFSET(_FE_3A_Stats_Wexa, cellTopRightColumn, 0xEFC);
ASSERT_OFFSET(_FE_3A_Stats_Wexa, cellTopRightRow, 0x12FC);
ASSERT_OFFSET(_FE_3A_Stats_Wexa, cellBottomLeftColumn, 0x1AFC);
ASSERT_OFFSET(_FE_3A_Stats_Wexa, cellBottomLeftRow, 0x1EFC);
ASSERT_OFFSET(_FE_3A_Stats_Wexa, cellBottomRightColumn, 0x26FC);
ASSERT_OFFSET(_FE_3A_Stats_Wexa, cellBottomRightRow, 0x2AFC);
ASSERT_OFFSET(_FE_3A_Stats_Wexa, cellWidth, 0x32FC);
ASSERT_OFFSET(_FE_3A_Stats_Wexa, cellHeight, 0x36FC);
ASSERT_OFFSET(_FE_3A_Stats_Wexa, scaleX, 16124);
ASSERT_OFFSET(_FE_3A_Stats_Wexa, scaleY, 16128);
ASSERT_OFFSET(_FE_3A_Stats_Wexa, afWindowX, 16132);
ASSERT_OFFSET(_FE_3A_Stats_Wexa, afWindowY, 16196);
ASSERT_OFFSET(_FE_3A_Stats_Wexa, mainStatsOffset, 16272);
ASSERT_OFFSET(_FE_3A_Stats_Wexa, mainStatsRoom, 16276);
ASSERT_OFFSET(_FE_3A_Stats_Wexa, tileStatsOffset, 16288);
ASSERT_OFFSET(_FE_3A_Stats_Wexa, tileStatsBytes, 16292);
ASSERT_OFFSET(_FE_3A_Stats_Wexa, thumbnailPointer, 0x3FA8);
ASSERT_OFFSET(_FE_3A_Stats_Wexa, thumbnailOffset, 16304);
ASSERT_OFFSET(_FE_3A_Stats_Wexa, thumbnailBytes, 16308);
ASSERT_OFFSET(_FE_3A_Stats_Wexa, localHistOffset, 16320);
ASSERT_OFFSET(_FE_3A_Stats_Wexa, localHistBytes, 16324);
ASSERT_OFFSET(_FE_3A_Stats_Wexa, localHistEnd, 16336);
ASSERT_OFFSET(_FE_3A_Stats_Wexa, fpnsBytes, 16340);
ASSERT_OFFSET(_FE_3A_Stats_Wexa, afTileStatsOffset, 16352);
ASSERT_OFFSET(_FE_3A_Stats_Wexa, afTileStatsBytes, 16356);
ASSERT_OFFSET(_FE_3A_Stats_Wexa, mainStatsBytes, 16360);
ASSERT_OFFSET(_FE_3A_Stats_Wexa, afHorzFilterSet, 16364);
ASSERT_OFFSET(_FE_3A_Stats_Wexa, afBandPassIndex, 16366);
ASSERT_OFFSET(_FE_3A_Stats_Wexa, afIirIndex, 16368);
ASSERT_OFFSET(_FE_3A_Stats_Wexa, lumaColSumEnable, 16370);
ASSERT_OFFSET(_FE_3A_Stats_Wexa, lumaColSumWidth, 16372);
ASSERT_OFFSET(_FE_3A_Stats_Wexa, hist0BEnable, 16376);
ASSERT_OFFSET(_FE_3A_Stats_Wexa, reserved15, 0x3FFC);
ASSERT_OFFSET(_FE_3A_Stats_Wexa, afBandPassNextIndex, 0x4002);
ASSERT_OFFSET(_FE_3A_Stats_Wexa, denseAFCentre, 16388);
ASSERT_OFFSET(_FE_3A_Stats_Wexa, denseAFFace, 16404);
ASSERT_OFFSET(_FE_3A_Stats_Wexa, afGridExtent, 16420);
ASSERT_OFFSET(_FE_3A_Stats_Wexa, regionMappingValid, 0x4034);
ASSERT_OFFSET(_FE_3A_Stats_Wexa, cellX, 0x4044);
ASSERT_OFFSET(_FE_3A_Stats_Wexa, cellY, 0x4444);
ASSERT_SIZE(_FE_3A_Stats_Wexa, kFEStatsHeaderBytes);

}  // namespace irisk
