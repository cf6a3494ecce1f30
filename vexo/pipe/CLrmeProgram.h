// The steps of programming a run of the low-resolution motion estimator that both codecs take.
#pragma once

#include "vexo/pipe/CFrameProgram.h"

namespace vexo {

class CLrmeProgram : public CFrameProgram {
 public:
  using CFrameProgram::CFrameProgram;

  /// No slot is searched, and the result channels get `resultControl`.
  void ResetSlots(uint32_t resultControl) const;

  void Results(uint32_t index, uint64_t address, const char* name) const;
  void RunResults(uint32_t index) const;
  void ClearResultReadCounters(uint32_t context) const;

  /// Both the source's reader and, with `run`, the writer of its scaled copy.
  void Source(bool run) const;
  void SourceFetch() const;

  void Rows(uint32_t firstRow, uint32_t rows) const;

  /// Lets the run go, with its results marked as those of `context`.
  static void Start(uint32_t context);
};

}  // namespace vexo
