// The 40 bytes that travel as the extra data of a frame's buffers message, from the capture
// filter through the frame history and algorithm control to the flows and the sink. Each stage
// reads the fields it knows and passes the rest on; algorithm control reads the same bytes as
// its frame-request record. The capture filter fills them as `sCaptureRequest`; the frame
// history rewrites them as `sFramePayload`.
#pragma once

#include <cstdint>

#include "base/layout.h"
#include "vrm/port/kernel.h"

namespace irisk {

inline constexpr unsigned kFramePayloadBytes = 40;

/// As the capture filter posts it with every frame.
struct sCaptureRequest {
  uint32_t frameNumber;
  uint16_t width;  // the frame's output size
  uint16_t height;
  uint32_t parity;  // in alternate-frame mode the frame's parity, else 0
  uint32_t reserved0;
  // A consumer that finds this semaphore signals it once it has taken the buffers; the capture
  // filter waits on it with a time-out before it sends the next frame.
  vrm::Semaphore ackReady;
  vrm::Semaphore spareList;
  uint8_t reserved1[5];
  uint8_t cleared;  // 0: the origin byte of `sFramePayload`, a live frame
  uint8_t reserved2[2];
};
ASSERT_OFFSET(sCaptureRequest, parity, 8);
ASSERT_OFFSET(sCaptureRequest, ackReady, 16);
ASSERT_OFFSET(sCaptureRequest, spareList, 24);
ASSERT_OFFSET(sCaptureRequest, cleared, 37);
ASSERT_SIZE(sCaptureRequest, kFramePayloadBytes);

/// `sFramePayload::origin`: where a frame that leaves the frame history comes from. Algorithm
/// control reads the byte as the frame's flow kind (2 still, 3 a frame with its own parameters).
enum eFrameOrigin : uint8_t {
  kFrameOriginLive = 0,
  kFrameOriginLiveCapture =
      1,  // a live frame of a channel with history, whose image is its capture
  kFrameOriginStill = 2,
  kFrameOriginGeneralProcess = 3,
};

/// `sFramePayload::flags`.
namespace frame_flags {
inline constexpr uint8_t kRetain = 1
                                   << 0;  // retain in the consumer; on a preview, the history mark
inline constexpr uint8_t kLtmReference = 1 << 1;
inline constexpr uint8_t kHueMap = 1 << 2;
inline constexpr uint8_t kNoHueMap = 1 << 4;
}  // namespace frame_flags

/// As the frame history and the flows pass it on. Preview outputs change only `bankSelect`,
/// `origin` and `flags`; still and general-processing outputs build it from zero.
struct sFramePayload {
  uint32_t frameNumber;
  uint16_t width;
  uint16_t height;
  uint32_t bankSelect;  // register bank; toggles every output while the history's bank mode is 1
  uint32_t reserved0;
  uint64_t carried[2];  // the capture request's two semaphores, passed on untouched
  uint16_t reserved1;
  uint16_t captureMode;  // placed here by this record: no reader gives its offset
  uint8_t stillChannelMask;
  eFrameOrigin origin;
  uint8_t flags;  // `frame_flags`
  uint8_t reserved2;
};
ASSERT_OFFSET(sFramePayload, bankSelect, 8);
ASSERT_OFFSET(sFramePayload, carried, 16);
ASSERT_OFFSET(sFramePayload, stillChannelMask, 36);
ASSERT_OFFSET(sFramePayload, origin, 37);
ASSERT_OFFSET(sFramePayload, flags, 38);
ASSERT_SIZE(sFramePayload, kFramePayloadBytes);

static_assert(offsetof(sFramePayload, origin) == offsetof(sCaptureRequest, cleared),
              "a captured frame must arrive as a live one");

}  // namespace irisk
