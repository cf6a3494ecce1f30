// The base of the encoder's active objects: a framework filter with a trace that can be switched
// on, and a way to notify whoever is bound to an output.
#pragma once

#include <cstdint>

#include "vexo/bases/CTrace.h"
#include "vrm/io/CFilter.h"
#include "vrm/log/CLogger.h"

namespace vexo {

/// The body of a data message from one of these objects.
struct sNotificationMsg {
  static constexpr uint32_t VRMMSG_DATA_SIZE = 144;

  uint32_t id;
  uint8_t data[VRMMSG_DATA_SIZE];
};

class CVEXOFilterBase : public vrm::CFilter, public CTrace {
 public:
  CVEXOFilterBase(const char* name, CObject* parent, int priority, bool verbose, uint64_t inputs,
                  uint64_t outputs);

  using CTrace::Print;

 protected:
  /// Does not wait: a full pipe stops the firmware.
  int SendNotification(uint32_t pin, uint32_t id, const void* data, uint32_t dataSize);

  /// The calling task, as the traces print it.
  static void* ThreadId();
};

}  // namespace vexo
