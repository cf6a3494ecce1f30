// The driver of a dual-LED flash (a cool and a warm LED) behind one or two LM3566 chips: the
// chip's reset and configuration, power and standby, the torch (by code pair, by level and per
// LED), the pre-flash, the main flash armed for the sensor's strobe output, the currents and
// their limits, the fault report, and the colour model that picks the two LEDs' codes by colour
// temperature, colour mode and brightness.
//
// Every register write is a queued quick write sent at once by its own trigger, so that each goes
// out as one transfer in the order written. Code pairs hold the cool code in bits 14..8 and the
// warm code in bits 6..0. Calls come from the capture tasks; the driver takes no lock.
#pragma once

#include <cstdint>

#include "irisk/drivers/strobes/CFlashColourStrobe.h"

namespace irisk {

class CSystemConfigurator;

class CStrobeLM3566 : public CFlashColourStrobe {
 public:
  static constexpr uint16_t kAddress = 0x63;
  static constexpr uint16_t kSecondAddress = 0x67;
  static constexpr uint8_t kLowestRevision = 3;

  /// A chip whose revision register answers at least 3, as the driver; null otherwise, and the
  /// bus's error count does not keep the expected miss. Some boards put the chip on the channel's
  /// flash bus or on a fixed bus instead of `bus`; a second flash bus of the channel carries the
  /// second chip.
  static CStrobeLM3566* IsAttached(CSMBusController* bus, const char* name, vrm::CObject* parent,
                                   uint64_t channel = 0);
  /// IsAttached in the form of the strobe probe table.
  static CStrobeDriver* Probe(CSMBusController* bus, const char* name,
                              CSystemConfigurator* configurator, uint32_t channel);

  /// `secondBus`, when given, carries the second chip at its own address. The chips are reset
  /// and left powered off.
  CStrobeLM3566(const char* name, vrm::CObject* parent, CSMBusController* bus,
                CSMBusController* secondBus = nullptr, uint64_t channel = 0);

  void Info() const override;
  uint64_t IDGet() const override { return 0x3566; }
  int Reset() override;
  int Standby(bool enter) override;
  void PowerOn() override;
  void PowerOff() override;

  void SetTorch(uint32_t codes) override { TorchProgram(codes, false); }
  void SetPreFlash(uint32_t codes) override { TorchProgram(codes, true); }
  /// 0xFFFE keeps the programmed currents.
  int SetStrobe(uint32_t codes) override;
  int DurationGet(uint32_t* first, uint32_t* second) override;
  /// Resets the chip; the indicator's arguments are not used.
  void LEDIndicatorContrl(uint16_t, uint8_t, uint8_t) override { Reset(); }
  /// 0 is off; 255 or more the CPre pair at the torch's limit; between, that share of it.
  void LEDTorchControl(uint32_t level) override;
  /// Bits 31..24 and 23..16 the first chip's cool and warm LED, 15..8 and 7..0 the second's.
  void LEDIndividualFlashlightControl(uint32_t levels) override;
  void LEDConvertStrobeRegisterToCurrents(uint32_t codes, uint32_t* total, uint32_t* cool) override;
  void LEDTorchCurrentsGet(uint16_t* cool, uint16_t* warm) override;
  /// Reading the flags clears them in the chip. Returns the second flag byte of both chips.
  uint32_t StrobeNTCStatusGet() override;
  // 8.8 arguments; `isPercentage` non-zero sets the percentage, else the maximum (mA, or A for
  // the main flash). Values above the presets are stored with a warning.
  uint32_t LEDPreFlashCurrentLimitSet(uint16_t isPercentage, uint16_t value) override;
  uint32_t LEDMainFlashCurrentLimitSet(uint16_t isPercentage, uint16_t value) override;
  uint32_t LEDTorchCurrentLimitSet(uint16_t isPercentage, uint16_t value) override;
  uint32_t LEDFlashlightCurrentLimitSet(uint16_t isPercentage, uint16_t value) override;

  uint32_t ChipCountGet() const { return chipCount_; }

 private:
  enum eChip : int { kChip1, kChip2, kChips };
  // The chip.
  CSMBusController* ChipBus(int chip) const;
  uint16_t ChipAddress(int chip) const;
  bool ChipPresent(int chip) const { return chip == kChip1 || secondBus_ != nullptr; }
  uint32_t ReadRegisters(int chip, uint8_t reg, uint8_t* data, uint64_t length) const;
  /// 0xFF when the read fails, which no state of the chip reads as.
  uint8_t ReadRegister(int chip, uint8_t reg) const;
  /// `length` bytes of `value`, most significant first, to consecutive registers.
  void WriteRegisters(int chip, uint8_t reg, uint32_t value, uint64_t length) const;
  void WriteEach(uint8_t reg, uint32_t value, uint64_t length) const;
  void ConfigureChip(int chip) const;
  uint8_t IvfmValue(bool withOverride, const char* caller);
  /// The NTC register for a thermistor threshold of `millivolts`.
  uint8_t GetTEMPRegSettingVal(uint32_t millivolts, bool withOverride) const;
  void TorchProgram(uint32_t codes, bool preflash);
  void ReportFaults(int chip, uint8_t first, uint8_t second) const;
  void AuxiliaryFlashOutput(uint32_t value) const;
  void LedsClear();

  CSMBusController* secondBus_ = nullptr;
  uint32_t chipCount_ = 1;
  uint32_t torchCodes_[kChips] = {};
  uint8_t ledOn_[4] = {};  // chip 1 cool, chip 1 warm, chip 2 cool, chip 2 warm
  uint8_t ivfmValue_ = 0;
  uint8_t ntcValue_ = 0;
};

}  // namespace irisk
