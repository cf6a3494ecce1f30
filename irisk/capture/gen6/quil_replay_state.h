// The generation-6 capture filter's replay of stored frames: the host names raw frames and their
// host metadata (files read through the back channel, or buffers it hands over), and the filter
// feeds them through its per-frame flow as if the sensor had delivered them.

#pragma once

#include <cstdint>

#include "vrm/io/sCIOObjectCmd.h"

namespace vrm {
class CBuffer;
}  // namespace vrm

namespace irisk {

/// Where replayed frames come from.
enum eQuilReplayInput : uint32_t {
  kReplayNumberedFiles = 0,  // "name-N.raw" and "name-N.meta", or "name.raw" for one frame
  kReplayNamedFiles = 1,     // the names as they stand
  kReplayHostBuffers = 2,
};

/// The filter's replay state.
struct sReplayControl {
  static constexpr size_t kNameBytes = 256;

  uint8_t loop;  // start again at frame 0 after the last
  char rawName[kNameBytes];
  char sifrRawName[kNameBytes];
  uint64_t frameCount;   // 0: no replay
  uint64_t frameIndex;   // of the next frame
  uint32_t inputOption;  // eQuilReplayInput
  char metaName[kNameBytes];
  uint8_t* hostMetaMem;  // the file contents, in shared memory
  uint8_t* rawMem;
  uint8_t* sifrRawMem;
  uint32_t rawSize;
  uint32_t sifrRawSize;
  uint32_t hostMetaSize;
  vrm::CBuffer* hostMetaBuffer;  // the host's buffers of input option 2
  vrm::CBuffer* rawBuffer;
  uint32_t pixelFormat;
  uint32_t packType;
  uint8_t pixelFlag;
  uint32_t compandType;
  uint8_t keepHostMeta;
  uint8_t hostMetaHeld;
  uint32_t frameRateOverride;  // frames per second; 0 paces by the sensor's frame time
  uint8_t singleFile;
  uint8_t bracketValue[12];
  uint8_t bracketPair[12][2];
  uint8_t bracketCount;
  uint8_t deferredAck;  // the replay command is answered when the replay completes
  uint8_t sifDmaMode;   // replayed frames enter through the sensor-interface DMA path
  uint8_t sifrTriggered;
  uint8_t replayImmediate;
};

/// A replay request as the command brings it, kept until the machine takes it.
struct sQuilReplayRequest {
  const char* rawName;
  const char* sifrRawName;
  uint64_t frameCount;
  uint8_t loop;
  uint32_t inputOption;
  const char* metaName;
  vrm::CBuffer* rawBuffer;
  vrm::CBuffer* hostMetaBuffer;
  uint8_t deferredAck;
};

struct sQuilReplayState {
  sReplayControl replay_ = {};
  sQuilReplayRequest replayRequest_ = {};
  vrm::sDeferredCmd replayCommand_;  // a replay command answered when the replay completes
  bool replayFailed_ = false;        // the last replay ended on a read that failed
  uint32_t rawInputSource_ = 255;    // the reprocessing input's data source; 255 none yet
  bool dummyBusesSet_ = false;       // reprocessing has pointed the drivers at the dummy bus
  // The last replayed frame's outgoing host metadata, which the replay holds until the next
  // frame's set-up or its own end.
  vrm::CBuffer* replayHeldHostMeta_ = nullptr;
};

}  // namespace irisk
