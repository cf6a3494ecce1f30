// The depth processing filter "PDE": one task that takes the frames of the depth-capable cameras
// on its pins, runs the four use cases on the one depth engine (structured light, rear portrait,
// front stereo, split phase detection), keeps their calibrations current and writes depth
// metadata for the host. The filter core, its use-case paths and the buffer bookkeeping are
// members of this one class; every member that more than one of them uses is declared here.
//
// Every operation runs on the filter's task, but the posted commands (which other tasks call and
// which wait for the task's answer), the interrupt handlers and the fitting's completion callback.
#pragma once

#include <cstdint>

#include "irisk/abi/depth_calibration.h"
#include "irisk/abi/depth_config.h"
#include "irisk/abi/depth_host.h"
#include "irisk/depth/depth_records.h"
#include "irisk/depth/depth_types.h"
#include "vrm/io/CMultiFilter.h"
#include "vrm/pools/pooled.h"

namespace vrm {
class CBuffer;
}  // namespace vrm

namespace irisk {

class CPDEDrv;
class CPCEAlgoProcessor;
class CPowerControlService;
class ProbingPatternDetection;
struct sCIspCmdChDataFileLoad;
struct sMetaData;
struct _sRPCUserRequestCmd;

/// The host's answer to a calibration-fitting request, on the RPC client's task.
void DrusaGMCRPCDone(_sRPCUserRequestCmd* request, uint32_t status);

/// One reference frame slot of a projector sub-mode's bank.
struct sCPDEProcDrusaSingleRef {
  uint32_t dataFileType;  // 0x100 plus a number; identifies the slot in the decode cache
  const uint8_t* data;    // the host buffer's shared cached view; never copied
  uint32_t size;          // the payload: the file less its 20-byte trailer
  uint32_t keptWord;
  uint8_t referenceNumber;  // 0 to 26
  float temperature;        // of the projector when the reference was recorded
  uint8_t loaded;
};
inline constexpr unsigned kDrusaRefSlots = 27;
inline constexpr unsigned kDrusaRefBanks = 5;  // one per projector sub-mode

class CPDEProc : public vrm::CMultiFilter {
 public:
  using CBuffer = vrm::CBuffer;

  CPDEProc(const char* name, vrm::CObject* parent, int priority, uint64_t extra);
  ~CPDEProc() override;

  void UpdatePCEAlgoPtr(CPCEAlgoProcessor* task);
  int DbgLevelSet(int level) override;
  void Info() const override;

  // Commands that other tasks post; each waits for the filter's answer.
  int CalDataGet(uint64_t channel, uint32_t* message);
  int OutputConfig(uint64_t channel, const sPDEOutputConfig* config);
  int PropertyWrite(uint64_t channel, uint32_t property, uint32_t value);
  int CalDataSet(uint64_t channel, uint32_t* message);
  int EnableOutOfBoundDepth(uint64_t channel, bool enable);

  // The host's data files, loaded on the controller's task.
  int DrusaSetCalib(sCIspCmdChDataFileLoad* command);
  int DrusaSetSpotDB(sCIspCmdChDataFileLoad* command);
  int DrusaSetRef(sCIspCmdChDataFileLoad* command);

  bool IsChannelStarted(uint64_t channel) const;

  /// The command types that the posted commands carry.
  enum eCmd : uint64_t {
    kCmdCalDataGet = 1,
    kCmdOutputConfig = 2,
    kCmdPropertyWrite = 3,
    kCmdPropertyRead = 4,
    kCmdCalDataSet = 5,
    kCmdOutOfBoundDepth = 6,
  };
  /// What a posted command carries: the channel, a flag byte, and its operands from byte 16.
  struct sCmdArgs {
    uint64_t channel;
    uint8_t flag;  // 1 for a property write
    uint8_t reserved[7];
    union {
      uint8_t bytes[20];
      uint32_t* message;
      sPDEOutputConfig config;
      struct {
        uint32_t property;
        uint32_t value;
      } property;
      uint8_t enable;
    };
  };
  /// The room that a calibration query needs in its message, and what a set reads from it.
  static constexpr uint64_t kCalReplyBytes = 13556;
  static constexpr uint64_t kCalSetBytes = 12 + sizeof(sCIspCmdChDrusaCalibration);

