// What a DMA endpoint does with the host's words.

#include <algorithm>
#include <utility>

#include "dravo/dma/dma_endpoint.h"
#include "dravo/dma/host_areas.h"
#include "dravo/loop/loop.h"
#include "ulmex/kernel/abort.h"
#include "ulmex/kernel/timebase.h"

namespace dravo {
namespace {

constexpr uint32_t Only(State state) { return base::Bit(base::ToUnderlying(state)); }
constexpr uint32_t AllBut(State state) { return ~Only(state); }
constexpr uint32_t kAnyState = UINT32_MAX;

bool IsValid(const ShimConfig& config) {
  return config.limit_bytes != 0 && config.limit_bytes <= config.fifo_bytes &&
         config.trigger_bytes <= config.fifo_bytes;
}

/// Bytes that are still in a TX FIFO were counted as moved. This takes up to `-position` of them
/// back from the newest items, and returns the position that remains.
template <typename Item, uint32_t kSlots>
int32_t TakeBack(const Ring<Item, kSlots>& items, uint32_t Item::*count, int32_t position) {
  for (uint32_t index = items.size(); index-- > 0 && position < 0;) {
    const uint32_t bytes = std::min<uint32_t>(items[index]->*count, -position);
    items[index]->*count -= bytes;
    position += bytes;
  }
  return position;
}

}  // namespace

DravoDmaEndpoint::DravoDmaEndpoint(uint32_t number, DravoFifoShim& shim)
    : DravoEndpoint(number), shim_(shim) {
  shim.attach(pages_);
  for (Buffer& buffer : buffers_) {
    free_.push(&buffer);  // the last does not fit, and is never used
  }
}

void DravoDmaEndpoint::handleMessage(Word word) {
  static constexpr struct Command {
    Type type;
    uint32_t allowed_states;
    void (DravoDmaEndpoint::*run)(Word);
  } kCommands[] = {
      {Type::kPing, kAnyState, &DravoDmaEndpoint::ping},
      {Type::kGetVersion, kAnyState, &DravoDmaEndpoint::ignore},
      {Type::kGrant, kAnyState, &DravoDmaEndpoint::ignore},
      {Type::kConfigure, AllBut(State::kActive), &DravoDmaEndpoint::configure},
      {Type::kSubmit, AllBut(State::kException), &DravoDmaEndpoint::submit},
      {Type::kQueryPosition, AllBut(State::kException), &DravoDmaEndpoint::queryPosition},
      {Type::kStop, kAnyState, &DravoDmaEndpoint::stop},
      {Type::kPause, Only(State::kActive), &DravoDmaEndpoint::pause},
      {Type::kResume, Only(State::kPaused), &DravoDmaEndpoint::resume},
  };
  const Command* command = std::ranges::find(kCommands, word.type, &Command::type);
  if (command == std::end(kCommands)) {
    dravo_reply_error(word, Error::kUnsupported);
  } else if ((command->allowed_states & Only(state_)) == 0) {
    dravo_reply_error(word, Error::kWrongState, base::ToUnderlying(state_));
  } else {
    (this->*command->run)(word);
  }
}

void DravoDmaEndpoint::configure(Word word) {
  if (!dravo_has_descriptor_area()) {
    return dravo_reply_error(word, Error::kRefused);
  }
  const ShimConfig config = dravo_descriptor_records<ShimConfig>(word.value).front();
  if (!IsValid(config)) {
    return dravo_reply_error(word, Error::kRefused);
  }
  config_ = config;
  dravo_reply(word);
  // An external block is left alone until there is something to move. Setting a channel up empties
  // its FIFO and frees the pages in its hands, so a paused stream's new settings wait for its next
  // start.
  configure_at_start_ = shim_.external() || state_ == State::kPaused;
  if (!configure_at_start_) {
    shim_.dravo_shim_configure(config_);
  }
  if (state_ == State::kException) {
    state_ = State::kInactive;
  }
}

/// Only a configured endpoint gets here, so there is a descriptor area.
void DravoDmaEndpoint::submit(Word word) {
  if (word.tag == 0) {
    return dravo_reply_error(word, Error::kNoTag);
  }
  overflowed_ = (overflowed_ && (word.detail & kClearOverflow) == 0) || free_.empty();
  if (overflowed_) {
    return dravo_reply_error(word, Error::kOverflow);
  }
  dravo_reply(word);
  Buffer* buffer = free_.pop();
  *buffer = {
      .unit = word.value,
      .descriptor = dravo_descriptor_records<BufferDescriptor>(word.value).data(),
      .response = dravo_response_slot(number(), word.tag),
      .tag = word.tag,
      .repeats = (word.detail & kRepeat) != 0,
  };
  buffer->restart();
  if (state_ == State::kInactive && configure_at_start_) {
    shim_.dravo_shim_configure(config_);
    configure_at_start_ = shim_.external();
  }
  pending_.push(buffer);
  dravo_endpoint_activate();
  state_ = State::kActive;
}

void DravoDmaEndpoint::pause(Word word) {
  dravo_reply(word);
  state_ = State::kPaused;
  shim_.dravo_shim_irq_disable();
}

void DravoDmaEndpoint::resume(Word word) {
  dravo_reply(word);
  state_ = State::kActive;
  shim_.dravo_shim_irq_enable();
}

const Buffer* DravoDmaEndpoint::bufferInProgress() const {
  if (retiring_ != nullptr && !retiring_->done()) {
    return retiring_;
  }
  for (uint32_t index = 0; index < segmented_.size(); ++index) {
    if (!segmented_[index]->done()) {
      return segmented_[index];
    }
  }
  return segmenting_ != nullptr && !segmenting_->done() ? segmenting_ : nullptr;
}

void DravoDmaEndpoint::queryPosition(Word word) {
  Word reply{word.endpoint, word.tag, Type::kPosition};
  if (state_ == State::kInactive) {
    return dravo_send_word(reply);
  }

  // The position and the finished pages must be of one moment, but the stream should not wait for
  // those pages to be unmapped.
  const bool was_enabled = shim_.dravo_shim_irq_disable();
  shim_.dravo_shim_drain();
  const int32_t position = shim_.dravo_shim_position();
  const uint32_t finished_pages = pages_.completed.size();
  if (was_enabled) {
    shim_.dravo_shim_irq_enable();
  }
  for (uint32_t count = 0; count < finished_pages; ++count) {
    retirePage(pages_.completed.pop());
  }

  if (position >= 0) {
    const Buffer* buffer = bufferInProgress();
    if (buffer == nullptr && position != 0) {
      ULX_abort("Endpoint: %d Query - Page Offset should be zero but is %08x!", number(), position);
    }
    if (buffer == nullptr && !pending_.empty()) {
      buffer = pending_[0];
    }
    if (buffer != nullptr) {
      reply.detail = buffer->tag;
      reply.value = buffer->completed + position;
    }
  }
  dravo_send_word(reply);
  if (finished_pages != 0) {
    dravo_kick();
  }
}

void DravoDmaEndpoint::resetShim() {
  shim_.dravo_shim_reset();
  while (Page* page = pages_.queued.pop()) {
    pages_.release(page);
  }
}

/// Moves every buffer to the completed ring, each with the bytes that really passed the wire.
void DravoDmaEndpoint::abandonBuffers() {
  const uint64_t now = ulx_timebase_get_ticks();
  shim_.dravo_shim_drain();
  int32_t position = TakeBack(pages_.completed, &Page::length, shim_.dravo_shim_halt());
  while (Page* page = pages_.completed.pop()) {
    retirePage(page);
  }
  resetShim();

  const auto abandon = [&](Buffer* buffer) {
    if (buffer == nullptr) {
      return;
    }
    if (!buffer->done()) {
      buffer->completion_time = now;
      buffer->completed =
          std::max<int64_t>(int64_t{buffer->completed} + std::exchange(position, 0), 0);
    }
    completed_.push(buffer);
  };
  abandon(std::exchange(retiring_, nullptr));
  while (Buffer* buffer = segmented_.pop()) {
    abandon(buffer);
  }
  abandon(std::exchange(segmenting_, nullptr));

  position = TakeBack(completed_, &Buffer::completed, position);
  if (position != 0) {
    ULX_abort("Endpoint: %d Stop - Page Offset should be zero but is %08x!", number(), position);
  }
  while (Buffer* buffer = pending_.pop()) {
    buffer->completion_time = now;
    completed_.push(buffer);
  }
}

void DravoDmaEndpoint::reportStopped() {
  dravo_send_word({static_cast<uint8_t>(number()), 0, Type::kNotification, kStopFinished});
}

void DravoDmaEndpoint::stop(Word word) {
  dravo_reply(word);
  shim_.dravo_shim_irq_disable();
  if (state_ != State::kActive && state_ != State::kPaused) {
    resetShim();
    return reportStopped();
  }
  abandonBuffers();
  if (completed_.empty()) {
    goIdle();
    return reportStopped();
  }
  // The buffers' own notifications stand for the stop's, and the last of them makes us idle.
  dravo_kick();
}

}  // namespace dravo
