// The PDM microphones. The base device runs the low-power PDM controller with its decimators and
// reads the decimated 16-bit frames from the low-power receive shim; the Vomb variant clocks the
// microphones through the Vomb block's clock tree. 'pdm0' does all of it for the low-power path;
// 'pdm1' is clocks-only and gives the high-power path its clocks and pins.
#pragma once

#include "lumo/audio/audio_node.h"
#include "lumo/kalp/RunLoop.h"
#include "ulmex/kernel/device.h"

namespace lumo {

/// The low-power configuration that the host writes as property 200.
struct PACKED PdmLowPowerConfig {
  static constexpr uint32_t kMaxCoefficients = 120;
  static constexpr uint32_t kMaxSettleTimes = 23;

  uint32_t fifoMode;
  uint32_t clockSource;   // 'xi0 ', 'pll ' or 'off '
  uint32_t pdmFrequency;  // Hz
  uint8_t reserved0[12];
  uint8_t decimatorEnable[5];  // bit 0
  uint8_t decimatorOption[5];  // bit 0
  uint8_t reserved1[4];
  uint8_t stageO;
  uint8_t stageR;
  uint8_t stageT;
  uint8_t reserved2;
  uint8_t gain[3];
  uint8_t reserved3;
  uint32_t coefficientCount;
  uint32_t coefficients[kMaxCoefficients];
  uint32_t settleCount;
  uint32_t settleMs[kMaxSettleTimes];
  uint8_t watermarkOverride;
  uint16_t lowWatermark;
  uint16_t highWatermark;
};
ASSERT_OFFSET(PdmLowPowerConfig, decimatorEnable, 24);
ASSERT_OFFSET(PdmLowPowerConfig, stageO, 38);
ASSERT_OFFSET(PdmLowPowerConfig, gain, 42);
ASSERT_OFFSET(PdmLowPowerConfig, coefficientCount, 46);
ASSERT_OFFSET(PdmLowPowerConfig, settleCount, 530);
ASSERT_OFFSET(PdmLowPowerConfig, watermarkOverride, 626);
ASSERT_SIZE(PdmLowPowerConfig, 631);

/// Property 201: clocks for the high-power path.
struct PdmHighPowerConfig {
  uint32_t clockSource;
  uint32_t pdmFrequency;
};
ASSERT_SIZE(PdmHighPowerConfig, 8);

/// The microphones' PDM device: the low-power PDM controller, its decimators and the receive
/// shim. How the microphones are clocked is left to the variant of the board's clock tree.
class OrvakLumoAudioPDM2BaseDevice : public OrvakLumoAudioNode {
 public:
  static constexpr uint32_t kLowPowerConfig = 200;
  static constexpr uint32_t kHighPowerConfig = 201;
  static constexpr uint32_t kDecimatorErrors = 202;
  static constexpr uint32_t kInterface = 203;
  static constexpr uint32_t kChannelCount = 205;
  static constexpr uint32_t kFurtherConfiguration[] = {206, 207, 208, 209};

  struct GpioEntry {
    uint16_t pin;
    uint32_t on;
    uint32_t off;
  };

  struct Settings {
    uint32_t pdmIndex;
    const GpioEntry* gpios;
    uint32_t gpioCount;
    uint32_t decimatorMask;
    /// A clocks-only device never touches the PDM controller, its decimators, FIFO or power.
    bool clocksOnly;
    const PdmLowPowerConfig* builtIn;  // null: all zero until the host writes one
  };

  OrvakLumoAudioPDM2BaseDevice(uint32_t identifier, OrvakLumoAudioPropertyTable& table, Links links,
                               const Settings& settings);

  KalpStatus init(AudioProvider* provider, RunLoop* runLoop) override;
  KalpStatus notificationCallback(void* endpoint, uint32_t type, uint32_t argument,
                                  uint32_t second) override;

  KalpStatus _configurePDMClock(uint32_t source, uint32_t frequency);

 protected:
  KalpStatus _setProperty(uint32_t id, const void* data, size_t size) override;
  KalpStatus _powerUp(bool& pending) override;
  KalpStatus _powerDown(bool& pending) override;
  KalpStatus _startAudio(bool& pending) override;
  KalpStatus _stopAudio(bool& pending) override;
  uint32_t _inputFramesAvailable(bool& end) override;
  KalpStatus _readInputFrames(void* buffer, uint32_t frames, uint64_t& timestamp,
                              uint64_t& count) override;

