// Owns the rings that share one doorbell, and runs the task that waits for it.
//
// A listener claims a channel, gets its ring, and uses the IOProcessor calls on it. When the
// doorbell comes, the task calls the listener of every channel that holds a message, once; the
// listener drains the ring or wakes a task that does. Subclasses decide what a doorbell is.

#pragma once

#include "vrm/channel/IOProcessor.h"
#include "vrm/core/CHeapArray.h"
#include "vrm/core/CObject.h"
#include "vrm/pools/pooled.h"

namespace vrm {

class CTimerManager;

class CChannelManager : public CObject {
 public:
  using Listener = void (*)(void* argument);

  struct chDescriptor {
    const char* name;
    CChannelManagerType type;  // as this side sees it
    vrmIOPMessageEntry* slots;
    uint32_t entries;
  };

  static constexpr int kNoInterrupt = -1;

  ~CChannelManager() override;

  /// Claims a channel. Null when it does not exist or is claimed already. If a message is waiting,
  /// `listener` (which may be null) is called before this returns.
  sIOProcessorChannel* RegisterByIndex(uint64_t index, Listener listener, void* argument,
                                       int64_t userSignal = 0);
  void Unregister(sIOProcessorChannel* ring);
  /// The channel's slots; 0 when it does not exist.
  uint64_t Size(uint64_t index) const;

  /// Unmask and mask the doorbell's interrupt.
  void Start();
  void Stop();

  /// What the rings call after each send, from now on.
  void DoorBellSet(IOPNotifyFn function, void* argument);
  /// Rings the peer at once. Takes no lock, so it serves in a crash too.
  virtual void DoorBellRingNow() = 0;
  /// From now on every send is followed by DoorBellRingNow: for the last words after a crash.
  void DoorBellUnthrottle();
  /// Lets at most one doorbell out per `cadenceUs`, or with 0 each at once. A cadence shorter
  /// than kShortestCadenceUs runs at that. The cadence is 0 afterwards if the first
  /// general-purpose timer is busy or cannot do the period.
  void DoorBellCadenceSet(uint32_t cadenceUs);

  /// Each period costs the core some 650 instructions of interrupt and task switch even when
  /// nothing was sent: at a microsecond the core would do nothing else, at 100 us it loses about
  /// 1.5 % of its time, and a doorbell is held back no longer than a tenth of a millisecond.
  static constexpr uint32_t kShortestCadenceUs = 100;

  void Info() const override;

 protected:
  CChannelManager(const char* name, CObject* parent, uint32_t maxChannels);

  /// Creates the ring of channel `index`; null without memory.
  sIOProcessorChannel* Init(uint64_t index, const char* name, CChannelManagerType type,
                            vrmIOPMessageEntry* slots, uint32_t slotCount);
  /// Starts the task and waits until it listens to `interrupt`.
  void Spawn(int priority, int interrupt);
  /// Ends the task, if there is one; for the destructor of a subclass.
  void TaskEnd();

  /// Acknowledges the peer's doorbell, in the interrupt handler.
  virtual void SignalManage() = 0;
  /// Sends the doorbells that the cadence has held back.
  virtual void DoorBellCoalesce() {}

  /// Has the task look at its rings. Safe in an interrupt handler.
  void Wake() const { signal_.Signal(); }
  uint32_t Cadence() const { return cadenceUs_; }

 private:
  struct sChannel {
    char name[kNameSize];
    uint64_t slotCount;
    CChannelManagerType type;
    bool claimed;
    sIOProcessorChannel* ring;
    Listener listener;
    void* argument;
    int64_t userSignal;

    void CallIfPending() const;
  };

  static constexpr size_t kStackSize = 384;

  static int Signal(void* manager);
  static void TimerISRCallBack(uint64_t iteration, void* manager);
  static void Notify(void* manager);
  void Run();
  void Serve();

  CHeapArray<sChannel> channels_;
  Task task_ = 0;
  int interrupt_ = kNoInterrupt;
  CPooledSemaphore die_;  // also tells Spawn that the task runs
  CPooledSemaphore startGate_;
  CPooledSemaphore signal_;
  CPooledSemaphore coalesce_;
  IOPNotifyFn doorBell_ = nullptr;
  void* doorBellArgument_ = nullptr;
  CTimerManager* cadenceTimer_ = nullptr;  // while the cadence is not 0
  uint32_t cadenceUs_ = 0;
};

}  // namespace vrm
