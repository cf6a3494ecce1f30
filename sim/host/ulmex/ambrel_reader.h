#pragma once

#include <optional>
#include <vector>

#include "sim/host/ulmex/link.h"
#include "ulmex/abi/ambrel.h"

namespace sim {

/// The host's side of the Ambrel trace. Once started it empties the ring whenever the image asks.
class AmbrelReader {
 public:
  explicit AmbrelReader(UlmexLink& link);

  /// Sets the ring up, if that is still to do, and turns recording on.
  void Start();
  /// Fetches what the ring holds, and returns every record so far.
  const std::vector<ulmex::ambrel::Record>& Flush();
  /// Lets through, or keeps out, every event whose code has the same upper half.
  void Admit(uint32_t code, bool admitted);
  void Send(ulmex::ambrel::HostType type, uint64_t value = 0);

  const std::vector<ulmex::ambrel::Record>& records() const { return records_; }
  std::optional<uint32_t> time_type() const { return time_type_; }
  /// Where the ring lies in the host's memory, once it has one, and its records.
  uint64_t ring() const { return ring_; }
  uint32_t entries() const { return entries_; }

  /// While paused, the image's requests to read go unanswered.
  void Pause(bool paused);

 private:
  void Handle(uint64_t word);
  void ReadRecords();

  UlmexLink& link_;
  uint64_t ring_ = 0;
  uint64_t filter_ = 0;
  uint32_t entries_ = 0;
  uint32_t read_index_ = 0;
  std::optional<uint32_t> write_index_;  // announced, and not yet acknowledged
  unsigned reads_ = 0;
  bool paused_ = false;
  std::optional<uint32_t> time_type_;
  std::vector<ulmex::ambrel::Record> records_;
};

}  // namespace sim
