// The host's end of "TERMINAL" in an image that has no host: a task that prints what arrives.

#pragma once

#include "vrm/core/CObject.h"
#include "vrm/pools/pooled.h"

namespace vrm {

class CChannelManager;

class CTerminalOut : public CObject {
 public:
  using EchoTarget = void (*)(void* user, const char* text);

  CTerminalOut(const char* name, CObject* parent, int priority, bool echoToLogger, bool invalidate,
               CChannelManager* manager, uint64_t index);
  ~CTerminalOut() override;

  virtual void Print(const char* text);

  /// Also hands every text to `target`; null turns that off.
  void EchoSet(EchoTarget target, void* user);
  /// With echoToLogger, whether texts do go to the logger.
  void LoggerPrintEnable(bool enabled) { loggerPrint_ = enabled; }

  static void Signal(void* semaphore);

 private:
  void Run();

  CChannelManager* manager_;
  uint64_t index_;
  CPooledSemaphore data_;
  CPooledSemaphore stop_;
  bool echoToLogger_;
  bool invalidate_;
  bool loggerPrint_ = true;
  EchoTarget echoTarget_ = nullptr;
  void* echoUser_ = nullptr;
  Task task_ = 0;
};

}  // namespace vrm
