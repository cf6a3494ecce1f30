// The generation-6 capture filter's sensor contexts: which context the sensor streams in (normal,
// low light, high frame rate, full resolution), the switch under way between two of them, and
// the exposure kept across the switches.

#pragma once

#include <cstdint>

#include "irisk/exposure/ae_results.h"

namespace irisk {

/// One switch of the sensor's context while it streams.
struct sQuilContextSwitch {
  uint32_t from;
  uint32_t to;
  uint32_t framesToWait;       // counted down at each frame sync
  sAEMetaDataExt request;      // the exposure result that asked for the switch
  sAEMetaDataExt stillFrames;  // a full-resolution still's frames
  sAEMetaData restore;         // the exposure to put back after a full-resolution still
  uint8_t restorePending;      // the restore record is queued after the next switch
};

/// The exposure of the normal context, kept while the sensor runs another.
struct sQuilSavedExposure {
  uint32_t exposureClocks;
  uint32_t exposureTimeUs;
  uint32_t frameLength;
  uint16_t gains[3];  // analog, sensor digital, ISP digital
};

/// The high-frame-rate mode: none, a sensor context, or exposure-driven without a sensor change.
enum eQuilHighFrameRate : uint8_t { kHighFpsNone = 0, kHighFpsContext = 1, kHighFpsExposure = 2 };

struct sQuilContextState {
  sQuilContextSwitch* contextSwitch_ = nullptr;  // made with the filter
  uint16_t targetFrameRate_ = 0;                 // 8.8, of the configuration switched to
  eQuilHighFrameRate highFrameRate_ = kHighFpsNone;
  sQuilSavedExposure savedNormal_ = {};
  bool savedNormalValid_ = false;
  uint32_t fullResFrameLength_ = 0;  // the frame length when full resolution was entered
  int32_t sensorContext_ = -1;       // the context the sensor streams in; -1 none yet
  bool hdrConfiguration_ = false;    // the configuration switched to has two exposures
};

}  // namespace irisk
