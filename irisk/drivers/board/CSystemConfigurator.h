// The board's configuration: connectivity and GPIO map, the ISP's own I2C controllers and timers,
// the LPDP controller, the power supply, the register tunables, the memory dump, the clock and
// bandwidth requests to the power-manager processor, and the creation of the ISP engine. One
// exists, as its generation-12 subclass; everything reaches it through `instance`, which is set
// from the first step of construction until destruction.
//
// It runs on its callers' tasks. Only the shared pins' reference counts are locked; the
// power-manager bookkeeping belongs to the controller task and the timer flags to the filters.

#pragma once

#include <algorithm>
#include <cstdint>

#include "base/layout.h"
#include "irisk/drivers/board/board_gpio.h"
#include "irisk/drivers/board/connectivity.h"
#include "irisk/records/flow_numbers.h"
#include "irisk/records/ms_be_init.h"
#include "vrm/core/CObject.h"
#include "vrm/port/kernel.h"

namespace irisk {

class CConfigDrv;
class CDebugUtility;
class CISPTimer;
class CLPDPWexa;
class CMemoryDump;
class CPowerSupply;
class CSMBusController;
class CSMBusControllerDummy;
class CSpmiController;
class CStrobeDriver;
class TunableManager;

/// An ISP clock as the host and algorithm control name it.
enum eISPClock : uint32_t {
  kISPClock300MHz = 0,
  kISPClock427MHz = 1,  // generation 12 only
  kISPClock533MHz = 2,
};
enum eCIspStatsMasterMode : uint32_t {};

/// Where the power-manager processor takes a request: a scratch register for the value and a bit
/// to raise in its interrupt-set register. The host sends it.
struct PACKED sCIspENRIKControlDescriptor {
  uint64_t scratchRegister;
  uint64_t interruptSetRegister;
  uint32_t interruptBit;
};
ASSERT_SIZE(sCIspENRIKControlDescriptor, 20);

struct sSystemConfig {
  uint8_t eventDmaPath = 1;  // channel start and stop take the event-DMA path
  uint32_t toneMapProperty = 0;
  uint32_t multiCamSessionMask = 0;  // bit n: channel n is in a running multi-camera session
  uint32_t pairedChannelMask = 0;    // channels that a session that holds them all pairs up
  uint32_t tunableModeSelector = 0;
  uint32_t sharedSifMask = 0;   // channels whose cameras share one sensor interface
  int64_t sharedSifOwner = -1;  // the channel of that group that checks it
  uint8_t frontPairSync = 0;    // channels 2 and 3 deliver in frame order together
  uint8_t ispClockLocked = 0;   // algorithm control asks for no clock changes
  // Bit n: channel n belongs to a synchronised group of cameras. The host command controller sets
  // it while a synchronised mode runs; the statistics, exposure, white-balance and sink filters
  // read it.
  uint32_t syncChannelMask = 0;
  // The channels that an externally synchronised camera joins when its group names none: one
  // mask for the front pair (channels 2 and 3) and one for the other cameras.
  uint32_t extSyncFrontMask = 0b1100;
  uint32_t extSyncRearMask = 0b11;
  // The frame history's: channels 2 and 3 take the first at channel start and then output a
  // multi-camera set's slaves before its master; the second keeps its output 1 (the host
  // metadata and SIFR pair) silent.
  uint8_t historySlavesFirst = 0;
  uint8_t historyOutput1Off = 0;
  // The front stereo depth's mode: 2 fills the depth's invalid values from the second image.
  uint32_t frontDepthMode = 0;
};

/// The host's property numbers that the configurator answers.
enum eSysConfigProperty : uint32_t {
  kPropertyEventDmaPath = 2,  // bits 16-19: event-DMA path; bits 0-5: tunable mode selector
  kPropertyStaticTunablesCheck = 3,
  kPropertyDefaultClock = 13,  // bits 0-7 the eISPClock, above them the MHz
  kPropertyStatsMaster = 14,
  kPropertyIrRgb = 15,
  kPropertyFreqDither = 16,
  kPropertyOptimization = 17,
};

class CSystemConfigurator : public vrm::CObject {
 public:
  static constexpr int kIspBuses = 4;
  static constexpr int kIspTimers = 4;
  static constexpr uint64_t kSmbBase = 0x2'2BAF'0000;
  static constexpr uint64_t kSmbStride = 0x1000;
  static constexpr int kSmbPriority = 20;
  static constexpr int kStreamIdWords = 15;
  static constexpr int kDsIdClrBlocks = 4;
  static constexpr uint64_t kMemDumpSize = 1536;

