// The IMX354: the IMX314's 3856 x 2340 array with 10-bit raw output on MIPI CSI-2, at I2C address
// 0x10. The chip answers the IMX314's identity; the driver tells it apart by a second identity
// that a manufacturer register gives once the access codes are in. Only the ES2 revision exists,
// so the inherited operations always take the IMX314's ES2 readout windows, and the modes are the
// IMX354's own.
//
// Unlike the fake IMX314 the driver runs on a real bus, with the module's supplies switched in the
// sensor's own order. Everything not declared here is the IMX314 driver's.

#pragma once

#include <cstdint>

#include "irisk/drivers/sensors/CImageSensorIMX314.h"

namespace irisk {

class CImageSensorIMX354 final : public CImageSensorIMX314 {
 public:
  static constexpr uint32_t kSensorId = 0x354;

  /// Null when a module record names another sensor (before any bus or supply access), when the
  /// identity read fails or gives another chip, or when the second identity is not the IMX354's;
  /// the supplies are switched off again in the last three cases. A found sensor stays powered.
  /// `option` is not used.
  static CImageSensor* IsAttached(CSMBusController* bus, const char* name, vrm::CObject* owner,
                                  uint64_t moduleRecord, uint8_t option, uint32_t channel);
  /// The module's supplies, then its clock and shutdown lines; and back in the reverse order.
  static void PowerOnSequence(const sPowerRailInfo& rails);
  static void PowerOffSequence(const sPowerRailInfo& rails);

  CImageSensorIMX354(const char* name, vrm::CObject* parent, CSMBusController* bus,
                     const sSensorModuleDeviceData* moduleData);
  ~CImageSensorIMX354() override = default;

  uint64_t IDGet() const override { return kSensorId; }
  void PowerOn() override { PowerOnSequence(railInfo); }
  void PowerOff() override { PowerOffSequence(railInfo); }
  int InitSettingsSet(uint32_t index) override;
  int ModuleInfoGet() override;
  int ConfigSet(uint32_t mode) override;
  const sCImageSensorConfig* ConfigGet(uint32_t mode) override;
  int FlashOutRequest(bool on) override;
  int StrobeOutputSelect(eImageSensorStrobeOutputType type) override;
  int FlashOutTrigger() override;
  /// The lens's optical centre on the current mode's output, from the calibration memory.
  void OpticalCenterGet(int16_t* x, int16_t* y) override;
  uint16_t GetFrameCntRegAddr() override;

 protected:
  /// One lane PLL table, whatever the pixel format.
  const sMipiFreq* MipiFreqTable(uint32_t pixelFormat, uint32_t* entries) const override;
  const sChargePump* ChargePumpTable() const override;
};

}  // namespace irisk
