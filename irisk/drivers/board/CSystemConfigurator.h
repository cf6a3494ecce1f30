// The board's configuration: connectivity and GPIO map, the ISP's own I2C controllers and timers,
// the LPDP controller, the power supply, the register tunables, the memory dump, the clock and
// bandwidth requests to the power-manager processor, and the creation of the ISP engine. One
// exists, as its generation-12 subclass; everything reaches it through `instance`.

#pragma once

#include <cstdint>

#include "base/layout.h"
#include "irisk/drivers/board/board_gpio.h"
#include "irisk/drivers/board/connectivity.h"
#include "vrm/core/CObject.h"
#include "vrm/port/kernel.h"

namespace irisk {

class CConfigDrv;
class CISPTimer;
class CLPDPWexa;
class CMemoryDump;
class CPowerSupply;
class CSMBusController;
class CSMBusControllerDummy;
class CSpmiController;
class TunableManager;
class CDebugUtility;

/// An ISP clock as the host and algorithm control name it.
enum eISPClock : uint32_t {};
enum eImageFlowStreamingMode : uint32_t {};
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
  uint32_t tunableModeSelector = 0;
  uint32_t sharedSifMask = 0;   // channels whose cameras share one sensor interface
  int64_t sharedSifOwner = -1;  // the channel of that group that checks it
};

class CSystemConfigurator : public vrm::CObject {
 public:
  static constexpr int kIspBuses = 4;
  static constexpr int kIspTimers = 4;
  static constexpr uint64_t kSmbBase = 0x2'2BAF'0000;
  static constexpr uint64_t kSmbStride = 0x1000;
  static constexpr int kSmbPriority = 20;
  static constexpr int kStreamIdWords = 15;

  static inline CSystemConfigurator* instance = nullptr;
  static inline sVirtualChannel* vcList = nullptr;
  static inline uint64_t totVCs = 0;
  static inline sMultiChannel* multiChannelList = nullptr;
  static inline uint64_t totMultiChannels = 0;

  CSystemConfigurator(const char* name, vrm::CObject* parent, bool restoreTunables);
  ~CSystemConfigurator() override;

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
  virtual void GeneralGpioInit();
  virtual int IspHPerfBlockInit(uint32_t channel, bool flag, eImageFlowStreamingMode mode,
                                bool flag2);
  virtual int IspHPerfBlockInit(uint32_t channel, bool flag, bool flag2, bool flag3);
  virtual int IspHPerfBlockInitDual(uint32_t channel, bool flag, eImageFlowStreamingMode mode,
                                    bool flag2);
  virtual int IspHPerfBlockReset();
  virtual void UnloadRawReprocessingTunables() {}
  virtual void LoadRawReprocessingTunables(uint32_t channel);
  virtual void LoadUnitTestTunables() {}
  /// Buses 0 to 3.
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
  virtual int ENRIKFrequencyRequest(uint32_t mhz) {
    static_cast<void>(mhz);
    return 0;
  }
  virtual uint32_t ISPClockToMHzConvert(eISPClock clock);
  virtual int CreateISPEngine(uint32_t count);
  virtual int DeleteISPEngine();
  virtual int RTBandWidthGet(uint32_t channel, uint32_t* read, uint32_t* write);
  virtual int RTBandWidthTotalGet(uint32_t* read, uint32_t* write);
  virtual void IrRgbModeSet(uint32_t value) { irRgb_ = value; }
  virtual int RTDmaBandWidthConfig(uint32_t channel, uint32_t dmaId, uint32_t a, uint32_t b,
                                   float rate);
  virtual uint32_t HwLimitFGet() const { return 0; }
  virtual void DsIdClrRegClear() {}
  virtual int DsIdClrRegCheck() { return 0; }
  virtual int IsHWBlockSupported(uint32_t) { return 1; }
  virtual CDebugUtility* GetDebugUtility() { return nullptr; }
  virtual int DrusaInterruptCtrl(bool) { return 0; }
  virtual int DrusaIntEventClear() { return 0; }
  virtual uint64_t DrusaIntTimeStamp() { return 0; }
  virtual int IvekInterruptCtrl(bool) { return 0; }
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
  virtual int GpioIsrRegister(uint32_t index, vrm::Semaphore handler);
  virtual int GpioIsrUnregister(uint32_t index, vrm::Semaphore handler);
  virtual int GpioIsrClear(uint32_t index);
  virtual int IsMsBEInitRequried() { return 0; }
  virtual int MsBEInit() { return 0; }

