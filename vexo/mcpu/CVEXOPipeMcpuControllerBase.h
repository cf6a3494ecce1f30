// What the flow controller and the codec controllers ask of the pipe's micro-CPUs. All calls run
// on the caller's task.
#pragma once

#include <cstdint>

#include "vexo/bases/CVEXOFilterBase.h"

namespace vexo {

class CVEXOPipeMcpuControllerBase : public CVEXOFilterBase {
 public:
  CVEXOPipeMcpuControllerBase(const char* name, CObject* parent, int priority, bool verbose);

  /// Creates the micro-CPUs of a codec, unless they are there.
  virtual int Init(bool isAvc) = 0;

  /// Loads each micro-CPU of the codec if it holds another program, and lets it run.
  using CVEXOFilterBase::Start;
  virtual int Start(bool isAvc, bool variant, bool forceLoad) = 0;

  /// Gives all micro-CPUs of the codec the same control word.
  virtual void WriteMCPUCtrl(bool isAvc, uint32_t word) = 0;

  /// Deletes the micro-CPUs that no stream needs any more.
  virtual void ResetStatePerActiveClients(uint32_t numAvcClients, uint32_t numHevcClients) = 0;
};

}  // namespace vexo
