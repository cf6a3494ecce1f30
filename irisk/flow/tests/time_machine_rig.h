// A frame history on its own task with a pipe on every pin, the pools that the flow binds to it,
// and frames made the way the capture filter and the flow hand them over.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "irisk/abi/host_metadata.h"
#include "irisk/flow/history/CTimeMachineTamb.h"
#include "irisk/records/flow_numbers.h"
#include "irisk/records/host_metadata_writer.h"
#include "vrm/buffers/CBuffer.h"
#include "vrm/buffers/CBufferPoolStatic.h"
#include "vrm/testing/CMultiFilterHarness.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk::testing {

inline constexpr int kHistoryPriority = 40;
inline constexpr uint64_t kRigChannels = CTimeMachine::kChannels;
inline constexpr uint64_t kImageBytes = 64;
inline constexpr uint64_t kPoolBuffers = 24;
// The host metadata of these frames: the frame description, focus, colour, the secondary
// exposure and the colour-shading section, as the capture core lays them out.
inline constexpr uint64_t kHostSections =
    1ull << kHostMetaInput | 1ull << kHostMetaExposure | 1ull << kHostMetaFocus |
    1ull << kHostMetaColour | 1ull << kHostMetaLocalHistogram | 1ull << kHostMetaSecondaryExposure;
inline constexpr uint64_t kHostBytes = 24 * 1024;

/// A frame's parts and the words that tell it apart.
struct sFrameSpec {
  uint32_t number = 0;
  uint64_t timestamp = 0;
  uint32_t syncWord = 0;
  uint32_t exposureUs = 20000;
  int64_t focus = 0;  // each of the sixteen focus sums
  bool still = false;
  uint32_t stillType = 0;      // 1: a still that is output twice, the second time as the final one
  vrm::Semaphore afReady = 0;  // the focus record's ready signal; 0 for none
  bool bracketStill = false;   // one frame of a bracketed still, taken with bracketing mode 15
  bool stillMaster = false;
  bool previewMaster = false;
  bool multiCamera = false;  // asks for exposure processing across the cameras
  bool sifr = false;  // a secondary exposure, whose image comes in slot 8 marked number + 1000
};

class TimeMachineRig : public ::testing::Test {
 protected:
  TimeMachineRig();
  ~TimeMachineRig() override;

  /// Posts one frame of `channel` on input 0: image, metadata and host metadata, the image again
  /// as its capture image. The history takes over the references.
  void PostFrame(uint64_t channel, const sFrameSpec& spec);
  /// The next message of an output, or an empty list when none comes at once.
  std::vector<vrm::CBuffer*> Next(uint64_t channel, uint64_t output, sFramePayload* payload);
  /// Releases whatever waits on the outputs of the channel.
  void Drain(uint64_t channel);
  /// Releases a message's buffers.
  static void Release(const std::vector<vrm::CBuffer*>& buffers);
  /// The frame number that a message's metadata carries.
  static uint32_t FrameOf(const std::vector<vrm::CBuffer*>& buffers);
  static sMetaData* Meta(vrm::CBuffer* buffer) { return buffer->Data<sMetaData>(); }
  uint64_t FreeBuffers() const;

  vrm::CNativeRig rig;
  std::unique_ptr<vrm::CBufferPoolStatic> images;
  std::unique_ptr<vrm::CBufferPoolStatic> metas;  // the capture filter's
  std::unique_ptr<vrm::CBufferPoolStatic> hosts;  // the capture filter's host metadata
  std::unique_ptr<vrm::CBufferPoolStatic> historyMetas[kRigChannels];
  std::unique_ptr<vrm::CBufferPoolStatic> historyHosts[kRigChannels];
  std::unique_ptr<CTimeMachineTamb> history;
  std::unique_ptr<vrm::CMultiFilterHarness<CTimeMachineTamb>> harness;
};

}  // namespace irisk::testing
