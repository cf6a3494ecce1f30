// What the phase-detection path knows of one frame, gathered from the frame's metadata, the lens
// service and the noise model; and the header of an update buffer, which carries that description
// to the pixel engine's setup and back to the scene.
#pragma once

#include <cstdint>

#include "base/layout.h"
#include "irisk/abi/pdaf_context.h"
#include "irisk/records/pdaf_geometry.h"

namespace irisk::PDAF {

/// The frame's flash state as the phase-detection path reads it.
enum FlashState : uint8_t {
  kFlashOff = 0,
  kFlashTorch = 1,
  kFlashPreflash = 2,
  kFlashStrobe = 3,
};

struct FrameInfo {
  /// The focus-engine windows of the frame, in full-sensor pixels.
  struct AFE {
    Rect windowA;
    Rect windowB;
    int32_t roiType;  // the AF engine's ROI type word, also its vertical mode
    Rect afRect;
    Rect statsRect;
  };

  /// The focus-pixel correction windows that belong to AF windows A and B.
  struct FPC {
    Rect windowA;
    Rect windowB;
  };

  struct ShiftMap {
    uint16_t stride;
    int32_t x;  // sensor pixels
    int32_t y;
    int32_t width;
    int32_t height;
    int32_t mapWidth;  // samples
    int32_t mapHeight;
    int16_t bias;
    uint16_t scale;
  };

  uint8_t camera;
  uint64_t frameIndex;
  uint32_t sequence;  // the focus map's index
  uint32_t scaleX;
  uint32_t scaleY;
  Rect activeRect;
  uint64_t timestamp;  // ms
  uint8_t pdafEnable;
  uint8_t focusMapRequest;
  uint16_t lensPosition;
  int16_t lensTarget;
  uint8_t lensState;
  uint8_t flashState;  // FlashState
  uint8_t flashFocusCanStart;
  uint8_t shiftMapFlag;
  uint8_t frameFlag;
  int32_t method;  // the focus method in force, coded as the focusing behaviour's methods
  float noiseModel0;
  float noiseModel1;
  float noiseCoefficient;
  float sensorGain;
  float gainFactor;
  float exposure;
  float rate0;
  float rate1;
  uint16_t lightLevel;
  uint16_t curveWord;      // its high byte is the curve input
  float gravityAngles[3];  // degrees between gravity and the three axes
  AFE afe;
  FPC fpc;
  ShiftMap shiftMap;

  uint8_t curveInput() const { return static_cast<uint8_t>(curveWord >> 8); }
};
ASSERT_SIZE(FrameInfo::AFE, 17 * 4);
ASSERT_SIZE(FrameInfo::FPC, 8 * 4);

/// The first 512 bytes of an update buffer (520,704 bytes); the pixel-engine context follows.
struct Update {
  static constexpr uint32_t kBufferBytes = 520704;
  static constexpr uint32_t kContextOffset = 512;
  static constexpr int kNoiseSteps = 65;

  uint32_t regionIndex;  // the region's index; 0xFFFFFFFF for a focus-map update
  Rect sensorRect;
  Rect tileRect;
  Rect regionRect;
  int32_t tilePixels[2];
  Vector2 regionTiles;
  FrameInfo frameInfo;
  uint16_t noiseTable[kNoiseSteps];  // written by the setup
  float zeroShiftDefocus;            // the defocus that a shift of 0 means; written by the setup
};
static_assert(sizeof(Update) <= Update::kContextOffset, "the update header outgrew its 512 bytes");

/// The context behind an update's header (the header must head a whole update buffer).
inline PixelEngine::Context& ContextOf(Update& update) {
  return *reinterpret_cast<PixelEngine::Context*>(reinterpret_cast<uint8_t*>(&update) +
                                                  Update::kContextOffset);
}
inline const PixelEngine::Context& ContextOf(const Update& update) {
  return *reinterpret_cast<const PixelEngine::Context*>(reinterpret_cast<const uint8_t*>(&update) +
                                                        Update::kContextOffset);
}

}  // namespace irisk::PDAF
