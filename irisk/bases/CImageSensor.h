// The interface through which capture, control and the host commands drive an image sensor, and
// the base of every sensor driver: each operation has a default here, which a driver overrides
// where its part does more. The base also carries what all drivers share: register lists sent in
// bursts, register-list searches, a CRC-8, the calibration-memory copy, the module data taken from
// the calibration memory, the user's register overrides and a per-sensor event log.
//
// Results: 0 for success, non-zero (1 unless said) for a failure or an operation that the sensor
// does not support. Configuration indices are unsigned; the current one is -1 until a driver's
// ConfigSet records one. Every bus transfer goes to the sensor's 16-bit device address with the
// controller's default time-out.
//
// The calls run on the capture and control tasks; the base takes no lock of its own.

#pragma once

#include <cstddef>
#include <cstdint>

#include "irisk/abi/rect.h"
#include "irisk/bases/CDeviceDriverPeripheral.h"
#include "irisk/bases/image_sensor_records.h"

namespace irisk {

class CSMBusController;
class CNVStorageSerialNumber;
class CNVStorageColorCal;
class CNVStorageLscCal;
class CNVStorageDpc;
class CNVStorageCilCal;
struct sImageRotationCorrection;
struct sOisCalData;
struct sApsCalData;
struct sDistortionCalData;
struct sExtBaseCalData;

/// What the serial-number section of a module's calibration memory decodes to.
struct sModuleSerialData {
  int32_t moduleId;    // 0 or below: unknown
  const char* serial;  // null: none
  bool hasDate;
  uint16_t year;
  uint8_t month;
  uint8_t day;
  bool hasConfig;
  uint8_t lensId;
  uint8_t irFilterId;
  uint8_t config;
  uint8_t configExtra;
  uint8_t actuatorId;
  int32_t nvmRevision;  // 0 or below: unknown
};

/// What the colour-calibration section decodes to.
struct sModuleColourData {
  uint32_t mode;  // 0 selects set 0, 1 set 1; any other stores nothing
  uint32_t scaleShift;
  int32_t rgA;  // ratios at illuminant A and at D50; 0 or below: absent
  int32_t bgA;
  int32_t rgD50;
  int32_t bgD50;
};

class CImageSensor : public CDeviceDriverPeripheral {
 public:
  static constexpr uint32_t kNoValue = 0xFFFFFFFF;
  static constexpr uint16_t kNoFrameCountRegister = 0xFFFF;
  static constexpr int kEventLogEntries = 256;
  static constexpr int kCustomSettings = 64;
  /// The most registers that one burst write carries.
  static constexpr uint32_t kBurstRegisters = 59;
  static constexpr uint16_t kUnityRatio = 256;
  /// The name of a simulating sensor's core, its child.
  static constexpr const char* kSimulatedCoreName = "fakeSensorCore";

  struct sEvent {
    uint32_t type;  // evtType
    uint32_t reserved;
    union {
      struct {
        uint64_t timestamp;  // ISP time code
        uint32_t frameCount;
      } frame;
      struct {
        uint32_t first;
        uint32_t second;
      } words;
    };
  };

  /// `registerBase` is not used: a sensor is reached through `bus` alone. With `simulate` set the
  /// sensor carries a simulated core that streams frames without hardware.
  CImageSensor(const char* name, vrm::CObject* parent, void* registerBase, CSMBusController* bus,
               uint16_t deviceAddress, const sSensorModuleDeviceData* moduleData, bool simulate);
  ~CImageSensor() override;

  // Object, device and power.
  uint64_t SpecialFn(uint64_t code, uint64_t b, uint64_t c, uint64_t d) override;
  void Info() const override;
  int Reset() override { return 0; }
  int Standby(bool) override { return 0; }
  void PowerRailUpdate(const sPowerRailInfo* rails) override;

