/*
 * Collects the trace records that the image writes to a ring in memory. Handle learns from the
 * image's messages where the ring and the filter lie, and hands each write index to ReadRecords,
 * which copies the new records and answers with its read index. Start comes before Flush, and
 * Admit needs the filter's address.
 */
#include "sim/host/ulmex/ambrel_reader.h"

#include "ulmex/abi/mailbox.h"

namespace sim {

using namespace ulmex::ambrel;

namespace {

/// The image answers no command, so the host allows it this long to act on one.
constexpr Time kSettlingTime = 200 * kMicrosecond;

}  // namespace

AmbrelReader::AmbrelReader(UlmexLink& link) : link_(link) {
  link.Attach(ULX_EP_AMBREL, [this](uint64_t word) { Handle(word); });
}

void AmbrelReader::Send(HostType type, uint64_t value) {
  link_.Send(ULX_EP_AMBREL, kType(type) | kValue(value));
}

void AmbrelReader::Handle(uint64_t word) {
  switch (static_cast<ImageType>(kType.Get(word))) {
    case ImageType::kRingRequest:
      entries_ = kValue.Get(word);
      ring_ = link_.AllocatePages(entries_ * sizeof(Record));
      filter_ = link_.AllocatePages(kFilterSize);
      // With all bits set, every code is admitted until Admit clears its bit.
      link_.memory().Fill(filter_, kFilterSize, UINT8_MAX);
      Send(HostType::kRing, ring_);
      Send(HostType::kFilter, filter_);
      break;
    case ImageType::kOwnRing:
      entries_ = kRingRecords.Get(word);
      ring_ = kRingPage.Get(word) << kRingPageShift;
      break;
    case ImageType::kOwnFilter:
      filter_ = kValue.Get(word);
      break;
    case ImageType::kWriteIndex:
      write_index_ = kValue.Get(word);
      ReadRecords();
      break;
    case ImageType::kTimeType:
      time_type_ = kValue.Get(word);
      break;
    default:
      Fail("{} sent the trace message {:#x}", link_.core().name(), word);
  }
}

// While paused, the latest write index stays in write_index_, and Pause(false) reads up to it.
void AmbrelReader::ReadRecords() {
  if (paused_ || !write_index_) {
    return;
  }
  if (*write_index_ >= entries_) {
    Fail("{}'s trace has the write index {} in a ring of {}", link_.core().name(), *write_index_,
         entries_);
  }
  // A slot without a timestamp has been claimed but not yet filled.
  const std::span<Record> ring = link_.memory().Array<Record>(ring_, entries_);
  // In a ring of 8, read index 6 and write index 1 copy slots 6, 7 and 0; equal indexes copy
  // nothing.
  for (; read_index_ != *write_index_ && ring[read_index_].timestamp != 0;
       read_index_ = (read_index_ + 1) % entries_) {
    records_.push_back(ring[read_index_]);
  }
  write_index_.reset();
  // Counts passes that copied nothing too, so Flush also returns when the trace is empty. A paused
  // reader counts none, so Flush must not be called then.
  ++reads_;
  Send(HostType::kReadIndex, read_index_);
}

void AmbrelReader::Pause(bool paused) {
  paused_ = paused;
  ReadRecords();
}

void AmbrelReader::Start() {
  if (filter_ == 0) {
    Send(HostType::kAnnounceBuffers);
    // A ring request sets the filter after the ring, so waiting for the filter covers both.
    link_.RunUntil("the trace's buffers", [this] { return filter_ != 0; });
  }
  Send(HostType::kStart);
  link_.chip().RunFor(kSettlingTime);
}

const std::vector<Record>& AmbrelReader::Flush() {
  // An acknowledgement still on its way would cancel the request.
  link_.chip().RunFor(kSettlingTime);
  const unsigned before = reads_;
  Send(HostType::kNotifyMe);
  link_.RunUntil("the trace", [&] { return reads_ != before; });
  return records_;
}

void AmbrelReader::Admit(uint32_t code, bool admitted) {
  uint8_t& byte = link_.memory().At<uint8_t>(filter_ + kFilterByte.Get(code));
  byte = base::BasicField<uint8_t>{static_cast<uint8_t>(kFilterBit.Get(code))}.Set(byte, admitted);
  Send(HostType::kFilterChanged);
  link_.chip().RunFor(kSettlingTime);
}

}  // namespace sim
