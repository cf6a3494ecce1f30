// The generation-6 capture filter's frame in flight: the buffers that the frame holds, the
// host-metadata section table, the error and frame counters, and the times of the last sensor
// events.

#pragma once

#include <cstdint>

#include "irisk/capture/gen6/quil_records.h"
#include "irisk/records/frame_metadata.h"

namespace vrm {
class CBuffer;
}  // namespace vrm

namespace irisk {

/// The buffers, counters and times of the frames in flight.
struct sQuilFrameState {
  // Frame buffers in flight.
  vrm::CBuffer* raw_ = nullptr;
  vrm::CBuffer* rawSecond_ = nullptr;
  vrm::CBuffer* sifrRaw_ = nullptr;
  vrm::CBuffer* thumbnail_ = nullptr;
  vrm::CBuffer* fepOutput_ = nullptr;
  vrm::CBuffer* metaCurrent_ = nullptr;
  vrm::CBuffer* metaPrevious_ = nullptr;
  sMetaData* meta_ = nullptr;
  vrm::CBuffer* hostMeta_ = nullptr;
  vrm::CBuffer* hrLtm_ = nullptr;  // "currSettingHRLTM"
  bool hrOn_ = false;
  vrm::CBuffer* lsc_ = nullptr;
  vrm::CBuffer* lscApplied_ = nullptr;
  vrm::CBuffer* ltm_ = nullptr;
  vrm::CBuffer* misc_ = nullptr;
  vrm::CBuffer* ispJob_ = nullptr;
  vrm::CBuffer* afStatsA_ = nullptr;
  vrm::CBuffer* afStatsB_ = nullptr;
  uint32_t rawStride_ = 0;
  bool stopReady_ = false;  // the stop-ready flag byte
  uint64_t afFlashMarker_ = 0;
  uint64_t afFlashPending_ = 0;  // the AF-flash value that a delayed focus entry hands over
  sQuilFrameDescriptor* descriptor_ = nullptr;
  sQuilFrameDescriptor descriptorRecord_ = {};

  // Host-metadata sections: enabled, offset, size.
  struct sHostMetaSection {
    uint32_t enabled;
    uint32_t offset;
    uint32_t size;
  };
  sHostMetaSection* hostSections_ = nullptr;  // kHostMetaSections
  uint32_t* hostSideTable_ = nullptr;         // kHostMetaSideEntries
  uint32_t hostReport_[kQuilHostMetaReportEntries] = {};

  // Counters.
  uint32_t outputFrames_ = 0xFFFFFFFF;  // -1: the first frame becomes frame 0
  uint32_t droppedFrames_ = 0;
  uint32_t droppedFrameBase_ = 0;
  uint32_t missedArmCount_ = 0;
  uint32_t sifErrors_ = 0;
  uint32_t motionErrors_ = 0;
  uint32_t lpdpErrors_ = 0;
  uint32_t throttleEvents_ = 0;
  uint32_t rvsyncCount_ = 0;
  uint32_t rvsyncAtNewFrame_ = 0;  // the count when the frame now set up began
  uint32_t processedFrames_ = 0;
  uint32_t lscCounter_ = 0;
  uint32_t lscCalibration_[2] = {};
  bool lscPending_ = false;
  bool lscSent_ = false;
  uint32_t ltmCounter_ = 0;
  int32_t startupFrames_ = 3;
  int32_t sidebandEvents_ = -1;
  uint16_t frameErrorFlags_ = 0;   // what the host metadata's frame section reports
  uint32_t strobeFaultState_ = 0;  // bit 0: the strobe's fault line is latched
  uint16_t motionSamples_ = 0;     // in this frame's host metadata
  uint32_t recoveryFrames_ = 0;    // left in a receiver-error recovery

  // Times, ISP time code.
  uint64_t lastRisingVsync_ = 0;
  uint64_t lastFallingVsync_ = 0;
  uint64_t lastSifArm_ = 0;
  uint64_t pauseStart_ = 0;
  uint64_t frameTime_ = 0;
  uint64_t timeOffset_ = 0;
  uint64_t hostMetaTimes_[2] = {};

  // Host metadata.
  uint32_t hostMetaEnd_ = 0;            // the end of the last enabled section
  uint32_t hostFrameSize_ = 0;          // width | height << 16 of the last converted host buffer
  uint32_t frameCounter_ = 0xFFFFFFFF;  // frames converted from host buffers
  // The power supply's last readings for the power section: four temperatures (degrees Celsius),
  // then four power values.
  float powerReadings_[8] = {};
};

}  // namespace irisk