 protected:
  void BufferProcessor(uint64_t pin, uint64_t count, CBuffer** buffers, uint64_t size,
                       void* payload) override;
  int CmdProcessor(uint64_t type, uint64_t length, uint64_t room, void* arguments) override;
  void DataProcessor(uint64_t pin, uint64_t length, void* payload) override;
  int SignalProcessor(vrm::Semaphore event) override;
  void ChannelStarted(uint64_t channel) override;
  void ChannelStopped(uint64_t channel) override;
  void Started() override {}
  void Stopped() override {}

 private:
  friend struct CPDEProcProbe;  // the native tests' view of the run state
  friend void DrusaGMCRPCDone(_sRPCUserRequestCmd* request, uint32_t status);

  // The filter core.
  eCPDEUseCase GetUseCaseFromPin(uint64_t pin) const;
  void PDEPowerUp(uint64_t channel);
  /// -1 when a pass that may still write could neither end nor be switched off: the buffers of
  /// its frame are kept, not given back.
  int PDEPowerDown(uint64_t channel);
  /// Forgets, without giving back, what the frame of use case `u` holds.
  void KeepFrameBuffers(eCPDEUseCase u);
  void PushToFilterQueue(uint64_t pin, uint64_t count, CBuffer** buffers, uint64_t size,
                         void* payload);
  void PopAndHandleFromFilterQueue();
  // A frame's way in, step by step.
  /// While a pass runs, queues or gives back a frame that cannot join it; true when it did.
  /// `skipOutputs`: the frame joins without outputs of its own.
  bool BusyDefers(uint64_t pin, uint64_t count, CBuffer** buffers, uint64_t size, void* payload,
                  const sMetaData* m, bool* skipOutputs);
  /// A rear portrait frame that must wait for, or comes after, the frame that is held; true when
  /// it was queued or given back.
  bool SdofOutOfTurn(uint64_t pin, uint64_t channel, uint64_t count, CBuffer** buffers,
                     uint64_t size, void* payload, const sMetaData* m);
  /// The use case's frame starts its passes; true when it keeps its buffers.
  bool DrusaFrameStart(uint64_t pin, uint64_t size, void* payload, int32_t state, uint8_t kind);
  bool SdofFrameStart();
  bool FrontStereoFrameStart(uint64_t size);
  /// The filter takes the next queued frame, unless the frame in hand is held.
  void NextFrameTake();
  uint64_t GetTimePassed(uint64_t start) const;
  static int ISR(void* self);
  static int ISR_GDR(void* self);
  static void EngineDone(CPDEProc* self, int line);
  /// Starts the engine: unmasks `line`, marks a pass in flight, arms the engine watchdog and
  /// gives the channels their go. False, and no write channel left enabled, when one of the
  /// channels that the go starts would reach past the buffer it was given.
  [[nodiscard]] bool EngineGo(ePDERMACh channel, int line);
  /// The engine's completion; false when the queue must wait for the pass that follows.
  bool EngineCompleted();
  /// The host's calibration result; true: the queue may be served.
  bool CalibrationResultArrived();
  /// A pass that did not complete in time: the engine is reset and the frame given back.
  void EngineWatchdogExpired();
  /// The use case whose references a pass of `frameType` holds; unknown above 17.
  eCPDEUseCase UseCaseOfFrameType(uint32_t frameType) const;
  /// Answers the command being handled with a failure status.
  int Refuse();
  void ReleaseMessage(uint64_t count, CBuffer** buffers);
  void PropertySet(uint32_t property, uint32_t value);
  int PostCmd(eCmd type, sCmdArgs& arguments);

