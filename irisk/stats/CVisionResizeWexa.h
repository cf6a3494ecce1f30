// The generation-12 vision resize filter of one camera channel. For every raw frame on input 0 it
// programs the vision statistics block to write a small scaled image (216 x 256 in DMA format 3 by
// default) and, when asked, a second block to write the frame unscaled as an IR image; it waits for
// the block's DMA-done interrupt (twice for a SIFR frame) and posts the images on outputs 0 and 1.
// A vHDR frame writes its two exposures at a quarter size, black-level corrected, radially
// corrected, tone mapped and noise filtered, on output 2.
//
// Pools: 0 fallback output buffers, 1 IR buffers, 2 output buffers, 3 vHDR buffers (two a frame).
// One frame is in flight at a time; the others wait in the queue, four at most. Every buffer that
// the block writes is checked to hold stride x height first. A stop with a frame in flight waits
// for its DMA-done for kStopWatchdogMs at most; then the frame is ended without output, its DMA
// switched off and its buffers given back.

#pragma once

#include <cstdint>
#include <span>

#include "irisk/bases/frontend_types.h"
#include "irisk/drivers/frontend/CVisionStatsDrv.h"
#include "irisk/stats/CVisionResize.h"
#include "vrm/fsm/CFSM.h"
#include "vrm/port/kernel.h"

namespace irisk {

class CDMADrvWexaDst;
class CVisionResDrvWexa;
class CVisionStatsDrvWexa;
struct sMetaData;
struct sFrameExtraInfo;

/// One frame in flight.
struct sVisionResizeWexaFrameDescr {
  vrm::CMsgQueue::sEntry* entry;  // buffers: metadata, host metadata, raw frame
  uint32_t bankFlag;
  vrm::CBuffer* outputBuffer;
  vrm::CBuffer* irBuffer;
  uint32_t frameNumber;
  vrm::CBuffer* vhdrBuffer[2];
  uint8_t dmaDoneCount;  // the first DMA-done of a SIFR frame has come
  uint8_t timedOut;      // ended by the stop's bound, not by the block
};

/// The fixed settings of the vHDR road, made at its first frame after a start.
struct sVisionResizeVHDRParams {
  uint8_t lumaCoefficients[3];
  uint16_t ygocGain;  // 4.12
  uint8_t ygocByte;
  uint32_t ygocOffset[2];
  uint16_t ygocClip[2];  // lower, upper
  uint8_t rvcByte[2];
  uint16_t rvcWidth;
  uint16_t rvcHeight;
  uint8_t rvcRadialScale;
  uint16_t inverseRadialGains[257];
  float exposureRatio;
  uint16_t curveA[65];  // square root of the black-corrected level
  uint16_t curveB[65];  // the same after the exposure ratio
  uint8_t vnfConfig[4];
  uint16_t vnfParams[6];
  uint16_t vnfNoise[33];
  uint16_t vnfDotDetect[33];
  uint32_t vnfCoefficients[25];
};

class CVisionResizeWexa : public CVisionResize {
 public:
  static constexpr uint64_t kStackSize = 4096;
  static constexpr int kStopWatchdogMs = 250;
  static constexpr eHemrikInterruptSource kDmaDoneSource{63};

  enum eState : int {
    kStateIdle = 0,
    kStateReady = 1,
    kStateProcessing = 2,
    kStateProcessingNext = 3,
    kStateStopping = 4,
    kStateStoppingNext = 5,
  };
  enum eEvent : int {
    kEventStart = 0,
    kEventStop = 1,
    kEventInputQueued = 2,
    kEventProcessNext = 3,
    kEventDone = 4,
    kEventDropped = 5,
  };
  enum eOutput : uint64_t {
    kOutputScaled = 0,
    kOutputIR = 1,
    kOutputVHDR = 2,
  };
  enum ePool : uint64_t {
    kPoolFallback = 0,
    kPoolIR = 1,
    kPoolOutput = 2,
    kPoolVHDR = 3,
  };

  static const vrm::sCFSMElem vsionResFSMDefinition[];

  CVisionResizeWexa(const char* name, vrm::CObject* parent, int priority, uint32_t identifier,
                    uint64_t channel, bool ir, uint8_t pipe);
  ~CVisionResizeWexa() override;

