// The keypoint filter "Key": it closes the loop of the vision keypoint detector. For each frame of
// a channel the detector reports its keys, their count in each block of a 5 x 5 grid and how many
// responses clipped; the filter adapts the per-block thresholds and the two scaling shifts for the
// next frame and hands them on as an `sKeypointConfigRecord` on the channel's output, copies the
// keys into the frame's host metadata, and can show the 32 strongest on the debug overlay.
//
// Only a frame detected with the configuration last sent moves the loop on; one of an older
// configuration updates the overlay only.
//
// Six channels, one pin each way and one pool of configuration records each. Commands and frames
// run on the filter's task; the proxies below wait for it.
#pragma once

#include <cstdint>

#include "vrm/containers/CFifo.h"
#include "vrm/io/CMultiFilter.h"

namespace irisk {

struct sKeypointConfigRecord;
struct sMetaData;
struct sVisionKeypointOutput;

/// The filter's per-channel properties.
enum eKeypointProperty : uint32_t {
  ISP_PROPERTY_KEYPOINT_DUMP = 4736,  // non-zero: one diagnostic dump with the next frame
  ISP_PROPERTY_KEYPOINT_RESET_THRESH = 4737,
  ISP_PROPERTY_KEYPOINT_RESPONSE_SHIFT = 4739,  // -1: adaptive
  ISP_PROPERTY_KEYPOINT_KEYOUT_SHIFT = 4740,    // -1: adaptive
  ISP_PROPERTY_KEYPOINT_FIXED_THRESH = 4741,
  ISP_PROPERTY_KEYPOINT_OVERLAY = 4742,
  ISP_PROPERTY_KEYPOINT_LOW_MAGNITUDE = 4743,
  ISP_PROPERTY_KEYPOINT_HIGH_MAGNITUDE = 4744,
  ISP_PROPERTY_KEYPOINT_ADAPTIVE_THRESH = 4745,
  ISP_PROPERTY_KEYPOINT_ADAPTIVE_SHIFT = 4752,
};

/// The generation-neutral part: the multi-filter, its message pool and the held output buffer.
class CKeypoint : public vrm::CMultiFilter {
 public:
  static constexpr uint64_t kMessageBytes = 232;

  CKeypoint(const char* name, vrm::CObject* parent, int priority, uint32_t messages,
            uint64_t channels);
  ~CKeypoint() override;

  uint64_t ChannelCount() const { return channelCount_; }

 protected:
  /// Takes a configuration buffer from the channel's pool without waiting, when a pool is bound,
  /// and holds it; true when one is held.
  bool RequestOutputBuffer(uint64_t channel);
  /// Releases the held buffer, if any, and forgets it.
  void ReleaseOutputBuffer();

  uint32_t messageCount_;
  vrm::CPool messagePool_;
  vrm::CBuffer* heldBuffer_ = nullptr;
  sKeypointConfigRecord* heldRecord_ = nullptr;
  uint64_t channelCount_;
};

class CKeypointWexa : public CKeypoint {
 public:
  static constexpr uint64_t kStackSize = 2048;

  enum : int32_t { kCmdPropertyWrite = 0, kCmdPropertyRead = 1 };

  /// A channel's loop settings and state.
  struct sChannelRecord {
    uint32_t configSequence;  // configuration records sent
    uint32_t dumpRequest;
    uint8_t resetThresholdRequest;
    uint32_t lowMagnitude;
    uint32_t highMagnitude;
    int32_t forcedResponseShift;  // -1: adaptive
    int32_t forcedKeyOutShift;    // -1: adaptive
    uint32_t fixedThreshold;      // taken as 16 bits
    uint8_t fixedThresholdSet;
    uint8_t overlayEnable;
    uint8_t adaptiveThresholds;
    uint8_t adaptiveShift;
  };
  static constexpr sChannelRecord kChannelDefaults = {
      .configSequence = 0,
      .dumpRequest = 0,
      .resetThresholdRequest = 0,
      .lowMagnitude = 200,
      .highMagnitude = 450,
      .forcedResponseShift = -1,
      .forcedKeyOutShift = -1,
      .fixedThreshold = 1000,
      .fixedThresholdSet = 0,
      .overlayEnable = 0,
      .adaptiveThresholds = 0,
      .adaptiveShift = 0,
  };

  CKeypointWexa(const char* name, vrm::CObject* parent, int priority, uint32_t messages,
                uint64_t channels);
  ~CKeypointWexa() override;

  // The proxies: 0 when the command ran.
  int PropertyWrite(uint64_t channel, uint32_t property, uint32_t value);
  int PropertyRead(uint64_t channel, uint32_t property, uint32_t* value);

  const sChannelRecord* Channel(uint64_t channel) const {
    return channel < channelCount_ ? &records_[channel] : nullptr;
  }

 protected:
  void Started() override;
  void Stopped() override;
  void ChannelStarted(uint64_t channel) override;
  void ChannelStopped(uint64_t channel) override;
  void BufferProcessor(uint64_t input, uint64_t count, vrm::CBuffer** buffers, uint64_t length,
                       void* payload) override;
  int CmdProcessor(uint64_t type, uint64_t length, uint64_t room, void* arguments) override;

 private:
  struct sFrame;

  void PropertySet(sChannelRecord& record, uint32_t property, uint32_t value);
  bool PropertyGet(const sChannelRecord& record, uint32_t property, uint32_t* value) const;
  void ConfigurationMake(sChannelRecord& record, sFrame& frame);
  void Dump(const sFrame& frame, const sKeypointConfigRecord& config) const;
  void HostSectionWrite(const sFrame& frame) const;
  void UpdateKeyROI(const sMetaData* meta, sFrame& frame, const void* extra);

  sChannelRecord* records_ = nullptr;
};

}  // namespace irisk
