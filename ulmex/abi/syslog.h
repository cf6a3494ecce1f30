// Endpoint 2: a ring of text entries in shared memory, each announced by its index.
#pragma once

#include <cstdint>

#include "base/bits.h"
#include "base/layout.h"
#include "ulmex/abi/mailbox.h"

inline constexpr uint32_t SYSLOG_ENTRY_TYPE_UNUSED = 0xFFFFFFFF;

namespace ulmex::syslog {

/// Each entry is this header and then the text, in a field of the size that the image announced.
struct EntryHeader {
  uint32_t type;  // the writer's level and flags, or SYSLOG_ENTRY_TYPE_UNUSED
  uint32_t reserved;
  char tag[24];  // the end of "file:line"
};
ASSERT_OFFSET(EntryHeader, tag, 8);
ASSERT_SIZE(EntryHeader, 32);

inline constexpr base::Field kLevel{.shift = 0, .width = 3};  // 0 is fatal
inline constexpr base::Field kNeverWait{.shift = 30};         // drop it if the ring is full
inline constexpr base::Field kTextWasCut{.shift = 31};

/// From the image, in kMessageType. Types 1 and 2 are buffer words.
enum class Type : uint8_t { kEntryReady = 5, kGeometry = 8 };

/// From the host, in kMessageClass.
enum class HostClass : uint8_t { kGrant = 0, kEntryRead = 1, kSettings = 2 };

inline constexpr base::Field64 kEntryIndex{.shift = 0, .width = 32};
inline constexpr base::Field64 kEntryCount{.shift = 0, .width = 24};
inline constexpr base::Field64 kTextSize{.shift = 24, .width = 24};
inline constexpr base::Field64 kSettingsLevel{.shift = 0, .width = 3};
inline constexpr base::Field64 kSettingsMask{.shift = 3, .width = 27};

}  // namespace ulmex::syslog