  // Register programming and link.
  virtual int InitSettingsSet(uint32_t index) = 0;
  /// Bursts of consecutive registers; the first non-zero bus status, or 0.
  virtual uint32_t sendSensorConfig(uint32_t count, const uint16_t* pairs);
  /// The same bursts queued and triggered together; each is packed over `pairs`, which the
  /// controller reads until the batch has gone. The first non-zero status, or Trigger's.
  virtual uint32_t sendSensorConfigQueued(uint32_t count, uint16_t* pairs);
  virtual int FullLinkTraining() { return 1; }
  virtual int FastLinkTraining();
  virtual void RegisterListSearch(const sRegSearchEntry* entries, uint16_t count,
                                  const uint16_t* list, uint32_t listCount, uint8_t* out,
                                  bool useDefaults);
  virtual uint32_t OrientationRegValGet(eImageSensorOrientation) { return 0; }
  virtual uint32_t OrientationFirstPixGet(eImageSensorOrientation) { return 4; }

  // Calibration memory and module.
  /// Bytes copied from the calibration-memory copy.
  virtual uint32_t NVMDataGet(uint32_t offset, uint8_t* destination, uint32_t length, bool reload);
  virtual void NVMDataLoadFromSensor(uint32_t, uint32_t) {}
  virtual void NVMParserInit() {}
  virtual int ModuleInfoGet() = 0;
  virtual int SpareModuleOpA() { return 0; }
  virtual void SpareModuleOpB() {}
  virtual int ImageRotationCorrectionGet(sImageRotationCorrection*) { return 1; }
  virtual uint32_t NumTestPatternsGet() const { return testPatternCount; }

  // Configuration and clocks.
  virtual int ConfigSet(uint32_t configuration) = 0;
  virtual int ConfigUpdate(uint32_t) { return 0; }
  /// Null for a configuration that the sensor does not have.
  virtual const sCImageSensorConfig* ConfigGet(uint32_t configuration) = 0;
  virtual void ImageDataRegionGet(uint32_t configuration, sBTRect* rect);
  virtual int16_t CurrentConfigGet() const { return currentConfig; }
  virtual int16_t CurrentConfigAltGet() const { return currentConfigAlt; }
  virtual int ChargePumpFreqConfigSet(uint32_t selection);
  virtual uint32_t ChargePumpFreqGet(uint32_t) { return 0; }
  virtual int MipiFreqConfigSet(uint32_t selection);
  virtual uint32_t MipiFreqGet(uint32_t) { return 0; }
  virtual uint64_t LpdpFreqGet(uint32_t) { return 0; }
  virtual uint32_t PixFreqGet(uint32_t) { return 0; }
  virtual int CurrAgileFreqArraySet(uint32_t index, uint32_t* array, uint32_t count);
  virtual int SetOrientation(uint32_t orientation);
  virtual int FrameRateSet(uint16_t rate) = 0;

  // Exposure and gain.
  virtual int AESettingsUpdate(uBTColorEntry16 analogGain, uint32_t exposure,
                               uBTColorEntry16 digitalGain);
  virtual int AnalogGainUpdate(uBTColorEntry16 gain) = 0;
  virtual int AnalogGainUpdate(uBTColorEntry16 gain, uBTColorEntry16) {
    return AnalogGainUpdate(gain);
  }
  virtual int DigitalGainUpdate(uBTColorEntry16 gain) = 0;
  virtual int DigitalGainUpdate(uBTColorEntry16 gain, uBTColorEntry16) {
    return DigitalGainUpdate(gain);
  }
  virtual void MainClockSet(uint32_t hz) { pixelRate = hz; }
  virtual uint32_t MainClockGet() const { return pixelRate; }
  virtual uint32_t ExposureUpdateDelayGet() const { return 1; }
  virtual uint32_t GainUpdateDelayGet() const { return 0; }
  virtual int IsUpdateAllowed(eImageSensorUpdateType, bool) { return 1; }
  /// Whether updates of this kind are to be fitted into the vertical blank; none by default.
  virtual bool UpdateTimedGet(eImageSensorUpdateType) { return false; }
  /// The exposure in main-clock periods.
  virtual int ExposureTimeUpdate(uint32_t microseconds);
  virtual uint32_t FineIntegrationGet(uint32_t) const { return 0; }
  virtual uint32_t coarseIntLinesMinGet(uint32_t) { return 1; }
  virtual int ExposureUpdate(uint32_t exposure) = 0;
  virtual int ExposureUpdate(uint32_t exposure, uint32_t) { return ExposureUpdate(exposure); }
  virtual int ExposureWithTotalVUpdate(uint32_t frameLength, uint32_t exposure) = 0;
  virtual int ExposureWithTotalVUpdate(uint32_t frameLength, uint32_t, uint32_t exposure,
                                       uint32_t) {
    return ExposureWithTotalVUpdate(frameLength, exposure);
  }

