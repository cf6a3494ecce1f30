// The generation-6 capture filter's stream: its configuration and size, the input mode, the pause
// that the exposure filter drives, the secondary readout, and what a start keeps for a restart.

#pragma once

#include <cstdint>

#include "irisk/capture/gen6/quil_records.h"
#include "irisk/records/capture_modes.h"

namespace irisk {

class CQuilTofSequencer;

/// The stream's configuration and the state that start and stop keep.
struct sQuilStreamState {
  // Stream configuration.
  uint32_t configuration_ = 0;
  uint16_t width_ = 0;
  uint16_t height_ = 0;
  eStreamingMode streamingMode_ = kStreamingDma;
  uint16_t frameSkipInterval_ = 1;
  uint16_t frameSkipCounter_ = 0;
  uint32_t frameRate_ = 0;  // 1/256 fps
  uint16_t sideband_ = 0x8000;
  uint8_t splitPdRequest_ = 0;
  bool splitPdActive_ = false;
  eQuilPauseState pauseState_ = kPauseStreaming;
  uint16_t pauseMinimum_ = 0;  // units of 100 µs
  uint16_t pauseLengths_[4] = {};
  uint8_t dataPath_ = 3;  // low nibble: the receiver path is live; high nibble: frames in standby
  bool streaming_ = false;
  // The stream's start of a slave sensor waits for its master, and no start reached the sensor
  // yet: until one does, no frame can come.
  bool sensorStartPostponed_ = false;
  bool frameStarted_ = false;
  bool fvSeen_ = false;
  bool zoomStandby_ = false;
  bool binned_ = false;
  bool sifrActive_ = false;
  bool sifrSecondFrame_ = false;
  uint8_t sifrMode_ = 0;
  bool sifrRequest_ = false;
  uint8_t quadFullRes_ = 0;
  uint8_t fullResRequestState_ = 0;
  bool flashOwnsFocus_ = false;
  bool explicitProcWindow_ = false;
  uint16_t procWindow_[4] = {};  // x, y, width, height of the stored window
  bool captureEnabled_ = true;
  uint16_t forcedFrameRate_ = 0;  // 8.8; 0 none
  bool replayCompressed_ = false;
  uint8_t hdrBytes_[4] = {};
  float hdrFloat_ = 0.0f;
  uint32_t rawPixelFormat_ = 0;
  uint8_t readoutWord_ = 0;
  uint8_t compression_ = 0;
  uint64_t formatWord_ = 0;
  uint16_t stopTimeoutMultiplier_ = kQuilWatchdogMultiplier;  // frame periods
  // A replay's stream quiets the strobe's line and stretches the watchdog; the stop undoes it.
  bool replayDetached_ = false;
  uint16_t multiplierBeforeReplay_ = kQuilWatchdogMultiplier;

  // Start and stop.
  uint32_t startStatistics_[6] = {};
  uint16_t outputWidth_ = 0;
  uint16_t outputHeight_ = 0;
  bool nvmLoadRequested_ = false;
  bool nvmLoaded_ = false;
  uint32_t nvmLoadArgument_ = 0;
  int32_t appliedConfiguration_ = -1;
  int32_t testPattern_ = -1;       // none
  uint16_t currentFrameRate_ = 0;  // 8.8
  uint16_t initialFrameRate_ = 0;  // 8.8, set by command
  bool keepExposureOverRestart_ = false;
  bool restoreExposure_ = false;
  struct sRestartStore {
    uint32_t exposureLines;
    uint32_t exposureTimeUs;
    uint16_t analogGain;
    uint16_t sensorDigitalGain;
    uint16_t ispGain;
    uint16_t wbGain[4];
    int16_t ccm[9];  // the colour block: the colour-correction matrix, 4.12
    uint16_t flashLevel;
  };
  sRestartStore restartStore_ = {};
  uint32_t sifrReadoutOffset_ = 0;
  uint32_t startCounters_[3] = {};
  uint16_t startGain_ = 256;
  uint32_t recoveryCount_ = 0;
  uint32_t frameRateWord_ = 1;
  uint16_t frameRequestCode_ = 14;
  uint8_t recordModeIndex_ = 1;
  uint32_t binningMode_ = 0;
  bool armMissed_ = false;  // the sensor interface refused the last arm
  uint8_t streamBytes_[4] = {};
  bool inSync_ = false;
  bool tofHardwareRequest_ = false;   // the time-of-flight sequence asks for its set-up
  CQuilTofSequencer* tof_ = nullptr;  // the time-of-flight sequence; none without its sensor
};

}  // namespace irisk
