// What the capture core keeps of host metadata: the section layout that each new buffer takes,
// the power supply's last reading for its section, and the geometry and count of the raw frames
// whose host metadata the host hands in. All of it is used on the serving task.

#pragma once

#include <cstdint>

#include "irisk/abi/host_metadata.h"

namespace irisk {

/// The capture core's host-metadata state; the core takes it in as a base.
struct sCaptureCoreHostMetaState {
 protected:
  // Host metadata sections: which ones each new buffer lists, and their sizes and offsets in a
  // buffer long enough for all of them.
  uint64_t hostSections_ = 0;  // bit k: section k is listed
  uint32_t hostSectionBytes_[kHostMetaSections] = {};
  uint32_t hostSectionOffset_[kHostMetaSections] = {};
  uint32_t hostMetaBytes_ = kHostMetaHeaderBytes;  // where the layout's last section ends
  bool hostLayoutWarned_ = false;  // a buffer too short for the layout has been reported
  // The power supply's last reading: its request word and eight values, -1000 until one is made.
  int32_t powerWord_ = 0;
  float powerValues_[8] = {};

  struct sRawInputGeometry {
    uint32_t frames;
    uint16_t width;
    uint16_t height;
    uint16_t stride;
    uint8_t format;
  };
  sRawInputGeometry rawInput_ = {};
  uint8_t replayOption_ = 0;     // the frames in flight are replayed ones
  uint8_t lensShadingFlag_ = 0;  // the held shading buffer's flag for host-given frames
  uint32_t hostFrameCount_ = 0;  // frames converted from host metadata

 public:
  /// The host metadata's section table, laid out as a buffer without a length limit would be.
  bool HostSectionPresent(unsigned section) const {
    return section < kHostMetaSections && ((hostSections_ >> section) & 1) != 0;
  }
  uint32_t HostSectionOffset(unsigned section) const {
    return section < kHostMetaSections ? hostSectionOffset_[section] : 0;
  }
  uint32_t HostSectionSize(unsigned section) const {
    return section < kHostMetaSections ? hostSectionBytes_[section] : 0;
  }
  uint32_t ConvertedFrames() const { return hostFrameCount_; }
};

}  // namespace irisk
