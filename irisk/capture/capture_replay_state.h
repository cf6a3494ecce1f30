// What the capture core keeps of a replay of stored frames: the replay under way (its frames'
// names or host buffers, what has been read of them and how far it has got), the request that
// waits for the replay machine, the machine itself, and the replayed frame's held host metadata
// and raw layout. All of it is used on the serving task.

#pragma once

#include <cstddef>
#include <cstdint>

#include "irisk/capture/capture_state.h"
#include "vrm/io/sCIOObjectCmd.h"

namespace vrm {
class CBuffer;
struct sFSM;
}  // namespace vrm

namespace irisk {

/// The capture core's replay state; the core takes it in as a base.
struct sCaptureCoreReplayState {
  /// The replay input's pixel format as the stored metadata gives it.
  struct sReplayPixelFormat {
    uint32_t format;
    uint32_t packing;
    uint8_t flag;
    uint32_t companding;
  };
  static constexpr size_t kReplayNameBytes = 256;
  /// The replay under way: which frames, where they come from, and how far it has got.
  struct sReplayControl {
    uint8_t loopback;  // restarts at frame 0 after the last
    char rawName[kReplayNameBytes];
    char sifrName[kReplayNameBytes];
    uint64_t frameCount;  // non-zero while a replay is set up
    uint64_t frameIndex;  // the next frame
    int32_t inputOption;  // 0 base names with a frame number, else full names; 2 host buffers
    char metaName[kReplayNameBytes];
    uint8_t* pInputHostMetaData;  // the metadata file's contents
    uint8_t* pInputRawData;
    uint8_t* pInputSifrRawData;
    uint64_t rawAllocation;
    uint64_t metaAllocation;
    uint64_t sifrAllocation;
    vrm::CBuffer* pInputHostMetaBuffer;  // input option 2
    vrm::CBuffer* pInputRawBuffer;
    sReplayPixelFormat format;
    uint8_t frameFlag;   // cleared as each frame's metadata is set up
    uint32_t frameRate;  // frames per second; 0 paces by the sensor's frame time
    uint8_t singleFile;  // one raw file for every frame
    uint8_t deferredAck;
    uint8_t sifrTriggered;
    uint64_t metaLength;  // what was read of the files
    uint64_t rawLength;
  };
  sReplayControl replay = {};

 protected:
  struct sReplayRequest {
    uint8_t loopback;
    char rawName[kReplayNameBytes];
    char sifrName[kReplayNameBytes];
    char metaName[kReplayNameBytes];
    uint64_t frameCount;
    int32_t inputOption;
    vrm::CBuffer* rawBuffer;
    vrm::CBuffer* metaBuffer;
    uint8_t deferredAck;
  };
  sReplayRequest replayRequest_ = {};  // the accepted request until the machine takes it
  vrm::sDeferredCmd replayRequestCommand_;
  vrm::sDeferredCmd replayCommand_;  // the replay being answered at its end
  vrm::sFSM* replayFsm_ = nullptr;
  char replayFsmName_[kCaptureMachineName] = {};
  vrm::CBuffer* replayHostMeta_ = nullptr;  // the host metadata of the frame being replayed
  uint64_t replayRawFormat_ = 0;            // the stored frame's raw format word
  uint32_t replayLineBytes_ = 0;
  uint32_t replayLines_ = 0;

 public:
  const sReplayPixelFormat& ReplayPixelFormat() const { return replay.format; }
};

}  // namespace irisk
