// The pixel-engine tasks of the phase-detection filter. A task carries one update of a channel:
// the DMA buffers of one frame, an update buffer (the update header and the pixel-engine context,
// in memory that the host sees) and its progress. It runs the kernel here, or hands the buffers to
// the host through the back channel's remote procedures, waiting for the answer or not.
//
// Everything but the completion callback runs on the phase-detection filter's task. The callback
// runs on the back channel's task: it records the answer and signals the task's semaphore, and the
// filter reads the record only after that signal.
#pragma once

#include <cstdint>

#include "irisk/abi/pdaf_context.h"
#include "irisk/bases/CRPCClient.h"
#include "vrm/port/kernel.h"

namespace vrm {
class CBuffer;
class CBufferPoolStatic;
class CObject;
}  // namespace vrm

namespace irisk::PDAF {
struct Update;
}

namespace irisk::PDAF::PixelEngine {

enum Protocol : uint32_t {
  kProtocolLocal = 0,
  kProtocolRemoteBlocking = 1,
  kProtocolRemoteNonBlocking = 2,
};

enum EngineImpl : uint32_t {
  kEngineScalar = 0,
  kEngineNeon64 = 1,
};

/// The host-capability bits that the remote procedures of the pixel engine need.
inline constexpr uint32_t kRemoteCapabilityMask = 0x3C000;

class TaskPool;

class Task {
 public:
  enum State : uint32_t {
    Off = 0,
    Idle = 1,
    Running = 2,
    Done = 3,
    Finalized = 4,
  };
  static constexpr int kMaxInputs = 4;
  static constexpr uint32_t kNoChannel = 0xFFFFFFFF;
  static constexpr uint64_t kNoFrame = ~uint64_t{0};
  /// How long a channel stop waits for the host to answer an update, in kernel ticks (ms).
  static constexpr int kKillWaitTicks = 300;

  Task();
  virtual ~Task() = default;

  /// Starts the update of `type` on `buffers`; true when it is Done on return.
  bool process(uint32_t type, vrm::CBuffer* const* buffers);
  /// The completion of a non-blocking request: false when `signal` is not this task's. `ok` tells
  /// whether the result may be used; `released` whether the task went back to Idle.
  bool handleSignal(vrm::Semaphore signal, bool& ok, bool& released);
  void abort(bool& released);
  /// Waits (a bounded time) for a request in flight, then aborts. A request that the host does not
  /// answer in time leaves the task Running with its abort asked, so that its buffers stay out of
  /// the pool until the answer comes.
  void kill();
  void reset();
  void releaseBuffers();
  void setState(uint32_t state);
  /// The update buffer's device address, or with `virtualAddress` the firmware's cached address.
  uint64_t getUpdate(bool virtualAddress) const;
  /// The update header at the head of the update buffer; null when none is assigned.
  Update* header() const;

  TaskPool* pool = nullptr;
  uint32_t channel = kNoChannel;
  uint64_t frameIndex = kNoFrame;
  vrm::CBuffer* update = nullptr;
  uint32_t state = Off;
  uint8_t abortRequested = 0;
  vrm::CBuffer* inputs[kMaxInputs] = {};
  vrm::Semaphore semaphore = 0;
  uint64_t times[5] = {};  // µs at which each state was last entered
  vrm::Semaphore signal = 0;
  _sRPCUserRequestCmd request = {};
  volatile uint8_t error = 0;
  const char* volatile status = "NONE";
  volatile uint8_t tearDown = 0;
  uint32_t ticket = 0;  // the task's entry in the table of requests the host may still answer

 private:
  friend class TaskPool;

  /// The back channel's completion of a request (on its task).
  static void Completion(_sRPCUserRequestCmd* request, uint32_t result);
  void Record(uint32_t result);
  void LogLine(const char* label, const char* suffix = nullptr) const;
  /// Forgets the channel and frame, and gives the update buffer back.
  void Unassign();
  uint32_t InputCount(uint32_t type) const;
  void RunLocally(uint32_t type);
  void RunRemotely(uint32_t type, CRPCClient* client);
  void FinishRunning();
};

class TaskPool {
 public:
  static constexpr uint64_t kMaxTasks = 6;
  static constexpr uint32_t kUpdateBytes = 0x7F200;
  static constexpr uint32_t kSharedMemoryTag = 0x50444146;  // "PDAF"
  static constexpr uint64_t kProbeIntervalMs = 1000;

  TaskPool(uint64_t count, uint32_t protocol);
  virtual ~TaskPool();

  /// True when boot argument 5 is 0.
  static bool isSupported();
  void init(vrm::CObject* parent, const vrm::Semaphore* signals);
  void deinit();
  Task* getTask(uint32_t channel, uint64_t frameIndex);
  CRPCClient* getRPC(bool refresh);
  /// The client, when it exists and the host has enabled the pixel engine's procedures.
  static bool Usable(const CRPCClient* client);

  uint32_t initialized = 0;
  uint32_t enabled = 1;
  uint64_t count = 0;
  uint32_t logging = 0;
  uint32_t protocol = kProtocolRemoteNonBlocking;
  uint32_t engineImpl = kEngineNeon64;
  CRPCClient* rpc = nullptr;
  uint64_t rpcProbeTime = 0;
  Task tasks[kMaxTasks];
  void* sharedMemory = nullptr;
  vrm::CBufferPoolStatic* updatePool = nullptr;

 private:
  /// Whether a task still has a request that the host may answer.
  bool Outstanding() const;
};

}  // namespace irisk::PDAF::PixelEngine
