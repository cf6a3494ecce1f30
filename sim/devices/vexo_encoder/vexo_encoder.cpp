/*
 * Turns the firmware's register writes into encoder work that finishes on the simulated clock. The
 * constructor hangs handlers on the start, reset and status registers; a stage's start handler
 * computes its result at once and leaves its registers and interrupts to a timer set through At.
 * Results pass between stages in runs_, one slot per pipe context: StartPipe fills it, FinishPipe
 * takes statistics from it and the transcodes code the stream from it, so a transcode must start
 * after its pipe. Completions set their data registers first and call Report last, since Report
 * raises the interrupt line.
 */
#include "sim/devices/vexo_encoder/vexo_encoder.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "vexo/board.h"
#include "vexo/registers/control.h"
#include "vexo/registers/dma.h"
#include "vexo/registers/hevc.h"
#include "vexo/registers/mcpu.h"
#include "vexo/registers/motion.h"
#include "vexo/registers/transcode.h"

namespace sim {
namespace {

namespace reg = vexo::reg;
namespace common = reg::common;
namespace transcode = reg::transcode;
namespace dma = reg::dma;
namespace mcpu = reg::mcpu;
using vexo_model::Coding;
using vexo_model::PipeRun;

/// Written to the Rcr5 mailbox to push a block through; its status answers with the same bit.
constexpr uint32_t kFifoPushed = base::Bit(3);

/// The micro-CPU that the firmware starts last: the pipe runs once it does.
constexpr mcpu::Kind kLastOf[] = {mcpu::kCavlc, mcpu::kSeb5};

/// Where the pipe leaves its statistics in a micro-CPU's memory, by word.
struct StatisticsWords {
  mcpu::Kind unit;
  uint32_t headerBits;
  uint32_t residualBits;
  uint32_t intraSatd;
  uint32_t interSatd;
  uint32_t intraCount;
  uint32_t interCount;
  uint32_t skipCount;
  uint32_t intraQpSum;  // H.264 only: 0 for none
  uint32_t interQpSum;
};
// The values follow the field order of the struct, so a field added in the middle shifts all after
// it: here word 28 takes the intra count and word 37 the skip count.
constexpr StatisticsWords kAvcStatistics = {mcpu::kCavlc, 18, 19, 23, 25, 28, 29, 37, 30, 31};
constexpr StatisticsWords kHevcStatistics = {mcpu::kSeb5, 0, 1, 5, 6, 7, 8, 25, 0, 0};

/// The copy engine never runs out of command slots.
constexpr uint32_t kCopySlots = 32;

// The syntax that a block costs besides its samples, roughly.
constexpr uint32_t kSliceHeaderBits = 64;
constexpr uint32_t kPcmBlockBits = 10;
constexpr uint32_t kSkipBlockBits = 1;

// Doubles with every 6 steps of QP: 0.85 at QP 12, 1.7 at 18, 3.4 at 24.
double QScale(uint32_t qp) { return 0.85 * std::pow(2.0, (static_cast<double>(qp) - 12) / 6); }

/// Positions go out in batches that the position registers hold.
constexpr uint32_t kPositionsPerReport = transcode::kPositionRegisters;

}  // namespace

VexoEncoder::VexoEncoder(Chip& chip) : chip_(chip), memory_(chip.host_memory()) {
  // Reads the member at each access, so a test can change the identification after construction.
  // The empty write handler keeps the firmware from altering it.
  OnRead(common::kIdentification, [this] { return identification; });
  OnWrite(common::kIdentification, [](uint64_t) {});
  OnRead(reg::timer::kTicksPerMicrosecond, [] { return kTicksPerMicrosecond; });
  OnWrite(reg::timer::kTicksPerMicrosecond, [](uint64_t) {});
  OnRead(reg::timer::kTimeCode, [&chip] { return chip.clock().Ticks(); });
  OnWrite(reg::timer::kTimeCode, [](uint64_t) {});

  for (uint32_t kind = 0; kind < mcpu::kKinds; ++kind) {
    const mcpu::Unit& unit = mcpu::kUnits[kind];
    OnRead(unit.id, [kind] { return kind; });
    OnWrite(unit.id, [](uint64_t) {});
    // Writing a 1 clears that bit and writing a 0 leaves it, so the firmware can acknowledge one
    // cause without losing another.
    OnWrite(unit.interruptStatus,
            [this, reg = unit.interruptStatus](uint64_t bits) { Word(reg) &= ~bits; });
    // A program is loaded from its first word on.
    AfterWrite(unit.imem, [this, kind](uint64_t) { ++counts_.programLoads[kind]; });
  }
  // The push is answered within the same register write, so firmware that polls the status finds
  // the bit at its first look.
  AfterWrite(mcpu::kUnits[mcpu::kRcr5].mailbox[0], [this](uint64_t value) {
    if ((value & mcpu::kFifoPush) != 0) {
      Word(mcpu::kUnits[mcpu::kRcr5].interruptStatus) |= kFifoPushed;
    }
  });
  for (const mcpu::Kind kind : kLastOf) {
    AfterWrite(mcpu::kUnits[kind].control, [this, kind](uint64_t value) {
      // The frame configuration picks which unit counts: with the HEVC bit set only a run of kSeb5
      // starts the pipe, without it only a run of kCavlc. Starting the other unit has no effect
      // here, which keeps one frame from running the pipe twice.
      const bool hevc = Get(common::kFrameConfig, reg::frame_config::kHevc) != 0;
      if (value == mcpu::kRun && hevc == (kind == mcpu::kSeb5)) {
        StartPipe();
      }
    });
  }

  AfterWrite(reg::lrme::kStart, [this](uint64_t value) {
    if (value == reg::kGo) {
      StartLrme();
    }
  });
  AfterWrite(transcode::avc::kStart, [this](uint64_t value) {
    if (value == reg::kGo) {
      StartAvcTranscode();
    }
  });
  // Both engines are started, engine 1 last.
  AfterWrite(transcode::Hevc(1).start, [this](uint64_t value) {
    if (value == reg::kGo) {
      StartHevcTranscode();
    }
  });
  AfterWrite(reg::reset::kBlocks,
             [this](uint64_t bits) { ResetBlocks(static_cast<uint32_t>(bits)); });

  namespace pio = reg::pio_dma;
  OnRead(pio::kStatus, [] { return pio::kFreeSlots(kCopySlots); });
  OnWrite(pio::kStatus, [](uint64_t) {});
  OnWrite(pio::kCommand, [this](uint64_t command) { Copy(static_cast<uint32_t>(command)); });

  constexpr uint32_t kEngineBits =
      transcode::kError | transcode::kPositionsReady | transcode::kSizesReady;
  // Maps the bits of each status register to interrupt sources. Where a mask holds several bits,
  // as kEngineBits does, they share one line, which stays up until the last of them is cleared.
  status_words_ = {
      {common::kInterruptStatus,
       {{common::kAxiError, 2},
        {common::kLrmeDone, 15},
        {common::kAvcPipeDone, 1},
        {common::kAvcTranscodeDone, 3},
        {common::kHevcPipeDone, 16},
        {common::kHevcTranscodeDone, 17}}},
      {transcode::avc::kInterruptStatus, {{kEngineBits, 14}}},
      {transcode::Hevc(0).interruptStatus, {{kEngineBits, 23}}},
      {transcode::Hevc(1).interruptStatus, {{kEngineBits, 25}}},
      {reg::pio_dma::kInterruptStatus, {{reg::pio_dma::kDone | reg::pio_dma::kErrors, 32}}},
  };
  for (const StatusWord& word : status_words_) {
    for (const auto& [bits, source] : word.sources) {
      // Indexing creates the signal, so that every source is in the map as soon as the constructor
      // returns.
      lines[source];
    }
    // With 0b11 pending, writing 0b01 leaves 0b10. The lines have to be worked out again here, or
    // an acknowledged interrupt would stay raised.
    OnWrite(word.reg, [this, reg = word.reg](uint64_t bits) {
      Word(reg) &= ~static_cast<uint32_t>(bits);
      UpdateLines();
    });
  }
}

// Bits add up until the firmware clears them; reporting one that is already set changes nothing.
void VexoEncoder::Report(base::Register32 status, uint32_t bits) {
  Word(status) |= bits;
  UpdateLines();
}

// Sets every line afresh from the status registers. A withheld source still shows its status bit,
// and a change to withheld takes effect at the next call.
void VexoEncoder::UpdateLines() {
  for (const StatusWord& word : status_words_) {
    for (const auto& [bits, source] : word.sources) {
      lines[source].Set((Get(word.reg) & bits) != 0 && !withheld.contains(source));
    }
  }
}

uint32_t VexoEncoder::Status() const { return Get(base::Register32{vexo::board::kStatusRegister}); }

// Runs the action at the given moment. pending_ owns the timers, and finished ones are swept out
// here rather than when they fire. Actions may call At themselves, as the transcode completions
// do; actions_ is then above 0 and the sweep is left to a later call, because it could destroy the
// very closure that is executing.
void VexoEncoder::At(Time moment, std::function<void()> action) {
  // A timer that has fired may still be running its action.
  if (actions_ == 0) {
    std::erase_if(pending_,
                  [](const std::unique_ptr<Timer>& timer) { return !timer->IsRunning(); });
  }
  pending_.push_back(std::make_unique<Timer>(chip_.clock(), [this, action = std::move(action)] {
    ++actions_;
    action();
    --actions_;
  }));
  pending_.back()->StartAt(moment);
}

// A stage takes kStageTime from now, but ends at least a tenth of that after the one it waits for.
// Started at 0 behind a stage that ends at 100 us, it ends at 110 us; started at 50 us, at 150 us.
// Passing 0 means waiting for nothing.
Time VexoEncoder::FinishTime(Time after) const {
  return std::max(chip_.Now() + kStageTime, after + kStageTime / 10);
}

// The low-resolution search itself is not modelled: it reports the rows it went through, in
// groups of four, up to the end of its run or of the picture. It has a picture size of its own: a
// stand-alone search programs no pipe.
void VexoEncoder::StartLrme() {
  ++counts_.lrmeRuns;
  lrmeDone_ = FinishTime(0);
  // Rounds the height up to whole groups of four: 270 becomes 272.
  const uint32_t end = (Get(reg::lrme::kPictureSize, reg::picture_size::kHeight) + 3) & ~3u;
  const uint32_t first = Get(reg::lrme::kFirstRow) & reg::rows::kNarrowFirstMask;
  const uint32_t rows = Get(reg::lrme::kRows) & reg::rows::kNarrowCountMask;
  // A row count of 0 means up to the end of the picture. With an end of 272, first row 64 and 32
  // rows give 96, so row 95 is reported as reached.
  const uint32_t last = rows == 0 ? end : std::min(end, first + rows);
  At(lrmeDone_, [this, last] {
    Set(dma::read::kLrmeSource.position, dma::source::kRowReached(last - 1));
    Report(common::kInterruptStatus, common::kLrmeDone);
  });
}

// The run is stored at the start, not at the finish, so a transcode may be queued while the pipe
// is still busy. FinishPipe reads the slot when its timer fires, so a context must not be started
// again before its pipe has reported.
void VexoEncoder::StartPipe() {
  const uint32_t context = Get(common::kPipeRun, common::kPipeContext);
  runs_[context] = vexo_model::StartPipe(*this, memory_);
  ++counts_.pipeRuns;
  // A search that ended long ago costs nothing: FinishTime then yields the pipe's own time.
  const bool waitsForLrme = Get(common::kPipeRun, common::kWithoutLrme) == 0;
  pipeDone_[context] = FinishTime(waitsForLrme ? lrmeDone_ : 0);
  At(pipeDone_[context], [this, context] { FinishPipe(context); });
}

// A real encoder codes a block as PCM wherever its residual would cost more than its samples, so
// that no block, and no stream, grows past its lossless size however low the QP.
uint64_t VexoEncoder::ModelledBits(const PipeRun& run, uint64_t actual) const {
  if (!rateMode) {
    return actual;
  }
  const uint32_t size = run.BlockSize();
  // What a PCM block costs beyond the one skip bit that syntax below already counts for every
  // block. For a block size of 16 that is 3072 sample bits + 10 - 1 = 3081.
  const double pcmBits =
      static_cast<double>(size * size * 3 / 2 * 8 + kPcmBlockBits - kSkipBlockBits);
  const double scale = 4 * QScale(run.qp);
  double residual = 0;
  for (const uint32_t cost : run.costs) {
    // The cap applies block by block, so one costly block cannot take up the allowance of cheap
    // ones. At QP 12 the scale is 3.4, and a cost of 3400 becomes 1000 bits.
    residual += std::min(cost / scale, pcmBits);
  }
  const uint64_t syntax = kSliceHeaderBits + run.coding.size() * kSkipBlockBits;
  // The result never exceeds the actual size, which lets the transcodes shorten their output to it
  // without ever having to pad.
  return std::min(actual, syntax + static_cast<uint64_t>(residual));
}

void VexoEncoder::FinishPipe(uint32_t context) {
  const PipeRun& run = *runs_[context];
  const uint32_t pcm = run.PcmBlocks();
  const uint32_t skipped = static_cast<uint32_t>(run.coding.size()) - pcm;
  counts_.pcmBlocks += pcm;
  counts_.skippedBlocks += skipped;
  const uint32_t size = run.BlockSize();
  const uint64_t sampleBits = uint64_t{pcm} * size * size * 3 / 2 * 8;
  // Two PCM and three skipped blocks give 64 + 20 + 3 = 87 header bits.
  const uint64_t headerBits =
      kSliceHeaderBits + uint64_t{pcm} * kPcmBlockBits + uint64_t{skipped} * kSkipBlockBits;
  const uint64_t bits = ModelledBits(run, headerBits + sampleBits);
  // Rate mode counts one bit of syntax per block, so its total can fall below headerBits: 69
  // against 87 for those five blocks at no cost. The test keeps the unsigned difference from
  // wrapping.
  const uint64_t residualBits = bits > headerBits ? bits - headerBits : 0;
  const bool intra = run.sliceType == vexo_model::kSliceI;
  const auto satd = static_cast<uint32_t>(std::min<uint64_t>(run.complexity, UINT32_MAX));

  const StatisticsWords& words = run.hevc ? kHevcStatistics : kAvcStatistics;
  const mcpu::Unit& unit = mcpu::kUnits[words.unit];
  const auto put = [&](uint32_t word, uint64_t value) {
    Set(unit.Data(4 * word), static_cast<uint32_t>(std::min<uint64_t>(value, UINT32_MAX)));
  };
  put(words.headerBits, headerBits);
  put(words.residualBits, residualBits);
  // The run has one complexity figure for the whole slice, so it goes entirely to the intra or the
  // inter word, by slice type.
  put(words.intraSatd, intra ? satd : 0);
  put(words.interSatd, intra ? 0 : satd);
  put(words.intraCount, pcm);
  put(words.interCount, 0);
  put(words.skipCount, skipped);
  // HEVC has no words for these sums. Without the test, its zeros would send them to word 0, over
  // the header bits.
  if (words.intraQpSum != 0) {
    put(words.intraQpSum, uint64_t{run.qp} * pcm);  // a skipped block counts as inter
    put(words.interQpSum, uint64_t{run.qp} * skipped);
  }
  // The position names the last row itself: 68 rows from row 0 give 67.
  Set(dma::read::kSourceLuma.position, dma::source::kRowReached(run.firstRow + run.rows - 1));
  Report(common::kInterruptStatus, run.hevc ? common::kHevcPipeDone : common::kAvcPipeDone);
}

void VexoEncoder::WriteOutput(uint64_t address, uint32_t room, const std::vector<uint8_t>& bytes) {
  // What does not fit the channel's buffer is not written.
  const size_t fits = std::min<size_t>(bytes.size(), room);
  // With nothing to write the address is not touched, so a channel without a buffer may hold any
  // value there.
  if (fits != 0) {
    memory_.CopyIn(address, std::span(bytes.data(), fits));
  }
}

void VexoEncoder::StartAvcTranscode() {
  const uint32_t context = Get(common::kAvcTranscodeRun, common::kContext);
  // A context that has had no pipe run, or whose run is HEVC, is ignored: nothing is counted and
  // no interrupt follows.
  if (!runs_[context] || runs_[context]->hevc) {
    return;
  }
  ++counts_.transcodes;
  const PipeRun& run = *runs_[context];
  const bool cabac = Get(transcode::avc::kMode, transcode::avc::kCabac) != 0;
  vexo_model::AvcOutput output = vexo_model::CodeAvcRun(run, cabac);
  const uint64_t actual = output.bytes.size();
  const uint64_t bytes = rateMode ? (ModelledBits(run, actual * 8) + 7) / 8 : actual;
  std::vector<uint32_t> positions = output.slicePositions;
  if (rateMode) {
    // Slice positions shrink in proportion to the stream, so they still fall inside it: with 1000
    // bytes cut to 250, position 400 becomes 100. The maximum avoids a division by zero for an
    // empty stream.
    for (uint32_t& position : positions) {
      position = static_cast<uint32_t>(position * bytes / std::max<uint64_t>(actual, 1));
    }
    output.bytes.resize(bytes);
  }
  constexpr dma::BufferChannel out = dma::write::kAvcOutput;
  // The channel is read at the start, so reprogramming it afterwards does not redirect this
  // transcode.
  const uint64_t address = Get(out.address);
  const uint32_t room = Get(out.size);
  const Time done = FinishTime(pipeDone_[context]);
  // The run and the positions are captured by copy, since the slot in runs_ may hold another frame
  // by the time the timer fires.
  At(done, [this, output = std::move(output), positions, bytes, address, room, run] {
    WriteOutput(address, room, output.bytes);
    // Progress stops at the buffer's end while kBytes below gives the full size: 5000 bytes into
    // room for 4096 report 4096 and 5000. The difference tells that output was cut off.
    Set(out.progress, static_cast<uint32_t>(std::min<uint64_t>(bytes, room)));
    Set(transcode::avc::kBytes, static_cast<uint32_t>(bytes));
    Set(transcode::avc::kRowsDone, transcode::kRowsCoded(run.firstRow + run.rows));
    Set(transcode::avc::kBins, static_cast<uint32_t>(output.bins));
    // Taking the flag resets it, so a fault set by a test hits one transcode.
    if (std::exchange(entropyError, false)) {
      Report(transcode::avc::kInterruptStatus, transcode::kError);
    }
    // All batches go through the same registers, so they are spaced a twentieth of kStageTime
    // apart, the first at once and the second 5 us later. The firmware has to collect a batch
    // before the next one overwrites it.
    for (size_t first = 0; first < positions.size(); first += kPositionsPerReport) {
      const size_t count = std::min<size_t>(kPositionsPerReport, positions.size() - first);
      At(chip_.Now() + first / kPositionsPerReport * kStageTime / 20,
         [this, positions, first, count] {
           for (size_t i = 0; i < count; ++i) {
             Set(transcode::avc::kPositions[i], positions[first + i]);
           }
           Set(transcode::avc::kPositionCount, static_cast<uint32_t>(count));
           Report(transcode::avc::kInterruptStatus, transcode::kPositionsReady);
         });
    }
    At(chip_.Now() + kStageTime / 10,
       [this] { Report(common::kInterruptStatus, common::kAvcTranscodeDone); });
  });
}

void VexoEncoder::StartHevcTranscode() {
  const uint32_t context = Get(common::kHevcTranscodeRun, common::kContext);
  if (!runs_[context] || !runs_[context]->hevc) {
    return;
  }
  ++counts_.transcodes;
  const PipeRun& run = *runs_[context];
  const transcode::HevcEngine engine1 = transcode::Hevc(1);
  const uint32_t pps = Get(engine1.pps);
  const uint32_t slice = Get(engine1.slice);
  vexo_model::HevcSettings settings;
  settings.wavefronts = reg::hevc::pps_word::kWavefronts.Get(pps) != 0;
  settings.transquantBypass = reg::hevc::pps_word::kTransquantBypass.Get(pps) != 0;
  // The field counts from the smallest HEVC coding block: 0 means 8x8 (log2 of 3), 1 means 16x16.
  settings.minCodingBlockLog2 = 3 + Get(engine1.sps, reg::hevc::sps_word::kMinCodingBlock);
  // The register's QP carries an offset of 6 for each unit in the low four bits of bitDepths: 38
  // with a 2 there gives 26, and the result may be negative.
  settings.sliceQp = static_cast<int>(transcode::hevc_slice::kQp.Get(slice)) -
                     6 * static_cast<int>(Get(engine1.bitDepths) & 0xF);
  settings.cabacInit = transcode::hevc_slice::kCabacInit.Get(slice) != 0;
  settings.mergeCandidates = std::max(transcode::hevc_slice::kMergeCandidates.Get(slice), 1u);
  vexo_model::HevcSliceCoder::Output output = hevcCoder_.Code(run, settings);

  uint64_t actual = 0;
  for (const std::vector<uint8_t>& row : output.rows) {
    actual += row.size();
  }
  if (rateMode) {
    const uint64_t modelled = (ModelledBits(run, actual * 8) + 7) / 8;
    // Each row is rounded down by itself, so the sum may fall a little short: rows of 200 and 100
    // bytes scaled from 300 to 100 become 66 and 33. The sizes reported later are taken from the
    // shortened rows and so match the bytes written.
    for (std::vector<uint8_t>& row : output.rows) {
      row.resize(row.size() * modelled / std::max<uint64_t>(actual, 1));
    }
    for (uint32_t& position : output.slicePositions) {
      position = static_cast<uint32_t>(position * modelled / std::max<uint64_t>(actual, 1));
    }
  }
  const Time done = FinishTime(pipeDone_[context]);
  At(done, [this, output = std::move(output), run] {
    for (uint32_t e = 0; e < transcode::kHevcEngines; ++e) {
      const transcode::HevcEngine engine = transcode::Hevc(e);
      const dma::BufferChannel out = dma::write::HevcOutput(e);
      std::vector<uint8_t> bytes;
      std::vector<uint32_t> sizes;
      // Each engine's rows are packed without gaps, and the sizes are what lets the firmware find
      // where one ends. Of five rows, engine 0 gets 0, 2 and 4, engine 1 gets 1 and 3.
      for (size_t row = e; row < output.rows.size(); row += 2) {
        bytes.insert(bytes.end(), output.rows[row].begin(), output.rows[row].end());
        sizes.push_back(static_cast<uint32_t>(output.rows[row].size()));
      }
      // Unlike in the H.264 path, the channel is read when the transcode finishes, so it must stay
      // programmed until then.
      const uint32_t room = Get(out.size);
      WriteOutput(Get(out.address), room, bytes);
      Set(out.progress, static_cast<uint32_t>(std::min<size_t>(bytes.size(), room)));
      Set(engine.bytes, static_cast<uint32_t>(bytes.size()));
      Set(engine.rowsDone, transcode::kRowsCoded(2 * sizes.size()));
      for (size_t i = 0; i < sizes.size(); ++i) {
        Set(engine.sizes[i], sizes[i]);
      }
      Set(engine.sizeCount, static_cast<uint32_t>(sizes.size()));
      // An engine without rows, such as engine 1 for a picture of one row, raises no sizes
      // interrupt. Errors and slice positions go through engine 0 alone, and an engine's bits are
      // gathered into a single report.
      uint32_t bits = sizes.empty() ? 0 : transcode::kSizesReady;
      if (e == 0 && std::exchange(entropyError, false)) {
        bits |= transcode::kError;
      }
      if (e == 0) {
        const size_t count = std::min<size_t>(output.slicePositions.size(), kPositionsPerReport);
        for (size_t i = 0; i < count; ++i) {
          Set(engine.positions[i], output.slicePositions[i]);
        }
        Set(engine.positionCount, static_cast<uint32_t>(count));
        bits |= count != 0 ? transcode::kPositionsReady : 0;
      }
      if (bits != 0) {
        Report(engine.interruptStatus, bits);
      }
    }
    // The frame's own interrupt comes 10 us after those of the engines, which leaves the firmware
    // time to take sizes and positions first.
    At(chip_.Now() + kStageTime / 10,
       [this] { Report(common::kInterruptStatus, common::kHevcTranscodeDone); });
  });
}

void VexoEncoder::Copy(uint32_t command) {
  namespace pio = reg::pio_dma;
  Set(pio::kCommand, command);
  if (pio::kOperation.Get(command) != pio::kCopy) {
    return;  // a cancel: nothing is in flight
  }
  // The failure is reported even if the command is not marked as the last, and the copy is not
  // counted.
  if (std::exchange(copyError, false)) {
    constexpr uint32_t kBusError = base::Bit(1);
    At(chip_.Now() + kStageTime / 20, [this] { Report(pio::kInterruptStatus, kBusError); });
    return;
  }
  const uint32_t length = pio::kLength.Get(command);
  if (length != 0) {
    // The source is read in full before anything is written, so overlapping ranges copy correctly.
    const std::span<uint8_t> from = memory_.Bytes(Get(pio::kSource), length);
    const std::vector<uint8_t> bytes(from.begin(), from.end());
    memory_.CopyIn(Get(pio::kDestination), bytes);
  }
  ++counts_.copies;
  // The bytes have already moved; only the interrupt is delayed. Commands take effect in the order
  // they are written, so one mark on the last covers the whole series, and a last command of
  // length 0 still reports.
  if (pio::kLast.Get(command) != 0) {
    At(chip_.Now() + kStageTime / 20, [this] { Report(pio::kInterruptStatus, pio::kDone); });
  }
}

// A transcode reset clears what the stitching task watches.
void VexoEncoder::ResetBlocks(uint32_t bits) {
  // Pending completions are not cancelled: a transcode still under way fills these registers again
  // when its timer fires.
  if ((bits & reg::reset::kHevcTranscode) != 0) {
    for (uint32_t e = 0; e < transcode::kHevcEngines; ++e) {
      const transcode::HevcEngine engine = transcode::Hevc(e);
      Set(engine.sizeCount, 0);
      Set(engine.rowsDone, 0);
      Set(engine.bytes, 0);
      Set(engine.positionCount, 0);
      Set(dma::write::HevcOutput(e).progress, 0);
    }
  }
  if ((bits & reg::reset::kAvcTranscode) != 0) {
    Set(transcode::avc::kPositionCount, 0);
    Set(transcode::avc::kBytes, 0);
    Set(dma::write::kAvcOutput.progress, 0);
  }
}

}  // namespace sim
