// The focus-engine processing filter: drives one of the ISP's two focus-engine processing units
// frame by frame for one camera channel. For each raw frame's metadata it computes the unit's
// whole phase-detection configuration, programs it, waits for the unit's pipe-done interrupt and,
// when the focus engine wrote an output, its DMA-done interrupt too (in either order), then hands
// the metadata and the output buffer to the phase-detection filter and records what it did in the
// frame's metadata. A table-driven state machine orders everything; every action runs on the
// filter's own task, and the interrupt handlers only signal its two semaphores.
//
// A stop while the unit is busy lets the frames in flight finish: it is answered once their
// interrupts have come, or after kStopTimeoutMs at most. A frame that the bound ends keeps its
// output buffer out of the pool, since the unit may still write it, and the stop fails. So does a
// frame whose interrupts never came and which the next frame finishes: an output that the unit
// has not said it wrote stays out of the pool.
//
// Pins: input 0 the frames from the capture core, input 1 the phase-detection filter's region
// message; output 0 [metadata, focus-engine output] to the phase-detection filter; buffer pool 0
// the focus-engine outputs.
#pragma once

#include <cstdint>

#include "irisk/bases/frontend_types.h"
#include "irisk/records/frame_extra_info.h"
#include "irisk/records/pdaf_geometry.h"
#include "irisk/records/pdaf_isp.h"
#include "vrm/containers/CMsgQueue.h"
#include "vrm/io/CFilter.h"
#include "vrm/port/kernel.h"

namespace vrm {
class CPool;
struct sFSM;
struct sCFSMElem;
}  // namespace vrm

namespace irisk {

class CAFEProcDrvWexa;
using CAFEProcDrv = CAFEProcDrvWexa;
struct sMetaData;

/// ISP timer ticks in microseconds; 0 without a timer frequency. The product is split so that it
/// cannot overflow however long the timer has run.
uint64_t AFEProcMicroseconds(uint64_t ticks);

/// A lens X or Y position of the lens service as the phase-detection processor's lens shift: in
/// 1/256 truncated to a whole number, then halved by an arithmetic shift (which rounds down, below
/// zero too), within 16 bits. Not a number gives 0.
int16_t AFEProcLensShift(float position);

/// One frame in the unit's hands.
struct sAFEProcTask {
  vrm::CBuffer* input;  // the first buffer of the message; its first plane holds the metadata
  sMetaData* metadata;
  sFrameExtraInfo extraInfo;
  uint8_t procDone;
  uint8_t dmaDone;
  vrm::CBuffer* output;  // the focus-engine output
  uint64_t startTime;    // ISP time code when the frame was taken in
};

class CAFEProc : public vrm::CFilter {
 public:
  enum eEvent : int {
    kEvSetup = 0,
    kEvStart = 1,
    kEvStop = 2,
    kEvCommand = 3,
    kEvInput = 4,
    kEvDmaDone = 5,
    kEvPipeDone = 6,
    kEvDone = 7,
    kEvTearDown = 8,
    kEvNextHeld = 9,  // posted by the preparation of a second frame that was programmed
  };
  enum eState : int {
    kIdle = 0,
    kStandby = 1,
    kReady = 2,
    kBusy = 3,
    kBusyStopping = 4,
    kBusyNext = 5,
    kBusyNextStopping = 6,
  };
  static constexpr uint64_t kStackBytes = 6144;
  static constexpr uint64_t kQueueEntries = 8;
  static constexpr uint64_t kPoolEntries = 16;
  static constexpr uint64_t kEntryBytes = 224;
  static constexpr uint32_t kCmdConfigSensor = 0;
  /// How long a stop waits for the frames in the unit's hands: the current one and a next one,
  /// each given the unit's time for a missing interrupt.
  static constexpr int kStopTimeoutMs = 200;

  /// The region message of the phase-detection filter (input 1).
  struct sRoiData {
    int32_t x, y, width, height;  // full-sensor pixels
    uint16_t verticalMode;
    uint8_t reserved[2];
  };

  CAFEProc(const char* name, vrm::CObject* parent, int priority, unsigned long channel);
  ~CAFEProc() override;

  /// Hands the filter the sensor's phase-detection description and waits, without limit, until
  /// its task has queued it. Call from another task, before starting the filter.
  int ConfigSensorSet(const PDAF::Sensor& sensor);

  /// Interrupt handlers of the configuration driver's type: they only signal. Both return 1.
  static int ISRAfePipeIRQ(void* context, uint32_t status, eHemrikInterruptSource source);
  static int ISRAfeProcIRQ(void* context, uint32_t status, eHemrikInterruptSource source);

