// The network self-test: runs one built-in network on tensa with the caller's input, writes its
// output to the host as "output.raw" and compares it with the expected output. It blocks the
// calling filter's task for the whole run.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "irisk/neural/tensa_model.h"
#include "vrm/pools/pooled.h"

namespace irisk {

class CAllocatorLinear;

/// Logs "[mem] name, size" and adds `size` to `total`.
void qeltMemCount(size_t& total, const char* name, size_t size);

struct CQeltNetworkTest {
  static constexpr uint32_t kUserId = 0x6E657430;  // "net0"
  /// The largest input that a caller's image holds.
  static constexpr uint64_t kInputBytes = 65536;
  static constexpr int kCompletionWaitMs = 500;

  struct Param {
    uint32_t builtinProgramId;
    uint32_t expectedLength;
    const uint8_t* input;
    const uint8_t* expected;
  };

  /// What a run found.
  struct sResult {
    int status;  // 0, or -1 when the test stopped early
    bool completed;
    uint32_t differingBytes;
    uint64_t absoluteDifference;
  };

  CQeltNetworkTest() = default;
  ~CQeltNetworkTest();
  CQeltNetworkTest(const CQeltNetworkTest&) = delete;
  CQeltNetworkTest& operator=(const CQeltNetworkTest&) = delete;

  /// The network stage's result; -1 too when the buffers cannot be had.
  int init(void* context, uint32_t builtinProgramId);
  /// Issues the one call; 0, or -1 when the client is not ready or refused it.
  int execute();
  sResult verifyNet(void* context, const Param& param);

  /// The done callback: prints "Network done" and wakes the run in progress.
  static void NetDone(sTensaIpcProgramCallParam* param, uint32_t size, void* context);
  /// The down callback: prints "IPC released" and waits, `CTensaClient::kLetGoMs` at most, for a
  /// run that holds its buffers to let them go. Whether it did.
  static bool IpcDownCb(void* context);

  CTensaModelInfo modelInfo{};
  CTensaSharedMemoryHandle smHandle{};
  sTensaIpcProgramCallParam param{};
  uint64_t testBuf[sTensaProcedureDesc::kMaxIoBuffers] = {};
  int32_t inputIndex = -1;
  int32_t outputIndex = -1;
  CAllocatorLinear* allocator = nullptr;
  vrm::CPooledSemaphore done;

  /// The run in progress; one at a time, on the face-detection filter's task.
  static inline CQeltNetworkTest* running = nullptr;
  /// The run whose buffers are lent, from `init` until it gives them back.
  static inline std::atomic<CQeltNetworkTest*> holding = nullptr;

 private:
  /// Gives the buffers back, or leaves them with the link when tensa may still write them.
  void BuffersRelease(bool leaveWithLink);
};

}  // namespace irisk
