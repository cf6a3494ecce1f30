// What the capture core keeps of the buffers it holds: the metadata of the previous, current and
// next frames, the raw frame and its leftover, the host metadata and auxiliary buffers, the lens
// shading and tone-mapping buffers, the record of the frame being captured, what the focus and
// white-balance filters' buffers last brought, and the message that every send reuses. All of it
// is used on the serving task.

#pragma once

#include <cstdint>

#include "irisk/records/af_metadata.h"
#include "irisk/records/frame_payload.h"

namespace vrm {
class CBuffer;
}

namespace irisk {

struct sMetaData;

/// The capture core's held buffers; the core takes them in as a base.
struct sCaptureCoreBufferState {
 protected:
  vrm::CBuffer* metaCurrent_ = nullptr;
  vrm::CBuffer* metaPrevious_ = nullptr;
  vrm::CBuffer* metaNext_ = nullptr;
  vrm::CBuffer* raw_ = nullptr;
  vrm::CBuffer* rawLeftover_ = nullptr;
  vrm::CBuffer* hostMeta_ = nullptr;
  vrm::CBuffer* hostMeta2_ = nullptr;
  vrm::CBuffer* aux6_ = nullptr;
  vrm::CBuffer* aux7_ = nullptr;
  vrm::CBuffer* lsc_ = nullptr;
  vrm::CBuffer* lscSent_ = nullptr;
  bool lscNew_ = false;
  bool lscSentOnce_ = false;
  vrm::CBuffer* ltm_ = nullptr;
  vrm::CBuffer* held_ = nullptr;
  vrm::CBuffer* hrLtm_ = nullptr;
  sMetaData* meta_ = nullptr;
  sAFMetaData focusRecord_ = {};
  uint8_t wbChanges_ = 0;
  bool rawDone_ = false;
  // The message record, reused for every send; its extra data is the capture request.
  sCaptureRequest request_ = {};

 public:
  const sMetaData* CurrentMetaData() const { return meta_; }
  /// The record of the frame being captured, which the wrapper completes at start of frame.
  sMetaData* FrameRecord() { return meta_; }
};

}  // namespace irisk
