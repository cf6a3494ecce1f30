/*
 * Keeps, for a queue entry that others wait for, a singly linked list of dependents in nodes from
 * one shared pool. Linking takes the lowest free node and makes it the head of the awaited entry's
 * list. The list is walked to release the waiting entries, and freeing it returns its nodes to the
 * two-level map. The awaited entry's links word holds the head and the flag that a list exists.
 */
#include "grenn/scheduler/dependencies.h"

#include <cstring>

#include "grenn/scheduler/scheduler.h"
#include "ulmex/kernel/abort.h"

namespace grenn {
namespace {

namespace links = abi::entry_links;

Scheduler& s() { return grenn_scheduler; }

// A set bit means full: in parent a leaf word, in a leaf word a group of six. Node 200 is in group
// 33, which is bit 1 of leaf 1. The caller must set kInUse before the next call, or the same node
// could be returned again.
unsigned allocate() {
  if (s().parent == ~uint32_t{0}) {
    ULX_abort("DAG-RadixTree-Allocator OOM: tree->parent == 0xffffffff");
  }
  const unsigned leaf = static_cast<unsigned>(__builtin_ctz(~s().parent));
  const unsigned group = 32 * leaf + static_cast<unsigned>(__builtin_ctz(~s().leaves[leaf]));
  unsigned free_left = 0;
  unsigned taken = kDependencyNodes;
  for (unsigned j = 0; j < 6; ++j) {
    if ((s().nodes[6 * group + j] & node::kInUse) == 0) {
      if (taken == kDependencyNodes) {
        taken = 6 * group + j;
      } else {
        ++free_left;
      }
    }
  }
  if (free_left == 0) {
    s().leaves[leaf] |= 1u << (group % 32);
    if (s().leaves[leaf] == ~uint32_t{0}) {
      s().parent |= 1u << leaf;
    }
  }
  return taken;
}

unsigned next_of(unsigned index) {
  const uint32_t next = (s().nodes[index] >> node::kNextShift) & node::kNextMask;
  return next == node::kBelow ? index - 1 : next;
}

}  // namespace

void colth_dependency_link(abi::QueueEntry& awaited, unsigned channel, unsigned waiting) {
  const unsigned index = allocate();
  const bool has = (awaited.links & links::kHasDependents) != 0;
  const unsigned first = awaited.links & links::kFirstNodeMask;
  // A head just below the new node is stored as kBelow, which next_of turns back into index - 1:
  // node 8 in front of node 7 stores 6144.
  const uint32_t next = has && first != index - 1 ? first : node::kBelow;
  s().nodes[index] = (channel & node::kChannelMask) | (waiting & 0x7f) << node::kEntryShift |
                     next << node::kNextShift | node::kInUse | (has ? 0 : node::kLast);
  awaited.links = (awaited.links & ~links::kFirstNodeMask) | links::kHasDependents | index;
}

void colth_dependents_walk(const abi::QueueEntry& entry,
                           void (*release)(unsigned channel, unsigned waiting)) {
  if ((entry.links & links::kHasDependents) == 0) {
    return;
  }
  unsigned index = entry.links & links::kFirstNodeMask;
  while (index < kDependencyNodes && (s().nodes[index] & node::kInUse) != 0) {
    const uint32_t word = s().nodes[index];
    release(word & node::kChannelMask, (word >> node::kEntryShift) & 0x7f);
    if ((word & node::kLast) != 0) {
      break;
    }
    index = next_of(index);
  }
}

void colth_dependents_free(const abi::QueueEntry& entry) {
  if ((entry.links & links::kHasDependents) == 0) {
    return;
  }
  unsigned index = entry.links & links::kFirstNodeMask;
  while (index < kDependencyNodes && (s().nodes[index] & node::kInUse) != 0) {
    const uint32_t word = s().nodes[index];
    const unsigned next = next_of(index);
    s().nodes[index] &= ~node::kInUse;
    const unsigned group = index / 6;
    // One free node makes the group usable again, so both full marks go, whether or not they were
    // set.
    s().leaves[group / 32] &= ~(1u << (group % 32));
    s().parent &= ~(1u << (group / 32));
    if ((word & node::kLast) != 0) {
      break;
    }
    index = next;
  }
}

void colth_dependencies_reset() {
  memset(s().nodes, 0, sizeof s().nodes);
  memset(s().leaves, 0, sizeof s().leaves);
  s().parent = 0;
}

}  // namespace grenn
