// The one object that stands for the running image: it starts the kernel and owns its pools, the
// memory map and the logger, keeps what the host said at boot, and reports crashes. The platform's
// subclass fills in the protected fields and calls the set-up steps in its own order.

#pragma once

#include "vrm/core/CHeapArray.h"
#include "vrm/core/CObject.h"
#include "vrm/port/kernel.h"

namespace vrm {

class CChannelManager;
class CGPIOManager;
class CLogger;
class CLoggerInterProcessor;
class CMMU;
class CSerial;
class CTimerManager;

class CEnvironment : public CObject {
 public:
  using sResourceConfiguration = vrm::sResourceConfiguration;
  using ManagerLookup = CChannelManager* (*)(const char* name);
  using IndexLookup = int (*)(const char* name);
  /// Called with 0 before the processor is suspended and with 1 after it has resumed.
  using SuspendHook = void (*)(void* argument, int resumed);

  /// A host time and the ISP timer's count at the same instant.
  struct sTimeSyncPair {
    uint64_t hostTimeUs;
    uint64_t ispTicks;
  };

  static inline CEnvironment* instance = nullptr;
  static inline bool bDiagsImage = false;

  /// `counts` may be null for the defaults.
  CEnvironment(const char* name, bool pageWiring, uint64_t bootArgCount, uint64_t timerSlots,
               const sResourceConfiguration* counts, bool mmuTracking);
  ~CEnvironment() override;

  /// What the boot context does once start-up is over. Does not return.
  virtual void Idle();
  virtual void Shutdown() { Idle(); }
  virtual void Suspend() { Idle(); }
  virtual void InstallExceptionPrinter();
  virtual bool EnvDbgMode(bool mode) { return mode; }

  // Set-up steps.

  /// Starts the kernel and makes its pools; the heap and the object tree are locked from here on.
  CTaskPool* OSInit();
  void SerialIOInit();
  void ExtraHeapAdd();
  void ChannelMatching(ManagerLookup managerLookup, IndexLookup indexLookup);
  void SuspendHookSet(SuspendHook hook, void* argument);

  // What the image knows about itself.

  CChannelManager* ChannelManagerGet(const char* name) const;
  int ChannelIndexGet(const char* name) const;
  /// -1, with `value` untouched, for an argument that the host did not give.
  int BootArg(uint64_t index, uint32_t* value) const;
  /// 0 for "A0" to 5 for "B2"; -1 when unknown.
  virtual int ChipMinorRev() const;
  uint64_t SystemClock() const { return systemClockHz_; }
  uint32_t PlatformId() const { return platformId_; }
  /// Null when the slot is empty or does not exist.
  CTimerManager* GeneralTimerGet(uint64_t slot) const;
  uint64_t RestartCounter() const;
  void UnitTestStatusGet(bool* complete, uint32_t* passes, uint32_t* fails,
                         uint32_t* elapsedMs) const;

  /// These fill `buffer` with the text, or an empty one when it does not fit; they return the
  /// length.
  static size_t LinkTime(char* buffer, size_t size);
  static size_t ToolChainName(char* buffer, size_t size);
  static size_t ToolChainVersion(char* buffer, size_t size);
  static size_t Release(char* buffer, size_t size);
  /// "name:version" of as many repositories as fit, with commas between.
  static size_t RepositoryInfo(char* buffer, size_t size);

  /// Shows the host a progress code in a scratch register.
  void LogToGPR(uint64_t value, uint64_t index) const;
  void Configuration(Outputter print, bool framed) const;
  void Info() const override;

  // How motion samples are timed: -1 when they carry ISP ticks; 0 or 1 when their own
  // microsecond stamps are placed on the ISP timer through that time-sync pair.
  int8_t motionTimeBase = -1;
  sTimeSyncPair timeSyncPair[2] = {};

  // Crashes. A context is the 38 words of an exception frame.

  static int ExceptionPrinter(int type, uint64_t* context);
  /// Fills the core-dump area from `context`, which may be null, and tells the host; with `ring`
  /// also by doorbell.
  static int Prepare4Coredump(int print, uint64_t* context, int asserted, int ring);
  /// The handler of the host's core-dump interrupt. Returns only when no dump was asked for.
  static int CoredumpHandler(void* unused);

 protected:
  struct sRegion {
    uint64_t base = 0;
    uint64_t size = 0;
  };
  struct sUnitTestStatus {
    bool complete = false;
    uint32_t passes = 0;
    uint32_t fails = 0;
    uint32_t elapsedMs = 0;
  };

  static constexpr uint64_t kDefaultExtraHeapSize = 0x3d00000;

  /// Where the firmware reaches the extra heap; a platform that must wire it first does so here.
  virtual void* ExtraHeapMap();
  void SuspendHookCall(int resumed) const;

  sResourceConfiguration counts_;
  CMMU* mmu_;
  CLoggerInterProcessor* logger_;
  CLogger* sharedLogger_ = nullptr;           // owned; replaces the methods of logger_
  CGPIOManager* scratchRegisters_ = nullptr;  // owned
  CSerial* serial_ = nullptr;
  uint32_t serialClockHz_ = 0;
  uint32_t serialBaudRate_ = 0;
  CHeapArray<CTimerManager*> generalTimers_;
  sRegion sharedMemory_;
  uint64_t extraHeapRequest_ = kDefaultExtraHeapSize;
  sRegion extraHeap_;  // physical
  uint64_t systemClockHz_ = 0;
  uint32_t hardwareVersion_[2] = {};
  uint32_t platformId_ = 0;
  CHeapArray<uint32_t> bootArgs_;
  uint64_t bootArgCount_;  // at most bootArgs_.size()
  bool hostMode_ = false;  // the image plays the host's side of its channels too
  sUnitTestStatus unitTests_;

 private:
  void ResourceManager();
  void OSRelease();
  void LocalInfo(Outputter print) const;
  void PlatformInfo(Outputter print) const;
  void BootArgsInfo(Outputter print) const;
  void MemoryInfo(Outputter print) const;
  void SharedMemoryInfo(Outputter print) const;

  Resource heapLock_ = 0;
  Resource treeLock_ = 0;
  ManagerLookup managerLookup_ = nullptr;
  IndexLookup indexLookup_ = nullptr;
  SuspendHook suspendHook_ = nullptr;
  void* suspendArgument_ = nullptr;
};

inline bool IsDiagsImage() { return CEnvironment::bDiagsImage; }

}  // namespace vrm