  // Buffer bookkeeping.
  void SaveInputBuffers(eCPDEUseCase u, uint64_t pin, uint64_t count, CBuffer** buffers,
                        void* payload);
  void SaveOutputBuffers(eCPDEUseCase u, uint64_t frameValue);
  void FreeInputRefs(eCPDEUseCase u);
  void FreeOutputRefs(eCPDEUseCase u);
  void StoreAdjacentInputBuffers(eCPDEUseCase u);
  void FreeAdjacentBuffers(eCPDEUseCase u);
  bool IsInputUnderProcessFrame(uint64_t count, CBuffer** buffers) const;
  void FreeInputUnderProcess(eCPDEUseCase u);
  void ResetVars();

  // Structured light.
  bool DrusaHandleFrame(eCPDEUseCase u);
  void DrusaHandleFrameDone(eCPDEUseCase u);
  bool DrusaHandleReprocessFrame(eCPDEUseCase u);
  void DrusaHandleReprocessFrameDone(eCPDEUseCase u);
  /// 1 when the engine holds the register set of `subMode`; 0 when none could be built for it.
  int DrusaReconfigurePDE(eCPDEUseCase u, eCIspProjectorSubMode subMode);
  /// The frame's write channels: false, with every channel off, when a buffer does not hold what
  /// the engine would write through it.
  bool DrusaSetOutputChannels(eCPDEUseCase u);
  bool DrusaSetFittingChannels(eCPDEUseCase u);
  void DrusaPostOutputs(eCPDEUseCase u);
  int DrusaPostToFD(eCPDEUseCase u);
  void DrusaDumpFrame(CBuffer* frame, uint32_t subMode);
  /// The selection's slot of `subMode`, or null when none is loaded there.
  sCPDEProcDrusaSingleRef* DrusaSelectedSlot(uint32_t subMode);
  void DrusaHandleFrameDoneMetaData(eCPDEUseCase u, bool clear, uint32_t depthBin0,
                                    bool nearObject);
  void DrusaSendToFD(eCPDEUseCase u);
  void DrusaGetLastFace(sCPDEFace* face, bool fromColour);
  bool DrusaPPDRunPossible() const;
  /// The probing-pattern check of one frame: the detector's status, or -1 (an input or the spot
  /// database missing), -2 (a sub-mode outside 1 to 4), -3 (a probe mode other than 1 or 2).
  int DrusaPPDRun(CBuffer* frame, uint16_t frameWidth, uint16_t frameHeight, void* hShiftMap,
                  void* vShiftMap, uint16_t hShiftStride, uint16_t vShiftStride, uint16_t mapWidth,
                  uint16_t mapHeight, const sCIspCmdChDrusaCalibration* calibration,
                  PCEDepthConfig* depthConfig, eCIspProjectorSubMode subMode,
                  uint32_t referenceNumber, eCIspProjectorProbeMode probeMode, uint16_t& passed);
  bool DrusaFPDRun(eCIspProjectorSubMode subMode, uint32_t depthBin0);
  void DrusaFPDNotifySafety(bool nearObject);
  /// Points read channel `channel` at the slot's reference image, decoded once into the decode
  /// buffer when it is packed; false, and the channel left as it was, for a reference that cannot
  /// be decoded or read where it lies.
  bool DrusaSetSmartRef(ePDERMACh channel, sCPDEProcDrusaSingleRef* slot);
  /// Chooses the slot of bank `subMode` nearest to the projector's temperature.
  void DrusaSelectRefIndex(uint32_t subMode, float temperature);
  bool DrusaGMCRunPossible() const;
  void DrusaGMCRun(eCPDEUseCase u);
  void DrusaGMCProcessResults(eCPDEUseCase u);
  void DrusaGMCProcessResultsIrProjector();
  void DrusaGMCCheckReRun();
  void DrusaGMCColorRun();
  /// Whether the fitting's signal carries a result to handle: the host's answer to the request in
  /// flight, or the end of the time it is given.
  bool DrusaGMCTakeResult();
  /// Marks the controller status of the fitting's result: in the host's record only while the
  /// host does not hold it.
  void DrusaGMCMarkStatus(uint32_t kind, double status);
  /// The host's fitted calibration becomes the one in use.
  void DrusaGMCTakeCalibration();
  /// The frame's view of the calibration record; a record that the loader changed since the last
  /// view makes the next configuration a new build.
  sCIspCmdChDrusaCalibration* TakeCalibration();
  /// Under calibLock: the record in use when it is `from`, else null.
  sCIspCmdChDrusaCalibration* CalibStillInUse(const sCIspCmdChDrusaCalibration* from) const {
    return from != nullptr && calibRecord == from ? calibRecord : nullptr;
  }
  /// Tells the infrared exposure filter that a fitting run has ended.
  void DrusaGMCPostDone(eCPDEUseCase u);

