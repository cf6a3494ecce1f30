// The motion samples and Doppler states that the always-on processor's link delivers, as the
// motion service stores them and every consumer receives them.
#pragma once

#include <cstdint>

#include "base/layout.h"
#include "irisk/records/GVSMath.h"

namespace irisk {

// The names by which the motion records know the geometry's types.
using _sQuaternion = sQuaternion;
using _sVector3d = sVector3d;

/// Only samples of this kind carry an attitude and gravity.
inline constexpr uint32_t kMotionSampleConverted = 2;

struct sMotionDataMeta {
  uint64_t ispTime;   // ISP timer ticks at the pass over the link that delivered the sample
  uint64_t lumoTime;  // the sample's own stamp, always-on processor clock, µs
  uint32_t kind;      // 0 raw, kMotionSampleConverted
  union {
    uint8_t rawSample[64];  // kind 0: the first bytes of the sample's body
    struct {
      uint64_t reserved;
      uint16_t spareTag;
      uint16_t sampleTag;
      _sQuaternion attitude;
      _sVector3d gravity;
      _sQuaternion predictedAttitude;
      sVector3d acceleration;
      uint8_t accelerationFlag;
      float bias;
      sVector3d rotation;
      uint8_t auxStatus;
    };
  };
  uint32_t packetErrCount;  // in the copies posted to the link's outputs
};

inline uint64_t RecordTime(const sMotionDataMeta& sample) { return sample.ispTime; }

/// The two kinds of Doppler state; each has its own history.
enum eMotionCaptureDopplerMessageType : uint8_t {
  kDopplerReport = 0,
  kDopplerDetectionMode = 1,
};

struct sDopplerState {
  uint64_t time;  // ISP timer ticks
  uint8_t flags;  // bit 4: the device is in a pocket
  uint8_t reserved[5];
  uint8_t kind;   // eMotionCaptureDopplerMessageType
  uint8_t state;  // of a detection-mode message: 3 slows the infrared camera to 20 fps
  uint8_t reserved2[8];
};
ASSERT_OFFSET(sDopplerState, flags, 8);
ASSERT_OFFSET(sDopplerState, kind, 14);
ASSERT_OFFSET(sDopplerState, state, 15);
ASSERT_SIZE(sDopplerState, 24);

}  // namespace irisk
