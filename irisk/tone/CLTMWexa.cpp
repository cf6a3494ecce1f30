// The generation-12 local tone-mapping filter: its driver, its frames on input 1 and the faces that
// it hands the driver with each frame.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <span>

#include "base/arithmetic.h"
#include "irisk/bases/controller_trace.h"
#include "irisk/records/clr_hith_stats.h"
#include "irisk/records/frame_extra_info.h"
#include "irisk/records/frame_metadata.h"
#include "irisk/records/ltm_metadata.h"
#include "irisk/services/CProcWindowService.h"
#include "irisk/services/CROIService.h"
#include "irisk/tone/CLTM.h"
#include "irisk/tone/CLTMDrvLTM52.h"
#include "irisk/tone/tone_buffers.h"
#include "irisk/tone/tone_trace.h"
#include "vrm/bsp/processor.h"
#include "vrm/buffers/CBuffer.h"
#include "vrm/buffers/CBufferPool.h"
#include "vrm/log/report.h"
#include "vrm/pools/CSignalPool.h"
#include "vrm/pools/CTimerPool.h"

namespace irisk {

namespace {

using base::SaturatingCast;

// A frame processed as a multi-pass capture: a full output pipe then drops its oldest buffer.
constexpr uint8_t kFlowKindMultiPass = 2;
// These sizes must agree with the layout that the driver reads: 48 blocks of 64 bins make 6144
// bytes, and four channels of 256 bins make 4096. A size too small would leave the last bins to
// stale cache lines.
constexpr size_t kLocalHistogramBytes = 48 * 64 * sizeof(uint16_t);
constexpr size_t kGlobalHistogramBytes = 4 * 256 * sizeof(uint32_t);

using tone::PayloadOf;

}  // namespace

// The driver, the signal and the timer are set up before Spawn, so the task finds them in place
// when it starts.
CLTMWexa::CLTMWexa(const char* name, vrm::CObject* parent, int priority)
    : CLTM(name, parent, priority, 2, 1, 1) {
  engineSelector = 1;
  char driverName[kNameSize];
  owned_ = new CLTMDrvLTM52(NameAppend(driverName, "Dev"), this);
  engine_ = owned_;
  oneShotTimeout_ = vrm::SignalAcquire();
  if (vrm::CTimerPool* timers = vrm::CTimerPool::instance) {
    oneShotTimer_ = timers->Acquire();
  }
  // The list carries the signal's handle, so the signal must have been acquired by this point.
  const vrm::Semaphore signals[] = {oneShotTimeout_};
  Spawn(kStackSize, signals);
  ResetInternalState();
  TraceEventMark(static_cast<uint32_t>(eToneTraceEvent::kLtmCreated));
}

CLTMWexa::~CLTMWexa() { CmdTaskDie(); }

// Turns the newest detection node into face records in the scaler's output domain, the domain in
// which the driver places its block grid. An early return leaves the driver with the faces it was
// last given; a node without faces replaces them with an empty list.
void CLTM::ProcessFDInput(const sMetaData* meta) {
  CROIService* roi = CROIService::instance;
  CProcWindowService* windows = CProcWindowService::instance;
  if (roi == nullptr || meta == nullptr || meta->channel >= CProcWindowService::kMaxChannels) {
    return;
  }
  const uint8_t camera = meta->channel;
  _sROIInfoNode node;
  if (roi->GetNewest(ROI_INDEX_FD, &node, camera) != 0) {
    return;
  }
  sRectSize s0{};
  sRectSize s1{};
  // Without the window service both sizes stay 0, so the rectangles below shrink to nothing while
  // the faces are still counted.
  if (windows != nullptr) {
    windows->ProcWindowOutputSizeGet(camera, PROC_WINDOW_SIZE_SENSOR, &s0, meta->frameCount);
    windows->ProcWindowOutputSizeGet(camera, PROC_WINDOW_SIZE_FSCL_OUTPUT, &s1, meta->frameCount);
  }
  faceDescriptor_ = {};
  faceDescriptor_.nodeValue = node.frameNumber;
  faceDescriptor_.nodeStamp[0] = static_cast<uint32_t>(node.timeStamp);
  faceDescriptor_.nodeStamp[1] = static_cast<uint32_t>(node.timeStamp >> 32);
  faceDescriptor_.width = s1.width;
  faceDescriptor_.height = s1.height;
  // -1 stands for no largest face, and stays if no face has an area above 0.
  faceDescriptor_.largest = -1;

  unsigned filled = 0;
  float best = 0;
  // The node's first ten entries, of which the faces become records.
  const uint32_t entries = std::min({node.itemCount, kROIItems, uint32_t{kFaces}});
  for (uint32_t j = 0; j < entries; ++j) {
    const _sROIItem& item = node.items[j];
    if (item.isFace == 0) {
      continue;
    }
    const float area = item.rect.width * item.rect.height;
    // Areas are compared as fractions of the image, before any mapping. On a tie the earlier face
    // is kept.
    if (area > best) {
      best = area;
      // The index counts records, not node entries: if entry 0 is no face and entry 1 is one, the
      // face gets index 0. `filled` must therefore be read before it is incremented.
      faceDescriptor_.largest = static_cast<int32_t>(filled);
    }
    sCIspFDProcFaceDescr& face = faces_[filled];
    face = {};
    // The position passes through a signed type, so a face that starts left of or above the image
    // keeps its negative offset in the unsigned field: -0.05 of a width of 4000 is stored as the
    // bit pattern of -200 and cast back when the record is filled.
    sBTRect rect{
        .x = static_cast<uint32_t>(SaturatingCast<int32_t>(item.rect.x * s0.width)),
        .y = static_cast<uint32_t>(SaturatingCast<int32_t>(item.rect.y * s0.height)),
        .width = SaturatingCast<uint32_t>(item.rect.width * s0.width),
        .height = SaturatingCast<uint32_t>(item.rect.height * s0.height),
    };
    // Starts as the sensor rectangle, so the record has defined values when there is no service to
    // map it.
    sBTRect mapped = rect;
    if (windows != nullptr) {
      windows->MapAbsoluteRect(camera, PROC_WINDOW_DOMAIN_SENSOR,
                               PROC_WINDOW_DOMAIN_FSCL_OUTPUT_SBS, &rect, &mapped, meta->frameCount,
                               false, false, false);
    }
    face.x = static_cast<int32_t>(mapped.x);
    face.y = static_cast<int32_t>(mapped.y);
    face.width = mapped.width;
    face.height = mapped.height;
    face.presence = item.isFace;
    face.attribute = SaturatingCast<uint32_t>(item.score);
    face.identifier = item.id;
    ++filled;
  }
  faceDescriptor_.faceCount = static_cast<int32_t>(filled);
  if (engine_ != nullptr) {
    engine_->SetFaceData(&faceDescriptor_, faces_);
  }
}

// On input 1 the first buffer holds the statistics and the second the frame's metadata. Statistics
// may be missing, in which case the driver is still run with a null pointer; other inputs go to
// the base class.
void CLTMWexa::BufferProcessor(uint64_t input, uint64_t count, vrm::CBuffer** buffers,
                               uint64_t length, void* payload) {
  if (input != 1) {
    CLTM::BufferProcessor(input, count, buffers, length, payload);
    return;
  }
  const std::span<vrm::CBuffer*> list(buffers, std::min<uint64_t>(count, vrm::vrmMsg::kMaxBuffers));
  auto* stats = list.size() > 0 ? PayloadOf<const sCLRProcHITHStat>(list[0]) : nullptr;
  auto* meta = list.size() > 1 ? PayloadOf<const sMetaData>(list[1]) : nullptr;
  // The payload is read only if it is long enough for the whole record; otherwise the frame counts
  // as an ordinary one.
  const uint8_t flowKind = payload != nullptr && length >= sizeof(sFrameExtraInfo)
                               ? static_cast<const sFrameExtraInfo*>(payload)->flowKind
                               : 0;
  // A message without the frame's metadata gives the driver nothing to compute a record from.
  if (Output(0) != nullptr && engine_ != nullptr && meta != nullptr) {
    if (stats != nullptr) {
      // The block wrote its planes by DMA.
      if (stats->thumbnail != nullptr) {
        // Lines cached from an earlier frame would otherwise hide the new samples, so this must
        // precede Process.
        vrm::InvalidateDataCacheRange(stats->thumbnail, stats->thumbnailWords * sizeof(uint16_t));
      }
      if (stats->localHistogramData != nullptr) {
        vrm::InvalidateDataCacheRange(stats->localHistogramData, kLocalHistogramBytes);
      }
      if (stats->globalHistogramData != nullptr) {
        vrm::InvalidateDataCacheRange(stats->globalHistogramData, kGlobalHistogramBytes);
      }
    }
    // Must come before Process, which works with the faces the driver holds at that time; the
    // other way round, each frame would be weighted with the faces of an earlier one.
    ProcessFDInput(meta);
    vrm::CBufferPool* pool = Pool(0);
    // Does not wait: with no free buffer the frame passes without a record, and the task goes on
    // to release its inputs.
    vrm::CBuffer* buffer = pool != nullptr ? pool->Get(vrm::kNoWait) : nullptr;
    // Tested before the driver writes a whole sLTMMetaDataBuffer into it. Clearing the pointer
    // sends this case down the same path as an empty pool, and the buffer has already been given
    // back.
    if (buffer != nullptr && buffer->Size() < sizeof(sLTMMetaDataBuffer)) {
      VRM_ERROR("%s: an LTM buffer of %u bytes is too small\n", Name(), buffer->Size());
      buffer->Release();
      buffer = nullptr;
    }
    if (buffer == nullptr) {
      VRM_ERROR("Unable to get LTM buffer!\n");
    } else {
      TraceEventMark(static_cast<uint32_t>(eToneTraceEvent::kLtmBegin));
      auto* record = buffer->Data<sLTMMetaDataBuffer>();
      engine_->Process(stats, meta, record);
      record->sendStatus = 0;
      buffer->PayloadSet(buffer->Size());
      // The record is written by the processor, so its cache lines must reach memory before the
      // buffer is posted to a reader that may bypass the cache.
      buffer->WriteBack();
      LtmBufferPost(buffer, flowKind == kFlowKindMultiPass);
      buffer->Release();
      TraceEventMark(static_cast<uint32_t>(eToneTraceEvent::kLtmEnd));
    }
  }
  // Reached whether or not a record was made, so the input buffers are given back for dropped
  // frames too.
  InputsRelease(count, buffers);
}

}  // namespace irisk
