// The generation-6 capture filter: one camera channel's module (image sensor, focus actuator,
// strobe or projector, stabilisation device, calibration memory, indicator LED), its main state
// machine and seven secondary ones, the turning of sensor interrupts into machine events, the
// per-frame flow from start of frame to frame done, and the capture command set. The generation-12
// filter derives from it and supplies the front-end units, the interrupts and the arming of the
// sensor interface (the pure operations below).
//
// Threads: every machine action, command handler and signal handler runs on the filter's task (or
// on the wrapper's task that serves it). Interrupt and timer callbacks only store status words and
// raise one of the wait signals. Two auxiliary tasks call in concurrently: "Capture_start" runs
// CaptureDataStartExecute and "SensorBootTask" boots the sensor; each ends by raising its signal.
// State that those tasks share with the filter's task is guarded by `lock_`. The debug channel
// calls SpecialFn on its own task; the special functions that change the machine go from there
// to the serving task as a command, and the debug channel waits for their answer.
//
// The class is spread over files named for their concern: construction and task (this class's
// own .cpp), the main machine (FSM), signals and input pins (Signals), the per-frame steps
// (Frame), device discovery and calibration memory (Discovery). The operations declared pure
// below and marked "with <concern>" belong to the concern that defines them. Its state is kept
// in one record per concern (quil_*_state.h), which the class takes in as protected bases so
// that every concern names its members directly.

#pragma once

#include <cstdint>
#include <initializer_list>

#include "irisk/bases/CImageSensor.h"
#include "irisk/bases/CSMBusController.h"
#include "irisk/bases/frontend_types.h"
#include "irisk/bases/proxies/CICBase.h"
#include "irisk/bases/proxies/ic_commands.h"
#include "irisk/capture/gen6/quil_command_state.h"
#include "irisk/capture/gen6/quil_context_state.h"
#include "irisk/capture/gen6/quil_device_command_state.h"
#include "irisk/capture/gen6/quil_device_state.h"
#include "irisk/capture/gen6/quil_exposure_state.h"
#include "irisk/capture/gen6/quil_flash_state.h"
#include "irisk/capture/gen6/quil_focus_state.h"
#include "irisk/capture/gen6/quil_frame_state.h"
#include "irisk/capture/gen6/quil_fsm.h"
#include "irisk/capture/gen6/quil_ois_state.h"
#include "irisk/capture/gen6/quil_output_state.h"
#include "irisk/capture/gen6/quil_projector_state.h"
#include "irisk/capture/gen6/quil_records.h"
#include "irisk/capture/gen6/quil_replay_state.h"
#include "irisk/capture/gen6/quil_stream_state.h"
#include "irisk/capture/gen6/quil_task_state.h"
#include "irisk/capture/repeating_ir.h"
#include "irisk/drivers/board/probe_tables.h"
#include "irisk/records/awb_metadata.h"
#include "irisk/records/capture_modes.h"
#include "irisk/records/frame_metadata.h"
#include "vrm/fsm/CFSM.h"
#include "vrm/port/kernel.h"

namespace vrm {
class CBuffer;
class CBufferPool;
class CFifo;
class CMsgQueue;
class CPool;
struct sFSM;
}  // namespace vrm

