// What the face assist of the white-balance engine knows about a frame: the faces, the skin
// samples and where their white lies. One per engine, allocated zero-filled; the engine fills the
// face list and the samples' histogram coordinates and reports several fields in its metadata.
#pragma once

#include <cstdint>

namespace irisk {

inline constexpr unsigned kFdAWBTiles = 256;        // the 16 x 16 tile grid
inline constexpr unsigned kFdAWBSkinSamples = 258;  // two face windows, then the tiles
inline constexpr unsigned kFdAWBFaces = 10;

struct sFdAWBFace {
  uint32_t x;  // sensor coordinates
  uint32_t y;
  uint32_t width;
  uint32_t height;
};

struct fdAWBMetaData {
  uint8_t camera;         // for the debug overlays
  int32_t status;         // 0: the histogram was modified; 1: fewer than two skin samples; 5: reset
  float appliedStrength;  // applied to the histogram this frame
  float tileRGB[kFdAWBTiles][3];  // mean colour of each tile, 0 for an empty one
  uint16_t validTiles;
  float windowRGB[2][3];
  uint16_t windowCount;
  float skinRGB[kFdAWBSkinSamples][3];
  float skinBin[kFdAWBSkinSamples][2];  // histogram coordinates
  uint16_t skinCount;
  uint32_t faceCount;
  int32_t mainFace;  // -1: none
  sFdAWBFace face[kFdAWBFaces];
  uint16_t frameWidth;  // the face detector's frame, whose pixels the faces are in
  uint16_t frameHeight;
  uint32_t faceFrames;  // consecutive frames with a main face
  uint8_t valid;        // the previous frame produced a result
  uint8_t tileProb[kFdAWBTiles];
  float skinX;  // smoothed skin position
  float skinY;
  float skinSumX;  // the weighted skin mean's sums
  float skinSumY;
  float whiteX;  // smoothed white estimate
  float whiteY;
  float rawWhiteX;  // this frame's estimate
  float rawWhiteY;
  float strength;
  float targetStrength;
  float skinSpread;
  float minTableDistance;
  float insideFraction;
  float countConfidence;
  float spreadConfidence;
  float distanceConfidence;
  float fractionConfidence;
  uint32_t histTotal;
  uint32_t templateTotal;
  uint32_t histInside;
};

}  // namespace irisk