  // Streaming.
  virtual void StreamingStartSimulate();
  virtual void StreamingStopSimulate();
  virtual int StreamingStart() = 0;
  virtual int StreamingStop() = 0;
  virtual int StreamingStart(uint32_t, uint32_t, uint32_t) { return 0; }
  virtual int StreamingStart(uint32_t, uint32_t, uint32_t, uint32_t) { return 0; }
  virtual int StreamingStart(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) { return 0; }
  virtual int SpareStreamingOpA() { return 1; }
  virtual int SpareStreamingOpB() { return 0; }
  virtual void ContextSwitchStreamingSuspend() {}
  virtual void ContextSwitchStreamingResume() {}

  // Frame geometry and timing.
  virtual int OutputSizeSet(uint16_t width, uint16_t height) = 0;
  virtual int StartPositionSet(uint16_t x, uint16_t y) = 0;
  virtual int TotalVSizeSet(uint32_t lines) = 0;
  virtual int TotalVSizeSet(uint32_t lines, uint32_t) { return TotalVSizeSet(lines); }
  virtual uint32_t TotalVSizeGet() const { return frameLength; }
  virtual uint16_t TotalHSizeGet() const { return lineLength; }
  virtual uint32_t TotalHSizeSPDGet() const { return 0; }
  virtual uint16_t LineValueGet() const { return lineValue; }
  virtual uint32_t OffsetForSifrRDHeightGet() { return 0; }
  virtual uint32_t OffsetForSifrRDHeightGet(uint32_t) { return 0; }
  virtual float LineTimeGet() const { return lineTime; }
  /// The lines of a frame that an exposure cannot use.
  virtual uint32_t ExposureMarginGet() const { return 0; }
  virtual float FrameTimeGet() const { return static_cast<float>(frameLength) * lineTime; }
  virtual float MinFrameTimeGet();
  virtual float ReadOutTimeGet();
  virtual uint32_t GetMinVSizeForBracketing();

  // Test pattern, flash and clocks.
  virtual int TestPatternSet(uint32_t, bool) { return 0; }
  virtual int FlashOutPulseConfig(float, float) { return 0; }
  virtual int FlashOutRequest(bool) { return 0; }
  virtual int StrobeOutputSelect(eImageSensorStrobeOutputType) { return 0; }
  virtual int FlashOutTrigger() { return 0; }
  /// Keeps the first 64 entries of a longer list.
  virtual void CustomSettingsSet(uint16_t count, const uint16_t* addresses, const uint8_t* values);
  virtual void CustomSettingsProgram();
  virtual void InputClockSet(uint32_t hz) { inputClock = hz; }
  virtual int InverseBinningGainFactorSet(uint16_t) { return 0; }
  /// 8.8; 256 until a driver sets it.
  virtual uint16_t InverseBinningGainGet() const { return inverseBinningGain; }
  virtual uint32_t BinningFactorGet() const { return binningFactor; }
  virtual float SensorTemperatureReadGet() { return static_cast<float>(temperature); }
  virtual float SensorAuxFloatGet() const { return auxFloat; }
  virtual void SensorAgileMipiTrigger() {}

