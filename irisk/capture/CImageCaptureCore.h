// The capture core of one camera: it owns the camera's devices, turns the sensor's and the sensor
// interface's frame events into frame steps, keeps the metadata record of every frame and sends
// each frame's buffers downstream. It has no task here: a multi-camera wrapper serves it, taking
// its commands, buffers, data and signals on the wrapper's one task and handing them to the
// processors below. Everything except the interrupt handlers therefore runs on that task.
//
// The three frame events have several names across the capture line. In this class:
//
//   | here            | what it is                                     | the sensor's name |
//   |-----------------|------------------------------------------------|-------------------|
//   | RVSync          | readout starts: the frame begins               | frame start       |
//   | frame done      | readout done: the frame's lines are all in     | frame end 1       |
//   | start of frame  | all DMA of the frame complete; the next begins | frame end 2       |
//
// The wrappers' frame synchronisation calls "start of frame (RVSync)" what is RVSync here, and
// "frame end (FVSync)" what is start of frame here. ProcessFVSync is the frame-done step that
// prepares the next frame.
//
// What the wrapper and its synchronisation rely on besides the processors:
// - What they keep in the core: the role block, `holdFlag`, `syncTag` and `sessionEntry`, in the
//   group record (capture_group_state.h).
// - The register-bank rule: a camera's sensor interface is programmed with the bank pair ordered
//   by the system channel (channels 0 and 3 take bank 0 first); the go word uses the same
//   order, so the bank that is started is always the one that was programmed as bank 0.
//
// Deferred commands: each command that the core holds back keeps its own handle, and only that
// command is answered when its work is done, so that no camera's boot, preparation or stop
// releases a command of another camera served by the same task.
//
// The class is spread over files named for their concern (CImageCaptureCore<Concern>.cpp). The
// state of its concerns lies in records of their own (capture_*_state.h: projector, replay, flash,
// black level, host metadata, zoom, settings, frame, properties, devices, exposure application,
// held buffers, commands, the serving task, the synchronised group), which the class takes in as
// public bases. Inside each record what callers may use is public and the data is protected, so
// that every concern names its members directly. The task's signals, the capture states, the role
// block and the pins have light headers of their own for callers that need only them.

#pragma once

#include <cstdint>

#include "irisk/abi/host_metadata.h"
#include "irisk/abi/multicam_session.h"
#include "irisk/abi/rect.h"
#include "irisk/bases/proxies/CICBase.h"
#include "irisk/capture/CImageCaptureMultiQ.h"
#include "irisk/capture/capture_black_level_state.h"
#include "irisk/capture/capture_buffer_state.h"
#include "irisk/capture/capture_command_state.h"
#include "irisk/capture/capture_device_state.h"
#include "irisk/capture/capture_exposure_state.h"
#include "irisk/capture/capture_flash_state.h"
#include "irisk/capture/capture_frame_state.h"
#include "irisk/capture/capture_group_state.h"
#include "irisk/capture/capture_host_meta_state.h"
#include "irisk/capture/capture_pins.h"
#include "irisk/capture/capture_projector_state.h"
#include "irisk/capture/capture_property_state.h"
#include "irisk/capture/capture_replay_state.h"
#include "irisk/capture/capture_role.h"
#include "irisk/capture/capture_settings_state.h"
#include "irisk/capture/capture_signals.h"
#include "irisk/capture/capture_state.h"
#include "irisk/capture/capture_task_state.h"
#include "irisk/capture/capture_zoom_state.h"
#include "irisk/capture/repeating_ir.h"
#include "irisk/drivers/board/probe_tables.h"
#include "irisk/records/capture_modes.h"
#include "irisk/records/capture_params.h"
#include "irisk/records/frame_metadata.h"
#include "irisk/records/frame_payload.h"
#include "irisk/records/zoom.h"
#include "vrm/containers/CFifo.h"
#include "vrm/containers/CMsgQueue.h"
#include "vrm/fsm/CFSM.h"
#include "vrm/io/vrmMsg.h"
#include "vrm/pools/pooled.h"

namespace vrm {
class CBuffer;
}

