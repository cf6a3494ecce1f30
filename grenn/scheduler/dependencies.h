// The dependency nodes: a pool of 6144 words in 1024 groups of six, found free with three
// find-first-zero operations over a two-level map. A node says which entry of which channel waits
// for the entry whose list it is on. Callers hold the dependency lock.
#pragma once

#include <cstdint>

#include "grenn/abi/commands.h"

namespace grenn {

namespace node {
inline constexpr uint32_t kChannelMask = 0x7f;
inline constexpr unsigned kEntryShift = 7;
inline constexpr unsigned kNextShift = 14;
inline constexpr uint32_t kNextMask = 0x3fff;
inline constexpr uint32_t kBelow = 6144;  // next is the node just below this one
inline constexpr uint32_t kInUse = 1u << 28;
inline constexpr uint32_t kLast = 1u << 29;
}  // namespace node

/// Links entry `waiting` of channel `channel` as a dependent of `awaited`.
void colth_dependency_link(abi::QueueEntry& awaited, unsigned channel, unsigned waiting);
/// Releases the dependents of a completed entry; `release` is called for each node.
void colth_dependents_walk(const abi::QueueEntry& entry,
                           void (*release)(unsigned channel, unsigned waiting));
/// Frees the nodes of an entry's list.
void colth_dependents_free(const abi::QueueEntry& entry);
/// Empties the pool.
void colth_dependencies_reset();

}  // namespace grenn