  // Information, context switch and defects.
  virtual int InfoGet(sCImageSensorInfo* info) = 0;
  virtual uint32_t LatchPointLineCountGet(eImageSensorUpdateType type) = 0;
  virtual uint32_t ContextSwitchConfigGet(uint32_t) { return 0xFFFF; }
  virtual const sCImageSensorConfig* ContextSensorConfigGet(uint32_t configuration,
                                                            eContextSwitchConfiguration) {
    return ConfigGet(configuration);
  }
  virtual int ContextSwitch(uint32_t) { return 0; }
  virtual void StaticDefectTableGet(uint32_t, sCImageSensorStaticDefecTableInfo* table,
                                    uint32_t* count, sCIspStaticDPCData*);
  virtual int SensorAnalogGainQuery(uint16_t& gain) = 0;
  /// The exposure rounded down to whole lines, and never below one line.
  virtual uint32_t SensorShutterValueQuery(uint32_t exposure);
  virtual uint32_t SifrReadoutOffsetQuery(uint32_t value) { return value; }
  virtual uint32_t SensorExtraVBGet() { return 0; }
  virtual void PerModuleLSCInfoGet(uint8_t* a, uint8_t* b, uint16_t* c);
  virtual void PerModuleLSCGet(uint8_t* valid, uint8_t*, float*, float*);
  virtual void PerModuleComputeUniformLSCGridPos(uint8_t columns, uint8_t rows, float x0, float x1,
                                                 float y0, float y1, float* xs, float* ys);
  virtual int SpareLscOp() { return 0; }
  virtual int BLCUpdateSuspend() { return 0; }
  virtual int BLCUpdateResume() { return 0; }
  virtual int BlackLevelClampEnable(bool) { return 0; }
  virtual uint32_t IsContextSwitchRequired(eContextSwitchConfiguration current,
                                           eContextSwitchConfiguration requested,
                                           eContextSwitchConfiguration* out);

  // HDR and binning.
  /// Non-zero when the sensor asks for the factory's focus synchronisation.
  virtual uint8_t FactoryAFSyncGet() const { return factoryAFSync; }
  virtual void UpdateHdrWB(uint16_t first, uint16_t second);
  virtual int IsHDRConfiguration(uint32_t) { return 0; }
  virtual int IsNonQudraConfiguration(uint32_t) { return 0; }
  virtual int UpdateHdrRatio(uint16_t requested);
  virtual uint32_t HDRUpdateDelayGet(uint16_t, uint16_t) { return 0; }
  virtual void HdrRatioSet(uint16_t ratio) { hdrRatio = ratio; }
  virtual uint16_t HdrRatioGet();
  virtual uint16_t SIFRRatioGet() { return kUnityRatio; }
  virtual int SifrSkipRatioSet(uint32_t) { return 0; }
  /// Whether the sensor has a second (SIFR) readout at all.
  virtual bool SifrSupportGet() { return false; }
  virtual uint32_t SifrSkipRatioGet() { return 0; }
  /// Whether the second readout keeps the frame's height while it skips no frame.
  virtual bool SifrWithoutSkipGet() { return false; }
  virtual int SplitPDOnGet() { return 0; }
  virtual uint32_t PixelMaxValueGet(uint32_t configuration);
  virtual void HDRConfigGet(uint32_t configuration, uint32_t, sSensorHDRInfo* info);
  virtual void HDRConfigUpdate(uint32_t) {}
  virtual int SetBinningMode(eImageSensorBinningType) { return 0; }
  virtual void BinningModeSupportGet(uint32_t, uint32_t* out);
  virtual int getSensorSerialNumString() { return 1; }
  virtual int getModSerialNumberFromFdr(sCImageSensorModuleSerialNumberInfo*) { return 1; }
  virtual int getModSerialNumberFromSensor(sCImageSensorModuleSerialNumberInfo*) { return 1; }
  virtual uint32_t MinEITGet(uint32_t configuration);
  /// Microseconds of the longest frame of the configuration; 0 without a frame rate.
  virtual uint32_t MaxIntegrationTimeGet(uint32_t configuration);
  virtual uint64_t SpareNonImageOp(uint32_t) { return 0; }
  virtual uint64_t NonImageDataMaxSizeGet(uint32_t) { return 0; }

