// The table of interrupt handlers. The platform's subclass drives the controller and calls Dispatch
// for each interrupt that it takes.

#pragma once

#include "vrm/core/CHeapArray.h"
#include "vrm/core/CObject.h"

namespace vrm {

/// What each mode means is the platform's matter.
enum class eExternalInterruptTriggerMode : int { kMode0, kMode1, kMode2, kMode3 };

class CISRManagerBase : public CObject {
 public:
  /// Handlers run in interrupt context and answer non-zero when the interrupt was theirs.
  using Handler = int (*)(void* argument);
  using NumberedHandler = int (*)(void* argument, int interrupt);

  static constexpr int kLinesPerGroup = 32;
  static constexpr int kHandlersPerLine = 5;

  CISRManagerBase(const char* name, CObject* parent, int groups);

  /// Returns the handle for Unregister, or 0 when the line is full or does not exist. The newest
  /// handler of a line is called first.
  int Register(int interrupt, Handler handler, void* argument);
  int Register(int interrupt, NumberedHandler handler, void* argument);
  void Unregister(int handle);

  /// The interrupt on which the host's doorbell arrives, given the one that is usual for it.
  virtual int DoorbellInterrupt(int /*doorbell*/, int usual) const { return usual; }
  virtual int PendingInterrupts() { return 0; }
  virtual void Mask(int /*interrupt*/) {}
  virtual void Unmask(int /*interrupt*/) {}
  virtual void SetExtIntSource(int /*pin*/) {}
  virtual void SetExtIntMode(int /*interrupt*/, eExternalInterruptTriggerMode) {}
  virtual void ExtIntMask(int /*interrupt*/) {}
  virtual void ExtIntUnmask(int /*interrupt*/) {}
  /// Serves all that is pending. Called from the interrupt vector.
  virtual void ServiceRoutine() {}

  void Stats(Outputter print, const char* title, bool framed) const;
  void Info() const override;

 protected:
  /// Calls and counts the handlers of one interrupt; a number beyond the table is ignored.
  void Dispatch(int interrupt);
  virtual void LogHandled(int /*interrupt*/) {}
  /// For a platform that must know when a line gets its first handler and loses its last. Called
  /// with interrupts masked.
  virtual void LineAttach(int /*interrupt*/) {}
  virtual void LineDetach(int /*interrupt*/) {}
  /// Lets a platform refuse a number before anything is registered on it.
  virtual void LineCheck(int /*interrupt*/) const {}

 private:
  struct sHandler {
    int handle;
    sHandler* next;
    Handler plain;
    NumberedHandler numbered;
    void* argument;
    uint64_t handled;
  };
  struct sLine {
    sHandler handlers[kHandlersPerLine];
    sHandler* free;
    sHandler* used;
    uint64_t registered;
    uint64_t taken;
  };
  struct sGroup {
    sLine lines[kLinesPerGroup];
    uint64_t taken;
  };

  int Add(int interrupt, Handler plain, NumberedHandler numbered, void* argument);
  sLine* LineGet(int interrupt) const;

  CHeapArray<sGroup> groups_;
};

class CISRManager : public CISRManagerBase {
 public:
  static inline CISRManager* instance = nullptr;

  CISRManager(const char* name, CObject* parent, int groups)
      : CISRManagerBase(name, parent, groups) {
    instance = this;
  }
  ~CISRManager() override { instance = nullptr; }

 protected:
  /// A hook that the platform calls when it sets up its controller.
  void RegisterIRQ() {}
};

}  // namespace vrm
