// A model of the video encoder behind its register window. It takes everything it knows of a frame
// from the registers and memories that the firmware programmed, and codes every block as PCM or,
// where the reference that the firmware pointed it at already holds the block, as skipped. Its
// streams are therefore lossless and do not compress.
//
// The three stages finish in order: the LRME, then the pipe (which decides the blocks and writes
// the reconstruction), then the transcode (which writes the bitstream: H.264 as whole NAL units,
// HEVC as one piece of slice data per tree-block row, even rows through engine 0 and odd rows
// through engine 1, for the firmware to join with the copy engine).
//
// In rate mode the statistics words and sizes report what a real encoder would spend on a frame,
// bits = complexity / qscale(QP), no block costing more than its PCM coding; the stream is then
// not meant to be decoded.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "sim/core/chip.h"
#include "sim/core/clock.h"
#include "sim/core/device.h"
#include "sim/core/signal.h"
#include "sim/devices/vexo_encoder/frame.h"
#include "sim/devices/vexo_encoder/slice_coding.h"
#include "vexo/registers/mcpu.h"

namespace sim {

class VexoEncoder : public RegisterFile {
 public:
  /// The usual value of the identification register: version 12 of the encoder.
  static constexpr uint32_t kIdentification = 0x000C'0000;

  /// Of the time base, which the timer counts.
  static constexpr uint32_t kTicksPerMicrosecond = 24;

  /// How long each stage takes.
  static constexpr Time kStageTime = 100 * kMicrosecond;

  explicit VexoEncoder(Chip& chip);

  /// What the firmware has marked in its status register: bit 30 an assertion, bit 31 a crash.
  uint32_t Status() const;

  /// Sets status bits, as the hardware does when something has happened.
  void Report(base::Register32 status, uint32_t bits);

  /// What the identification register reads.
  uint32_t identification = kIdentification;
  /// By interrupt source.
  std::map<uint32_t, Signal> lines;
  /// Sizes follow complexity and QP, not the stream.
  bool rateMode = false;

  // Faults, for the firmware's tests.
  /// Sources whose line stays down whatever their status says.
  std::set<uint32_t> withheld;
  /// The next transcode's entropy engine reports an error with its other reports.
  bool entropyError = false;
  /// The copy engine's next copy fails: nothing is copied, and the engine reports an error.
  bool copyError = false;

  /// What the model has done, for tests and figures.
  struct Counts {
    uint32_t lrmeRuns = 0;
    uint32_t pipeRuns = 0;
    uint32_t transcodes = 0;
    uint32_t pcmBlocks = 0;
    uint32_t skippedBlocks = 0;
    uint32_t copies = 0;                                  // by the copy engine
    uint32_t programLoads[vexo::reg::mcpu::kKinds] = {};  // by micro-CPU
  };
  const Counts& counts() const { return counts_; }

 private:
  struct StatusWord {
    base::Register32 reg;
    std::map<uint32_t, uint32_t> sources;  // by the bits that raise each
  };

  void UpdateLines();

  void StartLrme();
  void StartPipe();
  void FinishPipe(uint32_t context);
  void StartAvcTranscode();
  void StartHevcTranscode();
  void Copy(uint32_t command);
  void ResetBlocks(uint32_t bits);

  /// When a stage started now may finish: after its own time and after what it waits for.
  Time FinishTime(Time after) const;
  /// Bits as rate mode reports them, for a run whose stream has `actual` bits.
  uint64_t ModelledBits(const vexo_model::PipeRun& run, uint64_t actual) const;
  void WriteOutput(uint64_t address, uint32_t room, const std::vector<uint8_t>& bytes);

  Chip& chip_;
  Memory& memory_;
  std::vector<StatusWord> status_words_;
  Counts counts_;

  Time lrmeDone_ = 0;
  Time pipeDone_[2] = {};
  std::optional<vexo_model::PipeRun> runs_[2];  // by pipe context
  vexo_model::HevcSliceCoder hevcCoder_;
  // Each pending completion, in the order they were started.
  std::vector<std::unique_ptr<Timer>> pending_;
  int actions_ = 0;  // running now
  void At(Time moment, std::function<void()> action);
};

}  // namespace sim
