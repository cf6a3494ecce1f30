// The IMX257: a fixed 1920 x 1080 bring-up sensor whose pixel data leaves the module over a
// DisplayPort-style main link that the sensor's own link controller drives, to the ISP's
// serial-link receiver. Its registers, the link controller's and its AUX channel's among them, are
// reached over I2C at 0x10 with 16-bit register addresses; every write is an immediate 8-bit one.
//
// It has one mode, and no per-frame control, calibration memory or lens shading: exposure, gain
// and frame length are accepted and do nothing. What it has of its own is the link bring-up in
// FullLinkTraining: the controller's firmware upload, its set-up, the video timing, the main link,
// the receiver's link rate and lane count over AUX and the training-pattern sequence. The
// bring-up prints each step and goes on past a failed AUX transaction.
//
// The calls run on the capture task; the driver takes no lock of its own.

#pragma once

#include <cstdint>

#include "irisk/bases/CImageSensor.h"

namespace irisk {

class CImageSensorIMX257 final : public CImageSensor {
 public:
  static constexpr uint32_t kSensorId = 0x257;
  static constexpr uint32_t kNvmBytes = 2048;
  /// The link's video modes: 640 x 480, 4032 x 3024, 3264 x 2448, 2752 x 1936 and 1920 x 1080.
  static constexpr uint32_t kVideoModes = 5;
  static constexpr uint32_t kVideoMode1080p = 4;
  /// Reads of the controller's ready bit before the upload goes on without it.
  static constexpr uint32_t kFirmwareReadyPolls = 10000;

  /// The training patterns of imx257v_setup_test_pattern.
  static constexpr uint8_t kPatternOne = 0x21;    // pattern 1, scrambling off
  static constexpr uint8_t kPatternThree = 0x23;  // pattern 3, scrambling off, drive level 1
  static constexpr uint8_t kPatternOff = 0;       // normal video

  /// The generic table's probe: as the five-argument form.
  static CImageSensor* IsAttached(CSMBusController* bus, const char* name, vrm::CObject* owner,
                                  uint64_t moduleRecord, uint8_t option, uint32_t channel);
  /// Null when the module record names another sensor, the identity read fails or gives another
  /// chip. There is no power sequence.
  static CImageSensor* IsAttached(CSMBusController* bus, const char* name, vrm::CObject* owner,
                                  const sSensorModuleDeviceData* moduleData, uint8_t option);

  CImageSensorIMX257(const char* name, vrm::CObject* parent, CSMBusController* bus,
                     const sSensorModuleDeviceData* moduleData);
  ~CImageSensorIMX257() override = default;