  /// The machine's state, for the tests and the debug dump.
  int StateGet() const;
  int32_t UnitIndexGet() const { return unitIndex; }
  const PDAF::Sensor& SensorGet() const { return sensor; }
  const PDAF::ISP::AFEProc& ConfigGet() const { return *config; }

 protected:
  void Info() const override;
  void SetupExecute() override;
  void TearDownExecute() override;
  void Started() override;
  void Stopped() override;
  void BufferProcessor(uint64_t input, uint64_t count, vrm::CBuffer** buffers, uint64_t length,
                       void* payload) override;
  void DataProcessor(uint64_t input, uint64_t length, void* payload) override;
  int CmdProcessor(uint64_t type, uint64_t length, uint64_t room, void* arguments) override;
  int SignalProcessor(vrm::Semaphore signal) override;

  /// The unit's interrupt sources and real-time DMA, by unit index (0 or 1).
  virtual eHemrikInterruptSource PipeInterruptSourceGet(unsigned index) = 0;
  virtual eHemrikInterruptSource ProcInterruptSourceGet(unsigned index) = 0;
  virtual uint32_t DmaSourceGet(unsigned index) = 0;

 private:
  friend struct sAFEProcActions;
  /// The machine: states, and under each the events it takes.
  static const vrm::sCFSMElem fsmDef[];

  // State actions.
  int FSMStandby(int repeat);
  int FSMReady(int repeat);
  // Transition actions.
  int FSMReset();
  int FSMStart();
  int FSMCmd();
  int FSMDrop();
  int FSMPrepare();
  int FSMPrepareNext();
  int FSMAFEDma();
  int FSMProcDone();
  int FSMDone();
  int FSMDoneNext();

  static void CmdConfigSensorSet(void* user, uint64_t value, uint64_t length, void* payload);
  void Post(int event);
  /// Takes the oldest frame message into `task`; false when there is none.
  bool TaskTake(sAFEProcTask& task);
  void Prepare(sAFEProcTask& task);
  bool Processable(const sAFEProcTask& task);
  bool RateLimitPasses(const sMetaData& metadata);
  void SetParams(const sFrameExtraInfo& extra, const sMetaData& metadata, bool outputs);
  void MetadataWrite(const sAFEProcTask& task, bool ready);
  void InterruptsRelease();
  /// A frame whose interrupts never came is finished after this long, so the unit is not lost.
  bool FrameTimedOut() const;
  /// Ends the frames in flight without their interrupts. An output buffer that the unit has not
  /// yet said it wrote is kept, never given back.
  void FramesAbandon();
  /// Lets go of a frame's output buffer without giving it back to the pool, as the unit has not
  /// said it wrote it; `why` heads the log line.
  void OutputKeep(sAFEProcTask& task, const char* why);
  /// Answers a stop that waited for the frames in flight.
  void StopAnswer();
  static void SenderSignal(const sFrameExtraInfo& extra);

  unsigned long channel;
  int32_t unitIndex = -1;
  vrm::CPool* messagePool = nullptr;
  vrm::CMsgQueue* commandQueue = nullptr;
  vrm::CMsgQueue* inputQueue = nullptr;
  vrm::sFSM* fsm = nullptr;
  CAFEProcDrv* drivers[2] = {};
  sAFEProcTask task{};
  sAFEProcTask nextTask{};
  PDAF::Sensor sensor{};
  sRoiData roiData{};
  PDAF::ISP::AFEProc* config = nullptr;  // 11.7 KB: kept off the filter object
  uint64_t lastOutputTime = 0;
  vrm::Semaphore pipeSemaphore = 0;
  vrm::Semaphore procSemaphore = 0;
  int32_t pipeIrqHandle = 0;
  int32_t procIrqHandle = 0;
  vrm::Semaphore stopSemaphore = 0;  // the stop's bound ran out
  vrm::Timer stopTimer = 0;
  vrm::sDeferredCmd stopCommand;  // a stop waiting for the frames in flight
  bool stopFailed = false;        // the frames were ended without their interrupts
};

/// The generation-12 units: pipe-done 59 and 61, DMA-done 60 and 62, real-time DMA 43 and 44.
class CAFEProcWexa final : public CAFEProc {
 public:
  using CAFEProc::CAFEProc;
  ~CAFEProcWexa() override;

 protected:
  eHemrikInterruptSource PipeInterruptSourceGet(unsigned index) override;
  eHemrikInterruptSource ProcInterruptSourceGet(unsigned index) override;
  uint32_t DmaSourceGet(unsigned index) override;
};

}  // namespace irisk
