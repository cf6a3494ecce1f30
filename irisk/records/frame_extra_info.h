// The frame request's extra information, `sFrameExtraInfo`: the 40 bytes of a frame's buffers
// message as algorithm control, its generation layer and the flows read them. They are the bytes
// that the capture filter posts as `sCaptureRequest` and the frame history passes on as
// `sFramePayload`; the assertions below keep the three views on one layout. Bytes that a reader
// does not name belong to the sender and are carried unchanged.
#pragma once

#include <cstdint>

#include "base/layout.h"
#include "irisk/records/frame_payload.h"

namespace irisk {

/// `sFrameExtraInfo::flowKind`: how algorithm control routes the frame.
enum eAlgoControlFlowType : uint8_t {
  kAlgoControlFlowVideo = 0,
  kAlgoControlFlowStill = 2,          // to the still flow, when the channel has one
  kAlgoControlFlowOwnParameters = 3,  // a still pass with the frame's own stored parameters
};

/// `sFrameExtraInfo::flags`.
namespace extra_info_flags {
inline constexpr uint8_t kNoRawInputOnOutput0 = 1 << 0;
inline constexpr uint8_t kLtm = 1 << 1;  // tested by the tone-mapping set-up
inline constexpr uint8_t kSender2 =
    1 << 2;  // the sender's; carried inverted into the processed frame
inline constexpr uint8_t kMultiScale = 1 << 3;  // needs the RSM and multi-scale buffers
inline constexpr uint8_t kWaitForEarlierJobs = 1 << 4;
}  // namespace extra_info_flags

struct sFrameExtraInfo {
  uint32_t frameNumber;  // the sender's word, copied into the processed-frame record
  uint16_t width;        // the frame's image width
  uint16_t height;
  uint32_t bank;  // the register bank; the capture filter's frame parity
  // 2 or more asks for a sync buffer on the last pass. It lies in the capture request's spare
  // word: the pass and step indices take the bytes before the still mask, and the capture mode the
  // rest.
  uint8_t syncCount;
  uint8_t reserved0[3];
  vrm::Semaphore ackReady;  // the vision resize filter signals it once it is done; 0 for none
  vrm::Semaphore spareList;
  uint8_t passIndex;  // below 5
  uint8_t stepIndex;
  uint16_t captureMode;      // the flows test it for 2
  uint8_t stillChannelMask;  // channels whose synchronised still must complete
  uint8_t flowKind;          // eAlgoControlFlowType; also the request kind
  uint8_t flags;             // extra_info_flags
  uint8_t last;              // the sender's
};
ASSERT_OFFSET(sFrameExtraInfo, width, 4);
ASSERT_OFFSET(sFrameExtraInfo, height, 6);
ASSERT_OFFSET(sFrameExtraInfo, bank, 8);
ASSERT_OFFSET(sFrameExtraInfo, ackReady, 16);
ASSERT_OFFSET(sFrameExtraInfo, spareList, 24);
ASSERT_OFFSET(sFrameExtraInfo, passIndex, 32);
ASSERT_OFFSET(sFrameExtraInfo, stillChannelMask, 36);
ASSERT_OFFSET(sFrameExtraInfo, flowKind, 37);
ASSERT_OFFSET(sFrameExtraInfo, flags, 38);
ASSERT_OFFSET(sFrameExtraInfo, last, 39);
ASSERT_SIZE(sFrameExtraInfo, kFramePayloadBytes);

static_assert(offsetof(sFrameExtraInfo, bank) == offsetof(sFramePayload, bankSelect));
static_assert(offsetof(sFrameExtraInfo, ackReady) == offsetof(sCaptureRequest, ackReady));
static_assert(offsetof(sFrameExtraInfo, captureMode) == offsetof(sFramePayload, captureMode));
static_assert(offsetof(sFrameExtraInfo, flowKind) == offsetof(sFramePayload, origin));
static_assert(offsetof(sFrameExtraInfo, flags) == offsetof(sFramePayload, flags));

}  // namespace irisk
