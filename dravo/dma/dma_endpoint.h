// A DMA endpoint moves one stream, in one direction, between the host's buffers and a shim.
//
// A buffer travels through these places, and is in exactly one of them:
//
//   free -> pending -> segmenting -> segmented -> retiring -> completed -> free
//
// `process` cuts the segmenting buffer into pages for the shim, and returns completed buffers to
// the host. `retire` credits each page that the shim has finished to its buffer.
#pragma once

#include <cstdint>
#include <span>

#include "dravo/abi/records.h"
#include "dravo/loop/endpoint.h"
#include "dravo/loop/ring.h"
#include "dravo/shim/page.h"
#include "dravo/shim/shim.h"

namespace dravo {

struct Buffer {
  uint32_t unit = 0;  // where its descriptor lies
  const BufferDescriptor* descriptor = nullptr;
  ResponseSlot* response = nullptr;  // null without a response area
  uint32_t completed = 0;            // bytes
  uint32_t length = 0;               // known once it is being cut
  uint64_t start_time = 0;
  uint64_t completion_time = kNotCompleted;
  uint8_t tag = 0;
  bool repeats = false;

  bool done() const { return completed >= length; }
  void restart();
  void dump() const;
};

class DravoDmaEndpoint final : public DravoEndpoint {
 public:
  DravoDmaEndpoint(uint32_t number, DravoFifoShim& shim);

  void dump() const override;
  void retire() override;
  void handleMessage(Word word) override;
  void process() override;

 private:
  using BufferRing = Ring<Buffer, kMaxTag>;

  // dma_messages.cpp
  void configure(Word word);
  void submit(Word word);
  void queryPosition(Word word);
  void stop(Word word);
  void pause(Word word);
  void resume(Word word);
  void ping(Word word) { dravo_reply(word); }
  void ignore(Word) {}

  const Buffer* bufferInProgress() const;
  void abandonBuffers();
  void resetShim();
  void reportStopped();

  // dma_pipeline.cpp
  void cutBuffers();
  bool dravo_buffer_start();
  void dravo_page_chunk(const Segment& segment);
  void dravo_buffer_segmented();
  void retirePage(Page* page);
  void dravo_buffer_complete(Buffer* buffer);
  void goIdle();

  DravoFifoShim& shim_;
  State state_ = State::kException;
  bool overflowed_ = false;
  ShimConfig config_ = {};
  bool configure_at_start_ = false;  // config_ goes to the shim when the next stream starts

  Buffer buffers_[kMaxTag];
  BufferRing free_;
  BufferRing pending_;
  Buffer* segmenting_ = nullptr;
  BufferRing segmented_;
  Buffer* retiring_ = nullptr;
  BufferRing completed_;

  std::span<const Segment> segments_left_;  // of the segmenting buffer
  uint32_t bytes_cut_ = 0;                  // from the first of them

  PagePool pages_;
};

}  // namespace dravo