  static inline CSystemConfigurator* instance = nullptr;
  static inline sVirtualChannel* vcList = nullptr;
  static inline uint64_t totVCs = 0;
  static inline sMultiChannel* multiChannelList = nullptr;
  static inline uint64_t totMultiChannels = 0;
  /// The run-time resource manager's modes of statistics blocks 0 and 1 (1: memory-to-memory),
  /// true once it has left its fixed rule; false while the rule holds. Set by the manager, which
  /// this module cannot reach, while it exists; while it is null there is no manager.
  static inline bool (*rtStatsModesGet)(uint32_t modes[2]) = nullptr;

  /// With `restoreTunables`, both pipes' tunables are written again at the end.
  CSystemConfigurator(const char* name, vrm::CObject* parent, bool restoreTunables);
  ~CSystemConfigurator() override;
  /// The creation argument: the statistics pipes also reset their processing blocks with it.
  bool RestoreTunablesAtStart() const { return restoreTunablesAtStart_ != 0; }

  /// Always 0.
  uint64_t SpecialFn(uint64_t op, uint64_t a, uint64_t b, uint64_t c) override;
  void Info() const override;

  virtual int SpmiControllerInit() { return 1; }
  virtual void IspClockInit();
  virtual int IspSensorInputClockInit(uint32_t sensor, uint32_t frequency, bool flag);
  virtual void IspSensorInputClockOff(uint32_t) {}
  virtual uint32_t SensorInputClockGet(uint32_t) { return 0; }
  virtual uint32_t IspTimestampFrequency();
  virtual uint32_t IspTimerFrequency();
  virtual uint32_t IspSMBFrequency();
  virtual void IspClockOff();
  virtual uint32_t ClockToMicroSecondConvert(uint32_t ticks);
  virtual int GeneralGpioInit();
  /// Streaming modes 1 and 3 choose tunables of their own.
  virtual int IspHPerfBlockInit(uint32_t channel, bool flag, eImageFlowStreamingMode mode,
                                bool forceM2M);
  virtual int IspHPerfBlockInit(uint32_t channel, bool flag, bool second, bool forceM2M);
  virtual int IspHPerfBlockInitDual(uint32_t channel, bool flag, eImageFlowStreamingMode mode,
                                    bool forceM2M);
  virtual int IspHPerfBlockReset();
  virtual void UnloadRawReprocessingTunables() {}
  virtual void LoadRawReprocessingTunables(uint32_t channel);
  virtual void LoadUnitTestTunables() {}
  /// Buses 0 to 3 here; null for any other index.
  virtual CSMBusController* SMBInstanceGet(uint32_t index);
  virtual CSpmiController* SpmiInstanceGet(uint32_t) { return nullptr; }
  virtual void SaveHWRegConfigs() {}
  virtual void LoadHWRegConfigs() {}
  virtual int ENRIKControlSetup(const sCIspENRIKControlDescriptor* clock,
                                const sCIspENRIKControlDescriptor* bandwidth);
  /// The host command controller calls it after a camera stops; it does nothing.
  virtual void CameraStopped() {}
  virtual int ENRIKBandWidthRequest(uint32_t readMBs, uint32_t writeMBs);
  virtual uint32_t TotalBandWidthGet() const { return totalBandWidth_; }
  virtual int ENRIKFrequencyRequest(eISPClock clock);
  virtual int ENRIKFrequencyRequestDefault();
  virtual int ENRIKFrequencyRequest(uint32_t mhz);
  virtual uint32_t ISPClockToMHzConvert(eISPClock clock);
  virtual int CreateISPEngine(uint32_t count);
  virtual int DeleteISPEngine();
  virtual int RTBandWidthGet(uint32_t channel, uint32_t* read, uint32_t* write);
  virtual int RTBandWidthTotalGet(uint32_t* read, uint32_t* write);
  virtual void IrRgbModeSet(uint32_t value) { irRgb_ = value; }
  virtual int RTDmaBandWidthConfig(uint32_t channel, uint32_t dmaId, uint32_t a, uint32_t b,
                                   float rate);
  virtual uint32_t HwLimitFGet() const { return 0; }
  virtual void DsIdClrRegClear(uint32_t, uint32_t) {}
  virtual uint32_t DsIdClrRegCheck(uint32_t) { return 0; }
  virtual bool IsHWBlockSupported(uint32_t) { return true; }
  virtual CDebugUtility* GetDebugUtility() { return nullptr; }
  /// The depth projector's and the time-of-flight sensor's interrupts, which reach the ISP through
  /// a camera PMU; `handler` is the semaphore that they signal. 0 where the board has none.
  virtual int DrusaInterruptCtrl(bool, vrm::Semaphore) { return 0; }
  virtual int DrusaIntEventClear() { return 0; }
  virtual uint64_t DrusaIntTimeStamp() { return 0; }
  virtual int IvekInterruptCtrl(bool, vrm::Semaphore) { return 0; }
  virtual int IvekIntEventClear() { return 0; }
  virtual uint32_t HwLimitAGet() const { return 4224; }
  virtual uint32_t HwLimitBGet() const { return 3176; }
  virtual uint32_t HwLimitCGet() const { return 4224; }
  virtual uint32_t HwLimitDGet() const { return 3024; }
  virtual uint32_t HwLimitEGet() const { return 2304; }
  virtual void GpioReset();
  virtual void GpioSuspend();
  virtual void SmbChannelInit();
  virtual void SmbDeviceAppend();
  /// 1 for a row or pin that does not exist; otherwise the driver's answer.
  virtual int GpioIsrRegister(uint32_t index, vrm::Semaphore handler);
  virtual int GpioIsrUnregister(uint32_t index, vrm::Semaphore handler);
  virtual int GpioIsrClear(uint32_t index);
  virtual bool IsMsBEInitRequried() { return false; }
  virtual int MsBEInit(const sMsBEInitParam*) { return 0; }

