// The environment of an image that serves a host over channels. Its constructor brings up every
// service of the framework in a fixed order, the boot handshake among them.
//
// What is the same on every kernel lies in this module. The operations marked below are defined by
// the port that the image links: platform/rtxc or platform/ulmex.

#pragma once

#include "vrm/core/CEnvironment.h"

namespace vrm {

class CFSM;
class CTerminalOut;

/// Each image defines kPlatformConfig.
struct sPlatformConfig {
  const char* name;
  sResourceConfiguration counts;  // unless Create is given others
};
extern const sPlatformConfig kPlatformConfig;

class CPlatformEnvironment : public CEnvironment {
 public:
  /// Returns once the host has finished the handshake, with interrupts enabled. `hostFlag` is only
  /// passed on to the host. In `hostMode` there is no host: the image builds both ends of every
  /// channel, and prints on the UART.
  static CPlatformEnvironment* Create(uint64_t bootArgCount,
                                      const sResourceConfiguration* counts = nullptr,
                                      bool pageWiring = false, bool hostFlag = false,
                                      bool mmuLogger = false, bool hostMode = false);
  ~CPlatformEnvironment() override;

  // The port's.
  void Idle() override;
  void Shutdown() override;
  void Suspend() override;
  void InstallExceptionPrinter() override;
  int ChipMinorRev() const override;
  static int PlatformExceptionPrinter(int type, uint64_t* frame);

 private:
  /// Where the host wants the log instead of on "TERMINAL".
  struct sLogBuffer {
    uint32_t address = 0;
    uint32_t size = 0;
    uint32_t start = 0;
  };

  CPlatformEnvironment(const char* name, uint64_t bootArgCount,
                       const sResourceConfiguration* counts, bool pageWiring, bool hostFlag,
                       bool mmuLogger, bool hostMode);

  /// The port's: starts the kernel, and creates the managers of the scratch registers, interrupts,
  /// doorbells and timers.
  void InitPlatform();

  void FakeChannelsStart();
  sLogBuffer RealChannelsStart(bool hostFlag);
  void SharedMemoryCreate();
  void DebugAgentCreate();
  void SharedLoggerCreate(const sLogBuffer& buffer);

  CFSM* stateMachines_ = nullptr;
  CTerminalOut* terminal_ = nullptr;  // in host mode
};

}  // namespace vrm
