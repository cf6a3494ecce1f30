// The generation-6 capture filter's exposure control: the two sensor-update queues, the delayed
// focus moves, the requests that reach the exposure filter, and the limits that an exposure result
// is fitted into.

#pragma once

#include <cstdint>

#include "irisk/capture/frame_lengths_in_flight.h"
#include "irisk/records/ae_metadata.h"
#include "irisk/records/awb_metadata.h"

namespace vrm {
class CFifo;
class CPool;
}  // namespace vrm

namespace irisk {

class CImageCaptureAEMultiQ;
struct sAEMetaDataExt;

/// The sensor-update queues and the exposure limits.
struct sQuilExposureState {
  // Sensor updates.
  CImageCaptureAEMultiQ* updates_ = nullptr;
  CImageCaptureAEMultiQ* updates2_ = nullptr;
  vrm::CPool* delayedFocusPool_ = nullptr;
  vrm::CFifo* delayedFocus_ = nullptr;
  int32_t pendingUpdateSets_ = 0;
  uint32_t aeRequest_[2] = {1, 1};
  uint32_t lastAEUpdateRequest_ = 0;
  uint32_t lastAEUpdateCounter_ = 1;
  uint16_t nextAEFrame_ = 0;  // the frame number that the next exposure result is for
  int32_t initialExposure_ = -1;
  int32_t initialAnalogGain_ = -1;
  uint16_t requestedFrameRate_ = 0;  // 8.8, for the next capture start
  sAWBMetaData wbCurrent_ = {};      // the white balance that the last result gave
  // A result shorter than a whole one, with the rest zero: its frame lists no parameter sets.
  // Made when the first such result arrives.
  sAEMetaDataExt* shortResult_ = nullptr;

  // Exposure limits.
  uint16_t maxAnalogGain_ = 256;
  uint32_t digital1Max_ = 16 * 256;  // the ISP's digital gain
  uint32_t digital2Max_ = 8 * 256;   // the sensor's digital gain
  bool updateWindows_ = false;       // the sensor's I2C updates are timed to its blanking
  bool shortMargin_ = false;
  bool halfHeightMargin_ = false;
  uint8_t stillRequestState_ = 0;  // the full-resolution still request, 0 to 3
  uint32_t stillRequestCounter_ = 0;
  bool stillFrame_ = false;
  bool irBracket_ = false;  // an IR bracket runs on the exposure queue
  // The applied exposure as the first frame of a bracket found it, queued after its last frame.
  sAEMetaData bracketRestore_ = {};
  bool irMode_ = false;  // sensor write failures are logged and the set goes on
  uint16_t lastHdrRatio_ = 256;
  uint32_t watchdogFrames_ = 4;  // frames the watchdog waits after a frame-length change
  // The frame lengths that the sensor took and that the record's frames do not run yet.
  CFrameLengthsInFlight frameLengths_;
};

}  // namespace irisk