  void Info() const override;
  void* DMAInfo() override { return this; }
  int State() const { return vrm::CFSM::Get(fsm_); }

  /// Signals the DMA-done semaphore when the pipe's bit is set; an interrupt handler.
  static int ISRDMADoneIRQ(void* context, uint32_t status, eHemrikInterruptSource source);

 protected:
  void Started() override;
  void Stopped() override;
  void BufferProcessor(uint64_t input, uint64_t count, vrm::CBuffer** buffers, uint64_t length,
                       void* payload) override;
  int SignalProcessor(vrm::Semaphore signal) override;

  virtual void InterruptsMask();
  virtual void InterruptsUnmask();

  // The machine's actions (CVisionResizeWexaFSM.cpp).
  int EventStart();
  int EventStopInReady();
  int EventStopping();
  int EventStop();
  int EventInputQueue();
  int EventBufferDropped();
  int Ready(int repeat);
  int InputProcess();
  int InputProcessNext();
  int ProcessCompleted();
  void PostEvent(int event);
  void BuffRefFree(vrm::CMsgQueue::sEntry* entry);

  // One frame (CVisionResizeWexaFrame.cpp).
  void InputProcessCommon(sVisionResizeWexaFrameDescr* descr);
  void InputProcessForIR(sVisionResizeWexaFrameDescr* descr, const sMetaData& metadata,
                         eVisionDrvConfigInSel inputSelect);
  void OutputFrame(sVisionResizeWexaFrameDescr* descr);
  /// A buffer from the pool that holds `height` lines of its stride; null when there is none.
  vrm::CBuffer* BufferTake(uint64_t pool, uint32_t height, const char* what);
  eVisionDrvConfigInSel InputSelect(const sMetaData& metadata) const;
  /// The register bank of a frame: extra-info bank 1 on channels 0 and 3, 0 on the others.
  bool BankFlagOf(const sVisionResizeWexaFrameDescr* descr) const;
  void Post(eOutput output, std::span<vrm::CBuffer* const> buffers, uint32_t frameNumber,
            uint16_t width, uint16_t height, bool report);

  // The vHDR road (CVisionResizeWexaVHDR.cpp).
  void InputProcessVHDRResize(sVisionResizeWexaFrameDescr* descr);
  void OutputFrameVHDRResize(sVisionResizeWexaFrameDescr* descr);
  void GenVHDRVisPipeParam(const sMetaData& metadata);
  void InitVHDRVisPipeParam(const sMetaData& metadata);
  void CurveBBuild();
  void VHDRBankProgram(unsigned bank, const sMetaData& metadata, vrm::CBuffer* buffer,
                       eVisionDrvConfigInSel inputSelect);

  static sMetaData* MetaDataOf(const sVisionResizeWexaFrameDescr* descr);
  static const sFrameExtraInfo* ExtraInfoOf(const sVisionResizeWexaFrameDescr* descr);
  static bool IsSifr(const sVisionResizeWexaFrameDescr* descr);
  static bool IsVHDR(const sVisionResizeWexaFrameDescr* descr);
  void ExtraInfoSignal(const sVisionResizeWexaFrameDescr* descr) const;

  uint8_t pipe_;
  CVisionStatsDrvWexa* vision_ = nullptr;
  CDMADrvWexaDst* dma_ = nullptr;
  CVisionResDrvWexa* resizer_ = nullptr;
  CVisionStatsDrvWexa* irVision_ = nullptr;
  CDMADrvWexaDst* irDma_ = nullptr;
  CVisionResDrvWexa* irResizer_ = nullptr;
  char fsmName_[48] = {};
  vrm::sFSM* fsm_ = nullptr;
  vrm::Semaphore dmaDone_ = 0;
  vrm::Semaphore timeout_ = 0;
  vrm::Timer watchdog_ = 0;
  int interruptHandle_ = 0;
  sVisionResizeWexaFrameDescr* current_ = nullptr;
  sVisionResizeWexaFrameDescr* next_ = nullptr;
  uint32_t pipelining_ = 0;  // never set: a second frame is not started behind the first
  sVisionResizeVHDRParams* vhdr_ = nullptr;
  bool vhdrInitialised_ = false;
  uint16_t blackLevel_ = 0;  // of the vHDR curves, as they were made
  vrm::sDeferredCmd stopCommand_ = {};
};

}  // namespace irisk
