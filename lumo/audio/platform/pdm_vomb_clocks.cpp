// The Vomb block's clock tree for the PDM microphones, and the controller's power-up through it.

#include <cmath>
#include <iterator>

#include "lumo/audio/platform/audio_devices.h"
#include "lumo/audio/platform/components.h"
#include "lumo/audio/platform/pdm_access.h"
#include "lumo/audio/platform/pdm_device.h"
#include "lumo/audio/platform/pdm_registers.h"

namespace lumo {

using namespace pdm;
using audio_devices::gDev_DECIMATOR_REGS;
using audio_devices::gDev_LUMO_AUDIO_CFG;
using audio_devices::gDev_LUMO_GP_PDMC_LPD_wrap;
using audio_devices::gDev_PMGRCLKGEN_AON;

OrvakLumoAudioVOMBPDM2Device::OrvakLumoAudioVOMBPDM2Device(uint32_t identifier,
                                                           OrvakLumoAudioPropertyTable& table,
                                                           Links links, const Settings& settings,
                                                           const ClockConfig& clocks)
    : OrvakLumoAudioPDM2BaseDevice(identifier, table, links, settings),
      mVOMBPDM2DeviceClkConfig(clocks) {}

// A device either feeds one node or takes from one, never both.
KalpStatus OrvakLumoAudioVOMBPDM2Device::init(AudioProvider* provider, RunLoop* runLoop) {
  const uint32_t down = downstream().count();
  const uint32_t up = upstream().count();
  AUDIO_CHECK_TEXT(!(down > 0 && up > 0), "mDownsteamDeviceCount > 0 && mUpsteamDeviceCount > 0",
                   1u);
  AUDIO_CHECK_TEXT(!(down > 1 || up > 1), "mDownsteamDeviceCount > 1 || mUpsteamDeviceCount > 1",
                   1u);
  // The index may be 0 or 1. These checks come before the base init because that one already maps
  // registers and runs the off sequence.
  AUDIO_CHECK_TEXT(!(pdmIndex() > 1), "mPDMIndex > 1", 1u);
  return OrvakLumoAudioPDM2BaseDevice::init(provider, runLoop);
}

/// The steps of the three clock sequences, in one table each.
enum class OrvakLumoAudioVOMBPDM2Device::ClockStep : uint8_t {
  kGpiosOn,
  kGpiosOff,
  kRefPowerOn,
  kRefPowerOff,
  kRefClockOn,
  kRefClockOff,
  kInputFromReference,
  kInputFromXio,
  kDividerOn,
  kDividerOff,
  kFinalOn,
  kFinalOff,
  // Ends a sequence early, and successfully, on a clocks-only device; it belongs before the steps
  // that serve the controller.
  kEndIfClocksOnly,
  kControllerClocksOn,
  // The off sequence needs a conditional step of its own: its remaining steps still have to run on
  // a clocks-only device, so it cannot simply end there.
  kControllerClocksOffUnlessClocksOnly,
};

// Carries out one row of a sequence table. A failing step returns its status at once, and
// runClockSequence then skips the rows that follow; stop ends the sequence without an error.
KalpStatus OrvakLumoAudioVOMBPDM2Device::runClockStep(ClockStep step, uint32_t f, bool& stop) {
  switch (step) {
    case ClockStep::kGpiosOn:
      AUDIO_TRY(_configurePDMGPIOs(true));
      break;
    case ClockStep::kGpiosOff:
      AUDIO_TRY(_configurePDMGPIOs(false));
      break;
    case ClockStep::kRefPowerOn:
      AUDIO_TRY(_configurePDMRefPower(true));
      break;
    case ClockStep::kRefPowerOff:
      AUDIO_TRY(_configurePDMRefPower(false));
      break;
    case ClockStep::kRefClockOn:
      AUDIO_TRY(_configurePDMRefClock(true, f));
      break;
    case ClockStep::kRefClockOff:
      AUDIO_TRY(_configurePDMRefClock(false, f));
      break;
    case ClockStep::kInputFromReference:
      AUDIO_TRY(_configurePDMInputClock(kRefFinalClk));
      break;
    case ClockStep::kInputFromXio:
      AUDIO_TRY(_configurePDMInputClock(kXIOFinalClk));
      break;
    case ClockStep::kDividerOn:
      AUDIO_TRY(_configurePDMClockDiv(true, kXioHz, f));
      break;
    case ClockStep::kDividerOff:
      AUDIO_TRY(_configurePDMClockDiv(false, kXioHz, f));
      break;
    case ClockStep::kFinalOn:
      AUDIO_TRY(_configurePDMFinalClock(true, dividerSelect()));
      break;
    case ClockStep::kFinalOff:
      AUDIO_TRY(_configurePDMFinalClock(false, dividerSelect()));
      break;
    case ClockStep::kEndIfClocksOnly:
      stop = clocksOnly();
      break;
    case ClockStep::kControllerClocksOn:
      // The controller's clock, its enable in the audio configuration block and the sense clock go
      // on in this order and off in the reverse order below.
      AUDIO_TRY(_configurePDMCClkEnable(true));
      AUDIO_TRY(_configurePDMClkEnable(true));
      AUDIO_TRY(_configurePDMSenseClock(true, f));
      break;
    case ClockStep::kControllerClocksOffUnlessClocksOnly:
      if (!clocksOnly()) {
        AUDIO_TRY(_configurePDMSenseClock(false, f));
        AUDIO_TRY(_configurePDMClkEnable(false));
        AUDIO_TRY(_configurePDMCClkEnable(false));
      }
      break;
  }
  return KALP_ST_OK;
}

KalpStatus OrvakLumoAudioVOMBPDM2Device::runClockSequence(const ClockStep* steps, size_t count,
                                                          uint32_t frequency) {
  // This select indexes kInputClock and kClockDivider without a mask, and both have two entries,
  // so a larger value must not reach the steps.
  AUDIO_CHECK(mVOMBPDM2DeviceClkConfig.VOMBPDM2DeviceSrcClkSel <= 1, KALP_ST_BAD_ARGUMENT);
  for (size_t i = 0; i < count; ++i) {
    bool stop = false;
    AUDIO_TRY(runClockStep(steps[i], frequency, stop));
    if (stop) {
      break;
    }
  }
  return KALP_ST_OK;
}

namespace {

using ClockStep = OrvakLumoAudioVOMBPDM2Device::ClockStep;

// Order matters here: the reference is powered before its clock is set, and input and divider are
// set before the final clocks let the signal out to the microphones and the controller.
constexpr ClockStep kFast[] = {ClockStep::kGpiosOn,         ClockStep::kRefPowerOn,
                               ClockStep::kRefClockOn,      ClockStep::kInputFromReference,
                               ClockStep::kDividerOn,       ClockStep::kFinalOn,
                               ClockStep::kEndIfClocksOnly, ClockStep::kControllerClocksOn};
// Differs from kFast in the input step alone. A change between the two sources runs the new table
// straight over the live clocks, without kOff in between, so each table has to set every step
// itself.
constexpr ClockStep kSlow[] = {ClockStep::kGpiosOn,         ClockStep::kRefPowerOn,
                               ClockStep::kRefClockOn,      ClockStep::kInputFromXio,
                               ClockStep::kDividerOn,       ClockStep::kFinalOn,
                               ClockStep::kEndIfClocksOnly, ClockStep::kControllerClocksOn};
// Apart from the pins, which go first, this undoes the other tables from the end backwards, so
// consumers lose their clocks before the reference loses its power. The input select has no off
// step and keeps its last value.
constexpr ClockStep kOff[] = {
    ClockStep::kGpiosOff,    ClockStep::kControllerClocksOffUnlessClocksOnly,
    ClockStep::kFinalOff,    ClockStep::kDividerOff,
    ClockStep::kRefClockOff, ClockStep::kRefPowerOff};

}  // namespace

KalpStatus OrvakLumoAudioVOMBPDM2Device::_configurePDMClockFast(uint32_t frequency) {
  return runClockSequence(kFast, std::size(kFast), frequency);
}

KalpStatus OrvakLumoAudioVOMBPDM2Device::_configurePDMClockSlow(uint32_t frequency) {
  return runClockSequence(kSlow, std::size(kSlow), frequency);
}

// _updatePDMClockConfig passes frequency 0 here, so the divider step clears its ratio along with
// its enable.
KalpStatus OrvakLumoAudioVOMBPDM2Device::_configurePDMClockOff(uint32_t frequency) {
  return runClockSequence(kOff, std::size(kOff), frequency);
}

// Ties the node's state changes to the counted methods of the base device: powering up on the way
// to pre-warm, starting on the way to running, and the reverse on the way down. Other changes need
// no work here. The node's own handling comes last, so it is not reached when the hardware step
// fails.
KalpStatus OrvakLumoAudioVOMBPDM2Device::_performStateChange(StateChange type, bool& pending) {
  switch (type) {
    case StateChange::kUpToPreWarm1:
      AUDIO_TRY_TEXT(_powerUp(pending), "_powerUp(outPending)");
      break;
    case StateChange::kDownToPreWarm0:
      AUDIO_TRY_TEXT(_powerDown(pending), "_powerDown(outPending)");
      break;
    case StateChange::kUpToRunning:
      AUDIO_TRY_TEXT(_startAudio(pending), "_startAudio(outPending)");
      break;
    case StateChange::kDownToPowered:
      AUDIO_TRY_TEXT(_stopAudio(pending), "_stopAudio(outPending)");
      break;
    default:
      break;
  }
  return OrvakLumoAudioNode::_performStateChange(type, pending);
}

// Writes a clock register and waits for its busy bit to clear, so that the next step of a sequence
// does not run into a change still in progress.
void OrvakLumoAudioVOMBPDM2Device::clockWrite(uint32_t offset, uint32_t value) {
  Write(gDev_PMGRCLKGEN_AON, offset, value);
  WaitForBits(&gDev_PMGRCLKGEN_AON, offset, kBusy, 0);
}

KalpStatus OrvakLumoAudioVOMBPDM2Device::_configurePDMRefPower(bool on) {
  // The mask keeps the index inside the two-entry table, so for the reference clock only the
  // lowest bit of the select counts.
  const uint32_t device = kPmgrRefClock[mVOMBPDM2DeviceClkConfig.VOMBPDM2DeviceRefClkSel & 1];
  if (ULX_pmgr_set_ps(ULX_DEV_PMGR, device, on ? 2 : 0) != ULX_ST_OK) {
    AUDIO_LOG("cond \"%s\" fail",
              "ULX_ST_OK == ULX_pmgr_set_ps(ULX_DEV_PMGR, pmgrDevice, deviceState)");
  }
  return KALP_ST_OK;
}

KalpStatus OrvakLumoAudioVOMBPDM2Device::_configurePDMRefClock(bool on, uint32_t /*frequency*/) {
  // Bit 31 is the enable and the divider sits in bits 24 to 27. A refDivider of 1 gives 0x81101000
  // when on and 0x01101000 when off, so the divider stays in place while the clock is off.
  clockWrite(kRefClock[mVOMBPDM2DeviceClkConfig.VOMBPDM2DeviceRefClkSel & 1],
             (mVOMBPDM2DeviceClkConfig.refDivider & 0xFu) << 24 | 0x00101000u | uint32_t{on} << 31);
  return KALP_ST_OK;
}

KalpStatus OrvakLumoAudioVOMBPDM2Device::_configurePDMInputClock(uint32_t select) {
  clockWrite(kInputClock[mVOMBPDM2DeviceClkConfig.VOMBPDM2DeviceSrcClkSel], (select & 1) << 24);
  return KALP_ST_OK;
}

KalpStatus OrvakLumoAudioVOMBPDM2Device::_configurePDMClockDiv(bool on, uint32_t reference,
                                                               uint32_t frequency) {
  // Switching off comes with frequency 0, which divides nothing.
  const uint32_t divider =
      frequency == 0 ? 0
                     : static_cast<uint32_t>(std::nearbyint(2.0f * static_cast<float>(reference) /
                                                            static_cast<float>(frequency)));
  // The divider counts against twice the reference: 2,400,000 Hz from 24 MHz gives 20, written as
  // 0x00080014 with the enable in bit 19. 3,072,000 Hz gives 15.625, which is rounded to 16.
  const uint32_t offset = kClockDivider[mVOMBPDM2DeviceClkConfig.VOMBPDM2DeviceSrcClkSel];
  Write(gDev_PMGRCLKGEN_AON, offset, (divider & 0x3FF) | uint32_t{on} << 19);
  // This register signals a pending change in bit 18 rather than in kBusy, so clockWrite cannot be
  // used for it.
  WaitForBits(&gDev_PMGRCLKGEN_AON, offset, 1u << 18, 0);
  return KALP_ST_OK;
}

// Switches the outputs named in the mask, in the order of kFinalClocks: a mask of 0x09 writes
// output 3 first and then output 0. An empty mask is refused, and as the off sequence has this
// step too, a device without outputs already fails in init.
KalpStatus OrvakLumoAudioVOMBPDM2Device::_configurePDMFinalClock(bool on, uint32_t select) {
  AUDIO_CHECK(mVOMBPDM2DeviceClkConfig.outputs != 0, KALP_ST_BAD_ARGUMENT);
  for (const auto& [bit, offset] : kFinalClocks) {
    if ((mVOMBPDM2DeviceClkConfig.outputs >> bit & 1) != 0) {
      finalClockWrite(offset, on, select);
    }
  }
  return KALP_ST_OK;
}

void OrvakLumoAudioVOMBPDM2Device::finalClockWrite(uint32_t offset, bool on, uint32_t select) {
  // The select says which divider feeds the output. The second PDM clock uses kPDM1DIVN, so
  // switching on writes 0x82000000 and switching off 0x02000000.
  clockWrite(offset, (select & 3) << 24 | uint32_t{on} << 31);
}

KalpStatus OrvakLumoAudioVOMBPDM2Device::_configurePDMSenseClock(bool on, uint32_t /*frequency*/) {
  clockWrite(kSenseClock,
             (mVOMBPDM2DeviceClkConfig.senseDivider & 0xFu) << 24 | uint32_t{on} << 31);
  return KALP_ST_OK;
}

KalpStatus OrvakLumoAudioVOMBPDM2Device::_configurePDMCClkEnable(bool on) {
  const uint32_t select = mVOMBPDM2DeviceClkConfig.VOMBPDM2DeviceSrcClkSel == 1 ? 0x02000000 : 0;
  // The clock is first written as enabled with its source selected, and only the second write sets
  // bit 31 as asked. For the second PDM clock, switching off thus writes 0x82000000 and then
  // 0x02000000.
  clockWrite(kPdmcClock, 0x80000000u | select);
  clockWrite(kPdmcClock, uint32_t{on} << 31 | select);
  return KALP_ST_OK;
}

KalpStatus OrvakLumoAudioVOMBPDM2Device::_configurePDMClkEnable(bool on) {
  // Only bit 0 is changed and the other bits are written back as read. The wait is for bit 1 to
  // clear, whether switching on or off.
  const uint32_t old = Read(gDev_LUMO_AUDIO_CFG, kAudioCfgClock);
  Write(gDev_LUMO_AUDIO_CFG, kAudioCfgClock, (old & ~1u) | uint32_t{on});
  WaitForBits(&gDev_LUMO_AUDIO_CFG, kAudioCfgClock, 2, 0);
  return KALP_ST_OK;
}

KalpStatus OrvakLumoAudioVOMBPDM2Device::_configurePDMC(bool on) {
  if (ULX_pmgr_set_ps(ULX_DEV_PMGR, kPmgrPdmcLpd, on ? 2 : 0) != ULX_ST_OK) {
    AUDIO_LOG("cond \"%s\" fail",
              "ULX_ST_OK == ULX_pmgr_set_ps(ULX_DEV_PMGR, LUMO_PMGR_DEVICE_PDMC_LPD, state)");
  }
  return KALP_ST_OK;
}

KalpStatus OrvakLumoAudioVOMBPDM2Device::_configurePowerup() {
  // The clock update may have found nothing to change, for instance when the high-power path kept
  // the clocks over a _powerDown that cleared this register. The sense clock is therefore switched
  // on here whatever the sequences did.
  clockWrite(kSenseClock, 0x80000000u | (mVOMBPDM2DeviceClkConfig.senseDivider & 0xFu) << 24);
  // The controller gets its power before the first access to its registers below.
  AUDIO_TRY(_configurePDMC(true));
  ULX_device& pdmc = gDev_LUMO_GP_PDMC_LPD_wrap;
  // Both resets are started by writing 1 and waited for, the clock reset on bit 1 and the
  // controller's on bit 0. The control and channel registers are written after them, so that the
  // resets cannot undo those settings.
  Write(pdmc, kPdmcClockReset, 1);
  WaitForBits(&pdmc, kPdmcClockReset, 2, 0);
  Write(gDev_LUMO_AUDIO_CFG, kAudioCfgValue, mVOMBPDM2DeviceClkConfig.audioCfg);
  Write(pdmc, kPdmcReset, 1);
  WaitForBits(&pdmc, kPdmcReset, 1, 0);
  // Begins with the stop command, so the controller stays idle until _startDecimators changes the
  // low two bits. Decimator i has bit 4 + i: a mask of 0x3 gives 0x32, which becomes 0x31 once
  // started.
  uint32_t control = 2;
  for (uint32_t i = 0; i < std::size(gDev_DECIMATOR_REGS); ++i) {
    if ((settings().decimatorMask >> i & 1) != 0) {
      control |= 0x10u << i;
    }
  }
  Write(pdmc, kPdmcControl, control);
  Write(pdmc, kPdmcChannels, (outputFormat_.channels & 0xFF) << 16);
  return KALP_ST_OK;
}

}  // namespace lumo
