// Run times of named stretches of code, summed on the ISP's time code.

#include <cstring>

#include "irisk/bases/isp_utilities.h"
#include "irisk/drivers/board/CAllocatorLinear.h"
#include "vrm/log/report.h"

namespace irisk {
namespace {

constexpr uint8_t kRunning = 1 << 0;
constexpr uint8_t kNamed = 1 << 1;
constexpr size_t kNameLength = 14;  // of the 16 characters, with room for the terminator

}  // namespace

int CProfileUtility::clear() {
  std::memset(nodes_, 0, sizeof(nodes_));
  current_ = -1;
  return 0;
}

void CProfileUtility::Name(sNode& node, const char* name) {
  if ((node.flags & kNamed) != 0) {
    return;
  }
  // The flag is set even when the name is null, so the first call settles the matter: a node first
  // named with null stays unnamed until clear().
  node.flags |= kNamed;
  if (name != nullptr) {
    std::strncpy(node.name, name, kNameLength);
  }
  // strncpy writes no terminator when the name has 14 or more characters, so index 14 is closed
  // here.
  node.name[kNameLength] = 0;
}

int CProfileUtility::startNode(uint32_t node, const char* name) {
  VRM_PRECONDITION(node < kNodes);
  sNode& n = nodes_[node];
  // Starting a node that is already running replaces its start time, and the unfinished stretch is
  // never added to the sum.
  n.start = IspTimeCodeGet();
  n.flags |= kRunning;
  Name(n, name);
  current_ = static_cast<int32_t>(node);
  return 0;
}

int CProfileUtility::stopNode(uint32_t node) {
  VRM_PRECONDITION(node < kNodes);
  sNode& n = nodes_[node];
  ++n.count;
  // The node must have been started first, because the difference is taken from whatever start
  // holds; kRunning is not checked.
  n.accumulated += IspTimeCodeGet() - n.start;
  n.flags &= static_cast<uint8_t>(~kRunning);
  return 0;
}

int CProfileUtility::updateNode(uint32_t node, const char* name, uint64_t ticks) {
  VRM_PRECONDITION(node < kNodes);
  sNode& n = nodes_[node];
  ++n.count;
  // Takes a duration measured elsewhere, so start and kRunning stay untouched and a stretch in
  // progress on the same node goes on.
  n.accumulated += ticks;
  Name(n, name);
  return 0;
}

}  // namespace irisk