  // Board GPIO, by row of the board's map.
  void GpioSet(uint32_t index, bool on);
  /// 0 or 1; 0 for a row that does not exist.
  int GpioRead(uint32_t index);
  const sGPIOMapEntry* GpioEntryGet(uint32_t index) const;
  void GpioInfo();
  void GeneralGpioDeinit();
  const sGPIOConfig& GpioConfigGet() const { return gpio_; }

  // Host properties 2, 3, 13 to 17; false for a property that is not the configurator's.
  bool PropertySet(uint32_t property, uint32_t value);
  bool PropertyGet(uint32_t property, uint32_t* value) const;

  void DefaultISPClkControlSet(eISPClock clock, uint32_t mhz);
  int CheckSkipDeviceDiscovery();
  int StaticTunablesCheck();
  void ResetParams();
  const sSystemConfig* SysConfigGet() const { return &sysConfig_; }
  /// The four DSID-clear register words that the host gives.
  void DsIdClrRegBaseSet(const uint32_t (&words)[4]) {
    std::copy(words, words + 4, dsIdClrRegBase_);
  }
  sSystemConfig* SysConfigGet() { return &sysConfig_; }

  int32_t StatsMasterGet() const { return statsMaster_; }
  void StatsMasterSet(int32_t channel) { statsMaster_ = channel; }
  uint32_t StatsMasterModeGet() const { return statsMasterMode_; }
  void StatsMasterModeSet(uint32_t mode) { statsMasterMode_ = mode; }
  bool IsPortraitModeSet() const { return portraitMode_ != 0; }
  /// Portrait mode: a synchronised pair streams with its depth preview on.
  void IsPortraitModeSet(bool on) { portraitMode_ = on ? 1 : 0; }
  uint16_t FreqDitherModeGet() const { return freqDitherMode_; }
  void FreqDitherModeSet(uint16_t mode) { freqDitherMode_ = mode; }
  uint32_t DefaultISPClkControlGet() const { return defaultClock_; }
  uint32_t DefaultISPClkInMHzGet() const { return defaultClockMHz_; }
  uint32_t IrRgbGet() const { return irRgb_; }
  /// When set, a processed frame carries its request's eighth buffer as the raw auxiliary one.
  uint8_t RawAuxSwitchGet() const { return rawAuxSwitch_; }
  void RawAuxSwitchSet(uint8_t on) { rawAuxSwitch_ = on; }
  bool OptimizationEnableGet() const { return optimizationEnable_ != 0; }
  void OptimizationEnableSet(bool on) { optimizationEnable_ = on ? 1 : 0; }
  bool ENRIKControlEnabled() const { return enrikCtrlEnabled_ != 0; }
  /// When set, every stream whose sensor mode has a second readout runs it.
  bool SifrForced() const { return sifrForced_; }
  void SifrForcedSet(bool on) { sifrForced_ = on; }
  /// When set, the second readout of a frame goes to a buffer pool of its own rather than to the
  /// second half of the frame's raw buffer. Off unless a board sets it.
  bool SifrSeparatePoolMode() const { return sifrSeparatePool_; }
  void SifrSeparatePoolModeSet(bool on) { sifrSeparatePool_ = on; }
  CSMBusControllerDummy* DummyInstanceGet() const { return dummySmb_; }
  CLPDPWexa* LPDPInstanceGet() const { return lpdp_; }
  CPowerSupply* PowerSupplyGet() const { return powerSupply_; }
  TunableManager* TunableManagerGet() const { return tunableManager_; }
  CMemoryDump* MemoryDumpGet() const { return memDump_; }
  uint32_t BusUsedMaskGet() const { return busUsedMask_; }
  /// The stream-id table: five records of three words for the kinds 0 to 4.
  const uint32_t* StreamIdTableGet() const { return streamIdTable_; }
  uint8_t& StreamIdRotation() { return streamIdRotation_; }
  /// A memory-cache stream's record of that table: what the host granted it and its ids.
  struct sMCacheEntry {
    uint32_t size;
    uint8_t count;  // of the ids, at most 3
    uint8_t values[3];
    bool valid;
  };
  static constexpr uint32_t kMCacheStreams = kStreamIdWords / 3;
  /// A stream past the last reads as an empty record, and is not written.
  sMCacheEntry MCacheEntryGet(uint32_t stream) const;
  void MCacheEntrySet(uint32_t stream, const sMCacheEntry& entry);
  uint32_t* DsIdClrRegBaseGet() { return dsIdClrRegBase_; }
  /// The first free of the four, taken; null when all are taken.
  CISPTimer* ISPTimerGet();
  /// Any pointer that is not one of the four is ignored.
  void ISPTimerReturn(CISPTimer* timer);

