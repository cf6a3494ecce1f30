/*
 * Runs the low-power path of the PDM microphones and settles the clock demand that it shares with
 * the high-power path. Power-up and start calls are counted, so the hardware work hangs on the
 * first and the last of them. Property writes, sleep and wake notices and power calls all lead to
 * _updatePDMClockConfig, which picks one source and frequency and leaves the register work to the
 * variant's virtual methods. Power-up must come before start, and stop before power-down, or the
 * call is refused. Frames are read from the receive shim, less those that fall into the settling
 * time.
 */
#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

#include "lumo/audio/platform/audio_devices.h"
#include "lumo/audio/platform/components.h"
#include "lumo/audio/platform/pdm_access.h"
#include "lumo/audio/platform/pdm_device.h"
#include "lumo/audio/platform/pdm_registers.h"
#include "lumo/devices/devices.h"
#include "ulmex/drivers/gpio/dev_gpio.h"
#include "ulmex/drivers/shim/dev_shim.h"

namespace lumo {

using namespace AudioNodeStates;
namespace P = AudioNodeProperties;
using namespace pdm;
using audio_devices::gDev_DECIMATOR_REGS;
using audio_devices::gDev_LUMO_AUDIO_CFG;
using audio_devices::gDev_LUMO_GP_PDMC_LPD_wrap;
using audio_devices::gDev_PMGRCLKGEN_AON;

// Hands the request to the variant's sequence for that source. A low-power configuration still at
// its zero default has source 0, which matches none of the cases and is refused.
KalpStatus OrvakLumoAudioPDM2BaseDevice::_configurePDMClock(uint32_t source, uint32_t frequency) {
  switch (source) {
    case kSourceSlow:
      AUDIO_TRY(_configurePDMClockSlow(frequency));
      return KALP_ST_OK;
    case kSourceFast:
      AUDIO_TRY(_configurePDMClockFast(frequency));
      return KALP_ST_OK;
    case kSourceOff:
      AUDIO_TRY(_configurePDMClockOff(frequency));
      return KALP_ST_OK;
    default:
      AUDIO_LOG("exp \"%s\" fail, %s(), ln %d, stat %#x", "kBadArgument", __func__, __LINE__,
                static_cast<unsigned>(KALP_ST_BAD_ARGUMENT));
      return KALP_ST_BAD_ARGUMENT;
  }
}

OrvakLumoAudioPDM2BaseDevice::OrvakLumoAudioPDM2BaseDevice(uint32_t identifier,
                                                           OrvakLumoAudioPropertyTable& table,
                                                           Links links, const Settings& settings)
    : OrvakLumoAudioNode(identifier, base::FourCc("pdm2"), table, false, nullptr, links),
      settings_(settings) {
  if (settings.builtIn != nullptr) {
    lowPower_ = *settings.builtIn;
  }
  // The table is given the addresses of the members themselves, so a write that the node accepts
  // shows up in them directly. _setProperty relies on this when it reads highPower_ right after
  // the base call.
  table.defineData(kLowPowerConfig, &lowPower_, sizeof lowPower_);
  table.defineData(kHighPowerConfig, &highPower_, sizeof highPower_);
  table.defineValue(kDecimatorErrors, 0);
  table.defineValue(kInterface, base::FourCc("I2Sm"));
  table.defineValue(kChannelCount, outputFormat_.channels);
  for (const uint32_t id : kFurtherConfiguration) {
    table.defineValue(id, 0);
  }
}

KalpStatus OrvakLumoAudioPDM2BaseDevice::init(AudioProvider* provider, RunLoop* runLoop) {
  AUDIO_TRY(OrvakLumoAudioNode::init(provider, runLoop));
  struct Window {
    ULX_device* device;
    const char* call;
  };
  // These windows have to be mapped before _updatePDMClockConfig runs below, since its sequences
  // write to the clock generator and, unless the device is clocks-only, to the audio configuration
  // block.
  const Window windows[] = {
      {&gDev_PMGRCLKGEN_AON, "ULX_dev_map_registers(mULX_Dev.PMGRCLKGEN_AON)"},
      {&gDev_LUMO_GP_PDMC_LPD_wrap, "ULX_dev_map_registers(mULX_Dev.LUMO_PDMC_LPD)"},
      {&gDev_LUMO_AUDIO_CFG, "ULX_dev_map_registers(mULX_Dev.LUMO_AUDIO_CFG)"},
      {&devices::shims[0], "ULX_dev_map_registers(mULX_Dev.SHIM)"},
      {&devices::low_power_receive, "ULX_dev_map_registers(mULX_Dev.LPD_RX_SHIM)"},
  };
  for (const Window& window : windows) {
    if (const ULX_status status = ULX_dev_map_registers(window.device); status != ULX_ST_OK) {
      AUDIO_LOG("exp \"%s\" fail, %s(), ln %d, stat %#x", window.call, __func__, __LINE__,
                static_cast<unsigned>(status));
      return status;
    }
  }
  // With no pins the GPIO block stays unmapped, and _configurePDMGPIOs has nothing to loop over. A
  // count without a table is refused here, before the clock update would index it.
  if (settings_.gpioCount != 0) {
    AUDIO_CHECK_PTR(settings_.gpios, "mGPIOConfig", KALP_ST_BAD_ARGUMENT);
    AUDIO_TRY_TEXT(ULX_dev_map_registers(&devices::gpio[1]),
                   "ULX_dev_map_registers(mULX_Dev.LUMO_GPIO)");
  }
  for (ULX_device& decimator : gDev_DECIMATOR_REGS) {
    AUDIO_TRY_TEXT(ULX_dev_map_registers(&decimator), "ULX_dev_map_registers(decimator)");
  }
  // The cached frequency starts as 0xFFFFFFFF, which cannot equal the 0 that is asked for while
  // neither path is enabled. So this first call does run the off sequence instead of taking the
  // early return.
  AUDIO_TRY(_updatePDMClockConfig());
  RunLoop_attach(*runLoop, mIES, {});
  return KALP_ST_OK;
}

// Type 2 carries the host's sleep (argument 2) and wake (argument 3); anything else is accepted
// and ignored. The graph lock is held across the clock update, which reads the enable count and
// both configurations. With neither path enabled, the update finds nothing changed and returns.
KalpStatus OrvakLumoAudioPDM2BaseDevice::notificationCallback(void*, uint32_t type,
                                                              uint32_t argument, uint32_t) {
  GraphLockGuard guard(lock());
  if (type == 2 && (argument == 2 || argument == 3)) {
    const bool wake = argument == 3;
    const FourCcPrint name(getIdentifier());
    if (wake) {
      AUDIO_LOG("[Info] PDMDevice<'%s'> wake notification. Prev AP state %d", name.text,
                hostAwake_ ? 1 : 0);
    } else {
      AUDIO_LOG("[Info] PDMDevice<'%s'> sleep notification. Prev AP state %d", name.text,
                hostAwake_ ? 1 : 0);
    }
    hostAwake_ = wake;
    return _updatePDMClockConfig();
  }
  return KALP_ST_OK;
}

KalpStatus OrvakLumoAudioPDM2BaseDevice::_setProperty(uint32_t id, const void* data, size_t size) {
  AUDIO_CHECK(data != nullptr, KALP_ST_UNSUPPORTED);
  // Every check comes before the write, so that a refused configuration never takes effect.
  if (id == kLowPowerConfig) {
    // The checks work on a zeroed local copy, so a short write is judged as if its missing tail
    // were zero, and the copy is cut to the struct's size before an oversized write is refused.
    PdmLowPowerConfig wanted{};
    std::memcpy(&wanted, data, std::min(size, sizeof wanted));
    AUDIO_CHECK(size <= sizeof wanted, KALP_ST_BAD_ARGUMENT);
    // The two counts later bound the loops over coefficients and settleMs in programDecimators and
    // _startAudio, so a larger value let through here would read past those arrays.
    AUDIO_CHECK(wanted.coefficientCount <= PdmLowPowerConfig::kMaxCoefficients &&
                    wanted.settleCount <= PdmLowPowerConfig::kMaxSettleTimes,
                KALP_ST_BAD_ARGUMENT);
    // Both paths share one microphone clock, so the low-power frequency may not move away from a
    // running high-power one.
    if (highPowerActive_ && highPower_.pdmFrequency != wanted.pdmFrequency) {
      AUDIO_LOG(
          "Attempt to set low power configuration while high power pdm is running at a "
          "different frequency");
      return KALP_ST_BUSY;
    }
  } else if (id == kHighPowerConfig) {
    PdmHighPowerConfig wanted{};
    std::memcpy(&wanted, data, std::min(size, sizeof wanted));
    // Switching off is accepted at any time; switching on needs either an idle low-power path or
    // the same frequency. With the low-power path enabled at 2,400,000 Hz, a request for 3,072,000
    // Hz gets KALP_ST_BUSY, while one for 2,400,000 Hz goes through, whatever its source.
    if (!(wanted.clockSource == kSourceOff || mLowPowerEnableCount == 0 ||
          wanted.pdmFrequency == lowPower_.pdmFrequency)) {
      AUDIO_LOG(
          "Attempt to set high power configuration while low power pdm is running at a "
          "different frequency");
      return KALP_ST_BUSY;
    }
  }
  AUDIO_TRY(OrvakLumoAudioNode::_setProperty(id, data, size));
  if (id == kLowPowerConfig) {
    AUDIO_LOG("[Info] PDMDevice<'%s'> low power clock settings update",
              FourCcPrint(getIdentifier()).text);
    // This brings a new frequency or source to an enabled path at once. Decimator stages, gains,
    // coefficients and FIFO marks wait for the next first _powerUp, where they are programmed.
    return _updatePDMClockConfig();
  }
  if (id == kHighPowerConfig) {
    AUDIO_LOG("[Info] PDMDevice<'%s'> powering %s high power clock. Prev state %d",
              FourCcPrint(getIdentifier()).text,
              highPower_.clockSource != kSourceOff ? "on" : "off", highPowerActive_ ? 1 : 0);
    // The flag follows the stored configuration and must be set before the update, which reads it
    // to decide whose clocks win.
    highPowerActive_ = highPower_.clockSource != kSourceOff;
    return _updatePDMClockConfig();
  }
  return KALP_ST_OK;
}

// The configured source counts only while the host sleeps. A configuration of 'pll ' at 2,400,000
// Hz runs from 'xi0 ' when the host is awake and from 'pll ' when it sleeps, at the same
// frequency, so each change of state reconfigures an enabled path.
uint32_t OrvakLumoAudioPDM2BaseDevice::lowPowerSource() const {
  return hostAwake_ ? kSourceSlow : lowPower_.clockSource;
}

// Derives the wanted clocks from the current state instead of taking arguments, so callers change
// that state first and then call this. The high-power path wins when both are active, which works
// because _setProperty and _powerUp keep the two frequencies equal.
KalpStatus OrvakLumoAudioPDM2BaseDevice::_updatePDMClockConfig() {
  uint32_t source = kSourceOff;
  uint32_t frequency = 0;
  if (highPowerActive_) {
    source = highPower_.clockSource;
    frequency = highPower_.pdmFrequency;
  } else if (mLowPowerEnableCount > 0) {
    source = lowPowerSource();
    frequency = lowPower_.pdmFrequency;
  }
  if (source == clockSource_ && frequency == clockFrequency_) {
    return KALP_ST_OK;
  }
  if (const KalpStatus status = _configurePDMClock(source, frequency); status != KALP_ST_OK) {
    AUDIO_LOG("exp \"%s\" fail, stat %#x", "_configurePDMClock( clockSource, clockFrequency )",
              static_cast<unsigned>(status));
    return status;
  }
  // The cache is updated only after success, so after a failure the same request is tried again
  // rather than taken for done.
  clockSource_ = source;
  clockFrequency_ = frequency;
  // _startAudio measures the microphones' settling time from this moment, so a change of source
  // restarts it even at an unchanged frequency.
  clockConfiguredAt_ = source == kSourceOff ? 0 : Audio_now();
  return KALP_ST_OK;
}

// Pins are set in table order and the first failure ends the loop, leaving the earlier pins in
// their new setting.
KalpStatus OrvakLumoAudioPDM2BaseDevice::_configurePDMGPIOs(bool on) {
  for (uint32_t i = 0; i < settings_.gpioCount; ++i) {
    const GpioEntry& entry = settings_.gpios[i];
    AUDIO_TRY(ULX_gpio_configure(&devices::gpio[1], entry.pin, on ? entry.on : entry.off, nullptr));
  }
  return KALP_ST_OK;
}

// Loads the selected decimators from lowPower_. The enable and option arrays have five entries and
// are indexed by the decimator's number, so the device table must not grow beyond five without
// them.
void OrvakLumoAudioPDM2BaseDevice::programDecimators() {
  const PdmLowPowerConfig& c = lowPower_;
  for (uint32_t i = 0; i < std::size(gDev_DECIMATOR_REGS); ++i) {
    if ((settings_.decimatorMask >> i & 1) == 0) {
      continue;
    }
    ULX_device& decimator = gDev_DECIMATOR_REGS[i];
    const uint32_t o = c.stageO;
    const uint32_t r = c.stageR;
    const uint32_t t = c.stageT;
    Write(decimator, kDecimatorReset, 0x1111);
    Write(decimator, kDecimatorMode,
          (c.decimatorOption[i] & 1u) << 4 | (c.decimatorEnable[i] & 1u));
    // The low ten bits hold the product of the three stages less one, so the product may be at
    // most 1024. With stageO 5, stageR 4 and stageT 3 the product is 60, the field is 59 (0x3B)
    // and the whole word is 0x00C4143B.
    Write(decimator, kDecimatorStages,
          (o & 0x3F) << 10 | ((r * o * t - 1) & 0x3FF) | (r & 0x3F) << 16 | (t & 0x3F) << 22);
    Write(decimator, kDecimatorGain,
          (c.gain[0] & 0x7Fu) | (c.gain[1] & 0x7Fu) << 8 | (c.gain[2] & 0x7Fu) << 16);
    for (uint32_t k = 0; k < c.coefficientCount; ++k) {
      Write(decimator, kDecimatorCoefficients + 4 * k, c.coefficients[k]);
    }
  }
}

KalpStatus OrvakLumoAudioPDM2BaseDevice::_configureFIFO() {
  ULX_device& pdmc = gDev_LUMO_GP_PDMC_LPD_wrap;
  // Negating the mode and keeping two bits maps 0 to 0, 1 to 0x1800, 2 to 0x1000 and 3 to 0x0800.
  Write(pdmc, kPdmcFifoMode, (0u - lowPower_.fifoMode) << 11 & 0x1800);
  const uint32_t size = Read(pdmc, kPdmcFifoSize) >> 16 & 0x3FF;
  uint32_t low = 4;
  // The default high mark is nine tenths of the size that the controller reports, rounded down: a
  // size of 512 gives 460, and with the low mark of 4 the register gets 0x01CC0004.
  uint32_t high = size * 9 / 10;
  if (lowPower_.watermarkOverride == 1) {
    low = lowPower_.lowWatermark & 0x1FF;
    high = lowPower_.highWatermark;
  }
  Write(pdmc, kPdmcWatermarks, low | (high & 0x1FF) << 16);
  Write(pdmc, kPdmcFifoControl, 0x38);
  Write(pdmc, kPdmcFifoEnable, 2);
  Write(pdmc, kPdmcThreshold, 0x22);
  return KALP_ST_OK;
}

// Starting pulses the start bit of each selected decimator before the controller is set running;
// stopping touches the controller alone.
KalpStatus OrvakLumoAudioPDM2BaseDevice::_startDecimators(bool on) {
  ULX_device& pdmc = gDev_LUMO_GP_PDMC_LPD_wrap;
  if (on) {
    for (uint32_t i = 0; i < std::size(gDev_DECIMATOR_REGS); ++i) {
      if ((settings_.decimatorMask >> i & 1) != 0) {
        Write(gDev_DECIMATOR_REGS[i], kDecimatorStart, 1);
        Write(gDev_DECIMATOR_REGS[i], kDecimatorStart, 0);
      }
    }
    // The low two bits are the command, 1 to run and 2 to stop. The rest is kept because
    // _configurePowerup has put the decimators' enable bits in the same register.
    Write(pdmc, kPdmcControl, (Read(pdmc, kPdmcControl) & ~3u) | 1);
    if (!WaitForBits(&pdmc, kPdmcStatus, kPdmcRunning, kPdmcRunning)) {
      AUDIO_LOG("Error: PDMC not running\n");
    }
  } else {
    Write(pdmc, kPdmcControl, (Read(pdmc, kPdmcControl) & ~3u) | 2);
  }
  return KALP_ST_OK;
}

KalpStatus OrvakLumoAudioPDM2BaseDevice::_powerUp(bool& pending) {
  pending = false;
  // The count rises before the clock update, which takes the low-power path into account only when
  // the count is above zero. Later callers find the hardware up and return here.
  if (mLowPowerEnableCount++ > 0) {
    return KALP_ST_OK;
  }
  KalpStatus status = KALP_ST_OK;
  // _setProperty does not compare frequencies when the high-power clocks are switched on while
  // this path is idle, so a mismatch can first show up here.
  if (highPowerActive_ && highPower_.pdmFrequency != lowPower_.pdmFrequency) {
    AUDIO_LOG("cond \"%s\" fail",
              "!(mHighPowerConfig->pdmFrequency != mLowPowerConfig->pdmFrequency)");
    status = KALP_ST_BUSY;
  } else {
    if (!settings_.clocksOnly) {
      AUDIO_LOG("[Info] PDMDevice<'%s'> enable low power clocks",
                FourCcPrint(getIdentifier()).text);
    }
    status = _updatePDMClockConfig();
    // The controller's registers are programmed after the clocks are up, and _configurePowerup has
    // to come first because it resets the controller.
    if (status == KALP_ST_OK && !settings_.clocksOnly) {
      status = _configurePowerup();
      if (status == KALP_ST_OK) {
        programDecimators();
        status = _configureFIFO();
      }
    }
  }
  if (status != KALP_ST_OK) {
    // The count drops before the update runs again, so that the update sees the demand without
    // this caller.
    --mLowPowerEnableCount;
    if (!settings_.clocksOnly) {
      AUDIO_LOG("[Info] PDMDevice<'%s'> disable low power clocks",
                FourCcPrint(getIdentifier()).text);
    }
    if (const KalpStatus again = _updatePDMClockConfig(); again != KALP_ST_OK) {
      AUDIO_LOG("exp \"%s\" fail, stat %#x", "_updatePDMClockConfig()",
                static_cast<unsigned>(again));
    }
  }
  return status;
}

// Refused while audio is started or when there is no power-up to undo. Only the release that
// brings the count to zero goes on to the hardware.
KalpStatus OrvakLumoAudioPDM2BaseDevice::_powerDown(bool& pending) {
  pending = false;
  AUDIO_CHECK_TEXT(!(mStartAudioCount > 0), "!(mStartAudioCount > 0)", KALP_ST_BAD_ARGUMENT);
  AUDIO_CHECK_TEXT(!(mLowPowerEnableCount < 1), "!(mLowPowerEnableCount < 1)",
                   KALP_ST_BAD_ARGUMENT);
  if (--mLowPowerEnableCount > 0) {
    return KALP_ST_OK;
  }
  if (!settings_.clocksOnly) {
    AUDIO_LOG("PDMDevice<'%s'> disable low power clocks", FourCcPrint(getIdentifier()).text);
  }
  AUDIO_TRY(_updatePDMClockConfig());
  if (!settings_.clocksOnly) {
    ULX_device& pdmc = gDev_LUMO_GP_PDMC_LPD_wrap;
    Write(pdmc, kPdmcControl, 2);
    Write(pdmc, kPdmcChannels, 0);
    AUDIO_TRY(_configurePDMC(false));
    // When the high-power path still holds the clocks, the update above changes nothing and the
    // off sequence does not run, so the sense clock is switched off here in its own right.
    Write(gDev_PMGRCLKGEN_AON, kSenseClock, 0);
    WaitForBits(&gDev_PMGRCLKGEN_AON, kSenseClock, kBusy, 0);
  }
  return KALP_ST_OK;
}

KalpStatus OrvakLumoAudioPDM2BaseDevice::_startAudio(bool& pending) {
  pending = false;
  AUDIO_CHECK_TEXT(!(mLowPowerEnableCount < 1), "!(mLowPowerEnableCount < 1)",
                   KALP_ST_BAD_ARGUMENT);
  if (mStartAudioCount > 0) {
    ++mStartAudioCount;
    return KALP_ST_OK;
  }
  // A clocks-only device keeps the count, so that start and stop stay paired, but has no shim or
  // decimators to run.
  if (settings_.clocksOnly) {
    mStartAudioCount = 1;
    return KALP_ST_OK;
  }
  ULX_device* shim = &devices::low_power_receive;
  if (shimInitialised_) {
    // The channel answers a reset with "not supported" when it has no owner to tell; the reset
    // itself is done all the same.
    const ULX_status status = ULX_dev_control(shim, ULX_DEV_RESET, 0, nullptr);
    if (status != ULX_ST_OK && status != ULX_ST_NOT_SUPPORTED) {
      AUDIO_LOG("exp \"%s\" fail, stat %#x",
                "ULX_dev_control(mULX_Dev.LPD_RX_SHIM, ULX_DEV_RESET, 0, 0)",
                static_cast<unsigned>(status));
      return status;
    }
  } else {
    if (const ULX_status status = ULX_dev_control(shim, ULX_DEV_INIT, &devices::shims[0]);
        status != ULX_ST_OK) {
      AUDIO_LOG("exp \"%s\" fail, stat %#x",
                "ULX_dev_control(mULX_Dev.LPD_RX_SHIM, ULX_DEV_INIT, mULX_Dev.SHIM, 0)",
                static_cast<unsigned>(status));
      return status;
    }
    // Set only once the init has succeeded, so a failed first start repeats the init next time
    // instead of trying a reset.
    shimInitialised_ = true;
  }
  // Enabling passes the hook that signals mIES, the event source attached to the run loop in init.
  // It comes before the decimators start, so the shim is ready for their first frames.
  if (const ULX_status status =
          ULX_dev_control(shim, ULX_SHIM_ENABLE, &RunLoopEventSource_signalHook, &mIES);
      status != ULX_ST_OK) {
    AUDIO_LOG("exp \"%s\" fail, stat %#x", "ULX_dev_control(mULX_Dev.LPD_RX_SHIM, ULX_SHIM_ENABLE)",
              static_cast<unsigned>(status));
    return status;
  }
  AUDIO_TRY(_startDecimators(true));
  uint64_t longest = 0;
  for (uint32_t i = 0; i < lowPower_.settleCount; ++i) {
    longest = std::max<uint64_t>(longest, lowPower_.settleMs[i]);
  }
  const uint64_t settleUs = longest * 1000;
  const uint64_t elapsed = Audio_now() - clockConfiguredAt_;
  // Only what is left of the longest settling time is dropped. With times of 20 and 50 ms, clocks
  // set 10 ms ago and 16,000 frames a second, 40,000 us remain, which makes 640 frames; after 50
  // ms it is 0.
  framesToDrop_ =
      elapsed < settleUs ? (settleUs - elapsed) * outputFormat_.sampleRate / 1'000'000 : 0;
  // The count is set last, so a start that failed above is not counted and the next call goes
  // through the whole sequence again.
  mStartAudioCount = 1;
  return KALP_ST_OK;
}

KalpStatus OrvakLumoAudioPDM2BaseDevice::_stopAudio(bool& pending) {
  pending = false;
  AUDIO_CHECK(mStartAudioCount >= 1 && mLowPowerEnableCount >= 1, KALP_ST_BAD_ARGUMENT);
  if (--mStartAudioCount > 0 || settings_.clocksOnly) {
    return KALP_ST_OK;
  }
  for (uint32_t i = 0; i < std::size(gDev_DECIMATOR_REGS); ++i) {
    if ((settings_.decimatorMask >> i & 1) == 0) {
      continue;
    }
    const uint32_t bits = Read(gDev_DECIMATOR_REGS[i], kDecimatorStatus) & 0xFF;
    if (bits != 0) {
      const auto bit = [bits](int n) { return static_cast<int>(bits >> n & 1); };
      AUDIO_LOG("Decimator[%d] saturation: pass1 %d pass2 %d pass3 %d", static_cast<int>(i), bit(6),
                bit(7), bit(8));
      AUDIO_LOG("Decimator[%d] overflow:   fifo1 %d fifo2 %d fifo3 %d", static_cast<int>(i), bit(0),
                bit(2), bit(4));
      AUDIO_LOG("Decimator[%d] underflow:  fifo1 %d fifo2 %d fifo3 %d", static_cast<int>(i), bit(1),
                bit(3), bit(5));
      // Error bits are merged into the property, so they add up over several recordings.
      setValue(kDecimatorErrors, value(kDecimatorErrors) | bits);
    }
  }
  // A shim that refuses to be disabled is logged and no more, so that the decimators are still
  // stopped below.
  if (ULX_dev_control(&devices::low_power_receive, ULX_SHIM_DISABLE, 0, nullptr) != ULX_ST_OK) {
    AUDIO_LOG("exp \"%s\" fail", "ULX_dev_control(mULX_Dev.LPD_RX_SHIM, ULX_SHIM_DISABLE, 0, 0)");
  }
  return _startDecimators(false);
}

// Reports the frames that a reader may take, after throwing away those still owed to settling.
// With 640 to drop and 300 waiting, it discards the 300 and returns 0; if the next call finds 400,
// it discards 340 and returns 60.
uint32_t OrvakLumoAudioPDM2BaseDevice::_inputFramesAvailable(bool&) {
  uint32_t bytes = 0;
  if (ULX_dev_control(&devices::low_power_receive, ULX_SHIM_GET_FIFO_LEVEL, 0, &bytes) !=
      ULX_ST_OK) {
    AUDIO_LOG("exp \"%s\" fail", "ULX_dev_control(LPD_RX_SHIM, ULX_SHIM_GET_FIFO_LEVEL)");
  }
  const uint32_t frameBytes = outputFormat_.frameBytes();
  if (frameBytes == 0) {
    return 0;
  }
  uint32_t frames = bytes / frameBytes;
  // The first frames after the clocks start are the microphones settling, and go nowhere.
  uint8_t scratch[256];
  while (framesToDrop_ > 0 && frames > 0) {
    // Each pass is limited by the scratch buffer as well: frames of 4 bytes go at most 64 at a
    // time.
    const uint32_t drop = static_cast<uint32_t>(
        std::min<uint64_t>({framesToDrop_, frames, sizeof scratch / frameBytes}));
    size_t count = size_t{drop} * frameBytes;
    ULX_dev_transfer(&devices::low_power_receive, ULX_XFER_DEV_TO_MEM, scratch, &count);
    const auto moved = static_cast<uint32_t>(count / frameBytes);
    // A transfer that moves less than one frame changes neither counter, so the loop would not end
    // without this exit.
    if (moved == 0) {
      break;
    }
    framesToDrop_ -= moved;
    frames -= moved;
  }
  return framesToDrop_ > 0 ? 0 : frames;
}

KalpStatus OrvakLumoAudioPDM2BaseDevice::_readInputFrames(void* buffer, uint32_t frames,
                                                          uint64_t& timestamp, uint64_t& count) {
  if (state() != kRunning) {
    AUDIO_LOG("PDM2Base::_readInputFrames() unexpected state '%s', expected '%s'",
              FourCcPrint(state()).text, FourCcPrint(kRunning).text);
    return KALP_ST_BAD_STATE;
  }
  const size_t wanted = size_t{frames} * outputFormat_.frameBytes();
  // Goes in as the size wanted and comes back as the size moved, which is why the wanted size is
  // kept apart for the comparison below.
  size_t bytes = wanted;
  if (const ULX_status status =
          ULX_dev_transfer(&devices::low_power_receive, ULX_XFER_DEV_TO_MEM, buffer, &bytes);
      status != ULX_ST_OK) {
    AUDIO_LOG("exp \"%s\" fail, stat %#x",
              "ULX_dev_transfer(mULX_Dev.LPD_RX_SHIM, ULX_XFER_DEV_TO_MEM, inBuffer, &byteCount)",
              static_cast<unsigned>(status));
    return status;
  }
  add(P::kBytesRead, static_cast<uint32_t>(bytes));
  add(P::kTransferCalls, 1);
  // The counter moves on by the frames asked for, also when the transfer was short; a short one is
  // then reported as a length mismatch.
  advanceSampleCounter(frames, count, timestamp);
  if (bytes < wanted) {
    AUDIO_LOG("failed to read enough bytes from shim. Wanted: %d got: %d %s at %d\n",
              static_cast<int>(wanted), static_cast<int>(bytes), __FILE_NAME__, __LINE__);
    return KALP_ST_LENGTH_MISMATCH;
  }
  return KALP_ST_OK;
}

}  // namespace lumo
