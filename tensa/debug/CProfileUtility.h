// Time spent between the start and stop marks of up to 19 numbered nodes, in time-code ticks. Any
// task may mark; each call takes the utility's lock.
#pragma once

#include <cstdint>

#include "vrm/pools/pooled.h"

namespace tensa {

class CProfileUtility {
 public:
  static constexpr uint32_t kMaxNodeNum = 20;

  struct sNode {
    uint64_t start;
    uint64_t reserved;
    uint64_t ticks;  // accumulated
    uint32_t count;  // completed measurements
    uint8_t flags;   // kRunning, kStarted
  };
  static constexpr uint8_t kRunning = 1;
  static constexpr uint8_t kStarted = 2;

  /// `count` must be below 20.
  CProfileUtility(const char* const* names, uint32_t count);

  void startNode(uint32_t node);
  void stopNode(uint32_t node);
  const sNode& Node(uint32_t node) const { return nodes_[node]; }
  const char* Name(uint32_t node) const { return names_[node]; }

 private:
  vrm::CPooledResource mutex_{"mutex_ != (RESOURCE) 0"};
  const char* const* names_;
  sNode nodes_[kMaxNodeNum] = {};
  uint32_t lastStarted_ = 0xFFFFFFFF;
  uint32_t count_;
};

}  // namespace tensa
