// Kelva, the capacitance chip of the dot and flood projector module, at 0x66 on the module's bus.
// Beside measuring the capacitance of the module's optics it holds the module's one-time-
// programmed image: serial number, build and configuration, the sub-components' vendor codes, the
// emitter groups' characterisation and the thermistor's three calibration coefficients.
//
// Registers have 16-bit addresses, high byte first; every word is 4 bytes, most significant first.
// The arming state, bits 1-3 of the status that the probe read, decides what the driver does:
// unarmed (0), it unlocks the chip and drives its measuring part with control words; armed, the
// chip powers itself, and only with status bit 3 (state 6) does it start measurements, by the two
// armed start words.
//
// The projector driver owns it and calls it from its own task; no lock of its own, every call
// blocks on the bus.
#pragma once

#include <cstdint>

#include "irisk/bases/CDeviceDriverPeripheral.h"

namespace irisk {

class CSMBusController;

/// How `Capacitance` measures.
enum eMeasureKVCap : uint32_t {
  kMeasureStartAndWait = 0,
  kMeasureStartOnly = 1,
  kMeasureReadOnly = 2,
};

class CKelva : public CDeviceDriverPeripheral {
 public:
  static constexpr uint32_t kOtpBytes = 216;
  static constexpr uint32_t kSerialBytes = 18;
  /// What `TemperatureCal` gives for coefficients it cannot use.
  static constexpr float kUnusable = -1000.0f;

  /// The driver for a chip that answers with an arming state it knows, or null.
  static CKelva* IsAttached(CSMBusController* bus, const char* name, vrm::CObject* parent);
  /// The 10-bit status, read once more after a tick when the first read fails; 0 on success.
  static uint32_t GetKelvaStatus(CSMBusController* bus, uint32_t* status);

  CKelva(const char* name, vrm::CObject* parent, void* context, CSMBusController* bus,
         uint16_t probeStatus);
  ~CKelva() override;

  uint64_t SpecialFn(uint64_t command, uint64_t a, uint64_t b, uint64_t c) override;
  void Info() const override { CDeviceDriver::Info(); }
  int Reset() override;
  int Standby(bool) override { return 0; }

  void PowerOn() override;
  void PowerOff() override;
  virtual uint32_t Status();
  virtual const char* GetBrimselSN(uint32_t* length);
  virtual uint8_t GetBrimselBuild();
  /// Lays the host's block over the start of the image, at most its 216 bytes.
  virtual void SetBrimselParams(const uint8_t* bytes, uint32_t length);
  virtual const uint8_t* OTPDataGet(uint32_t* length);
  virtual uint32_t Capacitance(eMeasureKVCap mode);
  /// The thermistor's reading for a temperature of a nominal 10 kOhm, B = 3435 part.
  virtual float TemperatureCal(float degrees);
  /// Degrees Celsius of a thermistor reading in ohms, from the module's calibration.
  virtual float TemperatureCal(int resistance);

  /// Reads the image from the chip when it holds none or `force` is set, and decodes it once.
  void GetOTPMap(bool force);
  const uint8_t* OTPDataGetV6(uint32_t* length);

  uint32_t ProbeStatus() const { return probeStatus_; }
  bool Armed() const { return ArmingState() != 0; }
  const uint8_t* Image() const { return otp_; }

 private:
  uint32_t ArmingState() const { return (probeStatus_ >> 1) & 7; }
  bool MeasuresArmed() const { return (probeStatus_ & (1u << 3)) != 0; }
  uint32_t ReadWord(uint16_t reg, uint32_t* word) const;
  uint32_t WriteWord(uint16_t reg, uint32_t word) const;
  void ControlWords(uint32_t a, uint32_t b) const;
  bool ReadImage();
  void DecodeImage();
  void LogComponents() const;
  void LogEmitters(uint32_t first, const char* const* names, int count) const;

  CSMBusController* bus_;
  uint8_t powered_ = 0;
  uint32_t probeStatus_;
  uint32_t thresholds_[4] = {};
  uint8_t otp_[kOtpBytes] = {};
  char serial_[kSerialBytes] = {};
  float ntc_[3] = {};  // a, b, c
};

}  // namespace irisk
