// The encoder's interrupts: stage done, the entropy engines' slice reports and errors, the copy
// engine and the bus. The handlers run in interrupt context: they acknowledge the hardware, signal
// the flow controller, set the stitching flags and fill the slice queues, which the flow
// controller's task empties once per frame.
#pragma once

#include <cstdint>

#include "base/registers.h"
#include "vexo/bases/CVEXOFilterBase.h"
#include "vexo/isr/slice_queues.h"
#include "vrm/port/kernel.h"

namespace vexo {

struct _sStitchingFlagsType;

class CVEXOPipeISRManagerBase : public CVEXOFilterBase {
 public:
  CVEXOPipeISRManagerBase(const char* name, vrm::CObject* parent, int priority, bool verbose);
};

class CVEXOPipeISRManager : public CVEXOPipeISRManagerBase {
 public:
  /// The flow controller's signals, as its wait list holds them from its first event on.
  struct sSignals {
    vrm::Semaphore avcPipeDone;
    vrm::Semaphore avcTranscodeDone;
    vrm::Semaphore transcodeError;
    vrm::Semaphore hevcPipeDone;
    vrm::Semaphore hevcTranscodeDone;
    vrm::Semaphore lrmeDone;
  };

  CVEXOPipeISRManager(const char* name, vrm::CObject* parent, int priority, bool verbose,
                      const sSignals& signals, _sStitchingFlagsType* flags);
  ~CVEXOPipeISRManager() override;

  void MaskAll();

  /// For the transcode-done step: the slice positions of both queues in order, and the size words.
  void GetSlicePos(uint32_t& n, uint32_t* dst);
  void ResetSlicePos();
  void GetSizeQueue(uint32_t& n, uint32_t* dst);
  void ResetSizeQueue();
  /// Whether an entropy engine reported an error since the last call, and forgets it.
  bool TakeEntropyError();
  /// Words that came beyond the queues' room since the last call; they were dropped.
  uint32_t TakeDroppedWords();

  // The stage that each client is in, for the bus-error report. Written by the flow controller.
  uint32_t lrmeClientId = 0;
  uint32_t pipeClientId = 0;
  uint32_t transcodeClientId = 0;

 private:
  struct sSource;
  static const sSource kSources[];

  static int LRMEDoneHandler(void* manager);
  static int VexoPipeDoneHandler(void* manager);
  static int TranscodeDoneHandler(void* manager);
  static int HevcPipeDoneHandler(void* manager);
  static int HevcTranscodeDoneHandler(void* manager);
  static int TranscodeHandler(void* manager);
  static int HevcTranscodeHandler0(void* manager);
  static int HevcTranscodeHandler1(void* manager);
  static int HevcTranscodeThresholdHandler0(void* manager);
  static int HevcTranscodeThresholdHandler1(void* manager);
  static int decompressionErrorHandler(void* manager);
  static int PiodmaHandler(void* manager);
  static int AxiErrorHandler(void* manager);

  void HevcEngine(uint32_t engine);
  void AppendPositions(uint32_t queue, base::Register32 first, uint32_t count);

  sSignals signals_;
  _sStitchingFlagsType* flags_;
  sSliceQueues queues_ = {};
  volatile bool entropyError_ = false;
  volatile uint32_t droppedWords_ = 0;
  int handles_[13] = {};  // one for each of kSources
};

}  // namespace vexo
