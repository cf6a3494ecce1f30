// The lens controller: the one task that moves every camera's lenses. Other tasks never touch a
// lens driver: they call a command operation here, which packs the request into a lens command
// record, posts it to the controller's task and, for every operation but the focus move, waits
// until the task has run it. The task owns, per channel, the lens control driver (the focus and
// stabilisation loops) and the AF movement driver, and wakes on commands, frames, motion samples
// and focus requests at its input pins, the 1 kHz servo timer, the channels' frame-sync
// interrupts and the drivers' completion semaphores.
//
// `CLensController` is the posting front and the lock that puts the posters in a row;
// `CLensControllerUlve` the task side; `CLensControllerWexa` the generation-12 controller, which
// fixes the pins, spawns the task and has its own board table, interrupt sources and supply
// request.
#pragma once

#include <cstdint>

#include "irisk/lens/lens_supply_voltage.h"
#include "irisk/records/lens_commands.h"
#include "vrm/io/CMultiFilter.h"
#include "vrm/port/kernel.h"

namespace irisk {

class CAutoFocusDevice;
class COisDevice;
class CImageSensor;
class CISPTimer;
class CLensCtrlDrv;
class CLensCtrlAfDrv;
enum eHemrikInterruptSource : uint32_t;

/// The host-metadata kinds that a capture filter switches for a channel's lens driver.
enum eCISPMetaDataField : uint32_t {
  kMetaDataOis = 13,
  kMetaDataAps = 25,
  kMetaDataStatsFirst = 49,
  kMetaDataStatsLast = 51,
  kMetaDataApsReduced = 56,
};

class CLensController : public vrm::CMultiFilter {
 public:
  static constexpr uint64_t kChannels = 6;   // the per-channel arrays
  static constexpr uint64_t kMoveSlots = 7;  // the move-request records
  static constexpr uint64_t kInputsPerChannel = 4;
  enum eInput : uint64_t {
    kInputFrame = 0,
    kInputMotion = 1,
    kInputUnused = 2,
    kInputAfControl = 3
  };

  CLensController(const char* name, vrm::CObject* parent, int priority, uint32_t value,
                  uint64_t channels, uint64_t inputsPerChannel, uint64_t outputsPerChannel,
                  uint64_t poolsPerChannel);
  ~CLensController() override;

  /// Takes the command lock around the framework's posting, so that posters from several tasks
  /// reach the mailbox one at a time. Blocks.
  int Cmd(vrm::sCIOObjectCmd* command, int timeout) override;
  using vrm::CMultiFilter::Cmd;

  // --- Command operations; each blocks until the lens task has run it, except MoveToPosition ---