  KalpStatus _configurePDMGPIOs(bool on);
  KalpStatus _configureFIFO();
  KalpStatus _startDecimators(bool on);
  KalpStatus _updatePDMClockConfig();

  // What the clock tree of the board's variant does.
  virtual KalpStatus _configurePowerup() = 0;
  virtual KalpStatus _configurePDMClkEnable(bool on) = 0;
  virtual KalpStatus _configurePDMC(bool on) = 0;
  virtual KalpStatus _configurePDMClockOff(uint32_t frequency) = 0;
  virtual KalpStatus _configurePDMClockFast(uint32_t frequency) = 0;
  virtual KalpStatus _configurePDMClockSlow(uint32_t frequency) = 0;
  /// The source of the low-power clocks: the fast XIO clock while the host is awake.
  virtual uint32_t lowPowerSource() const;

  const Settings& settings() const { return settings_; }
  uint32_t pdmIndex() const { return settings_.pdmIndex; }
  bool clocksOnly() const { return settings_.clocksOnly; }

 private:
  void programDecimators();

  Settings settings_;
  PdmLowPowerConfig lowPower_{};
  PdmHighPowerConfig highPower_{};
  uint32_t mLowPowerEnableCount = 0;
  uint32_t mStartAudioCount = 0;
  bool highPowerActive_ = false;
  bool hostAwake_ = true;
  uint32_t clockSource_ = 0;
  uint32_t clockFrequency_ = 0xFFFFFFFF;
  uint64_t clockConfiguredAt_ = 0;
  uint64_t framesToDrop_ = 0;
  bool shimInitialised_ = false;
  RunLoopEventSource mIES;
};

/// The PDM device clocked through the Vomb block's clock tree: reference clocks, dividers, final
/// clocks and enables, each step of a sequence a row of a table.
class OrvakLumoAudioVOMBPDM2Device : public OrvakLumoAudioPDM2BaseDevice {
 public:
  // The final clocks' divider selects.
  static constexpr uint32_t kPDM0DIVN = 0;
  static constexpr uint32_t kPDM1DIVN = 2;
  /// The steps that the clock sequences are made of.
  enum class ClockStep : uint8_t;

  struct ClockConfig {
    uint8_t VOMBPDM2DeviceRefClkSel;
    uint8_t outputs;                  // final clocks, by bit
    uint8_t VOMBPDM2DeviceSrcClkSel;  // 0: the PDM0 clock; 1: the PDM1 clock
    uint8_t refDivider;
    uint8_t senseDivider;
    uint32_t audioCfg;
  };

  OrvakLumoAudioVOMBPDM2Device(uint32_t identifier, OrvakLumoAudioPropertyTable& table, Links links,
                               const Settings& settings, const ClockConfig& clocks);

  KalpStatus init(AudioProvider* provider, RunLoop* runLoop) override;

  KalpStatus _configurePDMClockOff(uint32_t frequency) override;
  KalpStatus _configurePDMClockFast(uint32_t frequency) override;
  KalpStatus _configurePDMClockSlow(uint32_t frequency) override;

 protected:
  KalpStatus _performStateChange(StateChange type, bool& pending) override;
  KalpStatus _configurePowerup() override;
  KalpStatus _configurePDMClkEnable(bool on) override;
  KalpStatus _configurePDMC(bool on) override;

  KalpStatus _configurePDMRefPower(bool on);
  KalpStatus _configurePDMRefClock(bool on, uint32_t frequency);
  KalpStatus _configurePDMInputClock(uint32_t select);
  KalpStatus _configurePDMFinalClock(bool on, uint32_t select);
  void finalClockWrite(uint32_t offset, bool on, uint32_t select);
  KalpStatus _configurePDMSenseClock(bool on, uint32_t frequency);
  KalpStatus _configurePDMClockDiv(bool on, uint32_t reference, uint32_t frequency);
  KalpStatus _configurePDMCClkEnable(bool on);

 private:
  KalpStatus runClockStep(ClockStep step, uint32_t frequency, bool& stop);
  KalpStatus runClockSequence(const ClockStep* steps, size_t count, uint32_t frequency);
  void clockWrite(uint32_t offset, uint32_t value);
  uint32_t dividerSelect() const {
    return mVOMBPDM2DeviceClkConfig.VOMBPDM2DeviceSrcClkSel == 1 ? kPDM1DIVN : kPDM0DIVN;
  }

  ClockConfig mVOMBPDM2DeviceClkConfig;
};

}  // namespace lumo
