// Gathers many small requests for memory into one block: each requester gives the address of its
// own variable, which allocate fills once the block exists.

#pragma once

#include <cstdint>

namespace irisk {

class CAllocatorLinear {
 public:
  enum Type : uint32_t {
    kHostSharedMemory = 0,
    kNeuralEngineBuffer = 1,  // the neural-engine client's IPC shared buffer
  };

  static constexpr uint32_t kMaxRequests = 1000;

  CAllocatorLinear(uint64_t value, Type type);
  ~CAllocatorLinear();
  CAllocatorLinear(const CAllocatorLinear&) = delete;
  CAllocatorLinear& operator=(const CAllocatorLinear&) = delete;

  /// `alignment` is a power of two. A 1001st request stops the firmware.
  int request(uint64_t* where, uint64_t size, uint32_t alignment);
  /// 1, with each requester's variable set to its address in the block; 0, with every one set to
  /// 0, when no block came.
  int allocate();
  /// Returns the block; the requesters' variables keep what they hold.
  int deallocate();

  Type type;
  int32_t ipcHandle = -1;
  uint32_t ipcUnsets = 0;  // the client's unset count when the block was lent
  uint64_t value;
  uint64_t total = 0;
  uint32_t requestCount = 0;
  void* block = nullptr;
  uint64_t offsets[kMaxRequests] = {};
  uint64_t* requesters[kMaxRequests] = {};
};

/// Time spent in up to 20 named stretches of code, on the ISP's time code.
class CProfileUtility {
 public:
  static constexpr uint32_t kNodes = 20;
  static constexpr int kNameSize = 16;

  CProfileUtility() { clear(); }

  int clear();
  int startNode(uint32_t node, const char* name);
  int stopNode(uint32_t node);
  int updateNode(uint32_t node, const char* name, uint64_t ticks);
  int summary(uint32_t) { return 0; }

  struct sNode {
    char name[kNameSize];
    uint64_t start;
    uint64_t accumulated;
    uint32_t count;
    uint8_t flags;  // bit 0 running, bit 1 named
  };
  const sNode& NodeGet(uint32_t node) const { return nodes_[node]; }
  int32_t CurrentNodeGet() const { return current_; }

 private:
  /// Only a node's first name counts.
  static void Name(sNode& node, const char* name);

  sNode nodes_[kNodes];
  int32_t current_ = -1;
};

uint16_t CRC16Truncated(const uint32_t* words, uint64_t size, uint64_t length);

}  // namespace irisk
