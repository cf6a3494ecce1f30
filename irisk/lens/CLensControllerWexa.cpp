// The board's side of the lens controller: the actuator supply that it works out from the coil
// drives every fifth servo tick, the extrinsic-calibration exchange between the first two
// cameras, and the generation-12 controller with its interrupt sources and supply request.

#include <algorithm>

#include "irisk/bases/CAutoFocusDevice.h"
#include "irisk/bases/CImageSensor.h"
#include "irisk/bases/controller_trace.h"
#include "irisk/bases/isp_utilities.h"
#include "irisk/drivers/board/CPowerSupply.h"
#include "irisk/drivers/board/board_identity.h"
#include "irisk/drivers/lens/CLensCtrlDrv.h"
#include "irisk/lens/CLensController.h"
#include "irisk/records/aps_calibration.h"
#include "irisk/records/distortion_records.h"
#include "vrm/log/CLogger.h"

namespace irisk {

namespace {

// Passed to the board lookup, where a row matches by board number alone; the generation decides
// only whether a miss stays quiet.
constexpr uint32_t kGeneration10 = 10;
constexpr uint32_t kGeneration12 = 12;
constexpr float kDefaultMargin = 0.2f;  // volts, while the host has set none
constexpr uint32_t kAllChannels = 0xFFFFFFFF;
constexpr uint32_t kTraceCreated = 274;  // KTRACE_EVENT_LC_CREATED

}  // namespace

// --- The actuator supply ------------------------------------------------------------------

void CLensControllerUlve::CommonInit() { BoardTableLoad(kGeneration10); }

// The board's supply path; a board without a row keeps its supply fixed, and says so unless
// that is known of it.
void CLensControllerUlve::BoardTableLoad(uint32_t generation) {
  bool quiet = false;
  const uint32_t board = BoardIdentityGet().board;
  voltage_.enabled = DynamicVoltageBoardParams(board, generation, &voltage_.params, &quiet) ? 1 : 0;
  // Zero counts as unset, so a margin given before the table is loaded is kept.
  if (voltage_.enabled != 0 && voltage_.margin == 0.0f) {
    voltage_.margin = kDefaultMargin;
  }
  if (voltage_.enabled == 0 && !quiet) {
    vrm::CLogger::Print("%s: platform ID 0x%zx is not support\n", "CommonInit",
                        static_cast<size_t>(board));
  }
}

// A channel without a driver, or a second one that the board ignores, stays at zero: it adds no
// current, and its 0 °C wins the maximum only when the other lens is below freezing, which raises
// the estimate slightly.
void CLensControllerUlve::DynamicVoltageCompute() {
  sDynamicVoltageCurrent drives[2] = {};
  float temperatures[2] = {};
  for (uint64_t channel = 0; channel < 2; ++channel) {
    CLensCtrlDrv* driver = lensCtrlDrv_[channel];
    if (driver == nullptr || (channel == 1 && voltage_.params.secondChannelIgnored)) {
      continue;
    }
    // Two signed 16-bit codes come packed in one word, a in the low half and b above it. The
    // narrowing casts restore the sign: 0xFFFE0005 gives a = 5 and b = -2.
    const uint64_t current = driver->getCurret();
    drives[channel].a = static_cast<int16_t>(current & 0xFFFF);
    drives[channel].b = static_cast<int16_t>((current >> 16) & 0xFFFF);
    if (driver->focusDevice != nullptr) {
      driver->focusDevice->APSGetRawActuatorValue(&drives[channel].focus);
    }
    temperatures[channel] = driver->FilteredLensTemperature();
  }
  // One temperature serves both channels. The hotter lens is taken because resistance, and with it
  // the voltage needed, rises with temperature.
  DynamicVoltage(drives[0], drives[1], std::max(temperatures[0], temperatures[1]), voltage_.margin,
                 IspTimeCodeGet());
}

void CLensControllerUlve::DynamicVoltage(sDynamicVoltageCurrent first,
                                         sDynamicVoltageCurrent second, float temperature,
                                         float margin, uint64_t /*time*/) {
  VoltageRequest(DynamicVoltageRequired(voltage_.params, first, second, temperature, margin));
}

// The regulator code travels in the integer argument with the float left at 0. CLensControllerWexa
// does the reverse: millivolts in the float and -1 as the integer.
void CLensControllerUlve::VoltageRequest(float volts) {
  const uint32_t code = DynamicVoltageCode(volts);
  if (CPowerSupply::instance != nullptr && voltage_.enabled != 0 && code != voltage_.lastRequest) {
    CPowerSupply::instance->MiscOutputSet(static_cast<ePowerOutputSrc>(0), 0.0f,
                                          static_cast<int>(code), kAllChannels);
  }
  // Updated even when nothing was sent, so the next call compares with the last value computed,
  // not the last one delivered.
  voltage_.lastRequest = code;
}

// --- The extrinsic calibration ------------------------------------------------------------

void CLensControllerUlve::NVMDataExchange() {
  CLensCtrlDrv* wide = lensCtrlDrv_[0];
  CLensCtrlDrv* tele = lensCtrlDrv_[1];
  if (wide == nullptr || tele == nullptr || wide->imageSensor == nullptr ||
      tele->imageSensor == nullptr) {
    return;
  }
  sExtBaseCalData extrinsic{};
  // A result of 0 means valid data. Channel 0's own valid record is never overwritten; channel 1's
  // stands in only when there is none.
  if (wide->imageSensor->ExtBaseCalDataGet(&extrinsic) == 0) {
    vrm::CLogger::Print("%s: Valid WIDE Extrinsic Cal data, void exchange\n", "NVMDataExchange");
    return;
  }
  if (tele->imageSensor->ExtBaseCalDataGet(&extrinsic) != 0) {
    vrm::CLogger::Print("%s: Blank TELE Extrinsic Cal data, exchange failed\n", "NVMDataExchange");
    return;
  }
  wide->imageSensor->ExtBaseCalDataSet(&extrinsic);
  // The APS calibration is read into the driver's own buffer and reaches the focus device only if
  // that read returned 0.
  if (wide->apsCalData != nullptr && wide->imageSensor->ApsCalDataGet(wide->apsCalData) == 0 &&
      wide->focusDevice != nullptr) {
    wide->focusDevice->APSCalibrationDataSet(wide->apsCalData);
  }
}

// --- Generation 12 ------------------------------------------------------------------------

CLensControllerWexa::CLensControllerWexa(const char* name, vrm::CObject* parent, int priority,
                                         uint32_t value, uint64_t channels)
    : CLensControllerUlve(name, parent, priority, value, channels, kInputsPerChannel, 0, 0) {
  // Runs in this constructor's body, when the object already is a CLensControllerWexa, so virtual
  // calls made from it reach this class's overrides.
  Initialization(nullptr, 0, 0);
  TraceEventMark(kTraceCreated);
}

void CLensControllerWexa::CommonInit() { BoardTableLoad(kGeneration12); }

// Source numbers start at 2 and follow the channel: channel 0 has 2, channel 3 has 5.
uint32_t CLensControllerWexa::ChannelSource(uint64_t channel) const {
  return 2 + static_cast<uint32_t>(channel);
}

void CLensControllerWexa::VoltageRequest(float volts) {
  // Returns with lastRequest untouched, so a value computed while there is no power supply is not
  // taken for one already requested.
  if (CPowerSupply::instance == nullptr) {
    return;
  }
  // Whole millivolts are compared but the unrounded product is sent, so a change too small to
  // alter the whole number causes no request.
  const uint32_t millivolts = DynamicVoltageMillivolts(volts);
  if (voltage_.enabled != 0 && millivolts != voltage_.lastRequest) {
    CPowerSupply::instance->MiscOutputSet(kOutputActuatorSupply, volts * 1000.0f, -1, kAllChannels);
  }
  voltage_.lastRequest = millivolts;
}

}  // namespace irisk
