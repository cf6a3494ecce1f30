// The ring of the compact motion log: records of argument words, each followed by a header word
// that holds the count and a 24-bit reference to the record's format string. Writers reserve
// room, fill in their words and close the record; a flush hands the unread words on in packets of
// sixteen. No lock here: the owner serialises writers and the flush.
//
// Invariant: the read mark and the write position both lie in 0..kWords-1, and the words from the
// read mark to the write position are whole records that the host has not been sent.
#pragma once

#include <cstdint>

#include "lumo/abi/motion.h"

namespace lumo::motion {

class CompactLogRing {
 public:
  static constexpr uint32_t kWords = 512;
  static constexpr uint32_t kMaxArguments = 16;

  /// Every word 0xFF..., as before the first record; `emptyReference` is that of an empty format,
  /// which filler records carry.
  void reset(uint32_t emptyReference);

  /// Room for `count` argument words of a record at `level`, or the scratch area when the level
  /// is not logged now.
  uint32_t* reserve(uint32_t count, uint32_t level);
  /// Closes the record just reserved. False when it was dropped.
  bool end(uint32_t reference);

  /// Sends the unread words, as packets, to `send(const LogPacket&)`, then marks all read and
  /// forgets an overflow. With `deliver` false the words are only marked read.
  template <typename Send>
  void flush(bool deliver, Send send);

  void setLevel(int8_t level) { level_ = level; }
  int8_t level() const { return level_; }
  uint32_t writePosition() const { return write_; }
  uint32_t readMark() const { return read_; }
  bool overflowed() const { return overflow_; }
  const uint32_t* words() const { return ring_; }

 private:
  template <typename Send>
  void pack(uint32_t from, uint32_t to, LogPacket& packet, Send& send);

  uint32_t ring_[kWords] = {};
  uint32_t scratch_[kMaxArguments + 2] = {};
  uint32_t write_ = 0;
  uint32_t read_ = 0;
  uint32_t reserved_ = 0;  // the header word of the record being written
  uint32_t emptyReference_ = 0;
  uint32_t sequence_ = 0;
  int8_t level_ = 1;
  bool overflow_ = false;
  bool dropping_ = false;
};

template <typename Send>
void CompactLogRing::pack(uint32_t from, uint32_t to, LogPacket& packet, Send& send) {
  for (uint32_t i = from; i < to; ++i) {
    packet.words[packet.count++] = ring_[i];
    if (packet.count == LogPacket::kWords) {
      packet.sequence = sequence_++;
      send(static_cast<const LogPacket&>(packet));
      packet.flags = 0;
      packet.count = 0;
    }
  }
}

template <typename Send>
void CompactLogRing::flush(bool deliver, Send send) {
  if (deliver && read_ != write_) {
    LogPacket packet{};
    packet.record = kRecordLog;
    packet.flags = overflow_ ? LogPacket::kOverflowed : 0;
    if (read_ > write_) {
      pack(read_, kWords, packet, send);
      pack(0, write_, packet, send);
    } else {
      pack(read_, write_, packet, send);
    }
    // The last packet goes out even when the words filled the one before it exactly.
    packet.flags |= LogPacket::kLast;
    packet.sequence = sequence_++;
    send(static_cast<const LogPacket&>(packet));
  }
  overflow_ = false;
  read_ = write_;
}

}  // namespace lumo::motion
