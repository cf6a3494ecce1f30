/*
 * Supplies the separate steps for programming a run of the low-resolution motion estimator: idling
 * the slots, describing source and results, setting the rows and starting. The caller strings them
 * together, with Start last, since it launches the run on whatever the registers then hold.
 * Results describes one result writer and RunResults sets it running.
 */
#include "vexo/pipe/CLrmeProgram.h"

#include "vexo/registers/motion.h"

namespace vexo {

namespace dma = reg::dma;

void CLrmeProgram::ResetSlots(uint32_t resultControl) const {
  FillRegisters(reg::lrme::kReference, reg::kReferenceSlots, 0);
  for (uint32_t slot = 0; slot < reg::kReferenceSlots; ++slot) {
    encoder.Write(dma::read::LowResReference(slot).control, dma::kIdle);
  }
  ResultWriteControls(resultControl);
}

void CLrmeProgram::Results(uint32_t index, uint64_t address, const char* name) const {
  const dma::BufferChannel channel = dma::write::LowResResult(index);
  ResultBuffer(channel, address, name);
  encoder.Write(channel.outputState, 0);
}

void CLrmeProgram::RunResults(uint32_t index) const {
  encoder.Write(dma::write::LowResResult(index).control, dma::kRunning);
}

void CLrmeProgram::ClearResultReadCounters(uint32_t context) const {
  for (uint32_t i = 0; i < kLowResResultBuffers; ++i) {
    ClearCounters(dma::read::LowResResult(i), context);
  }
}

// Without `run` neither control register is written here; the progress of the scaled copy is
// cleared instead.
void CLrmeProgram::Source(bool run) const {
  encoder.Write(dma::read::kLrmeSource.format, SourceFormat());
  LrmeSource(pPicParams->sInput.Y);
  if (run) {
    encoder.Write(dma::read::kLrmeSource.control, dma::kRunning);
  }
  ScaledSource();
  if (run) {
    ScaledSourceControl(true);
  } else {
    encoder.Write(dma::write::kScaledSource.progress, 0);
  }
}

void CLrmeProgram::SourceFetch() const {
  LrmeSourceWindows();
  ScaledSourceWindows();
  encoder.Write(dma::read::kLrmeSource.fetchMode,
                dma::source::kLumaFetchMode.Get(EncCommParams.lrmeFetchMode));
}

// The common block and the estimator hold separate copies of the range, which have to agree. The
// masks drop bits beyond the fields.
void CLrmeProgram::Rows(uint32_t firstRow, uint32_t rows) const {
  encoder.Write(reg::common::kLrmeFirstRow, firstRow & reg::rows::kNarrowFirstMask);
  encoder.Write(reg::lrme::kFirstRow, firstRow & reg::rows::kNarrowFirstMask);
  encoder.Write(reg::common::kLrmeRows, rows & reg::rows::kNarrowCountMask);
  encoder.Write(reg::lrme::kRows, rows & reg::rows::kNarrowCountMask);
}

void CLrmeProgram::Start(uint32_t context) {
  const base::RegisterBlock encoder = Encoder();
  // Written first without the run bit, so that the bit goes from 0 to 1 with the context already
  // in place.
  encoder.Write(reg::common::kLrmeRun, reg::common::kContext(context));
  encoder.Write(reg::common::kLrmeRun, reg::common::kContext(context) | reg::common::kRun);
  encoder.Write(reg::lrme::kStart, reg::kGo);
}

}  // namespace vexo
