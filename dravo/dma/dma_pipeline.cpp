// A DMA endpoint's share of each pass of the main loop: buffers into pages, and back.

#include <algorithm>
#include <utility>

#include "dravo/dma/dma_endpoint.h"
#include "dravo/dma/host_areas.h"
#include "dravo/loop/loop.h"
#include "ulmex/kernel/cache.h"
#include "ulmex/kernel/config.h"
#include "ulmex/kernel/interrupt.h"
#include "ulmex/kernel/timebase.h"

namespace dravo {
namespace {

constexpr uint32_t kPrefetchStep = 64;

// What a buffer without memory sends, and where it receives.
constinit uint8_t silence[ULX_PAGE_SIZE] = {};
constinit uint8_t sink[ULX_PAGE_SIZE] = {};

struct Piece {
  uint32_t length;
  Style style;
};

/// A piece lies within one page, and is either whole cache lines or a part of one line.
Piece NextPiece(uint64_t address, uint32_t remaining, bool transmits) {
  const uint32_t line = ULX_cache_get_line_size();
  if (address % line != 0 || remaining < line) {
    return {std::min<uint32_t>(remaining, line - address % line), Style::kPartialLine};
  }
  return {
      std::min<uint32_t>(base::AlignDown(remaining, line), ULX_PAGE_SIZE - address % ULX_PAGE_SIZE),
      transmits ? Style::kTxLines : Style::kRxLines};
}

void Prefetch(const Page& page) {
  for (uint32_t offset = 0; offset < page.length; offset += kPrefetchStep) {
    __builtin_prefetch(page.data + offset);
  }
}

}  // namespace

void Buffer::restart() {
  completed = 0;
  length = 0;
  start_time = ulx_timebase_get_ticks();
  completion_time = kNotCompleted;
}

void DravoDmaEndpoint::process() {
  cutBuffers();
  while (!completed_.empty() && dravo_outbox_has_room()) {
    dravo_buffer_complete(completed_.pop());
  }
}

void DravoDmaEndpoint::cutBuffers() {
  while (!pages_.free.empty() && !segmented_.full() &&
         (segmenting_ != nullptr || dravo_buffer_start())) {
    if (!segments_left_.empty()) {
      const Segment segment = segments_left_.front();
      if (bytes_cut_ < segment.length) {
        dravo_page_chunk(segment);
      }
      if (bytes_cut_ >= segment.length) {
        segments_left_ = segments_left_.subspan(1);
        bytes_cut_ = 0;
      }
    }
    if (segments_left_.empty()) {
      dravo_buffer_segmented();
    }
  }
}

/// False if none is pending. A repeating buffer's descriptor is read again for every turn.
bool DravoDmaEndpoint::dravo_buffer_start() {
  segmenting_ = pending_.pop();
  if (segmenting_ == nullptr) {
    return false;
  }
  const uint64_t unit = segmenting_->unit;
  const uint32_t count = dravo_descriptor_records<BufferDescriptor>(unit).front().segment_count;
  segments_left_ =
      dravo_descriptor_records<Segment>(unit + sizeof(BufferDescriptor) / kUnitSize, count);
  bytes_cut_ = 0;
  for (const Segment& segment : segments_left_) {
    segmenting_->length += segment.length;
  }
  return true;
}

void DravoDmaEndpoint::dravo_page_chunk(const Segment& segment) {
  const uint64_t address = segment.address + bytes_cut_;
  const Piece piece = NextPiece(address, segment.length - bytes_cut_, shim_.transmits());
  bytes_cut_ += piece.length;

  Page* page = pages_.free.pop();
  *page = {.owner = segmenting_,
           .style = piece.style,
           .data = shim_.transmits() ? silence : sink,
           .physical = address,
           .length = piece.length,
           .window = page->window};
  if ((segmenting_->descriptor->flags & kBufferHasNoMemory) == 0) {
    page->map();
  }
  if (page->mapped && shim_.transmits()) {
    ULX_cache_clean_invalidate(page->data, page->length);
    if (shim_.prefetches()) {
      Prefetch(*page);
    }
  }

  const ULX_interrupt_guard masked;
  shim_.dravo_shim_irq_disable();
  pages_.queued.push(page);
  shim_.dravo_shim_kick(state_ == State::kPaused);
}

void DravoDmaEndpoint::dravo_buffer_segmented() {
  Buffer* buffer = std::exchange(segmenting_, nullptr);
  segmented_.push(buffer);
  // No page will ever report an empty buffer.
  if (buffer->length == 0) {
    buffer->completion_time = ulx_timebase_get_ticks();
    dravo_kick();
  }
}

void DravoDmaEndpoint::retire() {
  while (Page* page = pages_.completed.pop()) {
    retirePage(page);
  }
  while (!completed_.full()) {
    if (retiring_ == nullptr) {
      retiring_ = segmented_.pop();
    }
    if (retiring_ == nullptr || !retiring_->done()) {
      return;
    }
    Buffer* buffer = std::exchange(retiring_, nullptr);
    // One without bytes would go round at once and for ever, and the loop would never rest.
    if (buffer->repeats && buffer->length != 0) {
      buffer->restart();
      pending_.push(buffer);
      dravo_kick();
    } else {
      completed_.push(buffer);
    }
  }
  dravo_kick();
}

void DravoDmaEndpoint::retirePage(Page* page) {
  page->owner->completed += page->length;
  page->owner->completion_time = page->completion_time;
  if (page->mapped && !shim_.transmits()) {
    ULX_cache_clean_invalidate(page->data, page->length);
  }
  pages_.release(page);
}

void DravoDmaEndpoint::dravo_buffer_complete(Buffer* buffer) {
  if (buffer->response != nullptr) {
    *buffer->response = {buffer->start_time, buffer->completion_time};
    ULX_cache_clean(buffer->response, sizeof(ResponseSlot));
  }
  free_.push(buffer);
  if (free_.full()) {
    goIdle();
  }
  dravo_send_word({static_cast<uint8_t>(number()), buffer->tag, Type::kNotification,
                   kBufferFinished, buffer->completed});
}

void DravoDmaEndpoint::goIdle() {
  state_ = State::kInactive;
  dravo_endpoint_deactivate();
  dravo_kick();
}

}  // namespace dravo
