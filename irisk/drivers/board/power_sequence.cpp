// The board power supplies' shared machinery: the device-power sequence over a board's table of
// steps, the diagnostics path that switches a module's rows directly, and the chip programming
// steps on rows of the GPIO map.

#include "irisk/drivers/board/power_sequence.h"

#include "base/arithmetic.h"
#include "irisk/bases/CGPIODriver.h"
#include "irisk/bases/CStrobeDriver.h"
#include "irisk/bases/isp_utilities.h"
#include "irisk/drivers/board/CCD3710.h"
#include "irisk/drivers/board/CGPIODrivers.h"
#include "irisk/drivers/board/CPowerSupplyBoards.h"
#include "irisk/drivers/board/CSystemConfigurator.h"
#include "vrm/core/CEnvironment.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"
#include "vrm/port/kernel.h"

namespace irisk {
namespace {

/// The rails whose descriptors the diagnostics path switches, in order.
constexpr uint32_t kDiagnosticRails[] = {kRailSensor, kRailActuator, kRailStrobe};

CSystemConfigurator& Configurator() {
  VRM_ASSERT(CSystemConfigurator::instance != nullptr);
  return *CSystemConfigurator::instance;
}

}  // namespace

bool HarroTrimIn(const CGPIODriverHarro* pmu, std::initializer_list<uint8_t> codes) {
  if (pmu == nullptr) {
    return false;
  }
  for (uint8_t code : codes) {
    if (pmu->OtpTrimGet() == code) {
      return true;
    }
  }
  return false;
}

CGPIODriver* RowDriver(uint32_t row) {
  const sGPIOMapEntry* entry = Configurator().GpioEntryGet(row);
  return entry != nullptr && entry->driverGet != nullptr ? entry->driverGet() : nullptr;
}

uint32_t Conversion(CGPIODriver* chip, uint16_t reg) {
  if (chip == nullptr) {
    return kNoConversion;
  }
  return base::SaturatingCast<uint32_t>(chip->GetOutputs(reg, false));
}

bool ActuatorSupplySet(const CPowerSupply& supply, uint32_t row, ePowerOutputSrc source,
                       float value, int flag) {
  const sGPIOMapEntry* entry = Configurator().GpioEntryGet(row);
  CGPIODriver* driver = RowDriver(row);
  if (driver == nullptr) {
    vrm::CLogger::Print("%s: %s Missing GPIO LUT or driver for RCAM wide\n", supply.Name(),
                        "MiscOutputSet");
    return false;
  }
  if (source == kOutputActuatorSupply) {
    const int millivolts = base::SaturatingCast<int>(value);
    if (driver->SetVoltage(entry->pin, millivolts) != 0) {
      return true;
    }
    VRM_ERROR_AT(supply.DbgLevel(), "%s: voltage set failed %f mV\n", supply.Name(),
                 static_cast<double>(value));
    return false;
  }
  const int millivolts = flag != 0 ? 2900 : 2400;
  if (driver->SetVoltage(entry->pin, millivolts) != 0) {
    return true;
  }
  VRM_ERROR_AT(supply.DbgLevel(), "%s: voltage set failed %d mV\n", supply.Name(), millivolts);
  return false;
}

// A supply that is missing, or that refused the voltage, is reported as not set: the caller
// would otherwise believe a voltage that no chip has.
bool SecondAnalogSet(const CPowerSupply& supply, uint32_t row, int millivolts) {
  const CPowerSteps steps(supply, "MiscOutputSet");
  uint16_t pin = 0;
  CGPIODriver* driver = steps.Driver(row, &pin);
  if (driver == nullptr) {
    return false;
  }
  if (driver->SetVoltage(pin, millivolts) != 0) {
    return true;
  }
  VRM_ERROR_AT(supply.DbgLevel(), "%s: voltage set failed %d mV\n", supply.Name(), millivolts);
  return false;
}

bool DacLevelSet(const CPowerSupply&, CCD3710& dac, ePowerOutputSrc source, float value) {
  // The DAC logs a failed write itself.
  return dac.SetVoutLevel(source, value) != 0;
}

uint32_t sRailMasks::Convert(uint32_t channel, ePowerRail rail) const {
  const uint32_t high = channel << CPowerSupply::kChannelShift;
  if (rail == kRailPhotometer && photometer) {
    return high | 1u << kRailPhotometer;
  }
  if (rail == kRailFuse || (rail != kRailAll && (throughMask >> rail & 1) == 0)) {
    return high;
  }
  VRM_ASSERT(channel < CPowerSupply::kChannels);
  if (rail == kRailAll) {
    return high | mask[channel];
  }
  return high | (mask[channel] & 1u << rail);
}

double PowerTimeSeconds() {
  return static_cast<double>(ClockToSecondConvert(static_cast<uint32_t>(IspTimeCodeGet())));
}

void CPowerSupply::TimeLine(const char* operation) const {
  vrm::CLogger::Print("%s: TS: %f \n", operation, PowerTimeSeconds());
}

void CPowerSupply::EnablePowerRail(bool on, uint32_t channel, uint32_t railBits) {
  for (uint32_t rail : kDiagnosticRails) {
    const sPowerRailDescr* descriptor = nullptr;
    if ((railBits >> rail & 1) != 0 && GetPowerRail(channel, rail, &descriptor) &&
        descriptor != nullptr) {
      ForceTurnOnPowerRail(on, descriptor);
    }
  }
  if (photometerRow_ != kNoRow && (railBits >> kRailPhotometer & 1) != 0) {
    Configurator().GpioSet(static_cast<uint32_t>(photometerRow_), on);
  }
}

bool CPowerSupply::DeviceSequenceRun(const sDeviceSequence& sequence, uint32_t bitfield, bool on) {
  const char* operation = on ? "CmdTurnOnDevicePower" : "CmdTurnOffDevicePower";
  const uint32_t channel = ChannelOf(bitfield);
  const uint32_t rails = bitfield & kRailBits;
  if (on) {
    BoardTracePoint(kTraceDevicePowerOnStart);
  }
  const char* entry = on ? sequence.onEntry : sequence.offEntry;
  if (sequence.entry == sDeviceSequence::kOperationWordTime) {
    vrm::CLogger::Print(entry, operation, rails, PowerTimeSeconds());
  } else {
    vrm::CLogger::Print(entry, operation, static_cast<size_t>(channel), rails, PowerTimeSeconds());
  }
  // The host's device-power word may name any channel; where the board looks its devices up by
  // that channel, one outside the table is refused.
  if (sequence.channelTableOnly && channel >= kChannels) {
    if (on) {
      BoardTracePoint(kTraceDevicePowerOnEnd);
    }
    return false;
  }
  for (size_t n = 0; n < sequence.count; ++n) {
    const size_t index = on || !sequence.reverseOff ? n : sequence.count - 1 - n;
    const sDeviceStep& step = sequence.steps[index];
    if ((rails >> step.rail & 1) == 0) {
      continue;
    }
    if (step.kind == sDeviceStep::kPhotometer) {
      Configurator().GpioSet(static_cast<uint32_t>(photometerRow_), on);
      continue;
    }
    if (step.channel != sDeviceStep::kBitfieldChannel &&
        channel != static_cast<uint32_t>(step.channel)) {
      continue;
    }
    if (step.before != nullptr) {
      step.before(*this, on);
    }
    CDeviceDriverPeripheral* device = DeviceAt(channel, step.rail);
    if (device != nullptr) {
      if (on && step.kind == sDeviceStep::kStrobe) {
        // Rail 3 holds the channel's strobe, as device discovery registers it.
        static_cast<CStrobeDriver*>(device)->PowerOnFlagSet(false);
      }
      if (on) {
        device->PowerOn();
      } else {
        device->PowerOff();
      }
    } else if (vrm::IsDiagsImage()) {
      EnablePowerRail(on, channel, rails);
    }
    const char* line = on ? step.enable : step.disable;
    switch (step.line) {
      case sDeviceStep::kNoLine:
        break;
      case sDeviceStep::kOperationTimeLevel:
        vrm::CLogger::Print(line, operation, PowerTimeSeconds(),
                            Configurator().GpioRead(static_cast<uint32_t>(step.readback)));
        break;
      case sDeviceStep::kLevelTime:
        vrm::CLogger::Print(line, Configurator().GpioRead(static_cast<uint32_t>(step.readback)),
                            PowerTimeSeconds());
        break;
      case sDeviceStep::kTimeOnly:
        vrm::CLogger::Print(line, PowerTimeSeconds());
        break;
    }
    if (!on && sequence.cameraBits && step.cameraBit != sDeviceStep::kNoCameraBit) {
      cameraPowerBitEnable_ &= ~(1u << step.cameraBit);
    }
  }
  const bool fuseAlone = sequence.fuseAloneSkips && rails == 1u << kRailFuse;
  const int settle =
      on ? (fuseAlone ? sDeviceSequence::kNoSettle : sequence.onSettle) : sequence.offSettle;
  if (settle != sDeviceSequence::kNoSettle) {
    ISP_delay(0, settle);
  }
  if (on && sequence.cameraBits) {
    cameraPowerBitEnable_ |= bitfield & 0xFFFF;
  }
  if (sequence.timeCodes) {
    TimeCodesStamp(rails, on);
  }
  if (on) {
    BoardTracePoint(kTraceDevicePowerOnEnd);
  }
  return true;
}

CGPIODriver* CPowerSteps::Driver(uint32_t row, uint16_t* pin) const {
  const sGPIOMapEntry* entry = Configurator().GpioEntryGet(row);
  CGPIODriver* driver =
      entry != nullptr && entry->driverGet != nullptr ? entry->driverGet() : nullptr;
  if (driver == nullptr) {
    vrm::CLogger::Print("%s: %s Missing GPIO LUT or driver for GPIO %i\n", supply_.Name(),
                        operation_, static_cast<int>(row));
    return nullptr;
  }
  *pin = entry->pin;
  return driver;
}

int CPowerSteps::Voltage(uint32_t row, int millivolts) const {
  uint16_t pin = 0;
  CGPIODriver* driver = Driver(row, &pin);
  return driver != nullptr ? driver->SetVoltage(pin, millivolts) : 0;
}

void CPowerSteps::Clock(uint32_t row, bool enable) const {
  constexpr uint32_t kDriveStrength = 8;
  uint16_t pin = 0;
  if (CGPIODriver* driver = Driver(row, &pin)) {
    driver->ClockConfigure(pin, enable, kDriveStrength);
  }
}

void CPowerSteps::Slot(uint32_t row, uint32_t slot) const {
  uint16_t pin = 0;
  if (CGPIODriver* driver = Driver(row, &pin)) {
    driver->PowerOnOffSlotConfigure(pin, slot);
  }
}

void CPowerSteps::Attribute(uint32_t row, uint32_t attributes) const {
  uint16_t pin = 0;
  if (CGPIODriver* driver = Driver(row, &pin)) {
    driver->ConfigurePin(pin, gpioAttrib{attributes});
  }
}

void CPowerSteps::Up(uint32_t row) const { Configurator().GpioSet(row, true); }

void CPowerSteps::Down(uint32_t row) const { Configurator().GpioSet(row, false); }

void CPowerSteps::Wait(int ticks) const { ISP_delay(0, ticks); }

void CPowerSteps::Delay(int ticks) const { vrm::os::TaskDelay(ticks); }

}  // namespace irisk