  /// The strobe of a sensor, probed on `smb`; null when none answers or the sensor is unknown.
  CStrobeDriver* StrobeConfiguratorGet(CSMBusController* smb, const char* name, uint32_t sensorId,
                                       uint32_t channel);
  /// Both say that they are deprecated, and give 0.
  uint32_t GetDeviceSensorResetMap(uint32_t);
  uint32_t GetDeviceSensorClockMap(uint32_t);

  // Channels and groups.
  static void ChannelMappingInit();
  /// Null for a channel at or above totVCs.
  static connectivity* ConnectivitiesGet(uint32_t channel);
  static void MasterChannelSet(uint32_t channel, int32_t master);
  static int32_t MasterChannelGet(uint32_t channel);
  static void Master3AChannelSet(uint32_t channel, int32_t master);
  static int32_t Master3AChannelGet(uint32_t channel);
  /// Ignored for a channel at or above totVCs.
  static void SifInterfaceUpdate(uint32_t channel, int32_t sif);
  static bool SpmiBusUsed(uint32_t bus);
  static CPowerSupply* PowerDiscoverSMB(const char* name, vrm::CObject* parent);
  static CPowerSupply* PowerDiscoverSPMI(const char* name, vrm::CObject* parent);
  static uint32_t GetDeviceStrobeNTCVoltageMap();
  static uint32_t GetDeviceStrobeIVFMVoltageMap();