  int SetupLensDeviceByChannel(uint32_t channel, CAutoFocusDevice* focus, COisDevice* ois,
                               CImageSensor* sensor, void* context);
  int PropertyWrite(uint64_t channel, uint32_t property, uint32_t value);
  int PropertyRead(uint64_t channel, uint32_t property, uint32_t* value);
  int OisRunModeSet(uint64_t channel, eLCOpticalImageStabilizationMode mode);
  int OisRunModeGet(uint64_t channel, sLCCmdOisRunModeGet* record);
  int OisPositionSet(uint64_t channel, int32_t x, int32_t y);
  int OisPositionGet(uint64_t channel, sLCOisPosition* position);
  int OisActuatorSet(uint64_t channel, int16_t x, int16_t y);
  int OisActuatorGet(uint64_t channel, int16_t* x, int16_t* y);
  int OisBoostModeSet(uint64_t channel, eLCOpticalImageStabilizationBoostMode mode);
  int OisBoostModeGet(uint64_t channel, sLCCmdOisBoostModeGet* record);
  int OisAFEOn(uint64_t channel, bool on);
  int OisTemperatureGet(uint64_t channel, sLCCmdOisTemperatureGet* record);
  int OisEndstopGet(uint64_t channel, sLCCmdOisEndstopGet* record);
  int OisActivePreviewLimit(uint64_t channel, int32_t limit);
  virtual int LensTemperatureGet(uint64_t channel, sLCCmdLensTemperatureGet* record);
  int ApsRunModeSet(uint64_t channel, eLCAbsolutePositionSystemMode mode);
  int ApsRunModeGet(uint64_t channel, sLCCmdApsRunModeGet* record);
  int ApsRunModeInUseGet(uint64_t channel, sLCCmdApsRunModeInUseGet* record);
  int ApsPositionSet(uint64_t channel, int32_t position);
  int ApsPositionGet(uint64_t channel, sLCApsPosition* position);
  int ApsActuatorSet(uint64_t channel, int16_t value);
  int ApsActuatorGet(uint64_t channel, int16_t* value);
  int PWMModeSet(uint64_t channel, int8_t a, int8_t b);
  int ApsAFEOn(uint64_t channel, bool on);
  int ApsDistanceSet(uint64_t channel, int32_t distance);
  int ApsDistanceGet(uint64_t channel, sLCCmdApsDistanceGet* record);
  int ApsGetEFL(uint64_t channel, sLCApsGetEFL* efl);
  int ApsFocusOffsetOverwrite(uint64_t channel, int32_t offset, uint8_t flag);
  int ApsReCalSet(uint64_t channel, const void* data, uint64_t size);
  int ApsRawOffset(uint64_t channel, int16_t a, int16_t b, int16_t c, int16_t d, int16_t e,
                   int32_t f, int32_t g);
  int AFSearchLimitsSet(uint64_t channel, uint32_t nearLimit, uint32_t farLimit);
  int ApsFieldCalibration(uint64_t channel, sLCApsFieldCalibration* record);
  int ApsFieldCalibrationSet(uint64_t channel, const sLCApsFieldCalibration& record);
  int APSClampingModeSet(uint64_t channel, eLCAPSClampingMode mode);
  int APSClampingModeGet(uint64_t channel, sLCApsClampingMode* mode);
  int ApsOffsetEstCalibrationSet(uint64_t channel, const sLCApsOffsetEstCal& record);
  int ApsOffsetEstCalibrationGet(uint64_t channel, sLCApsOffsetEstCal* record);
  int ApsStartupCalibrationGet(uint64_t channel, sLCApsStartupCalStats* record);
  int ApsOffsetCorrectionSchemeSet(uint64_t channel, eLCAPSOffsetCorrScheme scheme);
  int DynamicVoltageEnable(bool on);
  int DynamicVoltageMarginSet(int16_t margin);
  int ZulpIdentCalibration(uint64_t channel, sLCZulpIdentCalibration* record);
  int ZulpIdentCalibrationSet(uint64_t channel, const sLCZulpIdentCalibration& record);
  int AfIdentCalibration(uint64_t channel, sLCAfIdentCalibration* record);
  int AfIdentCalibrationSet(uint64_t channel, const sLCAfIdentCalibration& record);
  int ApsZulpIntrCalibration(uint64_t channel, sLCApsZulpIntrCalibration* record);
  int ApsZulpIntrCalibrationSet(uint64_t channel, const sLCApsZulpIntrCalibration& record);
  int ZulpEndStopCalibration(uint64_t channel, sLCZulpEndStopCalibration* record);
  int ZulpEndStopCalibrationSet(uint64_t channel, const sLCZulpEndStopCalibration& record);
  int ChannelPrepareToStop(uint64_t channel);
  int ApsMotionProcessStart(uint64_t channel, bool on);
  int OisMotionProcessStart(uint64_t channel, bool on);
  /// Never waits: the capture filters must not block on a lens move. A new move for the same
  /// channel takes the place of one not yet run. -1 for a channel beyond the move slots.
  int MoveToPosition(uint64_t channel, uint16_t position);
  int MoveToPosition(uint64_t channel, uint16_t position, uint16_t second);
  int PflDacFitGet(uint64_t channel, sLCPflDacGet* fit);
  int EnableAFRingingControlSet(uint64_t channel, uint8_t enable);
  int EnableAFRingingControlGet(uint64_t channel, uint8_t* enable);
  int Recover(uint64_t channel);
  int FocusPositionSet(uint64_t channel, uint32_t position, uint16_t value);
  virtual int Suspend(uint64_t channel);
  int FocusGravityZOverride(uint64_t channel, bool enable, int16_t value);

  // --- On the caller's task, without the lock -------------------------------------------------

  /// Switches a kind of host metadata of the channel's driver; other kinds are ignored.
  void HostMetaDataEnable(uint64_t channel, eCISPMetaDataField field, bool enable);
  virtual void SetAdjacentLensPosition(uint64_t channel, sLCOISPosition position);
  /// The driver's stabiliser position, x in the low and y in the high 32 bits; 0 without one.
  virtual uint64_t GetLensPosition(uint64_t channel);
  /// (0, 0, 0, 1) posts the first special command, (0, 0, 0, 2) the second; others post nothing.
  uint64_t SpecialFn(uint64_t a, uint64_t b, uint64_t c, uint64_t d) override;