namespace irisk {

namespace quil {
struct sBusAccessArgs;
}  // namespace quil

class CAutoFocusDevice;
class CHostMetaBuffer;
class CISPTimer;
class CDeviceDriver;
class CDeviceDriverPeripheral;
class CHostMetaBuffer;
class CImageCaptureAEMultiQ;
class CImageSensorDummy;
class CLEDDriver;
class CMipiCsi2;
class COisDevice;
class COisModelDrv;
class CSensorTuningParam;
class CSMBusController;
class CStrobeDriver;
class CNVStorageSerialNumber;
class CNVStorageColorCal;
class CNVStorageLscCal;
class CNVStorageDpc;
class CNVStorageCilCal;
class CNVStorageRegion;
class CQuilTofSequencer;
class CTofSequencerQuil;
struct sAEMetaDataExt;
struct sCIspMetaDataShared;
struct sFlashMetaData;
struct sSensorHDRInfo;
struct sCImageSensorConfig;
struct sCImageSensorStaticDefecTableInfo;

struct sAEMetaData;
struct EITUpdateParams;
struct sUpdateUnit;
struct sUpdateFrameRecord;
struct sZoomParam;

class CImageCaptureQuil : public CICBase,
                          protected sQuilDeviceState,
                          protected sQuilCommandState,
                          protected sQuilDeviceCommandState,
                          protected sQuilContextState,
                          protected sQuilExposureState,
                          protected sQuilFlashState,
                          protected sQuilFocusState,
                          protected sQuilFrameState,
                          protected sQuilStreamState,
                          protected sQuilTaskState,
                          protected sQuilOisState,
                          protected sQuilOutputState,
                          protected sQuilProjectorState,
                          protected sQuilReplayState {
 public:
  /// Applies a zoom update to the next frames; a whole record waits for the next streaming start.
  /// The zoom command calls it, and so does the wrapper for a synchronised zoom.
  void ProcessZoomUpdate(const sZoomParam* zoom);
  /// What a buffers message on an input pin brings to read: the message's own words when it has
  /// any, else the payload of its first buffer, where the other filters post their results.
  /// Leaves `payload` and `length` alone when there is neither. True when they now point into the
  /// buffer. Safe on any task.
  static bool InputPayloadLocate(uint64_t count, vrm::CBuffer* const* buffers, void** payload,
                                 uint64_t* length);
  /// Stores one processing window of the host's.
  static int CmdProcWindowSizeSet(CImageCaptureQuil* filter, uint64_t code, uint64_t length,
                                  void* args);

  static constexpr uint64_t kChannels = 6;
  static constexpr uint64_t kInputPins = 12;
  static constexpr uint64_t kOutputPins = 14;
  static constexpr uint64_t kPoolSlots = 14;
  static constexpr int kExtraPools = 13;
  static constexpr int kCommandEntries = 12;
  static constexpr int kCommandQueueDepth = 8;
  static constexpr int kDelayedFocusEntries = 8;
  static constexpr int kUpdateQueues = 9;
  static constexpr int kUpdateQueueDepth = 64;
  static constexpr int kFsmRing = 8;
  static constexpr int kFsmDebugLevel = 10;
  static constexpr uint64_t kTaskStack = 6144;
  static constexpr uint64_t kAuxTaskStack = 1536;
  static constexpr uint16_t kWatchdogMultiplier = kQuilWatchdogMultiplier;
  static constexpr uint16_t kWatchdogReplay = 0xFFFF;
  static constexpr int kHostMetaSections = 63;
  static constexpr int kHostMetaSideEntries = 13;
  static constexpr int kHostMetaReportEntries = kQuilHostMetaReportEntries;
  static constexpr uint32_t kTicksPerMicrosecond = 6;  // ISP time code
  static constexpr uint16_t kPauseNoMinimum = 0xFFFF;
  static constexpr uint32_t kFakeSensorPlaceholder = 0xBEEF;
  /// A special function that another task has the filter's own task run; not a host command.
  static constexpr int32_t kCmdSpecialFunction = -80;
  static constexpr uint32_t kStrobeProjector = 4;  // and 5: the strobe is an IR projector
  static constexpr uint32_t kStrobeProjectorAlt = 5;
  static constexpr uint32_t kStrobeTof = 12;
  static constexpr int kProjectorStopRequested = 2;  // the projector run state
  // The sideband-streaming word.
  static constexpr uint16_t kSidebandStreams = 0x7;
  static constexpr uint16_t kSidebandSplitPdActive = 1u << 14;
  static constexpr uint16_t kSidebandSifPath = 1u << 15;
  // The debug option word.
  static constexpr uint32_t kDebugSplitPdMeta = 1u << 1;
  static constexpr uint32_t kDebugDoppler = 1u << 3;
  static constexpr uint32_t kDebugRawToSensor = 1u << 14;
  static constexpr uint32_t kDebugPauseLog = 1u << 31;

  // Input pins (pin number modulo 12) and buffer-pool slots.
  static constexpr uint64_t kPinExposure = 0;
  static constexpr uint64_t kPinFocus = 1;
  static constexpr uint64_t kPinWhiteBalance = 2;
  static constexpr uint64_t kPinRawInput = 3;
  static constexpr uint64_t kPinLsc = 4;
  static constexpr uint64_t kPinLtm = 5;
  static constexpr uint64_t kPinMisc = 6;
  static constexpr uint64_t kPinMotion = 7;
  static constexpr uint64_t kPinProjectorSafety = 9;
  static constexpr uint64_t kPinDhp = 11;
  static constexpr uint64_t kPoolRaw = 0;
  static constexpr uint64_t kPoolRawFallback = 1;
  static constexpr uint64_t kPoolMeta = 4;
  static constexpr uint64_t kPoolHostMeta = 5;
  static constexpr uint64_t kPoolAfStatsA = 6;
  static constexpr uint64_t kPoolAfStatsB = 7;

  // Per image, per channel: where each discovery resumes, and what it found.
  static inline uint32_t sensorStartIndex[kChannels] = {};
  static inline uint32_t fakeSensorStartIndex[kChannels] = {};
  static inline uint32_t focusStartIndex[kChannels] = {};
  static inline uint32_t strobeStartIndex[kChannels] = {};
  static inline uint32_t nvStorageStartIndex[kChannels] = {};
  static inline uint32_t ledStartIndex[kChannels] = {};
  static inline CDeviceDriverPeripheral* nvStorageOfChannel[kChannels] = {};
  // The build identity that the host metadata reports.
  static inline char buildRelease[32] = {};
  static inline char buildLinkTime[32] = {};
  static inline char buildToolChain[32] = {};
  static inline char buildRepository[128] = {};

  CImageCaptureQuil(vrm::CObject* parent, const char* name, int priority, uint64_t channel);
  ~CImageCaptureQuil() override;

  // The object and its task.
  void Run() override;
  void Info() const override;
  void DMAInfo(uint64_t channel) override;
  CImageSensor* ImageSensorGet(uint64_t channel) override;
  void ChannelReset(uint64_t channel) override;
  /// The first of the 31 wait signals; `*count` takes 31. The caller takes them over for the
  /// task that serves the filter, which returns them to their pool when it ends.
  virtual const vrm::Semaphore* WaitSignalsGet(uint32_t* count) const;
  /// ORs `done` into the flash sequence's AF-done flag and tells the Flash machine.
  void SignalFlashAFDone(bool done);
  /// The payload address of the host-metadata section `n`.
  uint8_t* MetaDataOffsetGet(uint8_t* payload, uint32_t n) const;
  /// One line of a projector or test script: up to `count` values, integers (mode 0) or
  /// decimals as float bits (mode 10); the number of values that a space followed.
  static int ParseScriptCmd(char* text, void* values, int count, int mode);
  void SensorPowerOn();
  void SensorPowerOff();
  /// Interrupt callback of a simulated receiver: raises the MIPI-error signal of `context`. Its
  /// form is an ISP timer's callback, which property 0x501 arms with it.
  static void FakeMipiErrCallBack(uint64_t irq, void* context);
  /// Hands back every delayed focus entry and flushes both update queues.
  void PendingControlFlush();
  void MetaBufferRelease();

  // Stabilisation: the host's commands and the flash's mode switch.
  /// The manual drive of the actuator; starts the sampling loop when it was stopped.
  int CmdOisActuatorSet(int16_t x, int16_t y);
  int CmdOisParamSet();
  void TriggerOisModeSwitchEnter(uint32_t mode);
  void TriggerOisModeSwitchExit();
  /// -1 for a record too short to hold the alignment block.
  int CameraAlignmentCalibrationDataSet(const uint8_t* calibration, size_t length);
  void CameraOisExtendedStrokeSet(bool on);
  /// The three angles of a calibration record whose block matches the calibration memory's
  /// (`memory` null when it could not be read): all 0 otherwise.
  static void AlignmentAnglesDecode(const uint8_t* calibration, const uint8_t* memory,
                                    float (&angles)[3]);
  using sNoGelSamples = sQuilNoGelSamples;
  /// Bins a static defect list in place for the sensor interface's binning: duplicates go, the
  /// rest is sorted by row and column. The new count.
  static uint32_t BinDefects(uint32_t* entries, uint32_t count);
  static int32_t DmaPixelFormatOf(uint32_t rawIndex);
  /// One parameter set of an exposure result into an exposure record; the set's focus code is an
  /// offset from `focusBase`.
  static void GetEitParams(const EITUpdateParams& set, sAEMetaData* record, int16_t focusBase);
  static uint32_t SidebandIdOf(uint64_t channel);
  /// The lines of the secondary readout window at `frameRate` (8.8).
  static uint32_t SifrReadoutLines(uint16_t frameRate, uint32_t pixelRate, uint16_t lineLength);
  /// Whether the samples show the oscillation of a module without its damping gel.
  static bool NoGelOscillates(const sNoGelSamples& samples);
  void NoGelDetection();
  const float* AlignmentAngles() const { return alignment_; }
  uint32_t OisDroppedSamples() const { return oisDroppedSamples_; }
  uint32_t OisState() const { return oisState_; }

  // Devices (discovery and attachment).
  virtual void AttachDevice(eDeviceType type, CDeviceDriver* driver);
  virtual uint32_t SensorDiscover();
  virtual uint32_t FakeSensorDiscover(uint32_t index, const char* name, const sSensorProbe* table,
                                      uint32_t id);
  virtual uint32_t AutoFocusDiscover(uint32_t index, const char* name, const DeviceProbe* table,
                                     uint32_t flags);
  virtual uint32_t StrobeDiscover(uint32_t index, const char* name);
  virtual uint32_t NVStorageDiscover(uint32_t index, const char* name);
  virtual uint32_t LEDDiscover(uint32_t index, const char* name);
  virtual void ProcessNVStorage();
  void InstallFakeSensor(uint32_t id);
  CDeviceDriver* Device(eDeviceType type) const { return devices_[type]; }
  CImageSensor* Sensor() const { return sensor_; }
  CAutoFocusDevice* FocusDevice() const { return focus_; }
  COisDevice* OisDevice() const { return ois_; }
  CStrobeDriver* Strobe() const { return strobe_; }
  CLEDDriver* Led() const { return led_; }
  CSensorTuningParam* TuningParameters() const { return tuning_; }
  CDeviceDriverPeripheral* NVStorage() const { return nvStorage_; }
  // The NV-storage sections, null when absent.
  CNVStorageSerialNumber* SerialNumberSection() const { return serialNumber_; }
  CNVStorageColorCal* ColorCalSection() const { return colorCal_; }
  CNVStorageLscCal* LscCalSection() const { return lscCal_; }
  CNVStorageDpc* DpcSection() const { return dpc_; }
  CNVStorageRegion* DisplayAlsRegion() const { return displayAls_; }
  CNVStorageCilCal* CilCalSection() const { return cilCal_; }

  // What tests and the wrappers read.
  uint64_t Channel() const { return channel_; }
  int32_t SifIndex() const { return sifIndex_; }
  void SifIndexSet(int32_t index) { sifIndex_ = index; }
  vrm::sFSM* MainMachine() const { return fsm_; }
  int MainState() const;
  vrm::Semaphore Signal(eQuilSignal role) const { return signals_[role]; }
  bool IsStreaming() const { return streaming_; }
  eQuilPauseState PauseState() const { return pauseState_; }
  uint16_t PauseMinimum() const { return pauseMinimum_; }
  uint16_t PauseLengthCount(int bucket) const { return pauseLengths_[bucket]; }
  uint32_t OutputFrames() const { return outputFrames_; }
  /// The time-of-flight sequencer; null without a time-of-flight sensor.
  CTofSequencerQuil* Tof() const;
  uint32_t DroppedFrames() const { return droppedFrames_; }
  uint32_t ProcessedFrames() const { return processedFrames_; }
  const sMetaData* CurrentMetaData() const { return meta_; }
  uint16_t FrameRate() const { return frameRate_; }
  eStreamingMode StreamingMode() const { return streamingMode_; }
  uint32_t SifErrors() const { return sifErrors_; }
  eQuilTaskState SensorBootState() const { return sensorBoot_; }

  // The command queues (the state machine runs what they hold).
  /// Takes an entry from the command pool; null when the pool is empty.
  sQuilCmdEntry* CmdEntryAcquire();
  void CmdEntryReturn(sQuilCmdEntry* entry);
  /// Moves the deferred entries into the run queue (the trigger command), as many as it has room
  /// for; the others stay held.
  void CmdDeferredRelease();
  /// Posts `evCommand` for `entry`, which becomes the current entry; the machine queues it.
  /// -1 when no state took it (the entry is then back in the pool).
  int CmdPost(sQuilCmdEntry* entry);
  uint64_t RunQueueCount() const;
  uint64_t DeferredQueueCount() const;

 protected:
  // The wrappers serve the filter on their own task and call its processors.
  friend class CImageCaptureWrapper;
  friend class CQuilTofSequencer;

  // Framework hooks.
  void SetupExecute() override;
  void TearDownExecute() override;
  void Started() override;
  void Stopped() override;
  void BufferProcessor(uint64_t input, uint64_t count, vrm::CBuffer** buffers, uint64_t length,
                       void* payload) override;
  void DataProcessor(uint64_t input, uint64_t length, void* payload) override;
  int SignalProcessor(vrm::Semaphore signal) override;

  // Life cycle.
  /// Called once by the derived constructor, before Run.
  virtual void CommonInitialization();
  virtual void Initialization();
  virtual void DeInitialization();
  static void CapturePrepTask(void* record);
  static void SensorBootTask(void* filter);
  /// Spawns "SensorBootTask".
  void SensorBootStart();

  // The main machine's actions.
  static const vrm::sCFSMElem icFSMDefinition[];
  static void CmdRejected(void* filter, int result);
  int FSMPowerUp();
  int FSMTearDown();
  int FSMReset();
  int FSMStart();
  int FSMCmdMore(int repeat);
  int FSMCmdProcessor(int repeat);
  int FSMEventExeCmd();
  int FSMEventQueueCmd();
  int FSMEventQueueAndExeCmd();
  int FSMProcessOneFrame(int repeat);
  int FSMDMAModeGo();
  int FSMDMAOTFModeGo();
  int FSMOTFModeGo();
  int FSMStandbyModeGo();
  int FSMSIFDMAModeGo();
  int FSMSkipFrame();
  int FSMEventAckReady();
  int FSMEventAckReadyDMA();
  int FSMOneFrameDone(int repeat);
  int FSMRisingVsync();
  int FSMEventFVInIdle();
  int FSMEventMipiError();
  int FSMEventFrameDoneTimeout();
  int FSMEventMipiRecovery();
  int FSMEventAckReadyMIPIError();
  int FSMSifDMAInGO();
  int FSMReProcesingDone();
  int FSMEventStopInIdle();
  int FSMStopping();
  int FSMStoppedOTF();
  int FSMStopStreaming();
  int FSMEventStoppingFocusSettled();
  int FSMEventStoppingAckReady();
  int FSMStopped();
  int FSMAbort();
  /// Runs every entry of the run queue.
  void CmdRunQueueExecute();
  void CmdExecute(sQuilCmdEntry* entry);
  /// Posts to the main machine; -1 when its ring was full.
  int Post(quil::eEvent event);
  /// Posts `evFallingVsyncChannel3` on channel 3 while stopping, else `evFallingVsync`.
  void PostFallingVsync();
  /// Starts the lens park (or posts evFocusSettled when there is nothing to park).
  void FocusParkOrSettle();
  void WatchdogRestart(uint32_t multiplier);
  /// The rate that times the frame-done watchdog: `rate`, or a simulated sensor's own when that
  /// is slower.
  uint32_t WatchdogRate(uint32_t rate) const;
  void WatchdogStop();
  /// Frame period in ms and in µs from the 8.8 frame rate; 0 for rate 0.
  uint32_t FramePeriodMs() const;
  uint32_t FramePeriodUs() const;
  /// The minimum length of a pause taken `sinceFrameStartUs` after the frame's start, in 100 µs;
  /// -1 when the pause came so late that the minimum stays as it was.
  static int32_t PauseMinimumCompute(int64_t sinceFrameStartUs, int64_t periodUs);
  /// Waits out the rest of a stream pause that was too short, then marks the minimum as spent.
  void PauseMinimumWait(const char* where);
  /// Holds the command being handled (the stop) until the stop is done.
  void StopDefer();
  /// Waits for the sensor interface's sources to go idle, at most 10 ms, and switches it off.
  void SifIdleWait();
  /// The discovery part of the reset action.
  void ResetDiscovery();
  void ErrorCountsReport();
  /// Posts `event` to a secondary machine that exists and is not in its state 0.
  static void SecondaryPost(vrm::sFSM* machine, int event);
  /// Posts `event` to a secondary machine that exists.
  static void MachinePost(vrm::sFSM* machine, int event);
  bool IsProjector() const;
  /// Spawns "Capture_start" to run CaptureDataStartExecute beside the filter's task.
  void CapturePrepStart(uint32_t rateOffset, bool restart);

  // Signals and inputs.
  void FVSyncProcess();
  void RVSyncProcess();
  /// The time of the frame that starts now, `now` being when the task took its start; a
  /// generation that knows a better stamp for the frame gives that.
  virtual uint64_t RisingVsyncTime(uint64_t now) const { return now; }
  void StreamPauseStep(uint64_t now);
  void SifArmCheckProcess();
  void MipiErrorProcess();
  void SifErrorProcess();
  void FrameDoneTimeoutProcess();
  void AxiErrorProcess();
  void CapturePrepDoneProcess();
  void SensorBootDoneProcess();
  void DebugHalt();
  void BandwidthRequest();
  /// The tunable manager's per-frame step for the channel's sensor interface.
  void TunablesFrameStep(bool active);
  /// The exposure filter's control word and the three words after it.
  void ExposureControlWord(const uint32_t* words);
  void StreamPauseRequest(uint32_t value);
  void WhiteBalanceInput(uint64_t count, vrm::CBuffer** buffers, void* payload, uint64_t length);
  void LscInput(uint64_t count, vrm::CBuffer** buffers, void* payload, uint64_t length,
                bool inBuffer);
  void LtmInput(uint64_t count, vrm::CBuffer** buffers, const void* payload, uint64_t length,
                bool inBuffer);
  void MotionInput(const void* payload, uint64_t length, bool inBuffer);

  // The per-frame steps.
  virtual void NewFrameProcessing(eStreamingMode mode);
  virtual void OneFrameDone();
  void MetaBufferGet();
  /// 0 when a raw buffer was taken and the raw DMA armed, 1 otherwise.
  virtual int RawBufferRequest(bool fallback);
  void MiscBufferRequest();
  void BuffersRelease();
  void UpdateAFDelayedList();
  void UpdateCoolDownState();
  /// The record of the next frame in `record`: a copy of the last one, else a fresh one.
  void MetaRecordPrepare(sMetaData* record);
  void MetaRecordFresh(sMetaData* record);
  /// What every new record takes from the filter, copied or fresh.
  void MetaRecordRefresh(sMetaData* record);
  void SplitPdMetaCopy();
  void FullResolutionStep();
  void FrameHeaderFill();
  void SifrDecide();
  quil::eEvent ModeEvent(eStreamingMode mode) const;
  void SplitPdSwitch();
  void DmaOutputDisable(bool compressed);
  void CompleteRecordSend(sMetaData* record, vrm::CBuffer* buffer);
  void NextCycle();
  /// The filter's sensor-mode description of `configuration`; null without a sensor.
  const sCImageSensorConfig* SensorConfig() const;
  /// The black level (scaled to 16 bits) and the 8.8 gain that removes it, from the mode's
  /// pedestal and raw bit depth; 0 and unity without a mode. Returns the bit depth, 0 for none.
  static uint32_t ModePedestal(const sCImageSensorConfig* mode, uint16_t* blackLevel16,
                               uint16_t* pedestalGain);

  // Discovery helpers.
  void DevicesDiscover();
  void TuningDefaultsCreate();
  uint64_t HostSensorData();
  uint8_t ModuleConfigByte();
  void SensorInfoRead();
  /// The current sensor's module flags and type, all clear without a sensor.
  void ModuleFlagsRead();
  /// Deletes the sections and clears their handles.
  void SectionsClear();

  // Generation hooks, overridden by the generation-12 filter.
  virtual int IsSifrFrameDisableInDMA() { return 0; }
  virtual void GetThumbOutputDMA(CDeviceDriver* /*frontEndPath*/) {}
  virtual uint32_t RawHeightGet(uint32_t height) { return height; }
  virtual void InitSifrBuffer() {}
  virtual int CheckBusyReplaySource() { return 0; }
  virtual void VisionResizeSetup() {}
  virtual void SifCompressedSizeProcess() {}
  virtual void AFEProcSetup() {}
  virtual void SensorInterfaceGo(int sif) = 0;
  virtual void SensorInterfaceUnArm() = 0;
  virtual void InstallDevices() = 0;
  virtual void InterruptsRegister() = 0;
  virtual void InterruptsControl(bool disable, int sif) = 0;
  virtual void InterruptsUnregister() = 0;
  virtual int CheckDestinations(unsigned mask) = 0;
  virtual int CheckBusySource() = 0;

  // With start, stop, input modes and streaming.
  virtual void CaptureDataStart(unsigned rateOffset, bool restart);
  virtual int CaptureDataStartExecute(unsigned rateOffset, bool restart);
  // The steps of a start, in their order.
  /// The output size, the secondary readout's crop, the interface's and the raw DMA's size, the
  /// bus's timing and the projector; not on a recovery's restart.
  void StartReadoutConfigure(const sCImageSensorConfig& mode);
  /// The sensor's clock, memory, configuration, test pattern, custom settings and ToF sequence.
  void StartSensorConfigure();
  /// The receiver of the sensor's link: the LPDP link trained, or the MIPI receiver reset.
  void StartLinkConfigure(const sCImageSensorConfig& mode, uint32_t interface);
  /// The first of the requested, current and initial rates that is set, else the mode's own.
  uint16_t StartFrameRateSet(const sCImageSensorConfig& mode);
  /// The first frames' exposure and gains: restored, the initial ones, or the host's.
  void StartExposureSet(const sCImageSensorConfig& mode, uint16_t rate);
  void StartInterfaceConfigure(const sCImageSensorConfig& mode, uint32_t interface);
  /// The stream's counters, start gain and black level.
  void StartCountersReset(const sCImageSensorConfig& mode);
  virtual void CaptureDataStop(bool keepQuadMode);
  virtual void CaptureDataReset();
  virtual void CaptureDataConfig();
  /// The sensor interface's and the raw DMA's size and raw format become `mode`'s; the next
  /// `CaptureDataConfig` programs them.
  void CaptureSizeSet(const sCImageSensorConfig& mode);
  /// The MIPI receiver of a MIPI sensor; null for a sensor on another interface, or none.
  CMipiCsi2* MipiReceiver() const;
  /// The receiver takes `mode`'s data type and frame size.
  void MipiFormatSet(const sCImageSensorConfig& mode);
  /// The receiver's lanes and D-PHY for `mode` (its clock setting advanced by `rateOffset`) at the
  /// sensor's link rate for the current configuration, its interrupts, and the receiver on.
  void MipiLinkStart(const sCImageSensorConfig& mode, unsigned rateOffset);
  /// The receiver off and the D-PHY lanes of `mode` down.
  void MipiLinkStop(const sCImageSensorConfig& mode);
  virtual int StartStreaming();
  /// Frame rates are 8.8 frames per second.
  virtual int StartStreamingSlaveVUpdate(uint32_t frameRate);
  virtual int StartStreamingSlave(uint32_t totalVSize, uint32_t exposure, uint32_t analogGain);
  virtual int StartDeviceStreaming(uint32_t totalVSize, uint32_t exposure, uint16_t analogGain);
  virtual void SifBinParamGet(uint32_t* hShift, uint32_t* vShift);
  virtual void SetOutputSize(const sCImageSensorConfig* mode, uint16_t width, uint16_t height);
  virtual void DMAModeGo();
  virtual void DMAOTFModeGo();
  virtual void OTFModeGo();
  virtual void StandbyModeGo();
  virtual void SifDMAModeGo();
  virtual void SkipOneFrameGo();
  /// Whether each frame goes to the vision resize: an infrared camera's do, as the face detector
  /// works on their down-scale.
  bool VisionResizeRequested() const { return moduleType_ == kSensorTypeInfraredCamera; }
  virtual void ReadyToArm(bool dma);
  virtual void MipiErrorRecovery();
  void OutOfSyncErrorRecoverStart();
  /// The restart of a recovery: the start again without the first start's set-up, and streaming.
  void RecoveryRestart();
  /// Whether a stream start posts its own result to the machine.
  bool StartIsSignalled() const;
  /// Applies a time-sensitive focus update to the current record.
  void UpdateMetaData(const sTimeSensitiveUpdate* update);
  void SidebandStreamingConfig();
  /// Links (or unlinks) one sideband stream of the sensor's stream information on the LPDP
  /// receiver: the stream's data type routed to the channel's sideband queue.
  void SidebandLinkSet(const sSensorStreamInfo& stream, bool enable);
  /// Gives the raw DMA its window and format; a split stream writes its two halves through both
  /// register banks, so both get them.
  void RawDmaWindowSet(uint16_t width, uint16_t regionHeight, uint16_t height);
  /// Bins the static defect table in place (its entries are the filter's own copy).
  void UpdateDPCForSIFBinning(sCImageSensorStaticDefecTableInfo* table);
  /// The DMA (or SIF DMA) frame: the raw buffer, the statistics and AFE records, the arming.
  void DmaGo(bool full);
  void ArmOrMiss(bool dma);
  static void ProjectorTimerISRCallBack(uint64_t expiry, void* filter);

  // With frame output, black level, zoom and processing window.
  int BufferPool(uint64_t slot, vrm::CBufferPool* pool) override;
  virtual void CaptureDataSend(vrm::CBuffer* record);
  virtual void CaptureDataSend2Stat(vrm::CBuffer* record, vrm::CBuffer* second);
  virtual void CaptureDataSend2AFEProc(vrm::CBuffer* record);
  virtual void ProcessAtSOF();
  virtual void ComputeBLC();
  virtual void UpdateZoomParam();
  /// Takes the groups that a zoom record flags and its trailing words into the pending zoom
  /// state.
  void ZoomRecordTake(const sZoomParam& zoom);
  virtual void UpdateProcWindow();
  /// The record's processing-window size pair, width in the low half, once the window changed.
  uint32_t ProcessingSizeOf(const sMetaData& record, uint8_t shift) const;
  virtual void InitProcWindow(uint16_t width, uint16_t height);
  void HDRSlinCurveUpdate(const sSensorHDRInfo* info);
  /// Posts a buffer message on `output` without waiting; 0 when the pipe took it. With
  /// `withRequest` the message carries the frame's capture request, whose ack-ready semaphore
  /// the receiver signals once it has taken the buffers.
  int MessagePost(uint64_t output, std::initializer_list<vrm::CBuffer*> buffers,
                  bool withRequest = false);
  /// Waits `ticks` for a receiver's acknowledgement; logs a time-out under `what`.
  bool AckWait(int ticks, const char* what);
  /// The black-level history length of the configuration, 1 to 64.
  uint32_t BlackHistoryLength() const;
  /// The raw DMA's pixel format for the filter's raw pixel format index; -1 for none.
  int32_t DmaPixelFormat() const;
  /// The sensor mode's pixel format; 0 without a sensor.
  uint32_t SensorPixelFormat() const;

  // With the secondary machines: each concern gives the table of its machine.
  virtual const vrm::sCFSMElem* SecondaryMachineTable(quil::eMachine machine) const;
  virtual void ContextSwitchRecordCreate();
  virtual void ContextSwitchRecordDelete();
  /// The context-switch record's current context to none (-1), its flags cleared.
  virtual void ContextSwitchReset();

  // With the sensor context switch.
  static const vrm::sCFSMElem icFSMDefinitionContexts[];
  static const vrm::sCFSMElem icFSMDefinitionCS[];
  /// Hands the contexts machine the context that an exposure result asks for.
  void ContextRequest(const sAEMetaDataExt& result);
  /// Whether the request makes a switch whose end a main flash must wait for.
  bool ContextSwitchAwaited(int32_t request) const;
  /// The frame rate (8.8) of a configuration's own timing.
  uint32_t ContextFrameRate(uint32_t configuration) const;
  /// The sensor's configuration for a switch (0xFFFF: none needed) and the context it gives.
  uint32_t ContextAsk(uint32_t from, uint32_t to, uint32_t* context) const;
  /// Arms the context-switch machine for a switch to `context` in `configuration`.
  void ContextArm(uint32_t from, uint32_t context, uint32_t configuration);
  /// Asks the sensor for the switch; true when one was armed.
  bool ContextTransition(uint32_t from, uint32_t to, bool flashWhenNone);
  void ContextSwitchInit();
  void SensorConfigurationSwitch();
  /// Converts the exposure to the new configuration so that the picture keeps its brightness.
  void ContextSwitchAEUpdate(uint32_t old, uint32_t next);
  bool ConvertExposure(sAEMetaData* record, const sCImageSensorConfig& from,
                       const sCImageSensorConfig& to, uint32_t frameLength, uint32_t flicker) const;
  bool RawInputStreaming() const {
    return streamingMode_ == kStreamingRawInput5 || streamingMode_ == kStreamingRawInput6;
  }
  int FSMEventNormal2LowLight();
  int FSMEventLowLigth2Normal();
  int FSMEventLowLigth2HighFPS();
  int FSMEventLowLightHighFPS2LowLight();
  int FSMEventHighFPS2Normal();
  int FSMEventNormal2HighFPS();
  int FSMEventNormal2QudraFullRes();
  int FSMEventQudraFullRes2Normal();
  int FSMEventAEHighFPS2Normal();
  int FSMContextSwitchInit();
  int FSMEventContextSwitchFsync();
  int FSMEventContextSwitchCompleted();
  int FSMEventContextSwitchStop();
  /// The queued commands run while the switch waits for the host.
  int FSMContextSwitchCommands();

  // With exposure control and the sensor-update queue.
  virtual void AeControl(uint64_t tag, sAEMetaDataExt* result, bool repeat);
  /// One result, or each frame of a bracketed one, queued for the sensor; `moveIspGain` moves
  /// each bracket frame's ISP gain into the sensor's digital gain, as was done to the result.
  void AeControlRegular(sAEMetaDataExt* result, bool moveIspGain);
  /// A sequence of parameter sets, one frame each, queued one after another.
  void AeControlSequence(sAEMetaDataExt* result);
  // Repeating infrared sequences on the second queue: modes 1 (start), 2 (an exposure change)
  // and 6 (cancel); other modes queue nothing.
  void AeControlRepeatIREnque(sAEMetaDataExt* result);
  void AEUpdateSplitAndEnqueRepeatingIR(sAEMetaDataExt* result);
  void AEUpdateRepeatingIRexp(sAEMetaDataExt* result);
  void AEUpdateCancelRepeatingIR(sAEMetaDataExt* result);
  /// Flushes the second queue and queues a sequence's lead-in: the frame being shown (`lead`),
  /// entry 0's exposure with the last strobe (`strobe`'s) and that frame; no exposure when
  /// cancelling.
  void AERepeatingIRLeadingEntries(sAEMetaDataExt* result, const sUpdateFrameRecord* lead,
                                   const sUpdateFrameRecord* strobe, bool cancel);
  /// Before a mirrored bracket's first frame takes the sensor from a running pattern: the pattern's
  /// step being shown, as `lead` (its frame's record, empty when the head is a readout set), `tag`
  /// (the tag of its readout set) and `strobe` (the next frame's record), for the bracket to carry
  /// on; the pattern resumes with its next step. False with fewer than four sets queued.
  bool SplitAEIRLeadingBKT(sUpdateUnit* lead, unsigned* tag, sUpdateUnit* strobe);
  /// A new frame length: into every set of a running pattern (none queued then), else queued as
  /// any update; a held infrared bracket's change (mode 5) is dropped while a pattern runs.
  int AEUpdateRepeatingIRVsize(sAEMetaData* record);
  CRepeatingIRCycle RepeatCycle();
  virtual int AEUpdateSplitAndEnque(sAEMetaData* result, bool flag, sUpdateUnit* flashUnit,
                                    unsigned* tag, sUpdateUnit* strobeUnit);
  /// A mirrored bracket's first frame takes the sensor from a running pattern: the pattern's
  /// step (the frame records `lead` and `strobe` and the tag that `SplitAEIRLeadingBKT` gave, each
  /// null when there is none) goes into the new sets `sets[0..w]`: `lead` one frame before the
  /// bracket's strobe frame `w - strobeShift`, the strobe and the tag with the bracket's exposure
  /// in set `exposureIndex` (negative: one of the `queued` sets already queued, which takes the
  /// strobe but not the tag).
  void PatternStepCarry(sUpdateUnit* (*sets)[kUpdateQueues], int w, int queued, int strobeShift,
                        int exposureIndex, const sUpdateUnit* lead, const unsigned* tag,
                        const sUpdateUnit* strobe);
  /// A bracket frame that is dropped: its record and bracket only.
  int AEUpdateSplitAndEnqueDropBKT(sAEMetaData* record);
  /// Total digital gain `total` (8.8) into the set of the exposure: the sensor's analog gain,
  /// then the ISP's gain, then the sensor's digital gain; the frame record reports the three.
  void DigitalGainSplit(uint16_t total, uint16_t bits, sUpdateUnit** set);
  virtual int AEUpdateTrigger(bool readoutSync);
  static void FrameRecordFill(sUpdateUnit* unit, const sAEMetaData& record);
  void FrameRecordApply(const sUpdateFrameRecord& record);
  /// Counts an applied set against the frame lengths on their way into the frames, with the one
  /// that the set wrote when `sent`, and names in the record the length its frames now run;
  /// `last` when no set follows.
  void FrameLengthsStep(bool sent, bool last);
  /// The record's frame rate (8.8) for frames of `lines`.
  uint16_t RecordFrameRate(uint32_t lines) const;
  /// A set's strobe or projector mode to the device, lit for `integration` pixel clocks unless the
  /// strobe carries its own, and into the frame's record.
  void ProjectorUnitApply(const sUpdateProjector& unit, uint32_t integration);
  /// A restore record from the applied state: all of it, the bracket cleared, the exposure,
  /// gains, frame length and binning requested, the current focus position; with `flags` bit 10
  /// the strobe too, at exposure `value`.
  void SaveEitParams(sAEMetaData* destination, const sAEMetaData& source, uint32_t flags,
                     uint32_t value);
  /// The same with the exposure, gain, frame-length, HDR, secondary-exposure and split fields only.
  void SaveExposureParams(sAEMetaData* destination, const sAEMetaData& source);
  virtual void CaptureRequestProcess();
  void EndStillRequest(bool supported);
  static uint32_t GetVBlankMarginCallback(void* context, eDeviceI2CUpdateType type);
  /// Microseconds left for a sensor update of `type` before the frame's latch point.
  uint32_t GetVBlankMargin(eDeviceI2CUpdateType type);
  uint32_t GetMinExposure(uint32_t configuration);
  uint32_t GetMaxExposure(uint32_t configuration);
  /// The longest exposure (pixel clocks) that a frame of `frameLength` lines leaves room for,
  /// on the split phase-detection line when `splitPD`; 0 without a sensor mode.
  uint64_t LongestExposure(uint32_t frameLength, bool splitPD) const;
  /// Fits an exposure (pixel clocks) into the frame and the sensor's steps; with `rescale` the
  /// gain keeps the exposure-gain product.
  void AdjustExposureHelper(uint32_t* exposure, uint16_t* gain, uint32_t frameLength, bool rescale,
                            uint16_t requestBits, bool splitPD);
  uint32_t AdjustExposure(uint32_t exposure, uint32_t frameLength);
  void AdjustExposure(sAEMetaData* record, bool allowRescale);
  /// Splits a gain over the analog stage and two digital ones (8.8 each); what the analog
  /// quantisation leaves, as a ratio.
  uint32_t AdjustAEGainsHelper(uint16_t* analog, uint16_t* digital1, uint16_t* digital2,
                               uint16_t minDigital1, uint32_t limit);
  void AdjustAEGains(sAEMetaData* record);
  void AdjustAEGains(sMetaData* record);

  // With host metadata.
  virtual void HostMetadataSectionInit();
  virtual void UpdateHostMetaData(vrm::CBuffer* buffer);
  /// Writes the header of a fresh host-metadata buffer and resets its per-frame fields.
  virtual void HostMetaHeaderInit(vrm::CBuffer* buffer);
  /// The frame section's strobe state and error flags at frame done.
  virtual void HostMetaFrameDone(vrm::CBuffer* buffer);
  /// The power section: the power supply's readings when it answers, else its valid word 0.
  void HostPowerUpdate(const CHostMetaBuffer& host);
  /// Fills `meta` from a host buffer for raw reprocessing, relaying out and upgrading a buffer of
  /// another layout first; -1 for a buffer whose header cannot be trusted.
  virtual int HostMetaDataConvert(vrm::CBuffer* hostBuffer, sMetaData* meta);
  int HostMetaDataConvert(sCIspMetaDataShared* header, uint64_t length, sMetaData* meta);
  /// The record's white-balance gains and their ratio from four raw gains (4.12).
  static void WbGainsNormalise(const uint16_t (&raw)[4], sMetaData* meta);
  /// Upgrades in place a buffer written by an older layout version.
  void HostMetadataUpdate(sCIspMetaDataShared* header, uint64_t length);
  /// Moves the sections of a buffer of another layout to this filter's offsets; -1, the buffer
  /// untouched, when its header is not sound or the layout would not fit.
  int HostMetadataOffsetAdjust(sCIspMetaDataShared* header, uint64_t length);
  /// At most 63 sections, each listed offset past the header and inside `length`.
  static bool HostMetaHeaderValid(const sCIspMetaDataShared* header, uint64_t length);

  // With the flash sequence.
  static const vrm::sCFSMElem icFSMDefinitionFlash[];
  /// Starts a flash sequence from the host's request; -1 while one runs (but in its cool-down).
  int FlashRequest(const sCICFlashParam& param);
  /// The flash machine's state; -1 without the machine.
  int FlashState() const;
  /// Tells a running sequence of an exposure result that carries its flash field.
  void FlashAEResult(const sAEMetaDataExt& result);
  sFlashMetaData* FlashRecord() const;
  void FlashTimerStart(uint32_t ms);
  void FlashWhitePoint(uint32_t current);
  /// Programs the sensor's strobe output for the main-flash frame.
  void FlashOutConfigure();
  /// The sub-record's flash fields back to none at the end of a sequence.
  void FlashRecordEnd();
  /// Answers a capture prepare that waited for the sequence.
  void FlashPrepareRelease();
  /// Puts back the stabilisation mode and the photometer rail that the sequence changed.
  void FlashRestore();
  void FSMFlashPreflashCommon();
  int FSMFlashOffFrameDone();
  int FSMFlashPreflash1Start();
  int FSMFlashPreflash1AEUpdate();
  int FSMFlashPreflash1AWBUpdate();
  int FSMFlashPreflash2Start();
  int FSMFlashPreflash2AEUpdate();
  int FSMFlashPreflashAFUpdate();
  int FSMFlashPreflash2AWBUpdate();
  int FSMPreflashDone();
  int FSMPMainflashDelayDone();
  int FSMPMainflashAEDone();
  int FSMFlashMainFlashSettingApplied();
  int FSMFlashMainFlash1FrameDone();
  int FSMFlashMainFlash1Done2AWB();
  int FSMFlashMainFlash2FrameDone();
  int FSMFlashMainFlash2Done();
  int FSMFlashAbort();

  // With focus movement, flash, context switch, projector and stabilisation.
  /// Takes a focus result into the frame's record and moves the lens to its target.
  virtual void AfControl(uint64_t tag, void* result);
  /// Starts a move of the lens; the settling time in µs.
  virtual int StartMoveToPosition(uint16_t position, bool sensitive);
  /// Makes and resets the multistep focus record when there is a focus device.
  virtual void FocusMultistepReset();
  virtual void FocusMultistepDelete();
  /// Keeps the actuator's position in the multistep focus record.
  virtual void FocusPositionRemember();
  virtual void FocusDeinit();
  virtual void FocusInit();
  virtual void FocusStart();
  // The focus machine and its steps.
  static const vrm::sCFSMElem icFSMDefinitionFocus[];
  void AFMultistepVCMReset();
  bool FocusInStandby() const;
  void FocusTimerStart(uint32_t delayUs);
  static void FocusTimerISRCallBack(uint64_t expiry, void* filter);
  /// An entry of `kind` in the lens service's focus history.
  void LensHistoryAdd(uint32_t kind, uint32_t duration);
  uint32_t LensRunMode() const;
  /// The first step of a move (the step flag, next position, fraction and delay).
  void PrepareToMove(uint16_t position, bool sensitive, uint8_t* stepFlag, uint32_t* next,
                     uint16_t* fraction, uint32_t* delay);
  /// The next step of the move under way; true when the lens is at its target.
  bool GetNextMove(uint32_t* next, uint16_t* fraction, uint32_t* delay);
  void FocusNextStep();
  void FocusMoveDone();
  int FSMFocusMovement2Next();
  int FSMFocusMovementDone();
  int FSMFocusMovement2ParkDone();
  int FSMFocusStandby2Inf(int repeat);
  /// The frames that a move with `settling` µs spoils.
  uint32_t SpoiledFrames(const sQuilDelayedFocus& update, uint32_t settling) const;
  /// 1 when the update is done and back in its pool, 2 when it waits on the delayed list.
  int ProcessAFSensitiveUpdate(sQuilDelayedFocus* update);
  /// The focus item of an exposure update set.
  void FocusPositionUpdate(uint16_t position, uint8_t sensitive);
  /// Tells the downstream filters when the focus device reset itself.
  void FocusDriverInitCheck();
  void FocusDriverReset();
  virtual void OisStop();
  virtual void OisSignalProcess();
  virtual void ApsSignalProcess();
  virtual void OisLoopRateAdjust(uint32_t rate);
  virtual void NoGelDetectionStep();
  // With the IR projector and its safety.
  virtual void ProjectorReset();
  virtual void ProjectorInit();
  virtual void ProjectorRelease();
  /// Reasons: 0 start, 1 per frame, 6 protection (which keeps the driver out of standby).
  virtual void ProjectorDeviceControl(bool on, uint32_t reason);
  virtual void ProjectorDopplerSignal(uint32_t mode, uint32_t type, uint32_t value);
  /// The depth engine's report: bits 16-23 of `word` set while something is too close.
  virtual void PDESafetyUpdate(uint32_t word, uint32_t number, uint32_t age);
  virtual void ProjectorStartSequence();
  virtual void ProjectorMetaUpdate(bool full);
  virtual void ProjectorFrameDone();
  class CProjectorLock;
  static constexpr uint32_t kOptionNoDoppler = 1u << 3;
  static constexpr uint32_t kOptionTablePrintsDoppler = 1u << 2;
  static constexpr uint32_t kOptionKeepDoppler = 1u << 18;
  static constexpr uint64_t kMaxScriptBytes = 64 * 1024;
  bool ProjectorPresent() const;
  /// The projector's options word, which property 0x5A2 reads and writes.
  uint32_t& ProjectorOptions() { return *PropertyWord(kPropertyProjectorOptions); }
  uint32_t ProjectorOptions() const {
    return const_cast<CImageCaptureQuil*>(this)->ProjectorOptions();
  }
  static constexpr uint32_t kPropertyProjectorOptions = 0x5A2;
  /// Prints the last pulse record and the history (the special function's projector check).
  void ProjectorPulseReport();
  /// The device reset of property 0x541, by device number.
  void DeviceResetByNumber(uint32_t device);
  /// Property 0x501: `count` simulated receiver errors, spaced by the spare ISP timer.
  void SimulatedReceiverError(uint32_t count);
  /// Property 0x509: the projector's mode, or the stored mode count.
  void ProjectorModeCountSet(uint32_t value);
  /// Property 0x599: the sensor's bus, by the system configurator's number; 0xFFFF the dummy.
  void SensorBusSet(uint32_t bus);
  /// Property 0x53E: a biometric capture of stored frames through the replay path.
  void BioCaptureStart();
  /// Property 0x5A2 written: the options word, with a projector's torch step on a bit-19 change.
  void ProjectorOptionsSet(uint32_t value);
  /// Property 0x5A1 with bit 2: the projector's driver destroyed, while the camera is stopped.
  void ProjectorDriverDelete();
  /// Command 124: the sensor's secure-boot sequence.
  static int CmdSensorSecureBootSeqSet(CImageCaptureQuil* filter, uint64_t code, uint64_t length,
                                       void* args);
  /// Command 122: the focus test script, which has nothing to run.
  static int CmdAFTestScriptSet(CImageCaptureQuil* filter, uint64_t code, uint64_t length,
                                void* args);
  /// The calibrated optical centre moved into the current configuration.
  void ComputeCameraCalData();
  int CmdCameraCalibrationDataSet(sCameraCalibrationData* record);
  /// The projector's (request, sub-request) queries; each needs its reply pointers.
  void ProjectorRequestAnswer(const ic_cmd::ProjectorRequest::Arguments& arguments);
  void ProjectorTableFree();
  /// 1 without a projector or sensor; else the driver's spec with its minimum exposure in clocks.
  int ProjectorSpecGet(ProjectorSpec* spec);
  void ProjectorLUTUpdate(const ProjectorMode* mode, uint32_t index, uint32_t slot);
  /// The pattern's slots from the host: mode indices and repeats; an index of 64 ends it.
  void ProjectorPatternSet(const uint16_t* indices, const uint16_t* repeats, uint32_t entries);
  uint32_t ProjectorPatternSize() const;
  void ProjectorBuildCtrlTbl();
  /// Makes `table` (`size` entries and a closing one after them) the control table.
  void ProjectorCtrlUpdate(IRProjectorControl* table, uint32_t size);
  int ProjectorSeqCreate(bool arm);
  void ProjectorPowerOn();
  void ProjectorPowerOff();
  /// Whether a frame's projector control steps the control table, or holds it while something
  /// else (an infrared bracket) sets the sensor's exposures.
  enum class eProjectorTable : uint8_t { kStep, kHeld };
  /// The projector's part of each frame: the safety checks and the fault poll, then, unless the
  /// table is held, its entry programmed and the sensor's exposure matched.
  void ProjectorControl(eProjectorTable table = eProjectorTable::kStep);
  void ProjectorControlStep();
  /// Waits for the projector to come up after it was enabled; false when it did not.
  bool ProjectorEnableWait();
  /// Notes one state of the projector's power-up in the trace that a failed enable prints.
  void ProjectorEnableTrace(uint8_t state);
  void ProjectorEnableTracePrint() const;
  /// A module that may be power-cycled is, once a boot, after a fault that needs it.
  void ProjectorPowerCycle(const ProjectorError& errors);
  void ProjectorAddFloodFrame();
  int CmdProjectorScriptSet(uint64_t size, const char* payload);
  int ProjectorTestScriptLoad(char* text, uint64_t size, uint32_t lines);
  int ProjectorControlScriptLoad(char* text, uint64_t size, uint32_t lines);
  void ProjectorScriptEnable();
  void ProjectorDopplerDump();
  static uint64_t NowUs();
  /// An error notification to the host with the frame number.
  void ProjectorNotify(uint32_t code, uint32_t value);
  void ProjectorSafetyReset();
  /// The driver's fault (-1: asks the driver) reported and tracked.
  void ProjectorErrorFilter(int32_t error);
  void ProjectorShutDown(uint32_t width);
  void ProjectorPulseRecord();
  /// Phase 0 before and 1 after the frame's control; 2 and 3 print the history. Returns 1.
  int ProjectorConfigCheck(int phase);
  void DopplerSafetyUpdate();
  /// 0 when it turned the projector off for safety, else 1.
  int ProjectorSafetyCheck();
  void ProjectorSafetyQuery(uint32_t* state, uint32_t* offCount, uint32_t (&out)[7]) const;
  /// 0, or -1 for a window event without a running Doppler.
  int ProjectorDopplerSignalSend(uint32_t mode, uint32_t type, uint32_t value);
  void ProjectorDopplerStart();
  void ProjectorUpdateDopplerWindow();
  virtual void TorviBoostModeProcess();
  // The sampling machines of the stabilisation actuator and of the focus position sensor.
  static const vrm::sCFSMElem icFSMDefinitionOIS[];
  static const vrm::sCFSMElem icFSMDefinitionAPS[];
  int FSMSOisEventProcessNext();
  int FSMSOisEventNextDropped();
  int FSMSOisEventHallReady();
  int FSMSApsEventProcessNext();
  int FSMSApsEventNextDropped();
  int FSMSApsEventSensorReady();
  static void OisTimerISRCallBack(uint64_t expiry, void* filter);
  /// Runs the loop timer periodically at `rate` Hz; -1 without a timer or for rate 0.
  int OisLoopStart(uint32_t rate);
  void OisModeSwitchPost(uint32_t mode, bool enter);
  virtual bool OisModeMessagePost(const uint32_t* message, size_t bytes);
  virtual void TestMiscUpdate(bool init);
  virtual void ProjectorStart();
  virtual void ProjectorStop(bool emergency);

  // With commands, properties and special functions.
  int CmdProcessor(uint64_t type, uint64_t length, uint64_t room, void* arguments) override;
  virtual int CmdProcessorCommon(uint64_t code, uint64_t size, uint64_t wait, void* args);
  virtual uint32_t PropertyAccess(uint32_t id, uint32_t value, bool write);
  uint32_t StrobePropertyAccess(uint32_t id, uint32_t value, bool write);
  /// The debug channel calls it on its own task. What changes the capture machine (the stream's
  /// pause and resume) is sent to the task that serves the filter and answered from there.
  uint64_t SpecialFn(uint64_t type, uint64_t kind, uint64_t a, uint64_t b) override;
  /// The special function itself, on the task that runs it.
  uint64_t SpecialFnRun(uint64_t type, uint64_t kind, uint64_t a, uint64_t b);
  /// The filter's own command of a special function sent by SpecialFn.
  int CmdSpecialFunction(uint64_t length, void* arguments);
  /// The task that runs the filter's handlers: its own, or its wrapper's; 0 while there is none.
  virtual vrm::Task ServingTask() const { return TaskGet(); }
  /// The stored word of a property that only keeps its value; null for other ids.
  uint32_t* PropertyWord(uint32_t id);
  /// A property whose whole effect here is to keep its value, in `word`.
  uint32_t StoredPropertyAccess(uint32_t id, uint32_t* word, uint32_t value, bool write);
  // The handlers of the other properties.
  uint32_t PropertyDataPath(uint32_t value, bool write);
  uint32_t PropertySifrActive(uint32_t value, bool write);
  uint32_t PropertyVisionRawResize(uint32_t value, bool write);
  uint32_t PropertySteppingSwitch(uint32_t value, bool write);
  uint32_t PropertyReceiverError(uint32_t value, bool write);
  uint32_t PropertyHostSection(uint32_t value, bool write);
  uint32_t PropertyHdrRatio(uint32_t value, bool write);
  uint32_t PropertyModeCount(uint32_t value, bool write);
  uint32_t PropertyLpdpFilter(uint32_t value, bool write);
  uint32_t PropertyDebugHalt(uint32_t value, bool write);
  uint32_t PropertyHostSectionsInit(uint32_t value, bool write);
  uint32_t PropertyNoGelFrames(uint32_t value, bool write);
  uint32_t PropertyStatsInterval(uint32_t value, bool write);
  uint32_t PropertySidebandContexts(uint32_t value, bool write);
  /// The sensor's sync value (0x537), flag (0x539) or mode (0x540).
  uint32_t PropertySensorSync(uint32_t id, uint32_t value, bool write);
  uint32_t PropertyKeepExposure(uint32_t value, bool write);
  uint32_t PropertyBioCapture(uint32_t value, bool write);
  uint32_t PropertyDeviceReset(uint32_t value, bool write);
  uint32_t PropertySifrSkipRatio(uint32_t value, bool write);
  uint32_t PropertyDopplerDump(uint32_t value, bool write);
  uint32_t PropertySensorBus(uint32_t value, bool write);
  uint32_t PropertyDopplerLead(uint32_t value, bool write);
  uint32_t PropertyFakeSensor(uint32_t value, bool write);
  uint32_t PropertySidebandDisable(uint32_t value, bool write);
  uint32_t PropertyProjectorScript(uint32_t value, bool write);
  /// The handler of a queued code; null for a code that is not queued.
  static QuilCmdHandler QueuedHandler(uint64_t code);
  /// Answers the command being handled with `status`.
  void CmdFail(int status);
  /// Runs an immediate code; false when the code is not one of them.
  bool CmdImmediate(uint64_t code, uint64_t size, void* args, int* status);
  bool CmdSensor(uint64_t code, uint64_t size, void* args, int* status);
  // The device commands, one processor for each device; each returns false for a code that is
  // not its own.
  bool CmdSensorDevice(uint64_t code, uint64_t size, void* args, int* status);
  bool CmdSensorSettings(uint64_t code, uint64_t size, void* args, int* status);
  bool CmdNvm(uint64_t code, uint64_t size, void* args, int* status);
  bool CmdFocusDevice(uint64_t code, uint64_t size, void* args, int* status);
  bool CmdStrobeDevice(uint64_t code, uint64_t size, void* args, int* status);
  bool CmdProjectorDevice(uint64_t code, uint64_t size, void* args, int* status);
  bool CmdStatusDevice(uint64_t code, uint64_t size, void* args, int* status);
  // The handlers of the sensor's device commands, one a command.
  /// "%s: There is no sensor", from the missing-device debug level.
  void NoSensorReport() const;
  void CmdInfoGet(ic_cmd::InfoGet::Arguments& a, int* status);
  void CmdSensorCustomSettingsSet(ic_cmd::SensorCustomSettingsSet::Arguments& a, int* status);
  void CmdSensorTemperatureGet(ic_cmd::SensorTemperatureGet::Arguments& a, int* status);
  void CmdSensorFrameCntGet(ic_cmd::SensorFrameCntGet::Arguments& a, int* status);
  void CmdSensorDefectTableGet(ic_cmd::SensorDefectTableGet::Arguments& a, int* status);
  void CmdSensorPerModuleLSCInfoGet(ic_cmd::SensorPerModuleLSCInfoGet::Arguments& a, int* status);
  void CmdSensorPerModuleLSCGet(ic_cmd::SensorPerModuleLSCGet::Arguments& a, int* status);
  void CmdSensorPublicKey(ic_cmd::SensorPublicKey::Arguments& a, int* status);
  void CmdSensorFPDCGet(ic_cmd::SensorFPDCGet::Arguments& a, int* status);
  void CmdSensorHdrRatioSet(ic_cmd::SensorHdrRatioSet::Arguments& a, int* status);
  void CmdSensorBinningModeSet(ic_cmd::SensorBinningModeSet::Arguments& a, int* status);
  void CmdSensorBinningModeSupportGet(ic_cmd::SensorBinningModeSupportGet::Arguments& a,
                                      int* status);
  void CmdPDAFInfoGet(ic_cmd::PDAFInfoGet::Arguments& a, int* status);
  void CmdSensorEnableSideband(ic_cmd::SensorEnableSideband::Arguments& a, int* status);
  void CmdCreateNewConfig(ic_cmd::CreateNewConfig::Arguments& a, int* status);
  void CmdSensorHsOutputLevelSet(ic_cmd::SensorHsOutputLevelSet::Arguments& a, int* status);
  void CmdSensorValidateConfig(ic_cmd::SensorValidateConfig::Arguments& a, int* status);
  void CmdModuleSerialNumReload(ic_cmd::ModuleSerialNumReload::Arguments& a, int* status);
  void CmdImageRotationCorrectionGet(ic_cmd::ImageRotationCorrectionGet::Arguments& a, int* status);
  /// Reads the bytes of the sensor's NVM, a calibration memory or the strobe's NVM: the bytes
  /// read, 0 when the read failed or the offset lies past the end, -1 for a device that is absent.
  int64_t DeviceNvmRead(uint32_t device, uint32_t offset, uint8_t* buffer, uint32_t length);
  void NvmMissing(const char* message) const;
  /// Whether `offset` lies before `limit`; logs it when it does not.
  bool NvmOffsetInside(uint64_t offset, uint32_t limit) const;
  void SensorNvmReload(uint64_t offset, uint64_t length);
  void NVStorageReport(sCICNVStorageInfo* record) const;
  void ProjectorAllowOn();
  void ProjectorTemperatureAnswer(sCICProjectorTemp* answer);
  void SoftLandingSet(const sCICFocusSoftLandingConfig& entry);
  void SensorKeyExchange(const sICSensorPublicKeyArgs& arguments);
  void ModuleSerialNumbers(sCICModSerialNumber* record);
  /// The ISO base of the noise-model entry of configuration `index`; 0 without one.
  uint32_t IsoBase(uint32_t index) const;
  void BlackHistoryClear();
  /// The power supply's state and measurements; false without a power supply.
  bool PowerSupplyReport(sCICPowerSupplyInfo* info) const;
  /// A read or write of the service command on the channel's bus; false when it failed or the
  /// record asked for more than it holds.
  bool BusAccess(bool write, quil::sBusAccessArgs* a);
  uint32_t ErrorCount(uint32_t source) const;
  void ConfigurationFill(uint32_t index, eContextSwitchConfiguration context,
                         sCICConfigurationGet* record);
  int CmdCaptureStart();
  int CmdStreamingStart();
  /// A streaming start that waits for the preparation task and will not run now is answered
  /// with failure.
  void DeferredStreamingStartCancel();
  int CmdCaptureStop();
  int CmdCaptureNow(uint64_t size, void* args);
  static int CmdTrigger(CImageCaptureQuil* filter, uint64_t code, uint64_t length, void* args);
  static int CmdReset(CImageCaptureQuil* filter, uint64_t code, uint64_t length, void* args);
  static int CmdConfigurationSet(CImageCaptureQuil* filter, uint64_t code, uint64_t length,
                                 void* args);
  static int CmdCaptureConfig(CImageCaptureQuil* filter, uint64_t code, uint64_t length,
                              void* args);
  static int CmdFocusPositionSet(CImageCaptureQuil* filter, uint64_t code, uint64_t length,
                                 void* args);
  static int CmdStreamingModeSet(CImageCaptureQuil* filter, uint64_t code, uint64_t length,
                                 void* args);
  static int CmdTestPatternConfig(CImageCaptureQuil* filter, uint64_t code, uint64_t length,
                                  void* args);
  static int CmdSifConfig(CImageCaptureQuil* filter, uint64_t code, uint64_t length, void* args);
  static int CmdCapturePrepare(CImageCaptureQuil* filter, uint64_t code, uint64_t length,
                               void* args);
  static int CmdStore(CImageCaptureQuil* filter, uint64_t code, uint64_t length, void* args);
  static int CmdManualExposure(CImageCaptureQuil* filter, uint64_t code, uint64_t length,
                               void* args);
  static int CmdFrameRateSet(CImageCaptureQuil* filter, uint64_t code, uint64_t length, void* args);
  /// A cleared exposure record with what the last frame applied, or unity without a frame;
  /// null while a flash runs, without a sensor or without its current configuration.
  sAEMetaData* ManualRecordPrepare();
  /// Lines per frame for an exposure (pixel clocks) at a requested rate (8.8 fps, 0 free).
  uint32_t ManualFrameLength(uint32_t exposure, uint32_t rate) const;
  /// With a split readout in the current configuration, a second exposure of a quarter of the
  /// record's, read after a guard gap, when the frame has room for it: its pixel clocks, else 0.
  uint32_t SplitReadoutSet(sAEMetaData* record, uint32_t exposureUs, uint32_t rate);
  /// Manual exposure and gains with a projector mode.
  static int CmdExposureGainProjectorSet(CImageCaptureQuil* filter, uint64_t code, uint64_t length,
                                         void* args);
  /// The projector mode that a manual exposure command points at, copied into its entry so that
  /// the handler does not read the sender's memory after the sender was answered.
  static void ProjectorModeKeep(sQuilCmdEntry* entry);
  static int CmdOisQueued(CImageCaptureQuil* filter, uint64_t code, uint64_t length, void* args);
  /// The position-sensor actuator has no manual drive here: accepted and does nothing.
  static int CmdApsActuatorSet(CImageCaptureQuil* filter, uint64_t code, uint64_t length,
                               void* args);

  // With replay, raw reprocessing and time of flight.
  virtual void RawInputTrigger() = 0;
  virtual void RawProcessingDone() = 0;
  virtual void RawImageProcess(vrm::CBuffer* raw, vrm::CBuffer* meta, vrm::CBuffer* hostMeta,
                               vrm::CBuffer* extra);
  /// Points the reprocessing input at the host's raw frame, when it enters through a DMA input,
  /// and names the frame's input source.
  virtual void RawImageProcessIOSetup(vrm::CBuffer* raw, sMetaData* meta,
                                      const sCIspMetaDataShared* hostMeta);
  virtual void ReplayFrameMetaInputSetup();
  virtual void ReplayTriggerSIFRFrame();
  virtual void ReplayFrameDone();
  /// Raw-replay mode: a replay is armed, from its request until its last frame is done or it is
  /// stopped. Its frames come from the host, not from the devices.
  bool RawReplay() const { return replay_.frameCount != 0; }
  /// Counts a frame as it goes downstream, unless it was counted as it started (a replayed one).
  void FrameSentCount(const sMetaData& record);
  /// A replay's stream keeps the camera's drivers off their buses; the stop gives them back.
  void ReplayDevicesDetach();
  void DevicesReattach();
  /// Points the sensor, focus and strobe drivers at the dummy bus.
  void DummyBusesSet();
  // The replay machine and the per-frame replay.
  static const vrm::sCFSMElem icFSMDefinitionReplay[];
  uint32_t ReplayGetDMAInputIndex() const;
  /// The data source that the replay input feeds, and the bank its go uses on this channel.
  eDataSource ReplaySource() const;
  eRegisterBank ReplayGoBank() const;
  /// The data source of a host frame's input type; 255 for none.
  virtual uint32_t InputSourceGet(int inputType) const;
  /// The host's files, through the back channel: -1 when the host has no such file.
  virtual int ReplayFileInfo(const char* name, uint64_t* size);
  virtual int ReplayFileRead(const char* name, void* destination, uint64_t length);
  /// A 64-byte aligned area of shared memory; null when none could be had.
  virtual uint8_t* ReplayAreaGet(uint64_t size);
  virtual void ReplayAreaFree(uint8_t* area);
  /// The replay command: -1 for a request that cannot be taken now.
  int CmdReplay(const ic_cmd::Replay::Arguments& arguments);
  int FSMProcessReplayCmd();
  /// Takes the stored frame's packing, pixel flag and companding (layouts from 2330 on) for the
  /// replay input and, with `withFormat`, its pixel format, older layouts then companding none.
  void ReplayPixelFormatTake(const uint8_t* stored, uint64_t size, bool withFormat = true);
  void ReplayFileName(char (&name)[sReplayControl::kNameBytes], const char* base,
                      const char* suffix, bool single) const;
  /// Reads a whole file of `wanted` bytes into `area`, grown as needed; -1 on failure.
  int ReplayRead(const char* name, uint8_t** area, uint32_t* areaSize, uint64_t wanted,
                 bool secondary = false);
  int ReplayReadMetaDataFile();
  void ReplayStart();
  void ReplayStop();
  void ReplayRelease();
  /// Ends the replay, its areas and buffers given back, a deferred command answered.
  void ReplayEnd(bool failed);
  /// The bracket bytes of a host buffer's exposure section, when it has one.
  static void HostMetaBracketConvert(const CHostMetaBuffer& host, sAEMetaData* ae);
  /// Fills a replayed frame's record from its stored host metadata; -1 when that cannot be read.
  int ReplayHostMetaDataConvert(uint8_t* stored, uint64_t size, sMetaData* meta);
  /// The stored frame's exposure, in this stream's sensor mode, and the filter's rate from it.
  void ReplayExposureConvert(const CHostMetaBuffer& host, uint16_t version, sMetaData* meta);
  /// The frame's raw data read and placed; -1 when the replay ended on it.
  int ReplayFrameRawInputSetup(sMetaData* meta);
  /// How long a replayed frame waits before it starts: the host's replay rate, else one frame of
  /// the record's length.
  uint32_t ReplayFrameWaitMs() const;
  /// Paces and starts a replayed frame; true when it started.
  bool ReplayFrameTrigger();
  /// The stored host metadata of the replayed frame, or null.
  const uint8_t* ReplayStoredMeta(uint64_t* size) const;
  /// Gives the frame's outgoing host metadata the values that the host reads back from the
  /// stored frame.
  void ReplayHostMetaDataConvert(const uint8_t* stored, uint64_t storedSize,
                                 vrm::CBuffer* outgoing);
  // The time-of-flight sequence, which the filter has only with a time-of-flight sensor.
  void TofFrameSeqInit();
  void TofRelease();
  void TofFrameSeqCleanUp();
  bool TofSequenceExists() const { return tof_ != nullptr; }
  bool TofDnlStepActive() const;
  void TofStartInternalFSyncTimer();
  /// Programs the sensor's banks for the sequence when one was created, before streaming.
  void TofFrameSeqConfigureHW();
  /// The sequencer's work at the frame done, on the frame's raw buffer and metadata.
  void TofFrameSeqOnFrameDone();
  /// At the end of each frame: a time-of-flight laser whose watchdog ran out while a sequence
  /// drives it goes to standby.
  void TofLaserWatchdogCheck();
  void TofOnFakeFSyncTimer();
  /// The signal that the sequencer's frame-sync timer raises; none without a generation layer.
  virtual vrm::Semaphore TofFakeSyncSignal();
  /// A time-of-flight command of the host: true when it is one, with its status.
  bool TofCommand(uint64_t code, uint64_t size, void* args, int* status);
  /// The agile-frequency command: the sequencer's arrays with the time-of-flight laser.
  bool TofAgileArraySet(const uint32_t* array, uint32_t count, int* result);
  bool TofPropertyAccess(uint32_t id, uint32_t value, bool write, uint32_t* out);
  void TofLinkRateSetup();
  void TofTemperatureSectionWrite(uint32_t tag, int32_t first, int32_t second);
  /// What the sequencer reads of the filter's frame and stream, brought up to date.
  void TofStateSync();
  /// Sets the filter's raw size up for the configuration of a host buffer to reprocess;
  /// `shared` is that buffer's metadata, `length` bytes.
  virtual void RawImageProcessSizeSetup(uint32_t configuration, const sCIspMetaDataShared* shared,
                                        uint64_t length);

  // Identity.
  const uint64_t channel_;
  int32_t sifIndex_;
  uint32_t debugOptions_ = 0;
  bool initialised_ = false;
  bool taskExists_ = false;
  bool devicesDiscovered_ = false;
  bool moduleRead_ = false;  // the sensor has read its module information
  bool sensorPowered_ = false;
  bool noSifr_ = true;          // boot argument 16 without bit 2
  bool errorReporting_ = true;  // SIF errors go to the host
  bool debugHalt_ = false;

  // What the commands store, per image.
  static inline uint32_t setfileTable[kChannels][2] = {};  // each channel's two set-file words

  /// Lays the host-metadata sections out in `table`; the end of the last enabled section.
  static uint32_t HostMetaTableLayOut(sHostMetaSection* table);
};

}  // namespace irisk
