#pragma once

#include <optional>
#include <string>
#include <vector>

#include "sim/host/ulmex/link.h"
#include "ulmex/abi/zorvik.h"

namespace sim {

struct ReportGroup {
  struct Channel {
    std::string name;
    uint64_t value = 0;
    uint64_t second_value = 0;
  };

  /// Of a simple group.
  uint64_t value() const { return channels.at(0).value; }
  /// Fails if no channel has the name.
  const Channel& operator[](std::string_view name) const;

  uint64_t key;
  uint32_t kind;
  uint32_t format;
  uint64_t unit;
  std::string name;
  std::string group;
  std::vector<Channel> channels;
};

struct Report {
  /// By a group's name, as far as its field holds it. Fails if there is none.
  const ReportGroup& operator[](std::string_view name) const;
  const ReportGroup* Find(std::string_view name) const;

  uint64_t published_us = 0;
  std::vector<ReportGroup> groups;
};

/// The host's side of Zorvik reporting. It grants the buffer and acknowledges groups by itself.
class ReportReader {
 public:
  explicit ReportReader(UlmexLink& link);

  /// Has the image bring every value up to date, and reads them.
  Report Refresh();
  /// What the buffer holds now.
  Report Read() const;

  /// How often the image has said that its buffer is empty again.
  unsigned resets() const { return resets_; }

  /// Grants this many bytes, whatever is asked for.
  std::optional<uint64_t> grant_size;

 private:
  void Handle(uint64_t word);

  UlmexLink& link_;
  UlmexLink::Buffer buffer_;
  bool refreshed_ = false;
  unsigned resets_ = 0;
};

}  // namespace sim
