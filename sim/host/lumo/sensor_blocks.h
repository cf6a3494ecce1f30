// The host's reading of the motion service's sensor buffers: chunks gathered into blocks, and
// each block's packed samples back as timestamps and integer channels.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace sim {

struct SensorBlockSample {
  uint64_t timestamp;
  std::vector<int64_t> values;
};

/// How a stream is packed: its channels and the widths that its 3-bit index chooses.
struct SensorBlockFormat {
  unsigned channels;
  std::vector<unsigned> widths;
};

/// The format of a sensor code (1 accelerometer, 2 gyro, 5 pressure); fails for another.
SensorBlockFormat SensorBlockFormatOf(uint8_t sensor);

struct DecodedBlock {
  std::vector<SensorBlockSample> samples;
  std::vector<size_t> bits;  // of each sample
  unsigned escapes = 0;      // samples that carried their whole timestamp
};

/// Decodes every whole sample of a block; the last bits are padding.
DecodedBlock DecodeSensorBlock(std::span<const uint8_t> data, const SensorBlockFormat& format,
                               size_t limit = SIZE_MAX);

struct SensorBlock {
  uint8_t sensor;
  uint32_t sequence;
  uint64_t timestamp;
  std::vector<uint8_t> data;
};

/// Gathers record-25 chunks (each from its record number on) into whole blocks, checking their
/// numbering; fails on a gap.
std::vector<SensorBlock> GatherSensorBlocks(const std::vector<std::vector<uint8_t>>& records);

}  // namespace sim
