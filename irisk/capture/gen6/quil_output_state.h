// The generation-6 capture filter's output: what frame output keeps between frames, the measured
// black level with its history, the zoom windows, and the defaults that other concerns read.

#pragma once

#include <cstddef>
#include <cstdint>

#include "irisk/abi/rect.h"
#include "irisk/records/zoom.h"

namespace irisk {

/// Frame output, black level and zoom.
struct sQuilOutputState {
  // Frame output.
  static constexpr size_t kLscKeyBytes = 16;
  static constexpr size_t kHostMetaHdrByte = 461;      // of the frame section
  static constexpr size_t kHostMetaBlackOffset = 224;  // of section 7: 15 measured black levels
  uint64_t messageSequence_ = 0;
  uint16_t focusValue_ = 0;
  uint8_t lscKey_[kLscKeyBytes] = {};
  uint32_t descriptorPhase_ = 0;
  bool frameSent_ = false;  // the frame's record has gone out; cleared at the frame's start
  uint32_t statsInterval_ = 1;
  float sensorTemperature_ = 0.0f;
  uint64_t framePeriodTicks_ = 0;
  uint32_t hdrGains_[2] = {256, 256};
  uint32_t hdrKneeProduct_ = 0;
  uint32_t hdrLongKnee_ = 0;

  // Black level.
  static constexpr uint32_t kBlackHistory = 64;
  int32_t blcHistory_[kBlackHistory][3][5] = {};  // normal, second exposure, second normal set
  uint32_t blcWrite_ = 0;
  uint32_t blcCount_ = 0;
  uint16_t blcLastGain_ = 0;
  int32_t blackOverride_ = -1;
  bool blcSingleValue_ = false;
  bool blackClamp_ = true;
  uint32_t blackCurrentSifr_[4] = {};
  uint16_t blackLevel16_ = 0;

  // Zoom windows: 0 the sensor crop, 1 the frame window, 2 the processing window, 3 the back-end
  // crops, 4 the thumbnails, 5 the distortion crop.
  static constexpr int kWindowSensorCrop = 0;
  static constexpr int kWindowFrame = 1;
  static constexpr int kWindowProcessing = 2;
  static constexpr int kZoomWindows = 6;
  struct sZoomState {
    uint32_t window[3][4];
    bool changed[kZoomWindows];
    uint32_t procSize[2];
    uint32_t backEndCrop[3][4];
    uint32_t backEndOutput[3][4];
    uint32_t backEndSize[3][2];
    uint32_t thumbnail[2][4];
    uint32_t distortionCrop[4];
    uint32_t distortionSize[2];
    uint32_t further[2][4];
    int32_t offset[2];
    uint32_t scale[2];  // 1000 = 1.0
    bool saved;         // a zoom update came while stopped
    bool savedReplay;   // the saved update is being applied
    uint8_t splitPdWindow;
  };
  sZoomState zoom_ = {};
  sZoomParam zoomSaved_ = {};  // a whole zoom record kept for the next streaming start
  uint32_t zoomRatio_ = 0;     // the record's two output factors, 1/1024 each
  uint32_t zoomSequence_ = 0;
  uint8_t zoomCompanion_ = 0;
  // The front-end scaler's rectangle and output size as the host last set them.
  sBTRect fsclRect_ = {};
  uint16_t fsclSize_[2] = {};
  // The processing windows that the host sets one by one; windows 1 to 3 keep a shadow size.
  static constexpr uint32_t kProcWindows = 7;
  struct sProcWindowEntry {
    sBTRect rect;
    sRectSize size;
    sRectSize shadow;
  };
  sProcWindowEntry procWindows_[kProcWindows] = {};
  uint16_t frameWidth_ = 0;  // the frame rectangle
  uint16_t frameHeight_ = 0;
  uint32_t sensorCrop_[4] = {};
  uint32_t sifrSkipRatio_ = 0;
  uint16_t readOutOffset_[2] = {};

  // Defaults that other concerns read.
  float floatParameters_[2] = {25.0f, 25.0f};
  uint32_t zoomScale_[2] = {1024, 1024};
  uint32_t zoomFactor_ = 256;
  uint32_t zoomFactors_[2] = {256, 256};
  float zoomGains_[2] = {1.0f, 1.0f};
  uint8_t lscDefaultIndex_ = 255;
  float scalerGains_[3][2] = {{2.0f, 0.5f}, {2.0f, 0.5f}, {2.0f, 0.5f}};
  uint32_t frameRequests_[2] = {};
  uint32_t sidebandControl_[2] = {};
};

}  // namespace irisk
