#pragma once

#include <map>
#include <string>
#include <vector>

#include "sim/host/ulmex/byte_reader.h"
#include "sim/host/ulmex/link.h"
#include "ulmex/abi/bruvo.h"

namespace sim {

/// Reads the structured log on endpoint 8, formats each record with the string from the image's
/// file, and passes it on to the core's log. A bad checksum fails the run.
class BruvoReader {
 public:
  struct Record {
    uint8_t tag1;
    uint8_t tag2;
    uint8_t level;
    uint64_t ticks;
    std::string text;
  };

  explicit BruvoReader(UlmexLink& link);

  const std::vector<Record>& records() const { return records_; }
  /// From identifier chunks and from RequestIdentifiers.
  const std::vector<ulmex::bruvo::Identifier>& identifiers() const { return identifiers_; }
  uint32_t dropped_chunks() const { return dropped_chunks_; }

  void RequestIdentifiers(uint32_t channel = 0);

  /// While held, the host neither reads nor acknowledges; on release it reads up to the last
  /// position that it was told of.
  void HoldReads(bool on);

  /// False for an image whose coalescer is in ring mode.
  bool checksummed = true;

 private:
  void Handle(uint64_t word);
  void ReadUpTo(uint32_t channel, uint32_t position);
  void ReadChunk(ByteReader& stream);
  std::span<const uint8_t> TakeChecked(ByteReader& stream, size_t count) const;

  UlmexLink& link_;
  std::map<uint32_t, UlmexLink::Buffer> buffers_;
  std::vector<Record> records_;
  std::vector<ulmex::bruvo::Identifier> identifiers_;
  ulmex::bruvo::Identifier partial_identifier_{};
  uint32_t dropped_chunks_ = 0;
  bool holding_ = false;
  std::map<uint32_t, uint64_t> held_;  // the last position word of each channel
};

/// Formats a record's payload as `printf` would have.
std::string FormatBruvoRecord(std::span<const uint8_t> payload, const Firmware& firmware);

}  // namespace sim