  // Streams, thumbnails, focus pixels and calibrations.
  virtual void StreamInfoSet(uint32_t) {}
  /// The sensor's streams, indexed by eImageSensorDataType.
  virtual sSensorStreamInfo* StreamInfoGet(uint32_t) { return streamInfo; }
  virtual void ThumbnailSet(uint64_t, uint64_t) {}
  virtual void ThumbnailGet(uint32_t, uint32_t*, uint32_t*, uint64_t*, uint64_t*) {}
  virtual void ThumbnailEnable(eImageSensorDataType, bool) {}
  virtual uint64_t FocusPixelMaxCountGet(bool) { return 0; }
  virtual int OisCalDataGet(sOisCalData*) { return 1; }
  virtual int ApsCalDataGet(sApsCalData*) { return 1; }
  virtual int UpdateApsCalData(eLensApsCalibrationSource) { return 1; }
  virtual int DistCalDataGet(sDistortionCalData*) { return 1; }
  virtual int DistCalDataSecondaryGet(sDistortionCalData*) { return 1; }
  virtual int ExtBaseCalDataGet(sExtBaseCalData*) { return 1; }
  virtual int DacFromPFL() { return 1; }
  virtual int ExtBaseCalDataSet(sExtBaseCalData*) { return 1; }
  virtual int OisCalFudgeFactorSet(float) { return 0; }
  virtual void PDAFInfoGet(uint32_t, PDAF::Sensor* sensor);
  /// The address of the phase-detection processor preset of the mode; 0 without one.
  virtual uint64_t PDPPresetGet(uint32_t) { return 0; }
  virtual int ConfigBinningModeGet(uint32_t configuration);
  virtual void SidebandDisable(uint32_t) {}
  virtual uint32_t GetEmbDataHdrSize(uint32_t) { return 0; }
  virtual int SpareEmbOpA() { return 0; }
  virtual int SpareEmbOpB() { return 1; }
  virtual int LpdpLinkTraining();
  virtual uint32_t CreateNewConfig(uint8_t, uint16_t, uint16_t, uint16_t, uint16_t);
  /// Takes the module data from the calibration-memory sections that are given and valid.
  virtual void NVStorageInit(CNVStorageSerialNumber* serial, CNVStorageColorCal* colour,
                             CNVStorageLscCal* lsc, CNVStorageDpc* dpc, CNVStorageCilCal* cil);
  virtual void ReadBlackLevel(int* first, int* second, bool, bool, bool);
  virtual void ReadEVMBlackLevel(int* levels, bool, bool);

