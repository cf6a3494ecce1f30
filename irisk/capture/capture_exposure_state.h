// What the capture core keeps of exposure application: the two sensor-update queues, the record
// that a bracket interrupts, the gain limits of the sensor mode, the frame lengths on their way
// into the sensor's frames, and the frame number and exposure flags that the next set takes. All
// of it is used on the serving task.

#pragma once

#include <cstdint>

#include "irisk/capture/frame_lengths_in_flight.h"
#include "irisk/records/ae_metadata.h"

namespace irisk {

class CImageCaptureAEMultiQ;

/// The capture core's exposure-application state; the core takes it in as a base.
struct sCaptureCoreExposureState {
 protected:
  // The sensor-update queues: the exposure sets, and the repeating infrared sequences.
  CImageCaptureAEMultiQ* updates_ = nullptr;
  CImageCaptureAEMultiQ* repeatUpdates_ = nullptr;
  // What the frames had before a bracket, queued again after its last frame.
  sAEMetaData savedRecord_ = {};
  // The gain limits are the sensor mode's: the analog gain from the
  // sensor's information, the ISP and sensor digital gains our choice until the sensor drivers
  // give theirs (16 and 8 in 8.8).
  uint16_t lastHdrRatio_ = 256;
  uint16_t maxAnalogGain_ = 256;
  uint32_t ispGainLimit_ = 16 * 256;
  uint32_t digitalGainLimit_ = 8 * 256;
  bool lastTriggerRSync_ = false;
  uint32_t lastSifSkipRatio_ = 0;
  // Frame lengths that the sensor was sent and that the frames the record describes do not run
  // yet. Once one is in effect, the record names it in place of the request's.
  CFrameLengthsInFlight frameLengths_;
  uint32_t nextFrameNumber_ = 0;
  uint16_t aeFlagsSeen_ = 0;

 public:
  uint32_t NextFrameNumber() const { return nextFrameNumber_; }
};

}  // namespace irisk
