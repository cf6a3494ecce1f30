/*
 * Serves the encoder's interrupts and keeps what they deliver until the firmware fetches it. The
 * constructor registers the handlers with this object as their argument, and each one that has
 * work signals a semaphore, sets a flag or copies registers into queues_. Slice positions and size
 * words gather there per engine, GetSlicePos and GetSizeQueue bring both engines' words together,
 * and the Reset methods start the queues over. An entropy error and the number of dropped words
 * are held until a Take method reads and clears them.
 */
#include "vexo/isr/CVEXOPipeISRManager.h"

#include <algorithm>

#include "vexo/mcpu/mcpu_memory.h"
#include "vexo/registers/control.h"
#include "vexo/registers/transcode.h"
#include "vexo/stitching/stitching.h"
#include "vexo/utils/hardware.h"
#include "vrm/hw/CISRManager.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"

namespace vexo {
namespace {

namespace common = reg::common;
namespace transcode = reg::transcode;

constexpr int kStackSize = 4096;

// Registered handlers are static functions, so they find their object through the pointer that the
// constructor passed to Register.
CVEXOPipeISRManager& Of(void* manager) { return *static_cast<CVEXOPipeISRManager*>(manager); }

}  // namespace

// Pairs an interrupt number with its handler; masking, registering and unmasking all walk the one
// table of these, so a new source needs only a new entry.
struct CVEXOPipeISRManager::sSource {
  int number;
  vrm::CISRManager::Handler handler;
};

// In the order of registration and of masking.
const CVEXOPipeISRManager::sSource CVEXOPipeISRManager::kSources[] = {
    {15, LRMEDoneHandler},
    {1, VexoPipeDoneHandler},
    {3, TranscodeDoneHandler},
    {16, HevcPipeDoneHandler},
    {17, HevcTranscodeDoneHandler},
    {14, TranscodeHandler},
    {23, HevcTranscodeHandler0},
    {25, HevcTranscodeHandler1},
    {26, HevcTranscodeThresholdHandler0},
    {27, HevcTranscodeThresholdHandler1},
    {29, decompressionErrorHandler},
    {32, PiodmaHandler},
    {2, AxiErrorHandler},
};

CVEXOPipeISRManagerBase::CVEXOPipeISRManagerBase(const char* name, vrm::CObject* parent,
                                                 int priority, bool verbose)
    : CVEXOFilterBase(name, parent, priority, verbose, 0, 1) {
  Spawn(kStackSize);
}

CVEXOPipeISRManager::CVEXOPipeISRManager(const char* name, vrm::CObject* parent, int priority,
                                         bool verbose, const sSignals& signals,
                                         _sStitchingFlagsType* flags)
    : CVEXOPipeISRManagerBase(name, parent, priority, verbose), signals_(signals), flags_(flags) {
  vrm::CISRManager& interrupts = *vrm::CISRManager::instance;
  // All sources stay masked until the last handler is registered, so none can interrupt while
  // handles_ is only partly filled.
  MaskAll();
  for (size_t i = 0; i < std::size(kSources); ++i) {
    handles_[i] = interrupts.Register(kSources[i].number, kSources[i].handler, this);
  }
  for (const sSource& source : kSources) {
    interrupts.Unmask(source.number);
  }
  Print("--- CVEXOPipeISRManager is created\n");
}

CVEXOPipeISRManager::~CVEXOPipeISRManager() {
  // Masking comes before unregistering, so that these sources no longer call handlers with an
  // object that is going away.
  MaskAll();
  for (const int handle : handles_) {
    vrm::CISRManager::instance->Unregister(handle);
  }
  Print("--- CVEXOPipeISRManager is destroyed\n");
}

void CVEXOPipeISRManager::MaskAll() {
  for (const sSource& source : kSources) {
    vrm::CISRManager::instance->Mask(source.number);
  }
}

int CVEXOPipeISRManager::LRMEDoneHandler(void* manager) {
  vrm::os::SemaphoreSignal(Of(manager).signals_.lrmeDone);
  Encoder().Write(common::kInterruptStatus, common::kLrmeDone);
  return 1;
}

int CVEXOPipeISRManager::VexoPipeDoneHandler(void* manager) {
  vrm::os::SemaphoreSignal(Of(manager).signals_.avcPipeDone);
  Encoder().Write(common::kInterruptStatus, common::kAvcPipeDone);
  return 1;
}

int CVEXOPipeISRManager::TranscodeDoneHandler(void* manager) {
  vrm::os::SemaphoreSignal(Of(manager).signals_.avcTranscodeDone);
  Encoder().Write(common::kInterruptStatus, common::kAvcTranscodeDone);
  return 1;
}

int CVEXOPipeISRManager::HevcPipeDoneHandler(void* manager) {
  vrm::os::SemaphoreSignal(Of(manager).signals_.hevcPipeDone);
  Encoder().Write(common::kInterruptStatus, common::kHevcPipeDone);
  return 1;
}

int CVEXOPipeISRManager::HevcTranscodeDoneHandler(void* manager) {
  CVEXOPipeISRManager& self = Of(manager);
  vrm::os::SemaphoreSignal(self.signals_.hevcTranscodeDone);
  // Besides the semaphore, the shared flags record the completion; the AVC counterpart only
  // signals.
  self.flags_->transcodeDone = true;
  Encoder().Write(common::kInterruptStatus, common::kHevcTranscodeDone);
  return 1;
}

// Copies up to `count` position registers, from `first` on, to the end of one engine's queue.
void CVEXOPipeISRManager::AppendPositions(uint32_t queue, base::Register32 first, uint32_t count) {
  uint32_t positions[transcode::kPositionRegisters];
  // The count comes from a hardware register; cutting it to the number of position registers keeps
  // the loop inside both the register range and the local array.
  count = std::min<uint32_t>(count, transcode::kPositionRegisters);
  const base::RegisterBlock encoder = Encoder();
  for (uint32_t k = 0; k < count; ++k) {
    positions[k] = encoder.Read(first[k]);
  }
  uint32_t dropped = 0;
  AppendBounded(queues_.slicePos[queue], &queues_.slicePosCnt[queue], kSlicePositions, positions,
                count, &dropped);
  // Words that found no room in the queue add to a running total, which lasts until
  // TakeDroppedWords.
  droppedWords_ = droppedWords_ + dropped;
}

int CVEXOPipeISRManager::TranscodeHandler(void* manager) {
  CVEXOPipeISRManager& self = Of(manager);
  namespace avc = transcode::avc;
  const base::RegisterBlock encoder = Encoder();
  const uint32_t status = encoder.Read(avc::kInterruptStatus);
  if ((status & transcode::kError) != 0) {
    // The flag outlives the semaphore signal, so the error can still be asked for later through
    // TakeEntropyError.
    self.entropyError_ = true;
    vrm::os::SemaphoreSignal(self.signals_.transcodeError);
  }
  if ((status & transcode::kPositionsReady) != 0) {
    // AVC positions go to queue 0, which HEVC engine 0 uses as well.
    self.AppendPositions(0, avc::kPositions, encoder.Read(avc::kPositionCount));
  }
  encoder.Write(avc::kInterruptStatus, transcode::kError | transcode::kPositionsReady);
  return 1;
}

// Serves both HEVC engines: the index picks the register set, the queues and the delivery flag.
// One status read may show several causes, so each is tested by itself and only the bits of those
// found are written back.
void CVEXOPipeISRManager::HevcEngine(uint32_t engine) {
  const transcode::HevcEngine registers = transcode::Hevc(engine);
  const base::RegisterBlock encoder = Encoder();
  const uint32_t status = encoder.Read(registers.interruptStatus);
  if ((status & transcode::kError) != 0) {
    entropyError_ = true;
    vrm::os::SemaphoreSignal(signals_.transcodeError);
    encoder.Write(registers.interruptStatus, transcode::kError);
  }
  if ((status & transcode::kPositionsReady) != 0) {
    AppendPositions(engine, registers.positions, encoder.Read(registers.positionCount));
    // The bit is written back only after the positions have been copied out of their registers.
    encoder.Write(registers.interruptStatus, transcode::kPositionsReady);
  }
  if ((status & transcode::kSizesReady) != 0) {
    // Size words come in pairs, so a queue must hold an even number before more are added. The
    // branches differ only in the text of the assertion.
    if (engine == 0) {
      VRM_ASSERT_TEXT((queues_.sizeCnt[0] & 1) == 0, "(h->sizeCnt[0] & 1) == 0");
    } else {
      VRM_ASSERT_TEXT((queues_.sizeCnt[1] & 1) == 0, "(h->sizeCnt[1] & 1) == 0");
    }
    // The size words lie between the first one and their count.
    constexpr uint32_t kSizeRegisters = 128;
    // The limit keeps the read within sizes[]. ReadWords takes a length in bytes: 6 words make 24.
    const uint32_t words = std::min(encoder.Read(registers.sizeCount), kSizeRegisters);
    uint32_t sizes[kSizeRegisters];
    ReadWords(registers.sizes, sizes, uint64_t{words} * 4);
    uint32_t dropped = 0;
    AppendBounded(queues_.sizeQueue[engine], &queues_.sizeCnt[engine], kSizeWords, sizes, words,
                  &dropped);
    droppedWords_ = droppedWords_ + dropped;
    (engine == 0 ? flags_->sizesDelivered[0] : flags_->sizesDelivered[1]) = true;
    // By now the words are in the queue and the engine's flag is set, so the hardware gets its bit
    // back last.
    encoder.Write(registers.interruptStatus, transcode::kSizesReady);
  }
}

int CVEXOPipeISRManager::HevcTranscodeHandler0(void* manager) {
  Of(manager).HevcEngine(0);
  return 1;
}

int CVEXOPipeISRManager::HevcTranscodeHandler1(void* manager) {
  Of(manager).HevcEngine(1);
  return 1;
}

// The engines' fill thresholds and the reference decompressor's errors need nothing of the
// firmware: taking them is all.
int CVEXOPipeISRManager::HevcTranscodeThresholdHandler0(void*) { return 1; }

int CVEXOPipeISRManager::HevcTranscodeThresholdHandler1(void*) { return 1; }

int CVEXOPipeISRManager::decompressionErrorHandler(void*) { return 1; }

int CVEXOPipeISRManager::PiodmaHandler(void* manager) {
  CVEXOPipeISRManager& self = Of(manager);
  namespace pio = reg::pio_dma;
  const base::RegisterBlock encoder = Encoder();
  const uint32_t status = encoder.Read(pio::kInterruptStatus);
  // Errors and completion are independent: a status with both sets both flags and writes both
  // back, one after the other.
  if ((status & pio::kErrors) != 0) {
    self.flags_->dmaError = true;
    encoder.Write(pio::kInterruptStatus, pio::kErrors);
  }
  if ((status & pio::kDone) != 0) {
    self.flags_->dmaDone = true;
    encoder.Write(pio::kInterruptStatus, pio::kDone);
  }
  return 1;
}

int CVEXOPipeISRManager::AxiErrorHandler(void* manager) {
  const CVEXOPipeISRManager& self = Of(manager);
  const base::RegisterBlock encoder = Encoder();
  encoder.Read(common::kInterruptStatus);
  // The line gives the three client ids, then the detail registers in the order 1, 2, 0.
  vrm::CLogger::Print(
      "Client:%d %d %d AXI Error: 0x%x 0x%x 0x%x\n", self.lrmeClientId, self.pipeClientId,
      self.transcodeClientId, encoder.Read(common::kAxiErrorDetail[1]),
      encoder.Read(common::kAxiErrorDetail[2]), encoder.Read(common::kAxiErrorDetail[0]));
  encoder.Write(common::kInterruptStatus,
                encoder.Read(common::kInterruptStatus) | common::kAxiError);
  return 1;
}

// The merge of both queues yields the count in n. It is given kSlicePositions as its limit, so dst
// needs room for that many words.
void CVEXOPipeISRManager::GetSlicePos(uint32_t& n, uint32_t* dst) {
  VRM_ASSERT_TEXT(dst != nullptr, "0");
  n = MergeSlicePositions(queues_, dst, kSlicePositions);
}

// Only the counts go back to zero; the old words stay in place until new ones overwrite them.
void CVEXOPipeISRManager::ResetSlicePos() { queues_.slicePosCnt[0] = queues_.slicePosCnt[1] = 0; }

// Here n is the sum of both engines' counts, such as 10 for 6 and 4 words, and does not come from
// the interleaving. The counts stay as they are until ResetSizeQueue.
void CVEXOPipeISRManager::GetSizeQueue(uint32_t& n, uint32_t* dst) {
  VRM_ASSERT_TEXT(dst != nullptr, "0");
  n = queues_.sizeCnt[0] + queues_.sizeCnt[1];
  Print("sizeCnt = %d\n", n);
  InterleaveSizes(queues_, dst, kSizeWords);
}

void CVEXOPipeISRManager::ResetSizeQueue() { queues_.sizeCnt[0] = queues_.sizeCnt[1] = 0; }

// Reports an error once: after a true result, further calls return false until a handler sees
// another error. AVC and both HEVC engines share the flag.
bool CVEXOPipeISRManager::TakeEntropyError() {
  const bool error = entropyError_;
  entropyError_ = false;
  return error;
}

// The total covers slice positions and size words of both engines together, counted since the last
// call.
uint32_t CVEXOPipeISRManager::TakeDroppedWords() {
  const uint32_t dropped = droppedWords_;
  droppedWords_ = 0;
  return dropped;
}

}  // namespace vexo
