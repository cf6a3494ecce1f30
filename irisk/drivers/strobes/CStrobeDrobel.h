// Strobes without a current-programming chip. CStrobeDrobel fires a flash module through one
// general-purpose output of the ISP, at a fixed current and with the colour temperature that the
// caller gives; CStrobeDisplay stands for a flash that the display provides, or an auxiliary
// flash on a few boards, fired through the same output on one board and through the ISP's
// auxiliary-flash output on others. Neither touches a bus.
#pragma once

#include <cstdint>

#include "irisk/bases/CStrobeDriver.h"

namespace irisk {

class CGPIODriver;
class CSystemConfigurator;

class CStrobeDrobel : public CStrobeDriver {
 public:
  static constexpr uint16_t kAddress = 0x1A;  // never accessed
  static constexpr uint32_t kGpioLine = 6;
  static constexpr uint16_t kFixedCurrent = 80;

  /// Only on the boards whose flash module hangs on the output; null elsewhere.
  static CStrobeDriver* IsAttached(CSMBusController* bus, const char* name,
                                   CSystemConfigurator* parent, uint32_t channel);

  CStrobeDrobel(const char* name, vrm::CObject* parent, CSMBusController* bus);

  uint64_t IDGet() const override { return 0xFFC0; }
  int Reset() override;
  int Standby(bool enter) override;
  void PowerOff() override;
  int SetStrobe(uint32_t codes) override;
  int DurationGet(uint32_t* first, uint32_t* second) override;
  uint32_t gStrLookup(uint32_t preCodes, uint32_t flashCodes) override;
  uint32_t AdjustMainFlash(uint16_t, uint32_t) override { return 0; }
  void LEDTorchControl(uint32_t) override {}
  /// Both outputs carry the fixed current.
  void LEDConvertStrobeRegisterToCurrents(uint32_t codes, uint32_t* total, uint32_t* cool) override;
  void SetCCT(uint16_t cct, uint32_t level) override;
  void SetLEDType(eFlashLEDType type, uint16_t) override { ledType_ = type; }
  uint32_t GetLEDType() override { return ledType_; }
  /// The ratio is 1; the warm share falls in a straight line from the lowest colour
  /// temperature to the highest.
  void GetWhitePointProjector(uint32_t flashCodes, float* ratio, float* warmFraction,
                              eFlashLEDType* type, sPerModuleLEDCalibData* calibration) override;

  uint16_t CurrentCCTGet() const { return currentCct_; }

 protected:
  /// Drives the flash output, when the ISP has a GPIO driver.
  void Line(bool high) const;
  /// The auxiliary-flash output as the external flash parameters enable it.
  void AuxiliaryFlashArm() const;
  /// The auxiliary flash's ratio from the external flash parameters, with its line.
  uint32_t AuxiliaryRatio() const;

  CGPIODriver* gpio_ = nullptr;
  uint32_t line_ = kGpioLine;
  uint16_t currentCct_ = 5500;
  uint16_t highestCct_ = 7000;
  uint16_t lowestCct_ = 2500;
  uint32_t ledType_ = 0;
};

class CStrobeDisplay final : public CStrobeDrobel {
 public:
  /// On any board.
  static CStrobeDriver* IsAttached(CSMBusController* bus, const char* name,
                                   CSystemConfigurator* parent, uint32_t channel);

  using CStrobeDrobel::CStrobeDrobel;

  uint64_t IDGet() const override { return 0xD5FA; }
  int Reset() override;
  int Standby(bool enter) override;
  void PowerOff() override;
  int SetStrobe(uint32_t codes) override;
  int DurationGet(uint32_t* first, uint32_t* second) override;
  uint32_t gStrLookup(uint32_t preCodes, uint32_t flashCodes) override;
};

}  // namespace irisk
