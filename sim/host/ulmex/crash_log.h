#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "sim/core/firmware.h"
#include "ulmex/abi/crashlog.h"
#include "ulmex/abi/register_frame.h"

namespace sim {

/// An Ulmex crash log, decoded, with its addresses named from the image's file.
struct CrashLog {
  struct Section {
    uint32_t tag;
    uint32_t version;
    std::vector<uint8_t> payload;  // with its padding
  };

  struct Thread {
    uint32_t id;
    bool running;
    std::string name;
    uint32_t priority;
    uint32_t state;
    uint64_t stack_size;
    uint64_t stack_used;
    std::vector<std::string> call_stack;
  };

  /// Whether the bytes begin with the header of a finished log.
  static bool IsComplete(std::span<const uint8_t> bytes);
  /// Fails if the log is damaged.
  static CrashLog Decode(std::span<const uint8_t> bytes, const Firmware& firmware);

  /// The first section with the tag, or null.
  const Section* Find(uint32_t tag) const;
  /// Whether any of the texts holds this one.
  bool Says(std::string_view text) const;
  bool CallStackHas(std::string_view function) const;

  /// One line: the kind of crash, and its message or its place.
  std::string Summary() const;
  /// All of it, for a person.
  std::string Describe() const;

  uint32_t type = ULX_CRASH_NONE;
  bool truncated = false;
  std::optional<uint32_t> second_type;  // of a crash while the log was being written
  std::vector<Section> sections;

  std::vector<std::string> texts;  // the crash's message, if any, and then the image's own texts
  std::string version;
  uint64_t ticks = 0;
  std::optional<ULX_register_frame> frame;
  std::vector<std::string> call_stack;  // "function+0x1c", innermost first
  bool in_handler = false;
  std::vector<Thread> threads;
  std::vector<ulmex::crashlog::MailboxMessage> messages;
};

}  // namespace sim