  virtual void CommonInit() {}
  /// Hands the wide camera the tele camera's extrinsic calibration when its own is blank.
  virtual void NVMDataExchange() {}
  virtual void DynamicVoltage(sDynamicVoltageCurrent /*first*/, sDynamicVoltageCurrent /*second*/,
                              float /*temperature*/, float /*margin*/, uint64_t /*time*/) {}
  /// Destroys the channels' drivers and stops the task.
  virtual void TearDown() {}
  virtual void DMAInfo() const {}

  CLensCtrlDrv* Driver(uint64_t channel) const {
    return channel < kChannels ? lensCtrlDrv_[channel] : nullptr;
  }
  CLensCtrlAfDrv* AfDriver(uint64_t channel) const {
    return channel < kChannels ? afDrv_[channel] : nullptr;
  }

 protected:
  /// Posts one lens command and, when it waits and the task answered 0, copies the record back.
  template <typename Record>
  int Post(uint32_t id, uint64_t channel, Record* record, int timeout = vrm::kForever);
  template <typename Record>
  int PostBody(uint32_t id, uint64_t channel, Record record) {
    return Post(id, channel, &record);
  }
  /// Posts a command of `Command` and hands out one field of its answer.
  template <typename Command, typename Out>
  int PostFor(uint32_t id, uint64_t channel, Out Command::*field, Out* out);
  /// Posts a query that carries a pointer to its result record.
  template <typename Query, typename Out>
  int PostResult(uint32_t id, uint64_t channel, Out* out);
  /// Posts a command without a body.
  int PostBare(uint32_t id, uint64_t channel);

  // The dynamic supply voltage's parameters and state.
  struct sDynamicVoltageState {
    sDynamicVoltageParams params{};
    uint8_t enabled = 0;
    float margin = 0.0f;       // volts
    uint32_t lastRequest = 0;  // the last code or millivolts asked of the supply
  };

  vrm::Resource commandLock_ = 0;
  uint32_t value_;  // the fourth construction value: no use of its own
  uint32_t timerRate_ = 0;
  uint32_t channelCount_;
  CLensCtrlDrv* lensCtrlDrv_[kChannels] = {};
  CLensCtrlAfDrv* afDrv_[kChannels] = {};
  uint8_t started_[kChannels] = {};
  uint8_t apsMotionProcessing_[kChannels] = {};
  uint8_t oisMotionProcessing_[kChannels] = {};
  uint16_t startedCount_ = 0;
  uint32_t interruptHandle_[kChannels] = {};
  uint8_t syncPhase_[kChannels] = {};  // 1 after an FV sync, 0 after an RV sync
  uint32_t rvSyncCount_[kChannels] = {};
  uint64_t lastFvSync_[kChannels] = {};
  uint64_t lastRvSync_[kChannels] = {};
  vrm::sCIOObjectCmd moveRequests_[kMoveSlots] = {};
  sDynamicVoltageState voltage_;
  uint64_t tickCounter_ = 0;
  uint16_t commandSequence_ = 0;
};

/// The task side: its semaphores and wait list, the command processor, frames and motion at the
/// pins, the servo tick, the frame-sync interrupts and the dynamic voltage.
class CLensControllerUlve : public CLensController {
 public:
  enum eSemaphoreKind : uint32_t {
    kDriverEvent = 0,
    kRvSync = 1,
    kFvSync = 2,
    kModeSwitchSettle = 3,
    kAfStep = 4,
    kPrepareToStop = 5,
    kKinds = 6,
  };
  static constexpr uint64_t kSemaphores = kChannels * kKinds + 1;  // and the timer's
  static constexpr uint64_t kStackBytes = 4608;
  static constexpr uint32_t kStampRing = 128;

  using CLensController::CLensController;
  ~CLensControllerUlve() override;

