// Log text as the host receives it.

#pragma once

#include <cstdint>

#include "base/layout.h"

namespace vrm {

/// A message on "TERMINAL" lies in an entry of this size; the slot gives its length and kind.
inline constexpr uint32_t kLogEntrySize = 128;

enum class eLogKind : uint32_t { kPrint, kDebug, kError, kAssert, kLog };

/// The first slot of a log buffer that the host provides. Both offsets start at the slot size.
struct sSharedLogHeader {
  uint32_t writeOffset;
  uint32_t readOffset;
};
ASSERT_SIZE(sSharedLogHeader, 8);

}  // namespace vrm
