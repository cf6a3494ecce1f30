#pragma once

#include <string>
#include <vector>

#include "sim/host/ulmex/link.h"

namespace sim {

/// Reads endpoint 2, and passes each line on to the core's log.
class SyslogReader {
 public:
  struct Line {
    uint32_t type;
    std::string tag;
    std::string text;
  };

  explicit SyslogReader(UlmexLink& link);

  const std::vector<Line>& lines() const { return lines_; }
  void WaitFor(std::string_view text, Time timeout = Chip::kDefaultTimeout);

  /// While paused, lines are read but not given back, so that the ring fills.
  void Pause(bool paused);

 private:
  void Handle(uint64_t word);
  void ReadEntry(uint32_t index);
  void ReleaseEntries();

  UlmexLink& link_;
  UlmexLink::Buffer ring_;
  uint32_t entry_count_ = 0;
  uint32_t text_size_ = 0;
  std::vector<Line> lines_;
  bool paused_ = false;
  std::vector<uint32_t> unreleased_;
};

}  // namespace sim
