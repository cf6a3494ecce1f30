// The generation-12 CSI-2 receiver: a D-PHY and link-reset area at the driver's register base,
// and a receiver-controller area chosen by the instance (0 or 1).

#pragma once

#include <cstdint>

#include "irisk/drivers/frontend/CMipiCsi2.h"

namespace irisk {

class CMipiCsi2_Wexa : public CMipiCsi2 {
 public:
  static constexpr uint64_t kDphyArea0 = 0x2'2BAF'4000;
  static constexpr uint64_t kDphyArea1 = 0x2'2BAF'4400;
  static constexpr uint64_t kControllerArea = 0x2'2BAF'8000;
  static constexpr uint64_t kControllerStride = 0x2000;
  static constexpr int kInterrupt = 22;  // both receivers

  CMipiCsi2_Wexa(const char* name, vrm::CObject* parent, uint64_t dphyArea, uint64_t controllerArea,
                 int interrupt);

  void Info() const override;
  int Reset() override;
  void InstallCallback(Callback callback, void* user) override;
  void InterruptEnable(eCSI2IntSrc sources) override;
  void InterruptDisable(eCSI2IntSrc sources) override;
  void ClearAllInt() override;
  void AnalogControl(uint16_t high, uint16_t low) override;
  void DataFormatSet(eFEPixelFormat format) override;
  void DataLaneCountSet(eCSO2LaneCnt lanes) override;
  void ResolSet(uint32_t first, uint32_t second) override;
  void ShadowRegistersUpdate() override;
  /// `rate` is the lane rate in Mbit/s, which picks the D-PHY's frequency band.
  void DphyControl(bool on, eCSO2LaneCnt lanes, uint8_t setting, uint32_t rate) override;
  void OnOff(bool on) override;
  uint32_t VersionGet() override;
  void AllRegRecover() override;
  int ErrorRecover() override;
  void ErrorReport() override;
  int ErrorCheck() override;

  static int ISR(void* object);

 protected:
  base::RegisterBlock Controller() const {
    return base::RegisterBlock(kControllerArea + instance_ * kControllerStride);
  }

  uint64_t dphyArea_;
  uint64_t controllerArea_;
  uint8_t instance_ = 0;
};

}  // namespace irisk