  // Sync, link and secure boot.
  virtual void SetSyncMode(eImageSensorMultiSync mode) { syncMode = mode; }
  virtual eImageSensorMultiSync SyncModeGet() const { return syncMode; }
  virtual void SyncValueSet(uint32_t value) { syncParameter = value; }
  virtual void SyncFlagSet(uint8_t flag) { syncFlag = flag; }
  virtual uint32_t InterfaceType() { return 0; }
  virtual uint32_t GetLPDPChannelAssignment(int) { return kNoValue; }
  virtual uint32_t GetProjectID() { return 0; }
  virtual uint32_t GetProjectVer() { return 0; }
  virtual void FrameSkipIntervalSet(uint32_t) {}
  virtual uint32_t GetCITLossForSPD(uint32_t) { return 0; }
  virtual void ReadOutSizeSet(bool, uint16_t, uint16_t, uint16_t, uint16_t, uint16_t, bool) {}
  virtual vrm::CObject* LedDriver() { return nullptr; }
  /// Configuration 0xFFFFFFFF is the current one.
  virtual void ReadOutOffsetGet(uint16_t* x, uint16_t* y, uint32_t configuration);
  virtual void AttachSema(uint64_t frameStart, uint64_t frameEnd1, uint64_t frameEnd2);
  virtual int SensorHsOutputLevelSet(uint16_t) { return 1; }
  virtual int ValidateConfig() { return 0; }
  /// The three values of the fit of focus DAC against lens position: slope x 1000, offset and
  /// intercept x 1000.
  virtual void PFLDacFitGet(float* slope, float* offset, float* intercept);
  virtual int SecureBootSeqSet(void*, uint32_t) { return 1; }
  virtual int EmbeddedDataSet(eImageSensorEmbeddedDataType, void*, uint32_t) { return 1; }
  virtual uint16_t ModuleValueGet();
  virtual int SpareBootOpA() { return 0; }
  virtual int PublicKeyGet(uint8_t*, uint32_t, uint8_t*, uint32_t) { return 0; }
  virtual int AttestKeyGet(uint8_t*, uint32_t, uint8_t*, uint32_t) { return 0; }
  virtual int AttestKeySet(uint8_t*, uint32_t) { return 0; }
  virtual int PublicKeySet(uint8_t*, uint32_t, uint64_t, uint8_t*, uint32_t) { return 0; }
  virtual int IsBootRequired() { return 0; }
  /// Whether the sensor's start-up has finished; a sensor without one is always ready.
  virtual int IsBootDone() { return 1; }
  virtual int Boot() { return 1; }
  virtual void OpticalCenterGet(int16_t* x, int16_t* y);
  virtual int IsSifrOnGet(uint32_t) { return 0; }
  /// Whether the sensor's secondary readout runs apart from the primary one in the current mode.
  virtual int IsSifrSeparateGet() { return 0; }
  /// Whether the sensor supplies its own statistics, so that the ISP's are not sent on.
  virtual int IsStatsOverride() { return 0; }
  virtual uint32_t SifrBinningFactorGet(uint32_t) { return 1; }
  virtual void GetBasicModuleInfo(bool* a, bool* b, eSensorType* type, bool* d);
  virtual void SensorDigitalCropGet(uint16_t* x, uint16_t* y);
  virtual uint32_t FrameSizeQuery(uint32_t value, bool) { return value; }
  virtual void UpdateQuietTime() {}
  virtual int FPDCGet(sCIspCmdChSensorFPDCGet* record);
  virtual uint64_t GetSplitPDConfig() { return 0; }
  virtual int SplitPDCropSet(uint16_t, uint16_t, uint16_t, uint16_t) { return 0; }
  /// The split phase-detection readout as it runs; false for a sensor without one.
  virtual bool SplitPDInfoGet(sSensorSplitPDInfo*) { return false; }
  virtual uint32_t SplitPDEnable(bool) { return kNoValue; }
  virtual uint32_t SplitPDLumiOutEnable(bool) { return kNoValue; }
  virtual void SplitPDLineTimeUpdate(bool) {}
  virtual int ConfigSplitPDSupported(uint32_t) { return 0; }
  /// The capture channel that the probe gives, 0xFFFFFFFF until then.
  virtual void CameraChannelSet(uint64_t channel) { cameraChannel = channel; }
  virtual uint64_t CameraChannelGet() const { return cameraChannel; }
  virtual float GetFixedPinHoleFocalLength(bool& valid);
  virtual int IsReadOutWindowSupported() { return 1; }
  virtual bool IsTofKind() const { return kind == kSensorKindTimeOfFlight; }
  virtual int shouldReconfigureFSyncTimer() { return 0; }
  virtual bool IsIrKind() const { return kind == kSensorKindInfrared; }
  virtual bool IsKindOne() const { return kind == kSensorKindOne; }
  virtual bool IsDefaultKind() const { return kind == kSensorKindDefault; }
  virtual void SiblingSensorSet(CImageSensor*) {}
  virtual int ParseEmbeddedData(void*, uint64_t) { return 0; }
  virtual int GetExpoSettingFromEmbeddedData(uBTColorEntry16*, uBTColorEntry16*, uint32_t*) {
    return 0;
  }
  virtual eSensorType SensorTypeGet(uint32_t configuration);
  virtual void ScanWindowGet(uint32_t configuration, uint16_t* first, uint16_t* second);
  virtual void SensorConfigsPrint();
  virtual void SpareDebugOp() {}
  virtual uint16_t GetFrameCntRegAddr() { return kNoFrameCountRegister; }
  /// The sensor's frame counter byte; 0xFFFFFFFF without a counter or when the read fails.
  virtual uint32_t GetFrameCount();
  virtual void MiscEventUpdate(evtType, uint64_t, void*, void*) {}
  /// Whether a paired sensor follows this one's updates.
  virtual void SiblingUpdateEnable(bool) {}
  virtual int IsModuleConfigLoaded() { return moduleInfo->moduleConfigLoaded != 0; }
  virtual void SensorNVMParserInit() {}