  // Front stereo and split phase detection.
  bool FrontStereoHandleFrameIr();
  bool FrontStereoHandleFrameRGB();
  void FrontStereoHandleFrameFirstPassDone();
  void FrontStereoHandleFrameSecondPassDone();
  void FrontStereoHandleFrameDoneMetaData(uint32_t psbDepthBin0);
  /// Gives a front stereo pair back whole: its outputs, its frames and the held infrared frame.
  void FrontStereoPairFailed();
  bool SplitPdHandleFrame();
  void SplitPDReconfigurePCE(eCPDERegsType type);
  void SplitPdHandleFrameDone();
  void SplitPDSendToPDAF();

  // Rear portrait.
  bool SDoFHandleFrameWide();
  bool SDoFHandleFrameTele();
  bool SDoFHandleFrameSuperWide();
  void SDoFHandleFramesDone();
  void SDoFHandleFramesFistPassDone();
  void SDoFHandleFramesSIP0Done();
  void SDoFHandleDiagonalFirstPassDone();
  void SDoFHandleDiagonalSecondPassDone();
  void SDoFHandleDiagonalSecondPassCTMDone();
  void SDoFHandleWq218FirstdPassCTMDone();
  void SDoFUpdateGMSLoopResults(sPDE_GMSOutputConfig* config);
  void SDoFStoreInputBuffers(uint64_t channel);
  void SDoFRearCalibrationHandler(uint64_t channel);
  void SDoFGenerateRearPceCalib(uint64_t channel);
  void SDoFUpdateRearPceCalib(uint64_t channel);
  void SdoFUpdateGMSData();
  void SDoFGMSLoopFitLine();
  void SDoFTriggerGMSLoopWSW();
  bool SDoFCheckAndUseOutOfBoundMetaData(bool enabled, bool mp);
  void SDoFSavePCEInputToHostMetaData();
  void SDoFSavePCECalibToHostMetaData(CBuffer* host);
  void SDoFAllocGMSBuffer(uint64_t pair);
  /// False when the configuration could not be built and carried into the engine.
  bool SDoFReconfigurePDE(eCPDERegsType type, bool buildAndCache);
  bool SDoFProduceTeleWideDepth(uint64_t pair);
  bool SDoFProduceWideSuperWideDepth(uint64_t pair);
  // The passes' pieces. A write channel is given only memory that holds what the engine writes
  // through it; each false answer ends the frame before the engine starts.
  bool SDoFStartTeleWide();
  bool SDoFStartWideSuperWide();
  uint8_t* SDoFScratch(unsigned n, unsigned* capacity) const;
  bool SDoFSetScratchWma(ePDEWMACh channel, unsigned scratch, unsigned stride, unsigned length);
  void SDoFSetScratchRma(ePDERMACh channel, unsigned scratch, unsigned stride);
  bool SDoFSetGmsWma();
  bool SDoFSetOutputWma(ePDEWMACh channel, CBuffer* buffer);
  /// Points read channels 0 and 1 at the pair's images.
  void SDoFSetImages();
  [[nodiscard]] bool SDoFGo(uint32_t frameType, ePDERMACh trigger, int line);
  void SDoFWriteGmsFactors();
  int16_t SDoFDriverShift() const;
  /// The pass that reads three scratch buffers and writes the shift maps.
  void SDoFRunShiftMapPass(eCPDERegsType type, bool buildAndCache, const unsigned (&scratch)[3],
                           unsigned stride, uint32_t frameType);
  void SDoFPassFailed();
  // The debug files: due when the dump mask is set and the frame count falls on the period of
  // input (or result) dumps.
  bool SDoFDumpDue(bool input) const;
  void SDoFDump(uint32_t bit, bool input, const char* format, const void* data,
                uint64_t length) const;
  void SDoFDumpInput(uint32_t bit, const char* format);
  void SDoFDumpPairText(const sMetaData* wide, const sMetaData* tele);
  void SDoFDumpResults();
  void SDoFDumpScratch(uint32_t bit, const char* format, unsigned scratch, uint64_t length);
  void SDoFDumpGmsText(const sMetaData* wide, const sMetaData* superwide);

