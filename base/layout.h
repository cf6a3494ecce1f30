// Pins down the layout of records that the host, a peer, the hardware or a file sees.
#pragma once

#include <cstddef>
#include <cstdint>

/// For a record with fields off their natural alignment: `struct PACKED Header { ... };`
#define PACKED [[gnu::packed]]

#define ASSERT_OFFSET(Record, field, offset) \
  static_assert(offsetof(Record, field) == (offset), #Record "::" #field " has moved")

#define ASSERT_SIZE(Record, size) static_assert(sizeof(Record) == (size), #Record " changed size")
