// The record that an image shares with the host's page-protection layer when both use the same
// address translator.

#pragma once

#include <cstdint>

#include "base/layout.h"

inline constexpr uint64_t ULX_HANDOFF_MAGIC = 0x4b1d000000000002;
inline constexpr uint32_t ULX_HANDOFF_FLUSH_RECORDS = 65;

enum ULX_handoff_party : uint32_t { ULX_HANDOFF_HOST = 0, ULX_HANDOFF_IMAGE = 1 };

/// Two-party mutual exclusion without atomic instructions (Dekker's algorithm).
struct ULX_handoff_lock {
  uint8_t wants[2];  // by party
  uint16_t reserved;
  uint32_t turn;  // the party that wins a tie
};
ASSERT_SIZE(ULX_handoff_lock, 8);

enum ULX_handoff_flush_state : uint32_t {
  ULX_HANDOFF_FLUSH_REQUESTED = 1,
  ULX_HANDOFF_FLUSH_DONE = 2,
};

struct ULX_handoff_flush {
  uint32_t state;
  uint32_t reserved;
  uint64_t address;
  uint64_t size;
};
ASSERT_SIZE(ULX_handoff_flush, 24);

struct ULX_translator_handoff {
  uint64_t host_magic;
  uint64_t image_magic;
  ULX_handoff_lock lock;
  uint32_t context_id;
  uint32_t reserved;
  ULX_handoff_flush flush[ULX_HANDOFF_FLUSH_RECORDS];
  uint8_t idle;  // 1 while the image keeps the translator idle
};
ASSERT_OFFSET(ULX_translator_handoff, lock, 0x10);
ASSERT_OFFSET(ULX_translator_handoff, flush, 0x20);
ASSERT_OFFSET(ULX_translator_handoff, idle, 0x638);
