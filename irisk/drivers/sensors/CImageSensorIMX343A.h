// The IMX343A: the IMX343 in the ZQ module of the wide camera. It reads out a sixth mode at
// double height (its SIFR mode, 4224 x 6048), programs the four quiet-time registers itself and
// takes only ZQ modules; everything else is the IMX343's.

#pragma once

#include <cstdint>

#include "irisk/drivers/sensors/CImageSensorIMX343.h"

namespace irisk {

class CImageSensorIMX343A : public CImageSensorIMX343 {
 public:
  static constexpr uint32_t kSifrMode = 6;
  static constexpr uint8_t kThumbnailDivisor = 8;

  /// As the IMX343's probe; the module is switched off when the identity or the calibration
  /// memory does not answer as an IMX343's.
  static CImageSensor* IsAttached(CSMBusController* bus, const char* name, vrm::CObject* owner,
                                  uint64_t moduleRecord, uint8_t option, uint32_t channel);
  /// The IMX343's sequences.
  static void PowerOnSequence(const sPowerRailInfo* rails);
  static void PowerOffSequence(const sPowerRailInfo* rails);

  using CImageSensorIMX343::CImageSensorIMX343;

  void PowerOn() override { PowerOnSequence(&railInfo); }
  void PowerOff() override { PowerOffSequence(&railInfo); }
  /// A module that is not ZQ gets no register list, only the link settings.
  int InitSettingsSet(uint32_t registerListIndex) override;
  void ThumbnailGet(uint32_t mode, uint32_t* hDivisor, uint32_t* vDivisor, uint64_t* width,
                    uint64_t* height) override;
  void PDAFInfoGet(uint32_t mode, PDAF::Sensor* out) override;
  int IsSifrOnGet(uint32_t mode) override { return mode == kSifrMode ? 1 : 0; }
  /// Writes the four quiet-time values computed since the last call.
  void UpdateQuietTime() override;
  /// Computes the four quiet-time values from the last readout window; 0.
  uint32_t ComputeQuietTime(uint32_t lines, bool flag) override;

  uint32_t QuietTimeValueGet(uint32_t index) const { return quietTimeValues[index & 3]; }
  bool QuietTimeRefreshGet() const { return quietTimeRefresh != 0; }

 protected:
  const sCImageSensorConfig* ModeTableFor(uint8_t revision, uint32_t pixFreq) const override;
  const imx343_tables::sReadoutWindow* ReadoutWindowFor(uint32_t mode) const override;
};

}  // namespace irisk
