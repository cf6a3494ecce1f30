// What the capture core keeps of its capture and of the frame under way: the capture state and
// its helper tasks, the stream's pause, the frame counts and error counts, the frame-done
// watchdog's span, the frame skip, the second readout's and the sideband's switches, the
// configuration and rate in force, the frame events' time codes and the exposure filter's start
// values. All of it is used on the serving task.

#pragma once

#include <cstdint>

#include "irisk/capture/capture_state.h"
#include "irisk/records/capture_modes.h"

namespace irisk {

/// The capture core's capture and frame state; the core takes it in as a base.
struct sCaptureCoreFrameState {
  static constexpr int32_t kDefaultFrameLimit = 4;
  static constexpr int kStartupFrames = 3;
  // The sideband word: bit 15 the sensor streams over the link's sideband, so that its frames are
  // captured through the sensor interface and its source is started for each frame; bits 0-2 the
  // sideband data paths in use; bit 13 an SDP word with data was seen; bit 14 split-PD was just
  // enabled (its first sideband errors are expected).
  static constexpr uint16_t kSidebandStreaming = 1u << 15;
  static constexpr uint16_t kSidebandPaths = 0x7;
  static constexpr uint16_t kSidebandSdpSeen = 1u << 13;
  static constexpr uint16_t kSidebandSplitPdEnabled = 1u << 14;

 protected:
  // Capture and frame state; the capture state itself is the core's own.
  eTaskState sensorBoot_ = kTaskIdle;
  eTaskState captureStart_ = kTaskIdle;
  bool streaming_ = false;
  bool startWhenPrepared_ = false;
  bool stopWhenPrepared_ = false;
  eStreamingMode captureMode_ = kStreamingDma;
  uint8_t pauseState_ = 0;
  uint64_t pauseStart_ = 0;
  uint16_t pauseMinimum_ = 0;
  uint16_t pauseLengths_[4] = {};
  int32_t rvsyncCount_ = -1;      // counted where the frame starts are seen
  int32_t rvsyncProcessed_ = -1;  // counted by the generation-12 signal processor
  int32_t frameNumber_ = 0;
  int32_t startupFrames_ = kStartupFrames;
  uint32_t notCaptured_ = 0;
  uint32_t missedArm_ = 0;
  uint32_t sifErrors_ = 0;
  uint32_t motionErrors_ = 0;
  uint32_t lpdpErrors_ = 0;
  uint32_t projectorErrors_ = 0;
  uint32_t throttleErrors_ = 0;
  uint32_t timeoutRetries_ = 0;
  uint32_t sifStatus_ = 0;
  uint16_t projectorErrorFlags_ = 0;  // the frame's error flags
  static constexpr uint16_t kFrameErrorReceiver = 1u << 0;
  int32_t frameCountLimit_ = kDefaultFrameLimit;
  bool replayDetached_ = false;  // the drivers talk to the dummy bus during a replay
  bool replayLimit_ = false;     // the watchdog's span is the replay's
  int32_t limitBeforeReplay_ = kDefaultFrameLimit;
  uint16_t frameSkip_ = 1;
  uint16_t frameSkipRequested_ = 1;
  bool frameSkipPending_ = false;
  uint16_t singleHeightForSlaves_ = 0;
  bool sifrActive_ = false;
  bool dualBank_ = false;
  uint16_t sidebandFlags_ = 0;  // kSideband*
  // The second readout's settings, as the properties set them.
  uint32_t sifrControl_ = 0;
  uint8_t sifrMode_ = 0;
  uint32_t sifrSplitControl_ = 0;
  uint8_t sifrRawOption_ = 0;
  uint32_t sifBinning_ = 0;
  bool zoomUpdate_ = false;
  float sensorTemperature_ = 0.0f;
  uint32_t ticksPerFrame_ = 0;
  // Per sensor-configuration mode: six floats that two commands fill, zero until then.
  static constexpr int kConfigurationModes = 13;
  float modeParameters_[kConfigurationModes][6] = {};
  bool armed_ = false;
  bool armAllowed_ = true;
  // A late consumer acknowledgement arms only when a go step left the arming to it; none of the
  // go steps does, so a late signal neither arms twice nor rotates the metadata mid-frame.
  bool armOnAck_ = false;
  uint16_t frameRate_ = 0;  // 8.8 frames per second
  uint16_t frameRateRequested_ = 0;
  uint64_t lpdpFrequency_ = 0;  // the serial link's rate for the started configuration
  uint32_t configuration_ = 0;
  int32_t lastStartedConfiguration_ = -1;
  uint16_t outputWidth_ = 0;
  uint16_t outputHeight_ = 0;
  uint16_t statsDecimation_ = 1;
  uint64_t rvsyncTime_ = 0;
  uint64_t frameStartTime_ = 0;
  uint64_t streamingStartTime_ = 0;  // time code of the last streaming-start command
  uint64_t frameDoneTime_ = 0;
  uint64_t lastGoTime_ = 0;
  uint64_t rvsyncTimeUs_ = 0;
  // The exposure filter's start values.
  int32_t startExposureLines_ = -1;
  int32_t previousExposureLines_ = -1;
  uint16_t startFrameRate_ = 0;
  uint8_t startExposureMode_ = 0;
  uint16_t startAnalogGain_ = 256;

 public:
  uint16_t ProjectorErrorFlags() const { return projectorErrorFlags_; }
  eTaskState SensorBootState() const { return sensorBoot_; }
  eTaskState CaptureStartState() const { return captureStart_; }
  bool IsStreaming() const { return streaming_; }
  uint8_t PauseState() const { return pauseState_; }
  int32_t FrameNumber() const { return frameNumber_; }
  int32_t RVSyncCount() const { return rvsyncCount_; }
  uint32_t NotCapturedCount() const { return notCaptured_; }
  uint16_t FrameRate() const { return frameRate_; }
  int32_t FrameCountLimit() const { return frameCountLimit_; }
  /// The sensor temperature read at the last start of frame.
  float SensorTemperature() const { return sensorTemperature_; }
  uint32_t ConfigurationIndex() const { return configuration_; }
  eStreamingMode CaptureMode() const { return captureMode_; }
};

}  // namespace irisk
