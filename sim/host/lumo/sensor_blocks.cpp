/*
 * Rebuilds sensor samples from records in two steps. GatherSensorBlocks joins chunks into blocks,
 * and DecodeSensorBlock unpacks a block's data bit by bit, with a format such as
 * SensorBlockFormatOf gives for a sensor code. Samples are coded as differences from the one
 * before, so a block has to be decoded from its start.
 */
#include "sim/host/lumo/sensor_blocks.h"

#include <cstring>

#include "sim/core/error.h"

namespace sim {
namespace {

constexpr uint8_t kBlockRecord = 25;
constexpr size_t kChunkHeader = 18;
constexpr int64_t kEscape = -8;

/// Each byte is filled from its most significant bit, each value least significant bit first.
class BitReader {
 public:
  explicit BitReader(std::span<const uint8_t> data) : data_(data) {}

  bool Has(size_t bits) const { return position_ + bits <= data_.size() * 8; }
  // Does not check for the end, so callers ask Has first. Reading 4 bits of 0xa0 takes 1, 0, 1, 0
  // and gives 5.
  uint64_t Read(unsigned bits) {
    uint64_t value = 0;
    for (unsigned i = 0; i < bits; ++i, ++position_) {
      value |= static_cast<uint64_t>(data_[position_ / 8] >> (7 - position_ % 8) & 1) << i;
    }
    return value;
  }
  int64_t ReadSigned(unsigned bits) {
    return static_cast<int64_t>(Read(bits) << (64 - bits)) >> (64 - bits);
  }
  size_t position() const { return position_; }

 private:
  std::span<const uint8_t> data_;
  size_t position_ = 0;
};

}  // namespace

SensorBlockFormat SensorBlockFormatOf(uint8_t sensor) {
  switch (sensor) {
    case 1:
      return {3, {5, 6, 7, 8, 9, 10, 13, 24}};
    case 2:
      return {4, {4, 5, 6, 7, 8, 9, 11, 20}};
    case 5:
      return {2, {4, 5, 6, 7, 8, 10, 13, 17}};
    default:
      Fail("no sensor buffer has code {}", sensor);
  }
}

DecodedBlock DecodeSensorBlock(std::span<const uint8_t> data, const SensorBlockFormat& format,
                               size_t limit) {
  BitReader reader(data);
  DecodedBlock out;
  uint64_t previous = 0;
  int64_t interval = 0;
  std::vector<int64_t> values(format.channels, 0);
  while (out.samples.size() < limit && reader.Has(4 + 3)) {
    const size_t start = reader.position();
    const int64_t change = reader.ReadSigned(4);
    // The change applies to the interval, not to the time: after 1000 and 1010, a change of 1
    // gives 1021. The first interval is measured from 0, so 1010 needs an escape just as 1000
    // does.
    uint64_t t = previous + static_cast<uint64_t>(interval + change);
    if (change == kEscape) {
      if (!reader.Has(64 + 3)) {
        break;
      }
      t = reader.Read(64);
      ++out.escapes;
    }
    const unsigned width = format.widths[reader.Read(3)];
    // A sample cut short is dropped whole. For code 1 with width index 0, a sample without an
    // escape takes 4 + 3 + 3 * 5 = 22 bits.
    if (!reader.Has(width * format.channels)) {
      break;
    }
    for (int64_t& value : values) {
      value += reader.ReadSigned(width);
    }
    interval = static_cast<int64_t>(t - previous);
    previous = t;
    out.samples.push_back({t, values});
    out.bits.push_back(reader.position() - start);
  }
  return out;
}

std::vector<SensorBlock> GatherSensorBlocks(const std::vector<std::vector<uint8_t>>& records) {
  std::vector<SensorBlock> blocks;
  bool open = false;
  uint8_t next_chunk = 0;
  for (const std::vector<uint8_t>& record : records) {
    if (record.empty() || record[0] != kBlockRecord) {
      continue;
    }
    // A chunk has 218 bytes however little it carries; length says how many of the 200 after the
    // header count.
    if (record.size() != kChunkHeader + 200) {
      Fail("a sensor block chunk of {} bytes", record.size());
    }
    uint32_t sequence;
    uint16_t length;
    uint64_t timestamp;
    std::memcpy(&sequence, &record[2], sizeof sequence);
    std::memcpy(&length, &record[6], sizeof length);
    std::memcpy(&timestamp, &record[8], sizeof timestamp);
    const uint8_t chunk = record[1];
    // The sensor and timestamp are taken from a block's first chunk, which must be number 0.
    if (!open) {
      blocks.push_back({record[16], sequence, timestamp, {}});
      next_chunk = 0;
      open = true;
    }
    SensorBlock& block = blocks.back();
    if (chunk != next_chunk || sequence != block.sequence || length > 200) {
      Fail("sensor block {} chunk {} out of order", sequence, chunk);
    }
    ++next_chunk;
    block.data.insert(block.data.end(), record.begin() + kChunkHeader,
                      record.begin() + kChunkHeader + length);
    // A nonzero byte 17 marks the last chunk and closes the block.
    open = record[17] == 0;
  }
  if (open) {
    blocks.pop_back();  // its last chunk has not come yet
  }
  return blocks;
}

}  // namespace sim