  // Board GPIO, by row of the board's map.
  void GpioSet(uint32_t index, bool on);
  int GpioRead(uint32_t index);
  const sGPIOMapEntry* GpioEntryGet(uint32_t index) const;
  void GpioInfo() const;
  void GeneralGpioDeinit();

  void DefaultISPClkControlSet(eISPClock clock, uint32_t mhz);
  int CheckSkipDeviceDiscovery();
  int StaticTunablesCheck();
  void ResetParams();
  const sSystemConfig* SysConfigGet() const { return &sysConfig_; }
  sSystemConfig* SysConfigGet() { return &sysConfig_; }

  int32_t StatsMasterGet() const { return statsMaster_; }
  void StatsMasterSet(int32_t channel) { statsMaster_ = channel; }
  uint32_t StatsMasterModeGet() const { return statsMasterMode_; }
  void StatsMasterModeSet(uint32_t mode) { statsMasterMode_ = mode; }
  bool IsPortraitModeSet() const { return portraitMode_ != 0; }
  uint16_t FreqDitherModeGet() const { return freqDitherMode_; }
  void FreqDitherModeSet(uint16_t mode) { freqDitherMode_ = mode; }
  uint32_t DefaultISPClkControlGet() const { return defaultClock_; }
  uint32_t DefaultISPClkInMHzGet() const { return defaultClockMHz_; }
  uint32_t IrRgbGet() const { return irRgb_; }
  CSMBusControllerDummy* DummyInstanceGet() const { return dummySmb_; }
  CLPDPWexa* LPDPInstanceGet() const { return lpdp_; }
  CPowerSupply* PowerSupplyGet() const { return powerSupply_; }
  TunableManager* TunableManagerGet() const { return tunableManager_; }
  uint32_t BusUsedMaskGet() const { return busUsedMask_; }
  CISPTimer* ISPTimerGet();
  void ISPTimerReturn(CISPTimer* timer);

  // Channels and groups.
  static void ChannelMappingInit();
  static connectivity* ConnectivitiesGet(uint32_t channel);
  static void MasterChannelSet(uint32_t channel, int32_t master);
  static int32_t MasterChannelGet(uint32_t channel);
  static void Master3AChannelSet(uint32_t channel, int32_t master);
  static int32_t Master3AChannelGet(uint32_t channel);
  static void SifInterfaceUpdate(uint32_t channel, int32_t sif);
  static bool SpmiBusUsed(uint32_t bus);
  static CPowerSupply* PowerDiscoverSMB(const char* name, vrm::CObject* parent);
  static CPowerSupply* PowerDiscoverSPMI(const char* name, vrm::CObject* parent);
  static uint32_t GetDeviceStrobeNTCVoltageMap();
  static uint32_t GetDeviceStrobeIVFMVoltageMap();

 protected:
  struct sTimerSlot {
    CISPTimer* timer;
    uint8_t free;
  };

  CSMBusController* smb_[kIspBuses] = {};
  CSMBusControllerDummy* dummySmb_ = nullptr;
  TunableManager* tunableManager_ = nullptr;
  int32_t statsMaster_ = -1;
  uint32_t irRgb_ = 0;
  uint8_t portraitMode_ = 0;
  uint32_t statsMasterMode_ = 0;
  uint32_t streamIdTable_[kStreamIdWords] = {};
  uint8_t streamIdRotation_ = 0;
  uint32_t dsIdClrRegBase_[4] = {};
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
};

}  // namespace irisk