namespace irisk {

enum eDeviceI2CUpdateType : uint32_t;
class CDeviceDriver;
class CDeviceDriverPeripheral;
class CImageSensorDummy;
class CLEDDriver;
class COisDevice;
class CSensorTuningParam;
class CSMBusController;
class CSensorInterface;
class CHostMetaBuffer;
class CHostMetaReader;
class CStrobeDriver;
class CTofSequencer;
class CISPTimer;
class CMotionCaptureBase;
struct sProjectorTemperature;
struct sCICProjectorTemp;
struct sCIspMetaDataSharedInput;
struct sICProjectorRequestArgs;
struct sSensorHDRInfo;
struct sCImageSensorStaticDefecTableInfo;
struct sICReplayArgs;
struct sAEMetaDataExt;
struct EITUpdateParams;
struct sImmediateRow;

class CImageCaptureCore : public CICBase,
                          public sCaptureCorePins,
                          public sCaptureCoreProjectorState,
                          public sCaptureCoreReplayState,
                          public sCaptureCoreFlashState,
                          public sCaptureCoreBlackLevelState,
                          public sCaptureCoreHostMetaState,
                          public sCaptureCoreZoomState,
                          public sCaptureCoreSettingsState,
                          public sCaptureCoreFrameState,
                          public sCaptureCorePropertyState,
                          public sCaptureCoreGroupState,
                          public sCaptureCoreExposureState,
                          public sCaptureCoreDeviceState,
                          public sCaptureCoreBufferState,
                          public sCaptureCoreCommandState,
                          public sCaptureCoreTaskState {
 public:
  static constexpr uint64_t kChannels = 6;
  static constexpr uint64_t kInputsPerCore = 12;
  static constexpr int kOutputs = 14;
  static constexpr int kPools = 14;
  static constexpr int32_t kNoLimit = -1;
  static constexpr uint32_t kMetaDataBytes = sizeof(sMetaData);
  static constexpr uint32_t kNoValue = 0xDEADBEEF;
  static constexpr size_t kVersionBytes = 32;
  static constexpr size_t kRepositoryBytes = 128;

  // The camera's setfile versions as the host gives them, per channel; and the image's build.
  static inline uint32_t setfileMainVersion[kChannels] = {};
  static inline uint32_t setfileSubVersion[kChannels] = {};
  // Where the next discovery of each kind of device resumes, per channel; a cold start zeroes the
  // camera's own entries, a warm one keeps them.
  static inline uint32_t sensorDiscoverIndex[kChannels] = {};
  static inline uint32_t fakeSensorDiscoverIndex[kChannels] = {};
  static inline uint32_t autoFocusDiscoverIndex[kChannels] = {};
  static inline uint32_t strobeDiscoverIndex[kChannels] = {};
  static inline uint32_t nvStorageDiscoverIndex[kChannels] = {};
  static inline uint32_t ledDiscoverIndex[kChannels] = {};
  static inline char fwVersion[kVersionBytes] = {};
  static inline char fwLinkedTime[kVersionBytes] = {};
  static inline char fwToolChain[kVersionBytes] = {};
  static inline char fwRepositories[kRepositoryBytes] = {};

  CImageCaptureCore(const char* name, vrm::CObject* parent, int priority, uint64_t channel,
                    bool run);
  ~CImageCaptureCore() override;

  /// Spawns the core's own task: only for a core made with its run flag.
  void Run() override;
  CImageSensor* ImageSensorGet(uint64_t) override { return Sensor(); }
  /// Takes the camera out of any synchronised group: free-running sync and no slave delay, the
  /// capture reset (which leaves a running capture as it is), and the sensor's own sync off.
  /// Waits for the serving task to take each.
  void ChannelReset(uint64_t channel) override;
  /// Stores the driver in the slot of its type; other types are ignored.
  virtual void AttachDevice(eDeviceType type, CDeviceDriver* driver);

  // Discovery: each walk starts at the channel's stored index and returns the index at which it
  // found its device, or its start when it found none.
  /// The sensor on the camera's bus; 0 when the bus is unusable.
  virtual uint32_t SensorDiscover();
  virtual uint32_t FakeSensorDiscover(uint32_t start, const char* name, const sSensorProbe* table,
                                      uint32_t selector);
  virtual uint32_t AutoFocusDiscover(uint32_t start, const char* name, const DeviceProbe* table,
                                     uint32_t argument);
  virtual uint32_t StrobeDiscover(uint32_t index, const char* name);
  virtual uint32_t NVStorageDiscover(uint32_t start, const char* name);
  virtual uint32_t LEDDiscover(uint32_t index, const char* name);
  virtual void ProcessNVStorage();
  /// 0xBEEF the placeholder sensor; 0 refused; any other a fake sensor of that selector.
  void InstallFakeSensor(uint32_t selector);
  /// The debug agent's entry: see the table in the discovery file.
  uint64_t SpecialFn(uint64_t op, uint64_t code, uint64_t a, uint64_t b) override;
  /// The ToF laser's switch per bank (kind 0: bit i of `mask` for bank i); 1 without a ToF
  /// sequencer on this core.
  virtual int SetTofBankOverride(unsigned kind, unsigned mask);
  /// The signal list of the capture task, with its empty slots.
  virtual const vrm::Semaphore* SignalListGet(int* count) const;
  virtual void SensorInterfaceIndexSet(int32_t index) { sifIndex_ = index; }
  int32_t SensorInterfaceIndex() const { return sifIndex_; }
  /// Merges a zoom record from the controller: a record marked whole waits for the next streaming
  /// start; otherwise each part that it flags replaces the core's and waits for the next frame.
  virtual void ProcessZoomUpdate(const sZoomParam* zoom);

  /// A numbered property: its value on a read (0 for one only written), 0 on a write. Codes that
  /// the core does not have are ignored.
  virtual uint32_t PropertyAccess(uint32_t code, uint32_t value, bool write);
  /// The replay input DMA's and the raw DMA destination's dumps.
  void DMAInfo(uint64_t channel) override;
  /// The values of a projector script line: see the parser's comment.
  static int ParseScriptCmd(char* line, void* values, int count, int mode);
  /// Where `section` begins in a buffer laid out by the table: `base` + its offset.
  uint8_t* MetaDataOffsetGet(void* base, uint64_t section) const;

  uint64_t Channel() const { return channel_; }
  /// The camera's place among the rear cameras: channels 0, 1, 4 and 5 are 0 to 3.
  int CameraIndex() const;
  eCaptureState CaptureState() const { return captureState_; }
  /// The kind of a sensor configuration (binning, HDR, non-quad): the row of the per-mode tables.
  uint32_t SensorConfigModeOf(uint32_t configuration) const;
  /// Answers `command` when the sensor has booted; a full list answers it at once.
  void BootWaitAdd(const vrm::sDeferredCmd& command);
  /// Answers `command` when the capture preparation ends; a full list answers it at once.
  void PrepWaitAdd(const vrm::sDeferredCmd& command);
  /// Holds the stop being handled until the capture has stopped.
  void StopWaitAdd();
  /// The session-status entry, brought up to date.
  const sCICSessionEntry& SessionEntry();

 protected:
  friend class CImageCaptureMultiCamWrapper;
  friend class CImageCaptureWexaMultiSyncCams;

  // The processors, called by the serving task.
  void SetupExecute() override;
  void TearDownExecute() override;
  void Started() override {}
  void Stopped() override;
  void BufferProcessor(uint64_t input, uint64_t count, vrm::CBuffer** buffers, uint64_t length,
                       void* payload) override;
  void DataProcessor(uint64_t input, uint64_t length, void* payload) override;
  int CmdProcessor(uint64_t type, uint64_t length, uint64_t room, void* arguments) override;
  /// 0 when the semaphore was the core's and has been handled, -1 otherwise.
  int SignalProcessor(vrm::Semaphore semaphore) override;
  int BufferPool(uint64_t index, vrm::CBufferPool* pool) override;

  // The core's table-driven machines, each named with the core's name and a suffix.
  vrm::sFSM* MachineCreate(const vrm::sCFSMElem* table, char (&name)[kCaptureMachineName],
                           const char* suffix, int initial);
  static void MachineDelete(vrm::sFSM** machine);
  static int MachineState(const vrm::sFSM* machine);
  static void MachineEvent(vrm::sFSM* machine, int event);

  // Life cycle.
  virtual void CommonInitialization();
  virtual void Initialization();
  virtual void DeInitialization();
  void ProcessPowerUp();
  void ProcessTearDown();
  // The calibration memory's sections: the module byte that the sensor probes take, the hand-over
  // to a sensor that was found, and their end.
  uint8_t ModuleConfigByte() const;
  void SectionsGive(CImageSensor* sensor) const;
  void SectionsDelete();
  void ProcessReset();
  void ProcessStart();
  void ProcessStopping();
  void ProcessStoppedOTF();
  void StopStreaming();
  void ProcessStopped();
  void ProcessFrameDone();
  void ProcessFVSync();
  void ProcessRVSync();
  void ProcessSifError();
  void ProcessSifArm();
  void ProcessFrameDoneTimeout();
  void PendingControlFlush();
  /// At a replay's capture start: the camera's drivers onto the dummy bus, the projector's line
  /// masked, the watchdog at its replay span. The stop undoes the drivers' buses and the span.
  void ReplayDevicesDetach();
  void ReplayDevicesAttach();

  // The frame loop.
  virtual void NewFrameProcessing(eStreamingMode mode);
  virtual void OneFrameDone();
  void ProcessAtSOF();
  /// Whether the sensor's second readout runs this frame, and the dual-bank write.
  void SifrAndDualBankUpdate();
  /// The raw DMA destination's size and format, in both banks under dual-bank write.
  void RawDmaConfigure(uint32_t pixelFormat, uint16_t width, uint16_t height);

  // Zoom and processing window.
  /// Turns the zoom record into the sensor's readout window, the crops and sizes of the frame,
  /// its metadata and its processing-window entry; at the first frame and each frame start.
  void UpdateZoomParam();
  /// The whole record staged for a streaming start becomes the one that the frames take.
  void ZoomStagedApply();
  /// Every window back to the whole `width` x `height` picture of the configuration.
  void InitProcWindow(uint16_t width, uint16_t height);
  /// `UpdateZoomParam` on the record of a frame that is not the core's own.
  void UpdateZoomParamOf(sMetaData* meta);
  /// The frame's windows and sizes to the processing-window service.
  void UpdateProcWindow();
  /// The front-end crop, or the whole ISP input in columns binned by `shift` while none is set.
  sCIspRect FrontEndCropInForce(uint8_t shift) const;
  /// After the sensor window changed: the raw DMA and the sensor interface take its size.
  void UpdateZoomParamForSif();
  /// The split phase-detection readout after a zoom: its window and switch on the sensor, and
  /// the sensor's description of it in `meta`.
  void SplitPdZoomUpdate(sMetaData* meta, bool windowChanged, uint8_t shift);
  /// At frame done: a pending enable or disable of the split phase-detection readout.
  void SplitPdSwitch();
  /// The lines of raw data for `height` picture lines; the base keeps the height.
  virtual uint32_t RawHeightGet(uint32_t height) { return height; }
  /// Whether the raw DMA writes only half the lines of a second-readout frame; not in the base.
  virtual bool IsSifrFrameDisableInDMA() { return false; }
  const sCIspRect& IspInputCrop() const { return ispInputCrop_; }
  /// Stops the raw DMA's write, in both banks under dual-bank write.
  void RawDmaDisable();
  void DMAModeGo();
  void SifDMAModeGo();
  /// The go step of both DMA modes.
  void DMAGo(eStreamingMode mode);
  void OTFModeGo();
  void DMAOTFModeGo();
  void MetaBufferNextGet();
  /// At frame done: the projector's state and the frame's error flags into section 0 of its
  /// host metadata; the flags then start again for the next frame.
  void FrameErrorsReport();
  void ReadyToArm(bool);
  void EventAckReady() {
    if (armOnAck_) {
      ReadyToArm(false);
    }
  }
  void StreamPause(uint32_t word);
  void UpdateCoolDownState();
  /// Restarts the frame-done watchdog for `frames` frame periods; no rate, no watchdog.
  void WatchdogStart(int64_t frames);
  /// The rate that times the frame-done watchdog: `rate`, or a simulated sensor's own when that
  /// is slower.
  uint32_t WatchdogRate(uint32_t rate);
  /// The frames that the first watchdog of a stream adds for a sensor that starts slowly.
  int64_t WatchdogExtraFrames() const;
  /// Whether a streaming start prepares and arms the first frame at once.
  bool FirstFrameAtStart() const;

  // Capture data and buffers.
  void MetaBufferGet();
  void MetaBufferRelease();
  void MiscBufferRequest();
  /// At the RVSync: the header of the frame's host metadata and the core's own sections, each
  /// where the buffer lists it.
  void UpdateHostMetaData(vrm::CBuffer* buffer);
  /// The frame description, with its windows and the strobe's part.
  void HostInputUpdate(const CHostMetaBuffer& host);
  void HostInputWindowsUpdate(sCIspMetaDataSharedInput* input);
  void HostInputStrobeUpdate(sCIspMetaDataSharedInput* input);
  /// The exposure in force for the frame.
  void HostExposureUpdate(const CHostMetaBuffer& host);
  /// Raw processing, calibration, power, slave and split phase-detection sections, and the LED.
  void HostProcessingUpdate(const CHostMetaBuffer& host);
  /// At frame done: the focus record's value in the frame description and its state in the focus
  /// section.
  void UpdateHostMetaDataForFocus(vrm::CBuffer* buffer);
  void BuffersRelease();
  /// The record of a first frame, before any frame's values exist.
  void MetaDataDefaultFill(sMetaData* record);
  /// What every new record takes from the core, copied or not.
  void MetaDataFrameFill(sMetaData* record);
  /// How the frame's raw lines are laid out, in the bits of the record's format word: pixel
  /// format, packing and compression. Packed, at the sensor configuration's pixel format.
  virtual uint64_t FrameRawFormat() const;
  void CaptureDataSend2Stat(vrm::CBuffer* metadata, vrm::CBuffer* first);
  void CaptureDataSend2AFEProc(vrm::CBuffer* metadata);
  void CaptureDataSend2LC(vrm::CBuffer* metadata);
  void CaptureDataSend(vrm::CBuffer* metadata);
  /// Posts buffers with the capture request as the message's extra data.
  int Post(uint64_t output, std::initializer_list<vrm::CBuffer*> buffers, int timeout);
  /// Waits for the consumer's acknowledgement; on a miss, `what` names the step in the log.
  bool AckWait(int ticks, const char* what);

  // Start, streaming and stop.
 public:
  /// A synchronised slave's start with its master's frame length, exposure and gain.
  virtual void StartStreamingSlave(uint32_t totalLines, uint32_t exposure, uint32_t gain);
  virtual void StartStreamingSlaveVUpdate(uint32_t rate);

 protected:
  void CaptureDataReset();
  void CaptureDataStart(uint32_t argument, bool flag);
  virtual void CaptureDataStartExecute(uint32_t argument, bool flag);
  /// The exposure and analog gain that the stream starts with, to the sensor and the record.
  void StartExposureApply(CImageSensor& sensor);
  virtual void StartStreaming();
  int StartDeviceStreaming(uint32_t totalLines, uint32_t exposure, uint16_t gain, uint32_t extra);
  virtual void CaptureDataStop(bool);
  static void CapturePrepTask(void* record);
  static void SensorBootTask(void* core);
  void SensorPowerOn();
  void SensorPowerOff();
  virtual void SetOutputSize(const sCImageSensorConfig* configuration, uint16_t width,
                             uint16_t height);
  virtual void CaptureDataConfig();
  /// The binning shifts and the interface's binning mode; 0 without tuning parameters.
  virtual uint32_t SifBinParamGet(uint32_t* horizontal, uint32_t* vertical);
  /// The interface's binning for a `width` x `height` picture, by the tuning parameters' shifts.
  void SifBinConfig(CSensorInterface* interface, uint16_t width, uint16_t height);
  void UpdateSensorParams();
  /// Takes every queued command execution of the first queue and runs it.
  static int EventExeCmd(void* core);

  // Generation-specific operations.
  virtual void InstallDevices() = 0;
  virtual void InterruptsRegister() = 0;
  virtual void InterruptsControl(bool mask, int index) = 0;
  virtual void InterruptsUnregister() = 0;
  virtual bool CheckBusySource() = 0;
  virtual int SensorInterfaceGo(int index) = 0;
  virtual void SensorInterfaceUnArm() = 0;
  /// Takes the frame's raw buffer: true when the frame has none and is dropped. None in this class.
  virtual bool RawBufferRequest(bool) { return false; }
  /// Routes the focus-engine processing input of the frame; nothing in this class.
  virtual void AFEProcSetup(const sMetaData*) {}
  /// Hands the frame to the vision resize and waits for its answer; nothing in this class.
  virtual void VisionResizeSetup() {}
  /// Notes a compressed frame's size in its host metadata; nothing in this class.
  virtual void SifCompressedSizeProcess(vrm::CBuffer*) {}
  /// Takes the sensor's stream information for the configuration and sets the sideband word;
  /// with data paths, configures the link's sideband for the channel's queue.
  void SidebandStreamingConfig();
  /// Turns the link and its sideband off at a capture stop.
  void SidebandStop();

  /// How the dispatch takes a command.
  static eCmdKind CmdKindOf(uint64_t type);
  /// The commands answered at once.
  virtual void CmdImmediate(uint64_t type, uint64_t length, uint64_t room, void* arguments);
  /// The immediate commands that keep or report settings and forward to the sensor; false for
  /// one that this core does not carry out.
  bool ImmediateSettings(uint64_t type, uint64_t length, uint8_t* record);
  /// Runs the row of `type` among `count` rows: false when there is none, and a record shorter
  /// than the row asks refused with status 1.
  bool ImmediateRowRun(const sImmediateRow* rows, size_t count, uint64_t type, uint64_t length,
                       uint8_t* record);
  // The handlers of the settings' rows, one a command.
  void CmdSensorInstall(ic_cmd::SensorInstall::Arguments& args);
  void CmdConfigurationCurrentGet(ic_cmd::ConfigurationCurrentGet::Arguments& args);
  void CmdSensorInfoGet(ic_cmd::SensorInfoGet::Arguments& args);
  void CmdConfigurationGet(ic_cmd::ConfigurationGet::Arguments& args);
  void CmdHwInfoGet(ic_cmd::HwInfoGet::Arguments& args);
  void CmdStreamingModeGet(ic_cmd::StreamingModeGet::Arguments& args);
  void CmdSensorChareterizationSet(ic_cmd::SensorChareterizationSet::Arguments& args);
  void CmdISOChareterizationSet(ic_cmd::ISOChareterizationSet::Arguments& args);
  void CmdISOBaseGet(ic_cmd::ISOBaseGet::Arguments& args);
  void CmdMetaDataSizeGet(ic_cmd::MetaDataSizeGet::Arguments& args);
  void CmdErrorCountGet(ic_cmd::ErrorCountGet::Arguments& args);
  void CmdDeviceReset(ic_cmd::DeviceReset::Arguments& args);
  void CmdDynamicBLCEnable(ic_cmd::DynamicBLCEnable::Arguments& args);
  void CmdDynamicBLCConfig(ic_cmd::DynamicBLCConfig::Arguments& args);
  void CmdSensorBLCReadEnable(ic_cmd::SensorBLCReadEnable::Arguments& args);
  void CmdZoomUpdate(ic_cmd::ZoomUpdate::Arguments& args);
  void CmdSensorBlackLevelUpdate(ic_cmd::SensorBlackLevelUpdate::Arguments& args);
  void CmdDevAccessAllowed(ic_cmd::DevAccessAllowed::Arguments& args);
  void CmdCameraCalibrationDataSet(ic_cmd::CameraCalibrationDataSet::Arguments& args);
  void CmdCameraControlROISet(ic_cmd::CameraControlROISet::Arguments& args);
  void CmdUBCaptureFramePropertySet(ic_cmd::UBCaptureFramePropertySet::Arguments& args);
  void CmdWaitDeviceReady(ic_cmd::WaitDeviceReady::Arguments& args);
  void CmdLEDFlashlightSelectSet(ic_cmd::LEDFlashlightSelectSet::Arguments& args);
  void CmdPowerSupplyValidateConfig(ic_cmd::PowerSupplyValidateConfig::Arguments& args);
  void CmdDoFlash(ic_cmd::DoFlash::Arguments& args);
  /// A record too short for its arguments is refused with status -5.
  void CmdProjectorScriptTake(uint64_t type, uint64_t length, uint8_t* record);
  // The sensor's commands among them.
  void CmdSensorPerModuleLSCInfoGet(ic_cmd::SensorPerModuleLSCInfoGet::Arguments& args);
  void CmdSensorPerModuleLSCGet(ic_cmd::SensorPerModuleLSCGet::Arguments& args);
  void CmdSensorBLCUpdateSuspend();
  void CmdSensorBLCUpdateResume();
  void CmdSensorBinningModeSet(ic_cmd::SensorBinningModeSet::Arguments& args);
  void CmdSensorBinningModeSupportGet(ic_cmd::SensorBinningModeSupportGet::Arguments& args);
  void CmdSensorEnableSideband(ic_cmd::SensorEnableSideband::Arguments& args);
  void CmdSensorHsOutputLevelSet(ic_cmd::SensorHsOutputLevelSet::Arguments& args);
  void CmdSensorValidateConfig(ic_cmd::SensorValidateConfig::Arguments& args);
  void CmdSensorCustomSettingsSet(ic_cmd::SensorCustomSettingsSet::Arguments& args);
  /// A record too short for its arguments, or an empty sequence, is logged and refused with -2.
  void CmdSensorSecureBootSequenceSet(uint64_t type, uint64_t length, uint8_t* record);
  void CmdSensorDefectTableGet(ic_cmd::SensorDefectTableGet::Arguments& args);
  void CmdSensorTemperatureGet(ic_cmd::SensorTemperatureGet::Arguments& args);
  void CmdSensorFrameCntGet(ic_cmd::SensorFrameCntGet::Arguments& args);
  void CmdSensorMipiFrequencyGet(ic_cmd::SensorMipiFrequencyGet::Arguments& args);
  void CmdSensorMipiFreqSet(ic_cmd::SensorMipiFreqSet::Arguments& args);
  void CmdSensorChargePumpFrequencyGet(ic_cmd::SensorChargePumpFrequencyGet::Arguments& args);
  void CmdSensorChargePumpFreqSet(ic_cmd::SensorChargePumpFreqSet::Arguments& args);
  void CmdSensorPixFrequencyGet(ic_cmd::SensorPixFrequencyGet::Arguments& args);
  void CmdSensorPixFreqSet(ic_cmd::SensorPixFreqSet::Arguments& args);
  void CmdSensorLpdpFrequencyGet(ic_cmd::SensorLpdpFrequencyGet::Arguments& args);
  /// The immediate commands that reach the camera's devices; false for any other.
  bool DeviceCommand(uint64_t type, uint64_t length, uint8_t* record);
  // The handlers of the devices' rows, one a command.
  void CmdInfoGet(ic_cmd::InfoGet::Arguments& args);
  void CmdDeviceNVMGet(ic_cmd::DeviceNVMGet::Arguments& args);
  void CmdNVStorageInfoGet(ic_cmd::NVStorageInfoGet::Arguments& args);
  void CmdModuleSerialNumReload(ic_cmd::ModuleSerialNumReload::Arguments& args);
  void CmdDeviceNVMReload(ic_cmd::DeviceNVMReload::Arguments& args);
  void CmdPowerSupplyInfoGet(ic_cmd::PowerSupplyInfoGet::Arguments& args);
  /// The sensor's answer into the record that a command points at: refused without the record,
  /// nothing without a sensor.
  template <typename Record, typename Fill>
  void SensorAnswer(Record* answer, Fill fill);
  void CmdSensorCurrentMipiFreqGet(ic_cmd::SensorCurrentMipiFreqGet::Arguments& args);
  void CmdSensorCurrentMipiFrequencyTotalGet(
      ic_cmd::SensorCurrentMipiFrequencyTotalGet::Arguments& args);
  void CmdSensorCurrentChargePumpFreqGet(ic_cmd::SensorCurrentChargePumpFreqGet::Arguments& args);
  void CmdSensorCurrentChargePumpFrequencyTotalGet(
      ic_cmd::SensorCurrentChargePumpFrequencyTotalGet::Arguments& args);
  void CmdSensorCurrentAgileFreqArrayGet(ic_cmd::SensorCurrentAgileFreqArrayGet::Arguments& args);
  void CmdSensorAgileFreqArrayTotalGet(ic_cmd::SensorAgileFreqArrayTotalGet::Arguments& args);
  void CmdSensorCurrentPixFreqGet(ic_cmd::SensorCurrentPixFreqGet::Arguments& args);
  void CmdSensorFPDCGet(ic_cmd::SensorFPDCGet::Arguments& args);
  void CmdSensorPublicKey(ic_cmd::SensorPublicKey::Arguments& args);
  void CmdPDAFInfoGet(ic_cmd::PDAFInfoGet::Arguments& args);
  void CmdCreateNewConfig(ic_cmd::CreateNewConfig::Arguments& args);
  void CmdSensorHdrRatioSet(ic_cmd::SensorHdrRatioSet::Arguments& args);
  void CmdMetaDataNVMEnable(ic_cmd::MetaDataNVMEnable::Arguments& args);
  void CmdZoom1xFESCropSet(ic_cmd::Zoom1xFESCropSet::Arguments& args);
  void CmdFSCLSizeSet(ic_cmd::FSCLSizeSet::Arguments& args);
  void CmdProcWindowTake(ic_cmd::ProcWindowSizeSet::Arguments& args);
  // The strobe's and the status LED's among them.
  CStrobeDriver* StrobeDevice() const;
  void CmdLEDTorchSet(ic_cmd::LEDTorchSet::Arguments& args);
  void CmdLEDTorchManualSet(ic_cmd::LEDTorchManualSet::Arguments& args);
  void CmdLEDTorchColorModeSet(ic_cmd::LEDTorchColorModeSet::Arguments& args);
  void CmdProjectorChangeOTPPage(ic_cmd::ProjectorChangeOTPPage::Arguments& args);
  void CmdProjectorEnableTestMode(ic_cmd::ProjectorEnableTestMode::Arguments& args);
  void CmdLEDColorConfigParamsSet(ic_cmd::LEDColorConfigParamsSet::Arguments& args);
  void CmdLEDLumaConfigParamsSet(ic_cmd::LEDLumaConfigParamsSet::Arguments& args);
  void CmdLEDPerModuleCalibDataSet(ic_cmd::LEDPerModuleCalibDataSet::Arguments& args);
  void CmdExternalStrobeParamGet(ic_cmd::ExternalStrobeParamGet::Arguments& args);
  void CmdExternalStrobeParamSet(ic_cmd::ExternalStrobeParamSet::Arguments& args);
  void CmdStatusLEDBrightnessManSet(ic_cmd::StatusLEDBrightnessManSet::Arguments& args);
  void CmdStatusLEDBrightnessManGet(ic_cmd::StatusLEDBrightnessManGet::Arguments& args);
  void CmdStatusLEDDebugSet(ic_cmd::StatusLEDDebugSet::Arguments& args);
  // The handlers of the properties that are more than a plain word of the core.
  uint32_t PropertyMipiError(uint32_t value, bool write);
  uint32_t PropertyHostSection(uint32_t value, bool write);
  uint32_t PropertyHdrRatio(uint32_t value, bool write);
  uint32_t PropertyFrameSkip(uint32_t value, bool write);
  uint32_t PropertyLpdpFilter(uint32_t value, bool write);
  /// A read sets it too.
  uint32_t PropertyDebugHalt(uint32_t value, bool write);
  uint32_t PropertyHostSectionsInit(uint32_t value, bool write);
  uint32_t PropertyStatsDecimation(uint32_t value, bool write);
  uint32_t PropertySensorSyncValue(uint32_t value, bool write);
  uint32_t PropertySensorSyncFlag(uint32_t value, bool write);
  uint32_t PropertyWbSave(uint32_t value, bool write);
  uint32_t PropertyBioCapture(uint32_t value, bool write);
  uint32_t PropertySensorSyncMode(uint32_t value, bool write);
  uint32_t PropertyDeviceReset(uint32_t value, bool write);
  uint32_t PropertyControlByte(uint32_t value, bool write);
  uint32_t PropertySifrSkipRatio(uint32_t value, bool write);
  uint32_t PropertySifrMode(uint32_t value, bool write);
  uint32_t PropertySplitPdRequest(uint32_t value, bool write);
  uint32_t PropertyBus(uint32_t value, bool write);
  uint32_t PropertyErrorFlagKeep(uint32_t value, bool write);
  uint32_t PropertyDebugFlags(uint32_t value, bool write);
  uint32_t PropertyDopplerWindow(uint32_t value, bool write);
  uint32_t PropertyFakeSensor(uint32_t value, bool write);
  uint32_t PropertyTofControl(uint32_t code, uint32_t value, bool write);
  uint32_t PropertyTofSensorWord(uint32_t value, bool write);
  uint32_t PropertySidebandDisable(uint32_t value, bool write);
  uint32_t PropertyProjectorScript(uint32_t value, bool write);
  /// Reads a calibration memory of the camera; the bytes read, 0 past its end, -1 without the
  /// device (its absence is logged).
  int64_t DeviceNvmRead(uint32_t device, uint32_t offset, uint8_t* buffer, uint32_t length);
  bool NvmOffsetInside(uint64_t offset, uint32_t size) const;
  void NoDevice(const char* message) const;
  void TorchOn(uint32_t level);
  void TorchOff();
  void SensorKeyExchange(CImageSensor* sensor, const sICSensorPublicKeyArgs& args);
  /// False without a power supply.
  bool PowerSupplyReport(sCICPowerSupplyInfo* info);
  /// One processing window by type 0-6; false for another type.
  bool CmdProcWindowSizeSet(uint32_t type, const sBTRect* rect, const sRectSize* size);
  /// The camera module's description: the sensor and its module, the focus actuator, the strobe
  /// or projector, and the stabiliser.
  void HwInfoFill(sCICHwInfo* hw, bool serialNumber);
  /// A sensor configuration's description; the exposure limits are those of the context-switch
  /// partner when the selector names one.
  void ConfigurationFill(uint32_t index, eContextSwitchConfiguration context,
                         sCICConfigurationGet* record);
  bool CameraCalibrationSet(sCameraCalibrationData* calibration);
  /// The focus device's commands; without a device they do nothing.
  void FocusCommand(uint64_t type, uint64_t length, uint8_t* record);
  /// The strobe's commands; without a strobe they do nothing.
  void StrobeCommand(uint64_t type, uint64_t length, uint8_t* record);
  /// 0 when queued, -1 when refused.
  int CmdProcessorCommon(uint64_t type, uint64_t length, void* arguments);
  static void CmdBlockRun(void* core, uint64_t number, uint64_t length, void* payload);
  int CmdReset(uint64_t, uint8_t*, vrm::sDeferredCmd&);
  // These have no effect of their own; the trigger's work is done before its block runs.
  int CmdTrigger(uint64_t, uint8_t*, vrm::sDeferredCmd&) { return 0; }
  int CmdCaptureSet(uint64_t, uint8_t*, vrm::sDeferredCmd&) { return 0; }
  int CmdFocusPositionSet(uint64_t, uint8_t*, vrm::sDeferredCmd&) { return 0; }
  int CmdAFStatConfig(uint64_t, uint8_t*, vrm::sDeferredCmd&) { return 0; }
  int CmdQuadraFullResCaptureConfig(uint64_t, uint8_t*, vrm::sDeferredCmd&) { return 0; }
  /// Numbers that the deferral accepts without a handler of their own.
  int CmdAccepted(uint64_t, uint8_t*, vrm::sDeferredCmd&) { return 0; }
  /// Queues `block` as its record's apply-now flag says; -1 when that queue is full.
  int EventQueueCmd(uint64_t type, const sCmdBlock& block, uint64_t length);
  int CmdCaptureConfig(uint64_t length, uint8_t* record, vrm::sDeferredCmd&);
  int CmdConfigurationSet(uint64_t length, uint8_t* record, vrm::sDeferredCmd&);
  int CmdStreamingModeSet(uint64_t length, uint8_t* record, vrm::sDeferredCmd& command);
  int CmdExposureTimeSet(uint64_t length, uint8_t* record, vrm::sDeferredCmd&);
  int CmdExposureGainSet(uint64_t length, uint8_t* record, vrm::sDeferredCmd&);
  int CmdExposureGainProjectorSet(uint64_t length, uint8_t* record, vrm::sDeferredCmd&);
  int CmdInitExposureTimeSet(uint64_t length, uint8_t* record, vrm::sDeferredCmd&);
  int CmdAGCSet(uint64_t length, uint8_t* record, vrm::sDeferredCmd&);
  int CmdSDGCSet(uint64_t length, uint8_t* record, vrm::sDeferredCmd&);
  int CmdDGCSet(uint64_t length, uint8_t* record, vrm::sDeferredCmd&);
  int CmdFrameRateSet(uint64_t length, uint8_t* record, vrm::sDeferredCmd&);
  /// A manual setting's exposure record, what the setting leaves unset from the current frame.
  sAEMetaData* ManualRecordStart();
  /// Lines of a frame at `rate` (8.8), or, free, long enough for `exposure` within the mode.
  uint32_t ManualFrameLength(uint32_t exposure, uint32_t rate);
  /// Queues a manual setting's record for the sensor: 0, or -1 when the queue has no room.
  int ManualRecordEnque(sAEMetaData* record);
  /// Queues one digital gain of the current frame's exposure changed to `value`.
  int ManualGainEnque(uint16_t sAEMetaData::*gain, uint16_t value, uint16_t flag);
  int CmdTestPatternConfig(uint64_t length, uint8_t* record, vrm::sDeferredCmd&);
  int CmdWarmStartupSet(uint64_t length, uint8_t* record, vrm::sDeferredCmd&);
  int CmdSifConfig(uint64_t length, uint8_t* record, vrm::sDeferredCmd&);
  int CmdSetfileInfoSet(uint64_t length, uint8_t* record, vrm::sDeferredCmd&);
  int CmdLSCTableSourceSet(uint64_t length, uint8_t* record, vrm::sDeferredCmd&);
  int CmdInitFrameRateSet(uint64_t length, uint8_t* record, vrm::sDeferredCmd&);
  int CmdSetImageOrientation(uint64_t length, uint8_t* record, vrm::sDeferredCmd&);
  int CmdPreviewStreamSet(uint64_t length, uint8_t* record, vrm::sDeferredCmd&);
  int CmdQudraFullResCaptureEnable(uint64_t length, uint8_t* record, vrm::sDeferredCmd&);
  int CmdStatsUseSlinForBLC(uint64_t length, uint8_t* record, vrm::sDeferredCmd&);
  int CmdCapturePrepare(uint64_t, uint8_t*, vrm::sDeferredCmd& command);
  int CmdMultiCamFOVDeltaSet(uint64_t length, uint8_t* record, vrm::sDeferredCmd&);

  // Deferral, which a served core hands to its serving task.
  virtual vrm::sDeferredCmd DeferCurrent() { return CmdDeferringRequest(); }
  virtual void Answer(vrm::sDeferredCmd& command, int status);
  /// Refuses the command being handled with `status`.
  void Refuse(int status);

  CImageSensor* Sensor() const;
  bool IsSimulated() const;
  vrm::Semaphore Signal(eCaptureSignal role) const { return signals_[role]; }
  void Info() const override;
  /// Frames come from a replay that is set up.
  bool IsReplaying() const { return replay.frameCount != 0; }
  // Exposure application.
 public:
  /// One exposure result (`sAEMetaData` first): brought within the sensor's limits and split
  /// into the frame sets that apply it.
  virtual void AeControl(uint64_t descriptor, void* result, bool rSync);
  /// `AeControl` of a whole result of the exposure filter, whose own fields after the record (the
  /// flash's among them) it also takes.
  void AeResultControl(uint64_t descriptor, sAEMetaDataExt* result);
  /// Applies the head set of the exposure queue when its sync is `rSync`; the result of the last
  /// sensor call that failed, else 0.
  virtual int AEUpdateTrigger(bool rSync);
  /// Strobe types 3 to 7 as projector modes 4096, 2, 1, 3 and 4; 0 for any other.
  static uint32_t ProjectorModeConvert(uint32_t strobeType);
  /// Copies the exposure values of `from` into `to` and marks `to` as a plain exposure update
  /// that leaves any bracket, tagged with the current frame's EIT base.
  void SaveExposureParams(sAEMetaData* to, const sAEMetaData* from) const;
  int PendingUpdates() const { return updates_->UpdateQueueSize(); }

 protected:
  void AeControlRegular(sAEMetaData* result);
  void FlashBlockTake(const sAEMetaDataExt& result);
  void AeControlSequence(sAEMetaDataExt* result);
  // Repeating infrared sequences on the second queue.
  void AeControlRepeatIREnque(sAEMetaDataExt* result);
  void AEUpdateSplitAndEnqueRepeatingIR(sAEMetaDataExt* result);
  void AEUpdateRepeatingIRexp(sAEMetaDataExt* result);
  void AEUpdateCancelRepeatingIR(sAEMetaDataExt* result);
  /// Flushes the queue and queues the lead-in of a sequence: what is shown now (`first`), then
  /// entry 0's exposure with the last strobe (`second`'s) and that frame; without the exposure
  /// when cancelling.
  void AERepeatingIRLeadingEntries(sAEMetaDataExt* result, const sUpdateFrameRecord* first,
                                   const sUpdateFrameRecord* second, bool cancel);
  /// The cycle logic on this core's repeating queue.
  CRepeatingIRCycle RepeatCycle();

 public:
  int RepeatPendingUpdates() const { return repeatUpdates_->UpdateQueueSize(); }

 protected:
  /// Writes the exposure of `result` into the held host metadata of the replayed frame and gives
  /// the buffer back; nothing when none is held.
  void ReplayExposureReport(const sAEMetaData& result);
  /// Parameter set `entry` of a bracketed result into `record`; the frame tag counts from `base`.
  static void GetEitParams(const sAEMetaDataExt& ext, unsigned entry, const EITUpdateParams& set,
                           uint32_t base, sAEMetaData* record);
  /// 0 when queued, -1 when the queue has no room for the sets it needs.
  virtual int AEUpdateSplitAndEnque(sAEMetaData* result, bool unused);
  // The steps of the split, in their order.
  struct sAESplit;
  void AESplitUnchangedDrop(sAESplit* split, const sAEMetaData& result) const;
  void AESplitPlace(sAESplit* split, const sAEMetaData& result, CImageSensor& sensor);
  void AESplitExposure(sAESplit* split, const sAEMetaData& result);
  void AESplitGains(sAESplit* split, const sAEMetaData& result);
  void AESplitLengthAndTag(sAESplit* split, const sAEMetaData& result);
  void AESplitProjector(sAESplit* split, const sAEMetaData& result);
  void AESplitBracket(sAESplit* split, const sAEMetaData& result);
  void AdjustExposure(sAEMetaData* result, bool adjustGain);
  uint32_t AdjustExposure(uint32_t exposure, uint32_t frameLength);
  void AdjustExposureHelper(uint32_t* exposure, uint16_t* gain, uint32_t frameLength,
                            bool adjustGain, bool splitPD);
  uint32_t GetMinExposure(uint32_t configuration);
  void AdjustAEGains(sAEMetaData* result);
  void AdjustAEGainsHelper(uint16_t* analog, uint16_t* isp, uint16_t* digital, uint16_t limit,
                           float maxGain, uint32_t* residual);
  static void FrameRecordFill(sUpdateFrameRecord* record, const sAEMetaData& result);
  /// A result that leaves the bracket: one F-sync set with its frame record and a bracket unit.
  int AEUpdateSplitAndEnqueDropBKT(sAEMetaData* result);
  /// The I2C controller's question before a timed update: microseconds left before the
  /// update's latch line; 0xFFFFFFFF when the update needs no timing.
  static uint32_t GetVBlankMargin(void* core, eDeviceI2CUpdateType type);
  void FrameRecordApply(const sUpdateFrameRecord& record);
  /// Counts one applied set against the frame lengths on their way into the sensor's frames, with
  /// the one this set wrote, `sets` more sets from running, when `sent`, and gives the frame
  /// record the length that its frames run; `last` when no set follows.
  void FrameLengthsStep(bool sent, int sets, bool last);
  /// Programs the projector with a set's projector unit; `exposure` is the set's exposure unit,
  /// null when it has none.
  void ProjectorUnitApply(sUpdateProjector& unit, const sUpdateUnit* exposure);

  /// Posts a data word to the core's own exposure input, as the exposure filter would.
  virtual void SelfDataPost(uint32_t word);
  /// Discovers, each only when missing: calibration memory, focus actuator, strobe, LED driver.
  void DevicesDiscover();
  /// Unregisters and replaces the channel's tuning parameters with default ones.
  void TuningDefaultsRegister();
  /// The channel's host sensor block, wired once; 0 when the host gave none.
  uint32_t HostSensorBlock();
  void SensorInfoRefresh();
  /// The current sensor's module flags and type, all clear without a sensor.
  void ModuleFlagsRead();
  uint32_t DebugFlags() const { return debugFlags_; }
  static constexpr uint32_t kDebugSplitPd = 1u << 20;     // split phase-detection logging
  static constexpr uint32_t kDebugBracketing = 1u << 21;  // a line for each bracketed frame
  static constexpr uint32_t kDebugRawEvent = 1u << 30;    // each raw frame to the sensor's log

  const uint64_t channel_;
  bool run_;
  int32_t sifIndex_;
  uint32_t debugFlags_ = 0;
  bool errorReporting_ = false;  // SIF errors go to the host

  /// Forgets the driver, out of the power supply's registry too, and deletes it when `owned`.
  void OwnedDeviceDelete(CDeviceDriver* device, bool* owned);
  static inline bool hostBlockWired[kChannels] = {};
  uint8_t replayOfSof_ = 1;  // 0 when boot argument 16 has bit 2
  void* temporaryHeap_ = nullptr;
  uint32_t axiErrors_[7] = {};  // front end, then the five AXI error registers and the second word
  bool initialised_ = false;

  // The capture state; it hides the proxy base's own word of that name.
  eCaptureState captureState_ = kCaptureIdle;

  // The flash sequence of a still capture.
 public:
  /// The white-balance filter has measured the flash-lit frame.
  void SignalFlashAWBDone(bool done);
  /// The focus filter has focused under the pre-flash; the machine is told either way.
  void SignalFlashAFDone(bool done);
  /// The master camera's white balance, matched to this camera, becomes the current frame's
  /// unless the frame's white balance is locked.
  virtual void SlaveAWBGainUpdate(sSlaveCameraAWBParam* param);
  /// The flash machine's state; -1 without one.
  int FlashState() const;
  /// A do-flash request: 0 when accepted, -1 while a sequence runs.
  int FlashRequest(const sCICFlashParam& param);
  static const vrm::sCFSMElem icFSMDefinitionFlash[];
  // The machine's actions, the FSMFlash... and FSMPMainflash... steps; each returns 0.
  int FSMFlashOffFrameDone();
  int FSMFlashReset();
  int FSMFlashChargeDone();
  int FSMFlashPreflash1Start();
  int FSMFlashPreflash1AEUpdate();
  int FSMFlashPreflash1AWBUpdate();
  int FSMFlashPreflash2Start();
  int FSMFlashPreflash2AEUpdate();
  int FSMFlashPreflashAFUpdate();
  int FSMFlashPreflashAFTimeout();
  int FSMFlashPreflash2AWBUpdate();
  int FSMPreflashDone();
  int FSMPMainflashDelayDone();
  int FSMPMainflashAEDone();
  int FSMFlashMainFlashSettingApplied();
  int FSMFlashMainFlash1FrameDone();
  int FSMFlashMainFlash1Done2AWB();  // hands the first main-flash frame to white balance
  int FSMFlashMainFlash2FrameDone();
  int FSMFlashMainFlash2Done();
  int FSMFlashWaitOnCharge();

 protected:
  void FlashMachineCreate();
  void FlashMachineDelete();
  /// Posts `event` to the flash machine, when there is one.
  void FlashEvent(int event);
  /// The general timer as the flash machine's one-shot delay: its expiry is event 10.
  void FlashTimerStart(uint32_t ms);
  void FlashTimerStop();
  void FSMFlashPreflashCommon();
  /// Tells the lens controller of a stabilised flash: the kind and `second`.
  void LensFlashNotify(uint32_t second);
  void FlashWhitePoint(CStrobeDriver* strobe, uint32_t level);

  // Black level and linearisation.
  /// At each RVSync: the measured black level, its average over the recent frames and the
  /// white-level gain, into the previous metadata.
  void ComputeBLC();
  /// The two linearisation curves of an HDR frame into the current metadata.
  void HDRSlinCurveUpdate(const sSensorHDRInfo* info);
  /// A new stream starts a new average.
  void BlackLevelReset();
  /// Forgets every measured black level: the history starts again.
  void BlackLevelTablesClear();
  /// Converts the sensor's static defect table for 2 x 2 binning of the sensor interface.
  static void UpdateDPCForSIFBinning(sCImageSensorStaticDefecTableInfo* table);
  /// Moves the calibrated optical centre into the current configuration's pixels.
  void ComputeCameraCalData();

  // Host metadata sections: which ones each new buffer lists, and their sizes and offsets in a
  // buffer long enough for all of them.
  /// Sizes and default presence, then the layout; the result of reading boot argument 1.
  virtual int HostMetadataSectionInit();
  /// Offsets from the end of the header in section order, 0 for an absent section.
  void HostMetadataLayOut();
  /// Warns once when a buffer could not list every present section.
  void HostLayoutCheck(const sCIspMetaDataShared& header, uint32_t end);
  /// The power, calibration and split phase-detection sections of a frame.
  void HostPowerUpdate(const CHostMetaBuffer& host);
  void HostSplitPdUpdate(const CHostMetaBuffer& host);

  // Host metadata of frames that the host hands in or replays.
 public:
  /// The raw input source of an input kind: 6 or 5, 255 for none.
  uint8_t InputSourceGet(int kind) const;
  /// Moves the sections of a buffer of another layout to this core's; -1, the buffer untouched,
  /// when its header is not sound or the layout would not fit in `length`.
  int HostMetadataOffsetAdjust(sCIspMetaDataShared* shared, uint64_t length);
  /// Fills in what older versions of the layout lack.
  void HostMetadataUpdate(sCIspMetaDataShared* shared, uint64_t length);
  /// The frame record of a raw frame from the host's metadata; -1 for a header not to be trusted.
  int HostMetaDataConvert(vrm::CBuffer* hostMetadata, sMetaData* meta);
  /// The frame record of a replayed frame from its stored metadata.
  void ReplayHostMetaDataConvert(sCIspMetaDataShared* shared, uint64_t length, sMetaData* meta);
  /// Copies the stored frame's per-frame results into the replayed frame's host metadata.
  void ReplayHostMetaDataConvert(const sCIspMetaDataShared* stored, uint64_t storedLength,
                                 sCIspMetaDataShared* frame, uint64_t frameLength);
  /// Lists `section` at this core's offset for it when the buffer has room there; false if not.
  bool HostSectionPlace(sCIspMetaDataShared* header, uint64_t length, unsigned section) const;
  /// Runs the pipeline on a raw frame that the host hands in with its host metadata: the metadata
  /// is brought to this layout and read into `metadata`, and the frame goes out as a captured one
  /// would. -1, the frame not sent, when its host metadata cannot be trusted.
  int RawImageProcess(vrm::CBuffer* raw, vrm::CBuffer* metadata, vrm::CBuffer* hostMetadata,
                      vrm::CBuffer* extra);
  /// The input DMA's format for the frame record's 4-bit format index; -1 where it has none.
  static int32_t ReplayDmaFormatOf(uint64_t formatWord);
  /// Stores the configuration of a raw frame and sets the output size from it.
  void RawImageProcessSizeSetup(uint32_t configuration, const sCIspMetaDataShared* shared,
                                uint64_t length);

 protected:
  void HostInputFormatFill(const CHostMetaReader& in, const sCIspMetaDataShared& header,
                           sMetaData* meta, uint8_t pixelFormat);
  /// The exposure section into the frame's exposure record; the sensor mode that it names.
  const sCImageSensorConfig* HostExposureFill(const CHostMetaReader& in, sMetaData* meta);
  void HostWhiteBalanceFill(const CHostMetaReader& in, sMetaData* meta);
  void HostWindowFill(const CHostMetaReader& in, sMetaData* meta);
  /// Counts the frame, clears the scratch section and takes the sensor's data.
  void HostFrameCount(const CHostMetaReader& in, sMetaData* meta);
  void ReplayExposureFill(const CHostMetaReader& in, uint16_t version, sMetaData* meta);
  void ReplayBracketFill(sMetaData* meta);
  void ReplaySecondExposureFill(const CHostMetaReader& in, uint16_t version, sMetaData* meta);
  /// Programs the raw frame's input for the memory sources and names the source in `meta`.
  virtual void RawImageProcessIOSetup(vrm::CBuffer* raw, sMetaData* meta,
                                      const sCIspMetaDataShared* shared, uint64_t length);
  /// The data source of an input kind in this generation.
  virtual uint32_t RawInputSourceGet(int kind) const { return InputSourceGet(kind); }
  void RawInputGeometryTake(const CHostMetaReader& in);

  /// A first frame's white balance: the saved one, else the defaults.
  void WhiteBalanceStartFill(sMetaData* record) const;
  CTofSequencer* tof_ = nullptr;  // the system's ToF sequencer, when this core's sensor is ToF
  void TofAttach();
  void TofRelease();
  void TofFrameDone();
  /// The laser's temperatures of the frame into its host metadata's projector section.
  void TofTemperaturesPut();
  /// A time-of-flight sensor's new frame rate (8.8); a stream under way takes it at once.
  void TofFrameRateUpdate(uint32_t rate, uint32_t argument);
  uint32_t TofProperty(uint32_t code, uint32_t value, bool write);
  uint8_t rawInputSource_ = 255;  // raw-image processing's input: not chosen yet

  // Projector scripts and the control table they become.
 public:
  /// The longest script text taken (bytes).
  static constexpr uint32_t kScriptMaxBytes = 64 * 1024;
  /// Loads a script of `length` bytes at the host's `address`: 0, -5 for parameters that name no
  /// text, -1 without memory.
  int CmdProjectorScriptSet(uint32_t length, uint32_t address);
  /// A loaded projector script becomes the control table.
  void ProjectorScriptEnable();
  /// `table` (count + 1 entries, the last free) becomes the control table.
  void ProjectorCtrlUpdate(IRProjectorControl* table, uint32_t count);
  /// A misc script's step: its first entry at a capture start, the next one each frame.
  void TestMiscUpdate(bool first);

 protected:
  /// Copies the host's text; -1 when it cannot be reached.
  virtual int ScriptTextCopy(uint32_t address, uint32_t length, char* text);
  int MiscScriptLoad(char* text, uint32_t length, uint32_t lines);
  int ProjectorScriptLoad(char* text, uint32_t length, uint32_t lines);
  void ScriptTablesFree();
  vrm::Resource ProjectorLock();

  // The IR projector: a strobe of kind 4 or 5 whose pulses follow the frames. A look-up table of
  // modes and a sequence of them build the control table that the frame loop steps through, one
  // entry a frame; the safety checks switch the pulses off when something is too close.
 public:
  /// The strobe as a projector (kinds 4 and 5); null for any other strobe or none.
  CStrobeDriver* Projector() const;
  void ProjectorInit();
  void ProjectorReset();
  void ProjectorRelease();
  /// Deletes the projector's driver; refused while a capture runs.
  void ProjectorDriverDelete();
  /// 1 without projector or sensor; else 0 with the driver's spec, its exposure in sensor lines.
  int ProjectorSpecGet(ProjectorSpec* spec);
  void ProjectorLUTUpdate(ProjectorMode* mode, uint32_t index, uint32_t value);
  void ProjectorSeqCreate(bool on);
  void ProjectorBuildCtrlTbl();
  void ProjectorStart();
  void ProjectorStop(bool hard);
  void ProjectorPowerOn();
  void ProjectorPowerOff();
  void ProjectorDeviceControl(bool on, unsigned state);
  /// The per-frame step: safety, the next control entry and the sensor's exposure to match it.
  void ProjectorControl();
  void ProjectorMetaUpdate(bool first);
  /// 0 before the frame's updates, 1 after its configuration, 2 and 3 dump the pulse ring.
  int ProjectorConfigCheck(int mode);
  /// The projector timer's interrupt: notes the time and signals the core. Interrupt context.
  static void ProjectorTimerISRCallBack(unsigned long, void* core);
  /// The projector-timer signal's frame step.
  void ProjectorTimerSignal();
  /// The generation-12 RVSync's projector steps, around the frame's sensor updates.
  void ProjectorRVSyncBefore();
  void ProjectorRVSyncAfter();
  /// The commands of the projector; false for another command.
  bool ProjectorCommand(uint64_t type, uint64_t length, uint8_t* record);
  /// The time-of-flight commands; false for another command.
  bool TofCommand(uint64_t type, uint64_t length, uint8_t* record);

  // Safety.
  void ProjectorSafetyCheck();
  void DopplerSafetyUpdate();
  void PDESafetyUpdate(uint32_t detail, uint32_t count, uint64_t timeCode);
  void ProjectorSafetyQuery(uint32_t* state, uint32_t* offCount, uint32_t* values, uint64_t size);
  void ProjectorErrorFilter(int64_t status);
  int ProjectorDopplerSignal(uint32_t state, uint32_t type, uint32_t value);
  int DopplerSend(uint32_t state, uint32_t type, uint32_t value);
  void ProjectorUpdateDopplerWindow();
  void ProjectorDopplerDump() {}

  /// 256000000 / frame rate: the frame period in µs, 0 without a rate.
  uint32_t FramePeriodUs() const;
  /// The frame metadata's IR type for the depth engine's pattern id.
  static uint32_t IrTypeOfPattern(uint32_t pattern);

 protected:
  void ProjectorAllowOnCommand(CStrobeDriver* strobe, uint32_t kind);
  void ProjectorSequenceTake(const uint16_t* modes, const uint16_t* counts);
  void ProjectorTemperatureAnswer(CStrobeDriver* strobe, uint32_t kind, sCICProjectorTemp* answer);
  void ProjectorRequestAnswer(CStrobeDriver* strobe, uint32_t kind,
                              sICProjectorRequestArgs& request);
  void ProjectorTimerReturn();
  /// Starts the projector timer for the stream's first frame; not while paused.
  void ProjectorTimerStart();
  void ProjectorSequenceLog(const char* name) const;
  void ProjectorEnableWait(CStrobeDriver* projector);
  void ProjectorStartMode(CStrobeDriver* projector, const sProjectorTemperature& temperature);
  void ProjectorControlStep(CStrobeDriver* projector);
  void ProjectorPulseRecord(CStrobeDriver* projector);
  void ProjectorLatchCheck(CStrobeDriver* projector);
  void ProjectorPulseDump(bool pause);
  void ProjectorErrorReport(CStrobeDriver* projector);

  // Replay of stored frames.
 public:
  static const vrm::sCFSMElem icFSMDefinitionReplay[];
  /// The replay machine's state; -1 without one.
  int ReplayState() const;
  /// Takes a replay request: 0 when accepted (`*defer`: answer it when the replay ends), else the
  /// status that refuses it. `atEnd`: answer it when the replay ends even when not streaming.
  int ReplayRequestTake(const sICReplayArgs& args, bool* defer, bool atEnd = false);
  /// The machine's action on a request that it starts.
  int FSMProcessReplayCmd();
  int ReplayReadMetaDataFile();
  virtual void ReplayStart(sReplayControl* control);
  virtual void ReplayStop(sReplayControl* control);
  virtual void ReplayFrameMetaInputSetup(sReplayControl* control, sMetaData* meta);
  virtual void ReplayFrameRawInputSetup(sReplayControl* control, sMetaData* meta);
  /// The DMA input that replays this camera's frames; -1 for none.
  virtual int32_t ReplayGetDMAInputIndex() const { return -1; }

 protected:
  /// The replay commands; false for another command.
  bool ReplayCommand(uint64_t type, uint64_t length, uint8_t* record);
  void ReplayMachineCreate();
  void ReplayMachineDelete();
  void ReplayEvent(int event);
  /// At a replayed frame's frame done: the next frame, or the end of the replay.
  void ReplayFrameDone();
  /// Ends the replay and answers a deferred request with `status`.
  void ReplayEnd(int status);
  void ReplayFailed();
  /// Answers and forgets a request that waits for the one under way.
  void ReplayPendingDrop();
  void ReplayBuffersRelease();
  void ReplayPixelFormatRead(const sCIspMetaDataShared* shared, uint64_t length);
  const sCIspMetaDataShared* ReplayMetaData() const;
  uint64_t ReplayMetaDataLength() const;
  int ReplayMetaDataLoad();
  void ReplayFileName(char (&name)[kReplayNameBytes], const char* base,
                      const char* extension) const;
  int ReplayFileLoad(const char* name, uint8_t** block, uint64_t* allocation, uint64_t size,
                     uint32_t tag, bool sifr);
  bool ReplayRawLoad(sReplayControl* control, const sMetaData& meta);
  /// The stored frame, line by line, into `raw` at its stride.
  void ReplayRawCopy(const sReplayControl& control, vrm::CBuffer* raw);
  void ReplayBlockDrop(uint8_t** block, uint64_t* allocation);
  void ReplayBlocksFree(sReplayControl* control);
  static bool SifrForced();
  // The generation's hardware steps: programming the input DMA for the frame, and stopping its
  // source. None in this class.
  virtual void ReplayInputProgram(const sReplayControl&, const sMetaData&) {}
  virtual void ReplaySourceStop() {}
  // Host memory and host files, through the back channel.
  virtual void* ReplayBlockGet(uint64_t size, uint32_t tag);
  virtual void ReplayBlockFree(void* block);
  virtual int ReplayFileInfo(const char* name, uint64_t* size);
  virtual int ReplayFileRead(const char* name, void* destination, uint64_t length);
};

}  // namespace irisk
