// What the controller asks of the call manager: procedure calls copied out of host memory and run
// in arrival order on its own task, and a flush.
#pragma once

#include <cstdint>

#include "tensa/abi/program.h"
#include "tensa/engine/engine_request.h"

namespace tensa {

class CTensaCallManagerInterface {
 public:
  virtual ~CTensaCallManagerInterface() = default;

  /// 0 when queued; -1 when all its pool items are in use.
  virtual int SendCall(const sCPemvoCmdProcedureCall* call, CompletionCallback callback,
                       void* context, void* argument) = 0;
  /// Returns once every call queued before it has been submitted.
  virtual int flushRequest() = 0;
  virtual void propertyWrite(uint32_t property, uint32_t value) = 0;
};

}  // namespace tensa
