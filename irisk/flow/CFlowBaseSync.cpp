// The sync output: a queue of sync buffers that pairs a channel's frames, and the still inputs,
// for the depth-processing consumer on output 2.

#include <cstring>

#include "irisk/flow/CFlowBase.h"
#include "irisk/records/flow_numbers.h"
#include "irisk/records/frame_metadata.h"
#include "vrm/buffers/CBuffer.h"
#include "vrm/log/report.h"

namespace irisk {

namespace {
// Queues sync buffers in the order they were asked for and sends them to the sync output in pairs.
// GetSyncBuffer queues a buffer while it is still empty, and CheckSyncBufferQ later takes finished
// heads off the queue, posts or skips them and returns them to the pool. Still requests go out two
// at a time from a queue of their own, between pairs. StopOutputSync drops what a stopping
// channel, or the whole flow, still has queued.
constexpr uint64_t kSyncFull = 12;
}

sSyncBuffer* CFlowBase::GetSyncBuffer(const sFrameExtraInfo* extra, uint64_t channel) {
  if (syncFifo_->Count() >= kSyncFull) {
    if (DbgLevel() >= vrm::kDebugLevelError) {
      VRM_REPORT("FLOW ERR: ", "sync buffer is full already\n");
    }
    return nullptr;
  }
  auto* sync = static_cast<sSyncBuffer*>(syncPool_->Get());
  if (sync == nullptr) {
    return nullptr;
  }
  std::memset(sync, 0, sizeof(*sync));
  sync->owner = this;
  sync->channel = static_cast<uint32_t>(channel);
  sync->state = sSyncBuffer::kEmpty;
  // Ids alternate 0, 1, 0, 1, marking the first and second half of a pair. The flip comes after
  // both refusals above, so a refused frame does not shift the pairing.
  sync->pairId = nextSyncId_;
  nextSyncId_ ^= 1;
  std::memcpy(sync->extra, extra, sizeof(sync->extra));
  syncFifo_->Put(sync);
  return sync;
}

// The text is a format that must take the flow index, the frame number and a long channel, in that
// order. The entry stays with the caller, which releases its buffers whether or not the post
// succeeded.
bool CFlowBase::SyncForward(sFrameRequest* entry, const char* text) {
  const uint64_t channel = entry->channel;
  const uint64_t count = std::min<uint64_t>(entry->bufferCount, sSyncBuffer::kBuffers);
  const bool posted = PostOutput(channel, FLOWBASE_OUTPUT_SYNC_BUF,
                                 std::span<vrm::CBuffer* const>(entry->buffers, count),
                                 &entry->extra, sizeof(entry->extra));
  if (!posted && DbgLevel() >= vrm::kDebugLevelError) {
    VRM_REPORT("FLOW ERR: ", text, flowIndex_, entry->extra.frameNumber,
               static_cast<long>(channel));
  }
  return posted;
}

void CFlowBase::CheckSyncBufferQ() {
  if (syncOutput_ == 0) {
    return;
  }
  while (syncFifo_->Count() != 0) {
    auto* head = static_cast<sSyncBuffer*>(syncFifo_->PeekByIndex(0));
    if (head->state == sSyncBuffer::kEmpty || head->state == sSyncBuffer::kFilling) {
      // An unfinished second half means the first has already been dealt with, so nothing from the
      // still queue may come between them. An unfinished first half leaves the loop instead, and a
      // still pair can go.
      if (head->pairId == 1) {
        return;
      }
      break;
    }
    syncFifo_->Get();
    if (head->state == sSyncBuffer::kComplete) {
      if (pairSkip_ != 0) {
        // If half 0 was dropped, the flag is 1; a complete half 1 then lands here, is not posted
        // and clears the flag, so the next pair goes out.
        pairSkip_ = head->pairId == 0;
      } else {
        uint32_t frameWord = 0;
        if (head->buffers[1] != nullptr && head->buffers[1]->Size() >= sizeof(sMetaData)) {
          frameWord = head->buffers[1]->Data<sMetaData>()->frameCountWord & 0xFFFFFF;
        }
        const bool posted =
            PostOutput(head->channel, FLOWBASE_OUTPUT_SYNC_BUF,
                       std::span<vrm::CBuffer* const>(head->buffers, sSyncBuffer::kBuffers),
                       head->extra, sizeof(head->extra));
        if (!posted && DbgLevel() >= vrm::kDebugLevelError) {
          uint32_t frame = 0;
          std::memcpy(&frame, head->extra, sizeof(frame));
          VRM_REPORT("FLOW ERR: ", "flow=%d, PDE can't catch up; drop frame=%d,%d ch=%d\n",
                     flowIndex_, frame, frameWord, head->channel);
        }
      }
    } else {
      // A dropped or released head: its partner is not sent either.
      pairSkip_ = head->pairId == 0;
    }
    head->ReleaseAll();
    // State and buffers are settled before the return to the pool, since another frame may take
    // the buffer from then on.
    head->state = sSyncBuffer::kReleased;
    syncPool_->Return(head);
  }
  if (stillQ_->Count() < 2) {
    return;
  }
  for (int n = 0; n < 2; ++n) {
    auto* entry = static_cast<sFrameRequest*>(stillQ_->Get());
    SyncForward(entry, "flow=%d, still PDE can't catch up; drop frame=%d, ch=%ld\n");
    RequestBuffersRelease(entry);
    stillPool_->Return(entry);
  }
}

void CFlowBase::StopOutputSync(uint64_t channel) {
  // While some channel still runs, the output stays on and only this channel's buffers are given
  // up. They remain queued as released, and CheckSyncBufferQ takes them out in order.
  syncOutput_ = runningMask_ != 0;
  if (syncOutput_ != 0) {
    for (uint64_t n = 0; n < syncFifo_->Count(); ++n) {
      auto* sync = static_cast<sSyncBuffer*>(syncFifo_->PeekByIndex(n));
      if (sync->channel == channel) {
        // The walk gives it back to the pool, where another frame may take it: the frames of
        // the channel still under way must no longer fill or complete it.
        SyncBufferForget(sync);
        sync->ReleaseAll();
        sync->state = sSyncBuffer::kReleased;
      }
    }
    for (uint64_t n = 0; n < stillQ_->Count(); ++n) {
      auto* entry = static_cast<sFrameRequest*>(stillQ_->PeekByIndex(n));
      if (entry->channel == channel) {
        RequestBuffersRelease(entry);
      }
    }
    return;
  }
  // With the output off CheckSyncBufferQ returns at once, so both queues have to be emptied here.
  while (syncFifo_->Count() != 0) {
    auto* sync = static_cast<sSyncBuffer*>(syncFifo_->Get());
    SyncBufferForget(sync);
    sync->ReleaseAll();
    sync->state = sSyncBuffer::kReleased;
    syncPool_->Return(sync);
  }
  while (stillQ_->Count() != 0) {
    auto* entry = static_cast<sFrameRequest*>(stillQ_->Get());
    RequestBuffersRelease(entry);
    stillPool_->Return(entry);
  }
}

}  // namespace irisk