  virtual int InterruptsRegister(uint64_t channel);
  virtual void InterruptsUnregister(uint64_t channel);
  /// Takes the semaphores, spawns the task and runs the board's set-up. `list`, when given, has
  /// room for the semaphores from `base` on; else a list of the controller's own is used.
  virtual void Initialization(vrm::Semaphore* list, uint64_t ignored, uint64_t base);
  virtual void LensCtrlStart(uint32_t rate);
  virtual void LensCtrlStop();
  void SetAdjacentLensPosition(uint64_t channel, sLCOISPosition position) override;
  uint64_t GetLensPosition(uint64_t channel) override;
  uint64_t SpecialFn(uint64_t a, uint64_t b, uint64_t c, uint64_t d) override;
  void Info() const override {}
  void DMAInfo() const override {}
  void CommonInit() override;
  void NVMDataExchange() override;
  void DynamicVoltage(sDynamicVoltageCurrent first, sDynamicVoltageCurrent second,
                      float temperature, float margin, uint64_t time) override;
  void TearDown() override;

  /// The 1 kHz timer's interrupt callback: stamps the tick and signals the task.
  static void LensCtrlTimerISRCallBack(uint64_t ignored, void* controller);
  /// The sensor interface's interrupt handler: stamps and signals the channel's frame syncs.
  static int SensorInterfaceISR(void* controller, uint32_t flags, eHemrikInterruptSource source);

  vrm::Semaphore SemaphoreOf(uint64_t channel, eSemaphoreKind kind) const {
    return semaphores_[channel][kind];
  }
  vrm::Semaphore TimerSemaphore() const { return timerSemaphore_; }
  uint32_t StampCount() const { return stampCount_; }
  bool TimerRunning() const { return timerRate_ != 0; }

 protected:
  struct sStamp {
    uint32_t word;  // always 0
    uint64_t time;  // ISP time code
  };

  void ChannelStarted(uint64_t channel) override;
  void ChannelStopped(uint64_t channel) override;
  void BufferProcessor(uint64_t input, uint64_t count, vrm::CBuffer** buffers, uint64_t length,
                       void* payload) override;
  void DataProcessor(uint64_t input, uint64_t length, void* payload) override;
  int CmdProcessor(uint64_t type, uint64_t length, uint64_t room, void* arguments) override;
  int SignalProcessor(vrm::Semaphore signal) override;

  /// The channel of an interrupt source, and the source of a channel, as this generation numbers
  /// them.
  uint64_t SourceChannel(uint32_t source) const;
  virtual uint32_t ChannelSource(uint64_t channel) const;
  /// Asks the supply for `volts`, when enabled and changed.
  virtual void VoltageRequest(float volts);
  void SyncInterrupt(uint64_t channel, uint32_t flags);

  // Commands, in groups.
  int CmdProcessorCommon(uint32_t id, uint64_t channel, void* record);
  int CmdDriver(uint32_t id, CLensCtrlDrv& driver, void* record);
  int CmdDriverOis(uint32_t id, CLensCtrlDrv& driver, void* record);
  int CmdDriverAps(uint32_t id, CLensCtrlDrv& driver, void* record);
  int CmdCalibration(uint32_t id, uint64_t channel, CLensCtrlDrv& driver, void* record);
  int CmdSetup(uint64_t channel, const sLCCmdSetupLensDevice& setup);
  void FieldCalibration(uint64_t channel, CLensCtrlDrv& driver, sLCApsFieldCalibration* record);
  int PropertyWriteExecute(uint64_t channel, uint32_t property, uint32_t value);
  void PropertyReadExecute(uint64_t channel, uint32_t property, uint32_t* value);

  // Frames.
  void FrameInput(uint64_t channel, vrm::CBuffer** buffers, uint64_t count);
  void ObjectDistanceShare(CLensCtrlDrv& driver, void* focusRecord);

  void ServoTick();
  void DynamicVoltageCompute();
  void BoardTableLoad(uint32_t generation);

  CISPTimer* timer_ = nullptr;
  vrm::Semaphore semaphores_[kChannels][kKinds] = {};
  vrm::Semaphore timerSemaphore_ = 0;
  vrm::Semaphore waitList_[kSemaphores] = {};
  sStamp stamps_[kStampRing] = {};
  volatile uint32_t stampCount_ = 0;
  int debugLevel_ = 0;
};

/// The generation-12 lens controller: four inputs a channel, no outputs, spawned at construction.
class CLensControllerWexa : public CLensControllerUlve {
 public:
  CLensControllerWexa(const char* name, vrm::CObject* parent, int priority, uint32_t value,
                      uint64_t channels);

  void CommonInit() override;

 protected:
  uint32_t ChannelSource(uint64_t channel) const override;
  void VoltageRequest(float volts) override;
};

}  // namespace irisk
