// What the controller asks of the program server that serves irisk's neural-engine client: the
// package's life and the programs made from it. Each call waits until the server's task has run it.
#pragma once

#include <cstdint>

#include "tensa/abi/program.h"

namespace tensa {

class CTensaServerInterface {
 public:
  virtual ~CTensaServerInterface() = default;

  /// 0, or -1 when refused (already loaded, or set up).
  virtual int MevikLoad(const sCPemvoBufferDescriptor& package) = 0;
  virtual int MevikUnload(const sCPemvoBufferDescriptor& package) = 0;
  virtual int ProgramSetup() = 0;
  virtual int ProgramUnsetup() = 0;
  virtual int PropertyWrite(uint32_t property, uint32_t value) = 0;
  virtual void ProgramInfo() = 0;
  /// Programs and processes that the server holds for irisk.
  virtual uint32_t ProgramCount() const = 0;
  virtual uint32_t ProcessCount() const = 0;
  virtual bool SapRegistered() const = 0;
  virtual void RegSapService() = 0;
  /// Starts the server's task.
  virtual int ServiceStart() = 0;
};

}  // namespace tensa
