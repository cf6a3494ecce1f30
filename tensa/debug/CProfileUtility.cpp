#include "tensa/debug/CProfileUtility.h"

#include "tensa/drivers/system.h"
#include "vrm/log/report.h"
#include "vrm/pools/CScopedLock.h"

namespace tensa {

CProfileUtility::CProfileUtility(const char* const* names, uint32_t count)
    : names_(names), count_(count) {
  VRM_ASSERT_TEXT(count < kMaxNodeNum, "numNodes < kMaxNodeNum");
}

void CProfileUtility::startNode(uint32_t node) {
  VRM_ASSERT_TEXT(node < kMaxNodeNum, "node < kMaxNodeNum");
  vrm::CScopedLock lock(mutex_);
  nodes_[node].flags |= kRunning | kStarted;
  nodes_[node].start = IspTimeCodeGet();
  lastStarted_ = node;
}

void CProfileUtility::stopNode(uint32_t node) {
  VRM_ASSERT_TEXT(node < kMaxNodeNum, "node < kMaxNodeNum");
  vrm::CScopedLock lock(mutex_);
  nodes_[node].ticks += IspTimeCodeGet() - nodes_[node].start;
  ++nodes_[node].count;
  nodes_[node].flags &= static_cast<uint8_t>(~kRunning);
}

}  // namespace tensa
