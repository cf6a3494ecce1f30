// The driver of one LM3567 four-output flash chip: a cool LED pair on outputs 1 and 2, a warm
// pair on outputs 3 and 4. Its reset writes the chip's register table once the chip is at its
// power-on state, with the 2 A current limit on the board revisions that carry it; the torch,
// pre-flash, main flash and individual flashlight each program all four outputs. Codes are 8
// bits, the cool code in bits 15..8 of a pair.
//
// Every register write is a queued quick write sent at once by its own trigger. Calls come from
// the capture tasks; the driver takes no lock.
#pragma once

#include <cstdint>

#include "irisk/drivers/strobes/CFlashColourStrobe.h"

namespace irisk {

class CSystemConfigurator;

class CStrobeLM3567 : public CFlashColourStrobe {
 public:
  static constexpr uint16_t kAddress = 0x65;

  /// The chip when its identification register answers, else null with the expected miss taken
  /// back from the bus's error count. Some boards put it on the channel's flash bus.
  static CStrobeLM3567* IsAttached(CSMBusController* bus, const char* name, vrm::CObject* parent,
                                   uint64_t channel = 0);
  static CStrobeDriver* Probe(CSMBusController* bus, const char* name,
                              CSystemConfigurator* configurator, uint32_t channel);

  CStrobeLM3567(const char* name, vrm::CObject* parent, CSMBusController* bus, uint8_t revision,
                uint64_t channel = 0);

  void Info() const override;
  uint64_t IDGet() const override { return 0x3567; }
  int Reset() override;
  int Standby(bool enter) override;
  void PowerOn() override;
  void PowerOff() override;
  uint8_t IsPowerOn() override;

  void SetTorch(uint32_t codes) override { TorchProgram(codes, false); }
  void SetPreFlash(uint32_t codes) override { TorchProgram(codes, true); }
  /// 0xFFFE arms no output.
  int SetStrobe(uint32_t codes) override;
  int DurationGet(uint32_t* first, uint32_t* second) override;
  void LEDIndicatorContrl(uint16_t, uint8_t, uint8_t) override { Reset(); }
  void LEDTorchControl(uint32_t level) override;
  /// Bits 31..24 cool, 23..16 warm, 15..8 and 7..0 the second cool and warm enables.
  void LEDIndividualFlashlightControl(uint32_t levels) override;
  void LEDConvertStrobeRegisterToCurrents(uint32_t codes, uint32_t* total, uint32_t* cool) override;
  void LEDTorchCurrentsGet(uint16_t* cool, uint16_t* warm) override;
  /// Reads and reports the three fault bytes; returns the third.
  uint32_t StrobeNTCStatusGet() override;
  uint32_t LEDPreFlashCurrentLimitSet(uint16_t isPercentage, uint16_t value) override;
  uint32_t LEDMainFlashCurrentLimitSet(uint16_t isPercentage, uint16_t value) override;
  uint32_t LEDTorchCurrentLimitSet(uint16_t isPercentage, uint16_t value) override;
  uint32_t LEDFlashlightCurrentLimitSet(uint16_t isPercentage, uint16_t value) override;
  void SetCCT(uint16_t cct, uint32_t level) override;

 private:
  uint32_t Read(uint8_t reg, uint8_t* data, uint64_t length) const;
  /// 0x80 (the power-on state) when the read fails.
  uint8_t ReadRegister(uint8_t reg) const;
  void Write(uint8_t reg, uint32_t value, uint64_t length) const;
  void UpdateStrobeOverrides();
  void TorchProgram(uint32_t codes, bool preflash);
  bool CurrentLimit2A(uint32_t board) const;
  bool HasAuxiliaryFlash() const;

  uint32_t chipCount_ = 1;
  uint32_t torchControl_ = 0;  // the pair LEDTorchControl starts from
  uint8_t enableBase_ = 0x50;
  uint32_t torchCodes_ = 0;  // as programmed
  uint8_t coolOn_ = 0;
  uint8_t warmOn_ = 0;
};

}  // namespace irisk
