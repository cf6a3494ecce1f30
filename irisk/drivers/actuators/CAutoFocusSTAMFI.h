// The STAMFI actuator at 0x70, positioned by charge pulses rather than by a coil current: a move
// discharges the actuator, then charges it by a pulse whose amplitude and length follow from the
// logical position. One-byte registers with one-byte values. A move blocks its caller for the two
// pulses' waits, some 8 ticks each.

#pragma once

#include <cstdint>

#include "irisk/drivers/actuators/CAutoFocusVoiceCoil.h"

namespace irisk {

class CAutoFocusSTAMFI final : public CAutoFocusDevice {
 public:
  static constexpr uint8_t kAddress = 0x70;
  static constexpr uint32_t kDelayNs = 33333000;

  /// The driver when the chip answers its identity 08 00; its reset runs at once.
  static CDeviceDriverPeripheral* IsAttached(CSMBusController* bus, const char* name,
                                             vrm::CObject* parent, const void* info, uint32_t);
  ~CAutoFocusSTAMFI() override;

  uint64_t IDGet() const override { return 0x57AF1; }
  /// The set-up table and the pulse calibration; the status of the last check read.
  int Reset() override;
  /// A pulse of amplitude `a` and length `t` us that empties, or fills, the actuator.
  void Discharge(uint32_t a, uint32_t t);
  void Charge(uint32_t a, uint32_t t);
  void SoftwareSlewRateControlConfigGet(CAutoFocusSoftwareSlewRateConfigGet* config,
                                        bool enable) override;
  int MoveToPosition(uint16_t position) override;
  void MoveToPosition(uint16_t position, uint16_t fraction) override;
  /// Only the bookkeeping: the chip holds its charge.
  int Standby(bool enter) override;
  uint32_t SettlingTimeGet() override { return 30000; }  // us
  uint32_t InfinityToStandbyDelayGet() override { return kDelayNs; }
  uint32_t StandbyToInfinityDelayGet() override { return kDelayNs; }
  int InfinityToStandby(uint32_t* delay) override;
  int StandbyToInfinity(uint32_t* delay) override;
  int FocusEnable(bool enable, uint16_t dac) override;

 private:
  CAutoFocusSTAMFI(const char* name, vrm::CObject* parent, CSMBusController* bus);
  void Pulse(uint32_t a, uint32_t t, bool charge);
  void RegisterWrite(uint8_t reg, uint8_t value);
  uint8_t RegisterRead(uint8_t reg, uint32_t* status = nullptr);
  void Enter();

  uint16_t targetDac = 0;
  uint8_t focusEnabled = 1;
  uint16_t holdDac = 0;
};

}  // namespace irisk