  /// A use case's input references: the frame's buffers, each owned.
  struct sInputRefs {
    uint64_t channel = 0;
    uint64_t count = 0;
    CBuffer* buffers[kPDEMaxFrameBuffers] = {};
    void* payload = nullptr;
  };

  /// A use case's output buffers and the output configuration the host gave it.
  struct sOutputRefs {
    uint32_t outIndexFrame = 0;
    uint32_t outIndexDepth = 0;
    uint32_t outIndexDepthNormalized = 0;
    uint32_t outIndexAeir = 0;
    uint32_t outIndexPdaf = 0;
    uint64_t frameValue = 0;
    CBuffer* pool0 = nullptr;
    CBuffer* pool1 = nullptr;
    CBuffer* pool2 = nullptr;
    CBuffer* pool3 = nullptr;
    CBuffer* pool4 = nullptr;
    CBuffer* borrowed = nullptr;  // an input passed on; never released here
    CBuffer* pool5 = nullptr;
    CBuffer* pool6 = nullptr;
    CBuffer* pool7 = nullptr;
    CBuffer* pool8 = nullptr;
    CBuffer* pool9 = nullptr;
    uint8_t configValid = 0;
    uint16_t width = 0;
    uint16_t height = 0;
    uint32_t flags = 0;
  };

  // Engine and interrupts.
  CPDEDrv* pdeDrv = nullptr;
  int isrHandle = 0;
  int gdrIsrHandle = 0;
  vrm::Semaphore engineDoneSem = 0;  // the task's extra wait events, taken over by the task
  vrm::Semaphore gmcDoneSem = 0;
  volatile uint8_t engineDonePending = 0;
  volatile uint8_t passInFlight = 0;     // set at the go, cleared by the completion it awaits
  vrm::Semaphore engineWatchdogSem = 0;  // signalled by the watchdog timer
  vrm::Timer engineWatchdog = 0;         // 0 when the timer pool had none
  uint32_t currFrameType = 0;
  eCPDERegsType currRegsType = kRegsNone;

  // Task state and power.
  uint8_t isBusy = 0;
  uint32_t startedChannels = 0;
  uint32_t framesSentToPCE = 0;
  uint32_t framesCompletedByPCE = 0;
  CPowerControlService* powerService = nullptr;
  uint8_t powered = 0;
  int32_t powerUpChannel = -1;

  // Collaborators.
  CPCEAlgoProcessor* pceAlgo = nullptr;
  ProbingPatternDetection* probingPatternDetector = nullptr;
  const uint8_t* spotDatabase = nullptr;  // the host's data file, in place; null until loaded

