// The blur metric's one record, `BlurM::Context`: 591,796 bytes of memory shared with the host that
// hold a frame's description, its three pyramid inputs, the focus regions of each pyramid level
// with their tile grids, the results and every working array of the computation. The firmware
// computes it in place, or the host's blur procedure does the same on the same bytes, and the
// debug ".ctx" files are this record whole; so its layout is a fixed format, little-endian, with
// no pointers. Its tile results and its second copy of the regions, 5,472 bytes from offset 4684,
// are the `sBlurMOutput` that the blur-metric filter posts to the contrast-focus filter.
//
// The record is packed to 4 bytes: the copy of the regions starts at 5708, which is not a multiple
// of 8, and the record's size is not either. The prepared regions at 160 keep their doubles on
// multiples of 8; those of the copy are read by value or copied out, never through a pointer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/layout.h"
#include "irisk/records/blur_metric_output.h"

namespace irisk::BlurM {

inline constexpr uint32_t kVersion = 1;
inline constexpr uint32_t kWindows = 16;
inline constexpr uint32_t kInputs = 3;  // pyramid levels 0 to 2
inline constexpr uint32_t kContextBytes = 591796;
inline constexpr uint32_t kBuffersBytes = 581640;
inline constexpr uint32_t kOutputOffset = 4684;
inline constexpr uint32_t kOutputBytes = 5472;
inline constexpr uint32_t kHeaderWordsBytes = 12;  // both version words and the result
/// The computation's working arrays hold this many values at level 1; a tile of more than twice
/// as many pixels would not fit its column temporaries.
inline constexpr uint32_t kLevel1Values = 16384;
inline constexpr uint32_t kLargestTilePixels = 2 * kLevel1Values;

enum eSlot : uint32_t { kSlotDefault = 0, kSlotFace = 1, kSlotTouch = 2, kSlotOther = 3 };

/// The result word.
enum eResult : int32_t { kResultPrepared = -1, kResultDone = 0, kResultRefused = 1 };

#pragma pack(push, 4)

/// One pyramid level as the computation reads it.
struct sPyramidInput {
  uint8_t level;
  uint8_t reserved[3];
  uint32_t width;
  uint32_t height;
  uint32_t length;  // of the plane, in bytes
  uint32_t stride;  // of a row, in bytes
};

/// The regions of all three levels and the frame fields that travel with them. The context holds
/// it twice: as `Prepare` writes it, and as the computation copied it beside the tile results,
/// where it is the tail of `sBlurMOutput`.
struct sRegions {
  sBlurMLevelDesc level[kInputs];
  uint8_t usedLevel;
  uint8_t reserved0[3];
  float thresholdSlope;  // blur threshold per lux
  float thresholdIntercept;
  uint16_t channel;
  uint16_t reserved1;
  uint32_t frameNumber;
  uint16_t lensPosition;
  uint16_t lensUpdatePending;
  uint16_t lux;
  uint16_t isDefault;
  uint16_t isFace;
  uint16_t isTouch;
};

/// The working arrays of one tile (see blur_metric.cpp for what each holds).
struct sBuffers {
  uint8_t unused[32768];
  int16_t work[16384];
  int16_t pooling[4];
  int16_t lo[kLevel1Values];
  int16_t hi[kLevel1Values];
  uint8_t tile[65536];
  int16_t tile16[65536];
  int16_t a1[kLevel1Values];
  int16_t hd1[kLevel1Values];
  int16_t vd1[kLevel1Values];
  int16_t d1[kLevel1Values];
  int16_t emap1[kLevel1Values];
  int16_t th1[kLevel1Values];
  int16_t xmax[4096];
  int16_t a2[4096];
  int16_t hd2[4096];
  int16_t vd2[4096];
  int16_t d2[4096];
  int16_t emap2[4096];
  int16_t th2[4096];
};

struct Context {
  uint32_t version;
  uint32_t version2;
  int32_t result;  // eResult
  // The frame, as the filter found it in the frame's metadata.
  uint16_t channel;
  uint16_t reserved0;
  uint32_t frameNumber;
  uint16_t lensPosition;
  uint16_t lensUpdatePending;  // 1 while a lens move for the frame is queued
  uint16_t lux;
  // The focus windows, in thousandths of the image's width and height.
  uint16_t sx[kWindows];
  uint16_t sy[kWindows];
  uint16_t w[kWindows];
  uint16_t h[kWindows];
  uint16_t isDefault;
  uint16_t isFace;   // window 0 is a face
  uint16_t isTouch;  // the 16 windows are a touch-focus grid
  sRegions regions;
  uint8_t logFlags;  // bit 0: every debug print of the computation
  uint8_t reserved1[3];
  uint32_t inputCount;
  sPyramidInput inputs[kInputs];
  uint32_t frameWidth;  // luma pixels of the full frame
  uint32_t frameHeight;
  sBlurMTileResult tiles[kBlurMTiles];
  sRegions regionsCopy;
  sBuffers buffers;
};

#pragma pack(pop)

ASSERT_SIZE(sPyramidInput, 20);
ASSERT_SIZE(sRegions, 4448);
ASSERT_OFFSET(sRegions, usedLevel, 4416);
ASSERT_OFFSET(sRegions, thresholdSlope, 4420);
ASSERT_OFFSET(sRegions, channel, 4428);
ASSERT_OFFSET(sRegions, frameNumber, 4432);
ASSERT_OFFSET(sRegions, lensPosition, 4436);
ASSERT_OFFSET(sRegions, lux, 4440);
ASSERT_OFFSET(sRegions, isTouch, 4446);
// The copy beside the tile results is the tail of the focus filter's record.
static_assert(offsetof(sBlurMOutput, usedLevel) ==
              sizeof(sBlurMTileResult) * kBlurMTiles + offsetof(sRegions, usedLevel));
static_assert(offsetof(sBlurMOutput, isTouch) ==
              sizeof(sBlurMTileResult) * kBlurMTiles + offsetof(sRegions, isTouch));
static_assert(sizeof(sBlurMOutput) == kOutputBytes);

ASSERT_OFFSET(sBuffers, work, 42924 - 10156);
ASSERT_OFFSET(sBuffers, pooling, 75692 - 10156);
ASSERT_OFFSET(sBuffers, lo, 75700 - 10156);
ASSERT_OFFSET(sBuffers, tile, 141236 - 10156);
ASSERT_OFFSET(sBuffers, tile16, 206772 - 10156);
ASSERT_OFFSET(sBuffers, a1, 337844 - 10156);
ASSERT_OFFSET(sBuffers, th1, 501684 - 10156);
ASSERT_OFFSET(sBuffers, xmax, 534452 - 10156);
ASSERT_OFFSET(sBuffers, th2, 583604 - 10156);
ASSERT_SIZE(sBuffers, kBuffersBytes);

ASSERT_OFFSET(Context, result, 8);
ASSERT_OFFSET(Context, channel, 12);
ASSERT_OFFSET(Context, frameNumber, 16);
ASSERT_OFFSET(Context, lensPosition, 20);
ASSERT_OFFSET(Context, lux, 24);
ASSERT_OFFSET(Context, sx, 26);
ASSERT_OFFSET(Context, sy, 58);
ASSERT_OFFSET(Context, w, 90);
ASSERT_OFFSET(Context, h, 122);
ASSERT_OFFSET(Context, isDefault, 154);
ASSERT_OFFSET(Context, isTouch, 158);
ASSERT_OFFSET(Context, regions, 160);
ASSERT_OFFSET(Context, logFlags, 4608);
ASSERT_OFFSET(Context, inputCount, 4612);
ASSERT_OFFSET(Context, inputs, 4616);
ASSERT_OFFSET(Context, frameWidth, 4676);
ASSERT_OFFSET(Context, frameHeight, 4680);
ASSERT_OFFSET(Context, tiles, kOutputOffset);
ASSERT_OFFSET(Context, regionsCopy, 5708);
ASSERT_OFFSET(Context, buffers, 10156);
ASSERT_SIZE(Context, kContextBytes);

/// The name of a region slot in the logs.
const char* SlotName(uint32_t slot);

// Preparation (blur_prepare.cpp).

/// Fills the version words, the result word (-1), the level choice, the threshold line, the
/// copies of the frame fields and the three levels' regions, from the frame header, the log flags,
/// the pyramid inputs and the frame size that the filter filled.
void Prepare(Context* ctx);

/// Lays the tile grid of one region of one level: tiles of a power of two, centred on sub-windows
/// of the region, at most `maxTilesX` by `maxTilesY`, kept inside the level's width and height.
/// The sub-window sizes are made even and written back; `startX` and `startY` get up to 16 edges.
void createROI(double width, double height, double x0, double y0, double x1, double y1,
               double maxTilesX, double maxTilesY, double* subWinWidth, double* subWinHeight,
               int* tilesX, int* tilesY, double* tileWidth, double* tileHeight, double* startX,
               double* startY, unsigned char log);

// The computation (blur_metric.cpp, blur_wavelet.cpp).

/// Measures every tile of every enabled region of the used level, reading the level's plane from
/// `levels[usedLevel]` (firmware addresses of levels 0 to 2); the outcome is the result word.
void Process(Context* ctx, const unsigned char** levels);

/// One level of the 2-D Haar lifting transform. `lo` and `hi` hold (width / 2) x height values.
void hlwt2(short* img, int width, int height, short* a, short* h, short* v, short* d, short* lo,
           short* hi, unsigned char log);
void calcEmap(short* h, short* v, short* d, int width, int height, short* emap, unsigned char log);
void calcNoiseMAD_Mean(short* x, int width, int height, short* xMean, short* madMean,
                       short* madSigma, short* work, unsigned char log);
void calcNoiseFilter(short* x, int width, int height, short* xMedian, short* noiseFactor,
                     short* threshold, short* xSigma, short* xTh, unsigned char log);
void detectBlur(short* e1, short* e2, int width, int height, float* blurTh, float* blurConf,
                float* blurExtent, unsigned char log);
/// The truncating mean of `count` values, their sum taken in 32 bits; 0 for none.
short Mean(const short* x, int count);

void print2dRoiDBL(const short* data, int x, int y, int width, int height, int stride);
void printPyrRoiU8(const unsigned char* data, int x, int y, int width, int height, int stride);

}  // namespace irisk::BlurM