  // Not virtual.
  int PixFreqConfigSet(uint32_t selection);
  bool IsExternalNVMDataLoaded(uint32_t, uint32_t) const { return moduleData != nullptr; }
  /// Writes the entry of the counter modulo 256, over whatever it held.
  void EventLog(evtType type, uint64_t value, uint32_t word);
  void EventDump() const;
  /// MSB first, initial 0, no reflection; `polynomial` without its x^8 term, x^0 implied.
  static uint8_t ComputeCRC8(const uint8_t* data, uint32_t length, uint8_t polynomial);
  void NVStorageModSerialNumReloadModule(sCImageSensorModuleSerialNumberInfo* info) const;
  /// The module data of a decoded serial-number section and colour-calibration section.
  void ModuleSerialTake(const sModuleSerialData& serial);
  void ModuleColourTake(const sModuleColourData& colour);
  /// Points the driver at another bus, and back at its own.
  void BusReplace(CSMBusController* bus);
  void BusRestore() { IOControllerRestore(); }
  CSMBusController* Bus() const;

  uint16_t DeviceAddressGet() const { return deviceAddress; }
  /// Whether the frames come from a simulated core rather than from the sensor.
  bool IsSimulated() const { return simulatedCore != nullptr; }
  /// The ISP time code at which the simulated core started its last frame; 0 without one.
  uint64_t SimulatedFrameStartTime() const;
  /// The rate of the simulated core's frames, frames per second x 256, whatever mode this driver
  /// was given; 0 without one.
  uint16_t SimulatedFrameRateGet();
  /// Whether the sensor says it is streaming.
  bool IsStreamingGet() const { return streaming != 0; }
  /// Set by the lens calibrations around their temperature reads: the sensor is then read even
  /// while it is not streaming. The caller clears it again.
  void TemperatureForceReadSet(bool on) { temperatureForceRead = on ? 1 : 0; }
  const sCImageSensorModuleInfo& ModuleInfo() const { return *moduleInfo; }
  const sEvent& EventGet(int slot) const { return events[slot]; }
  uint32_t EventCounterGet() const { return eventCounter; }
  uint16_t CustomSettingsCountGet() const { return customCount; }
  // The link and clock frequencies: the selected entry of each table, and the table's size.
  uint32_t MipiFreqIndexGet() const { return mipiFreqIndex; }
  uint32_t MipiFreqCountGet() const { return mipiFreqCount; }
  uint32_t ChargePumpIndexGet() const { return chargePumpIndex; }
  uint32_t ChargePumpCountGet() const { return chargePumpCount; }
  uint32_t AgileFreqIndexGet() const { return agileFreqIndex; }
  uint32_t AgileFreqCountGet() const { return agileFreqCount; }
  uint32_t PixFreqIndexGet() const { return pixFreqIndex; }
  const CNVStorageLscCal* LscCalGet() const { return lscCal; }

 protected:
  /// The current configuration's descriptor, or null.
  const sCImageSensorConfig* CurrentConfigDescriptor();
  /// The descriptor of `configuration`, 0xFFFFFFFF meaning the current one.
  const sCImageSensorConfig* DescriptorOf(uint32_t configuration);
  /// The binning factors of the sensors that bin two lines: factor 256 is unbinned (gain 1x,
  /// factor 1), 64 binned by two (gain 4x, factor 2); any other keeps the gain at factor 1. 0.
  int InverseBinningFactorsTake(uint16_t factor);
  /// The HDR description of a sensor without HDR modes: unity ratio, the mode's black level and
  /// its largest pixel value as both white levels.
  void NonHdrConfigGet(uint32_t configuration, sSensorHDRInfo* info);