  uint64_t IDGet() const override { return kSensorId; }
  int Reset() override;
  int Standby(bool enter) override;
  int InitSettingsSet(uint32_t) override { return 0; }
  int FullLinkTraining() override;
  void NVMDataLoadFromSensor(uint32_t, uint32_t) override {}
  int ModuleInfoGet() override { return 0; }
  void InputClockSet(uint32_t) override {}
  int FlashOutRequest(bool) override { return 0; }
  int ContextSwitch(uint32_t) override { return 0; }
  void PerModuleLSCInfoGet(uint8_t*, uint8_t*, uint16_t*) override {}
  void PerModuleLSCGet(uint8_t*, uint8_t*, float*, float*) override {}
  void UpdateHdrWB(uint16_t, uint16_t) override {}
  void HDRConfigGet(uint32_t, uint32_t, sSensorHDRInfo*) override {}
  void HDRConfigUpdate(uint32_t) override {}
  void BinningModeSupportGet(uint32_t, uint32_t*) override {}
  int OutputSizeSet(uint16_t, uint16_t) override { return 0; }
  int StartPositionSet(uint16_t, uint16_t) override { return 0; }
  int ConfigSet(uint32_t) override { return 0; }
  int ConfigUpdate(uint32_t mode) override { return static_cast<int>(mode); }
  /// The one mode, whatever the index.
  const sCImageSensorConfig* ConfigGet(uint32_t mode) override;
  int MipiFreqConfigSet(uint32_t) override { return 0; }
  uint32_t MipiFreqGet(uint32_t) override { return 0; }
  uint32_t PixFreqGet(uint32_t) override { return 0; }
  int FrameRateSet(uint16_t) override { return 1; }
  int AnalogGainUpdate(uBTColorEntry16) override { return 0; }
  int DigitalGainUpdate(uBTColorEntry16) override { return 0; }
  int ExposureUpdate(uint32_t) override { return 0; }
  int ExposureWithTotalVUpdate(uint32_t, uint32_t) override { return 0; }
  int TotalVSizeSet(uint32_t) override { return 0; }
  int StreamingStart() override;
  int StreamingStop() override;
  void ContextSwitchStreamingSuspend() override { StreamingStop(); }
  void ContextSwitchStreamingResume() override { StreamingStart(); }
  /// Sends whatever is queued; the trigger's result.
  int TestPatternSet(uint32_t, bool) override;
  float SensorTemperatureReadGet() override { return 0.0f; }
  int InfoGet(sCImageSensorInfo* info) override;
  uint32_t LatchPointLineCountGet(eImageSensorUpdateType) override { return 0; }
  const sCImageSensorConfig* ContextSensorConfigGet(uint32_t mode,
                                                    eContextSwitchConfiguration) override;
  uint32_t IsContextSwitchRequired(eContextSwitchConfiguration, eContextSwitchConfiguration,
                                   eContextSwitchConfiguration*) override {
    return 0;
  }
  int IsHDRConfiguration(uint32_t) override { return 0; }
  int SetBinningMode(eImageSensorBinningType) override { return 0; }
  int getSensorSerialNumString() override { return 0; }
  int BLCUpdateSuspend() override { return 0; }
  int BLCUpdateResume() override { return 0; }
  int OisCalDataGet(sOisCalData*) override { return 0; }
  uint32_t CreateNewConfig(uint8_t, uint16_t, uint16_t, uint16_t, uint16_t) override { return 0; }
  /// The sensor has no analog gain of its own: `gain` becomes 1 and the answer is 1.
  int SensorAnalogGainQuery(uint16_t& gain) override;
  void SidebandDisable(uint32_t value) override { sidebandDisable = value; }
  uint32_t GetEmbDataHdrSize(uint32_t) override { return 184; }
  uint32_t InterfaceType() override { return 1; }

  /// The link controller's firmware upload.
  void FWUpgrade();
  /// The video timing of video mode `mode` (0 to 4); 0.
  int imx257v_setup_video_dimension(uint32_t mode);
  int imx257v_set_frame_timing_0();
  int imx257v_main_link_setup_sensor_streaming();
  /// `length` (1 to 15) bytes of the receiver's DPCD from `address`; 0, or -1 when the bridge was
  /// not ready or reported a failure.
  int imx257v_aux_read(uint32_t address, uint8_t length, uint8_t* buffer);
  int imx257v_aux_write(uint32_t address, uint8_t length, const uint8_t* data);
  /// Reads the six lane-status bytes, printing them when `print` is set; 0.
  int imx257v_aux_read_link_training_status(bool print);
  int imx257v_setup_test_pattern(uint8_t pattern);

  bool LinkStreamingGet() const { return linkStreaming != 0; }
  uint32_t SidebandDisableGet() const { return sidebandDisable; }

 private:
  uint32_t Write8(uint16_t reg, uint8_t value);
  /// Immediate writes of {register, value} pairs, in order.
  void WriteList(const uint16_t (*pairs)[2], uint32_t count);
  uint32_t ReadBytes(uint16_t reg, uint8_t* out, uint32_t length);

  uint8_t linkStreaming = 0;  // kept instead of the base's streaming flag
  uint32_t sidebandDisable = 0;
};

}  // namespace irisk
