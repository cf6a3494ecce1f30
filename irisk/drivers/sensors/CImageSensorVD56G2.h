// The VD56G2: the VD56G0's sibling (device id 0x5062), found by the VD56G0's probe at the same
// address, with the same modes on a 168 MHz pixel clock and its registers elsewhere. Its boot
// writes its whole sequence at every configuration, reads back no state and waits fixed times;
// its parts are never provisioned, so it has no key exchange, attestation or secure streaming.
// The one member of the family, the Haldrun, supplies the built-in boot sequence.
//
// The calls run on the capture task and the sensor boot task; the boot lock keeps two boots
// from interleaving.

#pragma once

#include <cstdint>

#include "irisk/drivers/sensors/CImageSensorVD56.h"

namespace irisk {

class CImageSensorVD56G2 : public CImageSensorVD56 {
 public:
  static constexpr uint32_t kTestPatterns = 7;
  /// Lines of a frame that the exposure cannot use.
  static constexpr int32_t kExposureMargin = 1397;

  ~CImageSensorVD56G2() override;

  uint64_t SpecialFn(uint64_t type, uint64_t kind, uint64_t a, uint64_t b) override;
  /// Only clears the streaming flag.
  int Reset() override;
  /// Stops the stream whatever `enter` says.
  int Standby(bool enter) override;
  void PowerOn() override;
  void PowerOff() override;
  void NVMDataLoadFromSensor(uint32_t offset, uint32_t length) override;
  int ChargePumpFreqConfigSet(uint32_t row) override;
  uint32_t ChargePumpFreqGet(uint32_t row) override;
  uint32_t PixFreqGet(uint32_t) override { return kPixelRate; }
  int StreamingStart() override;
  /// Forgets the mode as well.
  int StreamingStop() override;
  int StreamingStart(uint32_t frameLength, uint32_t exposure, uint32_t gain) override;
  int TestPatternSet(uint32_t index, bool on) override;
  float SensorTemperatureReadGet() override;
  /// The part is never provisioned: it has no key to hand out.
  int PublicKeyGet(uint8_t* key, uint32_t keyLength, uint8_t* status,
                   uint32_t statusLength) override;
  /// The sequence up to the start command, which the next configuration sends.
  int Boot() override;

  // The VD56G2's own operations.
  /// The 16-bit preboot status: 0x0026 high, 0x00A7 low; 0 when the sensor is not ready.
  virtual uint32_t Preboot();
  virtual uint32_t QueryBootStatus(uint32_t step) = 0;
  virtual int PostStream() { return 0; }
  /// The part has no key exchange: answers 1.
  virtual uint32_t PublicKeyExchange(uint32_t) { return 1; }

 protected:
  static constexpr uint32_t kPixelRate = 168000000;

  CImageSensorVD56G2(const char* name, vrm::CObject* parent, CSMBusController* bus,
                     const sSensorModuleDeviceData* moduleData);

  /// The streaming command after the exposure and output control are written.
  int StreamingStartFinish();
};

class CImageSensorVD56G2Haldrun final : public CImageSensorVD56G2 {
 public:
  CImageSensorVD56G2Haldrun(const char* name, vrm::CObject* parent, CSMBusController* bus,
                            const sSensorModuleDeviceData* moduleData, uint16_t revision);

  int InitSettingsSet(uint32_t type) override;
  uint32_t QueryBootStatus(uint32_t) override { return 0; }
  /// Writes the whole sequence, waiting fixed times; 1, or 0 for a provisioned part without an
  /// upload (which this family never has).
  int BootSequence(uint32_t flags) override;

 protected:
  void BootSeqLoad() override;
};

}  // namespace irisk