  sEvent* events = nullptr;
  uint32_t eventCounter = 0;
  uint32_t eventCapacity = kEventLogEntries;
  eImageSensorKind kind = kSensorKindDefault;
  const sSensorModuleDeviceData* moduleData = nullptr;
  /// Streams simulated frames when the sensor was made with its simulate flag; null otherwise.
  CImageSensor* simulatedCore = nullptr;
  uint32_t pixelRate = 0;  // Hz
  uint16_t deviceAddress = 0;
  uint16_t lineLength = 0;   // pixel clocks per line
  uint32_t frameLength = 0;  // lines per frame
  /// The lines of a frame that an exposure cannot use, where a driver keeps the figure here.
  uint16_t exposureMarginLines = 0;
  uint16_t lineValue = 0;
  const sCfgRegSetting* pCfgRegSettings = nullptr;
  uint32_t configCount = 0;
  uint32_t configVersion = 0;  // major in bits 16-23, minor 8-15, patch 0-7
  int16_t currentConfig = -1;
  uint32_t mipiFreqCount = 1;
  uint32_t mipiFreqIndex = 0;
  uint32_t pixFreqCount = 0;
  uint32_t pixFreqIndex = 0;
  uint32_t agileFreqCount = 1;
  uint32_t agileFreqIndex = 0;
  uint32_t agileFreqPrevious = 0;
  uint32_t chargePumpIndex = 0;
  uint32_t chargePumpCount = 1;
  int16_t currentConfigAlt = 0;
  uint16_t inverseBinningGain = 256;
  uint32_t binningFactor = 1;
  uint32_t inputClock = 0;
  uint8_t skipNvmReload = 0;  // NVMDataGet then takes the copy as it is
  /// Set by a driver once its whole calibration memory has been read from the sensor.
  uint8_t nvmLoaded = 0;
  // Upright (1: no flip, red first) until the board's wiring names another mounting: a probe
  // passes only the orientations 1 to 4 on, and 0 names no colour order.
  uint32_t orientation = 1;
  uint32_t testPatternCount = 0;
  sCImageSensorModuleInfo* moduleInfo = nullptr;
  uint16_t customCount = 0;
  struct {
    uint16_t address;
    uint8_t value;
  } custom[kCustomSettings] = {};
  float pflDacFit[3] = {};
  int16_t temperature = -1;
  uint8_t temperatureForceRead = 0;
  float auxFloat = 0.0f;
  uint8_t factoryAFSync = 0;
  float lineTime = 0.0f;
  CNVStorageLscCal* lscCal = nullptr;
  uint16_t hdrRatioRequested = kUnityRatio;
  uint16_t hdrRatio = kUnityRatio;
  uint32_t hdrWbGains = 0;  // first gain in the high half
  sSensorStreamInfo streamInfo[kSensorDataTypes] = {};
  eImageSensorMultiSync syncMode = {};
  uint32_t syncParameter = 0;
  uint8_t syncFlag = 0;
  sPowerRailInfo railInfo;
  uint64_t cameraChannel = 0xFFFFFFFF;
  uint8_t fastLinkTraining = 0;  // 0 selects full link training
  uint16_t outputLevel = 0;      // serial-link output swing, mV
  uint8_t streaming = 0;
  uint8_t powered = 0;  // the time-of-flight drivers' power flag
  // Kept for the derived drivers.
  int16_t driverShort = -1;
  int32_t driverWord = -1;
  uint8_t driverByte0 = 0;
  uint8_t driverByte1 = 255;
  uint32_t driverValue = 0;
  uint8_t driverByte2 = 1;
};

}  // namespace irisk