 protected:
  bool sifrForced_ = false;
  bool sifrSeparatePool_ = false;
  struct sTimerSlot {
    CISPTimer* timer;
    uint8_t free;
  };

  /// Records the event for the time profiler and the host, when they exist.
  static void TracePoint(uint64_t event);
  /// The row's driver when the row exists, has one and `pin` is valid on it; logs otherwise.
  CGPIODriver* GpioDriverOf(uint32_t index, uint16_t* pin) const;
  bool GpioIsShared(uint32_t index) const;
  void GpioDriversDeinit(const char* caller, bool free);

  CSMBusController* smb_[kIspBuses] = {};
  CSMBusControllerDummy* dummySmb_ = nullptr;
  TunableManager* tunableManager_ = nullptr;
  int32_t statsMaster_ = -1;
  uint32_t irRgb_ = 0;
  uint8_t portraitMode_ = 0;
  uint32_t statsMasterMode_ = 0;
  uint32_t streamIdTable_[kStreamIdWords] = {};
  uint8_t streamIdRotation_ = 0;
  uint32_t dsIdClrRegBase_[kDsIdClrBlocks] = {};
  uint8_t enrikCtrlEnabled_ = 0;
  sCIspENRIKControlDescriptor enrikClockDescr_ = {};
  sCIspENRIKControlDescriptor enrikBandWidthDescr_ = {};
  sTimerSlot timer_[kIspTimers] = {};
  CMemoryDump* memDump_ = nullptr;
  CConfigDrv* configDrv_ = nullptr;
  CLPDPWexa* lpdp_ = nullptr;
  CPowerSupply* powerSupply_ = nullptr;
  uint8_t restoreTunablesAtStart_ = 0;
  sSystemConfig sysConfig_;
  uint32_t defaultClock_ = 0;
  uint32_t defaultClockMHz_ = 0;
  uint32_t lastClockSent_ = 0;
  uint16_t freqDitherMode_ = 0;
  uint16_t lastDitherSent_ = 0;
  uint32_t totalBandWidth_ = 0;
  uint32_t lastReadBW_ = 0;
  uint32_t lastWriteBW_ = 0;
  uint32_t busUsedMask_ = 0;  // bits 0-3 ISP buses, 4-15 bridge channels
  vrm::Resource gpioLock_ = 0;
  sGPIOConfig gpio_ = {};
  uint8_t msbeInitialised_ = 0;
  uint8_t optimizationEnable_ = 0;
  uint8_t rawAuxSwitch_ = 0;
};

/// Boards 7 and 8: on board revisions 17 and 33, channel 2's PHY settings 1 and 2 are 8 and 15.
void OverwriteVirtualChannelParameters(sVirtualChannel* table);

}  // namespace irisk