  // Calibration. The record in use is the host's data file, in place, and the host owns it: the
  // loader, on the controller's task, only points at a file (or at none) under calibLock and
  // counts the change, and never writes or frees a record. The filter's task takes its view once
  // per frame, under the lock (TakeCalibration), and reads that one record to the frame's end.
  // What writes into the record does so under the lock, and only into the record it was derived
  // from while that is still the one in use (CalibStillInUse): the colour correction into the
  // frame's, an accepted fit or a scan step into the one the request was sent with; the host's
  // calibration-set command writes into whichever is in use.
  vrm::CPooledResource calibLock;
  sCIspCmdChDrusaCalibration* calibRecord = nullptr;  // under calibLock
  uint32_t calibLoads = 0;                            // files the loader took; under calibLock
  uint32_t calibLoadsSeen = 0;                        // by the filter's task, at its last view
  sCIspCmdChDrusaCalibration* frameCalib = nullptr;   // the frame's view
  sCIspCmdChDrusaCalibration* fitCalib = nullptr;     // the record the fitting request carried
  sCIspCmdChDrusaCalibration* ownCalib = nullptr;
  uint8_t* sharedBlock = nullptr;  // the calibration copy, then the fitting request
  sPDECalibFitRequest* fitRequest = nullptr;

  // Run state of the use-case paths.
  uint32_t currDrusaUseCase = 0;
  uint32_t gmcMode = 0;
  uint32_t currFrontStereoState = 0;
  sMetaData* currMeta = nullptr;
  uint8_t* currHostMeta = nullptr;
  uint8_t* currHostDepthSection = nullptr;
  uint8_t* frontRgbHostMeta = nullptr;
  uint32_t reprocessFlag = 0;
  uint32_t frameProbeMode = 0;   // of the frame in hand
  sCPDEFace lastFace = {};       // the latest face lookup's
  int32_t nearObjectState = -1;  // the last one the safety message carried; -1 before any
  uint8_t sdofFirstFrameDone = 0;
  CBuffer* drusaDepthOut = nullptr;  // the frame's depth output: an output's, or an input's
  // The frame, metadata and host-metadata buffers of the structured-light pass in hand, which the
  // posts carry; a front stereo pair moves them from its input references while they serve.
  CBuffer* drusaCompanion[3] = {};
  uint64_t frameStartTime = 0;

  // Work buffers, from the driver's aligned allocation.
  uint8_t* workPoints = nullptr;      // 64,064 bytes
  uint8_t* workMaps[3] = {};          // 797,696 bytes each; the third is the decode buffer
  uint8_t* workFittingMap = nullptr;  // 236,544 bytes
  uint8_t* workTiledCopy = nullptr;   // 473,088 bytes
  uint8_t* workColourPass = nullptr;  // 301,056 bytes

  uint8_t outOfBoundDepth[2] = {};  // channels 0 and 1

  // Properties.
  uint32_t regWriteOffset = 0xFFFFFFFF;
  uint32_t referenceLock = 0;
  uint8_t patternlessFrames = 0;
  uint32_t cfgVariant = 0;
  uint32_t faceAgeLimit = 333333;  // microseconds
  uint32_t probeCheckOff = 1;
  int32_t forcedDrusaUseCase = -1;
  uint32_t dumpMask = 0;
  uint32_t dumpPeriod = 4;
  uint32_t dumpOnEvent = 0;
  uint8_t skipFaceSend = 0;
  uint32_t splitPdDumpCount = 0;
  uint8_t gmsCorrectionBypass = 0;
  uint32_t inputDumpPeriod = 4;
  uint32_t nearObjectMode = 0;
  uint8_t bitExact = 0;

  // Buffer bookkeeping: per use case, and the stores that the whole filter has one of.
  sInputRefs inputRefs[kPDEUseCases];
  sOutputRefs outputRefs[kPDEUseCases];
  // A frame that waits for its partner, one store per use case: a rear frame between the two
  // frames of a front pair never takes the place of the front one.
  struct sAdjacent {
    uint64_t adjacentCount = 0;
    CBuffer* adjacentBuffers[kPDEMaxFrameBuffers] = {};
  } adjacent[kPDEUseCases];
  struct {
    uint64_t pin = 0;
    uint64_t count = 0;
    CBuffer* buffers[kPDEMaxFrameBuffers] = {};
    uint64_t size = 0;
    void* payload = nullptr;
  } underProcess;
  CBuffer* extraHeld = nullptr;

  // One ring of queued frames per camera input channel.
  static constexpr unsigned kQueueRings = 5;
  static constexpr unsigned kQueueSlots = 15;  // at most 14 frames
  struct sQueued {
    uint64_t pin;
    uint64_t count;
    CBuffer* buffers[kPDEMaxFrameBuffers];
    uint64_t size;
    void* payload;
  };
  sQueued queues[kQueueRings][kQueueSlots] = {};
  uint8_t queueWrite[kQueueRings] = {};
  uint8_t queueRead[kQueueRings] = {};
  uint8_t nextRing = 0;

  // Calibration fitting on the host.
  uint8_t fitInFlight = 0;
  uint8_t scanActive = 0;
  uint32_t scanStep = 0;
  uint32_t fitRetries = 0;
  uint32_t faceCountdown = 0;
  float lastFitTemperature = 99999.0f;
  uint32_t lastFitOutcome = 0;
  uint32_t fitHostStatus = 0;
  uint32_t kind1Outcome = 0;
  uint32_t remoteStatus = 0;
  uint64_t fitRequestTime = 0;
  double savedRotation[9] = {};
  uint8_t fitResults[2][592] = {};
  uint32_t fitOptionsA = 0;
  uint32_t fitOptionsB = 0;
  uint32_t fitKind = 0;               // of the request in flight
  uint32_t fitSequence = 0;           // counts the requests sent
  volatile uint32_t fitAnswered = 0;  // the sequence number the host last answered
  uint8_t fitTimedOut = 0;            // the request in flight was given up; its answer is due
  vrm::Timer fitTimer = 0;            // 0 when the timer pool had none

  // Reference frames.
  sCPDEProcDrusaSingleRef refBanks[kDrusaRefBanks][kDrusaRefSlots] = {};
  uint8_t refLoadCount[kDrusaRefBanks] = {};
  uint8_t selectedReference = 0xFF;
  uint32_t selectedSubMode = 0;
  uint32_t decodedType = 0;  // the data-file type whose image the decode buffer holds
  int32_t decodedLength = 0;
  uint32_t refLoads = 0;  // reference files stored; under calibLock

  // Front stereo and split phase detection.
  sMetaData* splitPdMeta = nullptr;
  struct {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t stride = 0;
    uint8_t zero = 0;
    uint8_t everySecondLine = 0;
    uint32_t drTop0 = 0;
    uint32_t drTop1 = 0;
  } splitPdState;

  // Rear portrait.
  uint8_t sdofHeld = 0;
  uint32_t sdofHeldFrame = 0;
  uint32_t sdofHeldChannel = 0;
  uint8_t sdofPairOpen = 0;
  uint64_t gmsPointCount = 0;
  double gmsDriverScale = 0;
  double gmsScaleRatio = 0;
  uint16_t gmsConfigId = 0;
  uint32_t gmsPostedFrame = 0;
  uint32_t gmsDoneFrame = 0;
  uint32_t gmsSkipCount = 0;
  // A request reached the calibration task, whose fitting shares the line fitting's work areas
  // until its finishing record comes back.
  uint8_t gmsTaskFitting = 0;
  double gmsTotalPpx = 0;
  double gmsTotalOffset = 0;
  double gmsTotalScale = 1.0;
  uint32_t sdofFrameCount = 0;
  char sdofText[256] = {};
  CBuffer* gmsRequestBuffer = nullptr;
  uint64_t sdofTimestamp = 0;  // the ISP time code at which the pair was produced
};

}  // namespace irisk
