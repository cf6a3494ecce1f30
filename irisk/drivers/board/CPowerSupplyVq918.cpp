// Board Vq918's power supply on the NCP6904C chip.

#include "irisk/drivers/board/CPowerSupplyVq918.h"

#include "irisk/drivers/board/CPowerSupplyBoards.h"
#include "irisk/drivers/board/CSystemConfigurator.h"
#include "irisk/drivers/board/power_sequence.h"

namespace irisk {
namespace {

using namespace power_table;

constexpr sPowerRailDescr Vq918_PowerRailFCAM[] = {Supply(2, 0), kEnd};
constexpr sRailChoice kDescriptors[] = {{2, sRailChoice::kSensorRails, Vq918_PowerRailFCAM}};
constexpr sRailMasks kMasks = {
    .mask = {0, 0, 0x01, 0, 0, 0}, .throughMask = 0x0F, .photometer = true};

/// The power chip's reset line.
constexpr uint32_t kChipReset = 0;

}  // namespace

CPowerSupply* CPowerSupplyVq918::IsAttached(CSMBusController* controller, const char* name,
                                            vrm::CObject* parent) {
  uint16_t address = 0;
  if (!CPowerSupplyNCP6904C::IsAttached(controller, name, &address, parent)) {
    return nullptr;
  }
  auto* supply = new CPowerSupplyVq918(name, parent, controller, address);
  instance = supply;
  supply->Run();
  return supply;
}

CPowerSupplyVq918::CPowerSupplyVq918(const char* name, vrm::CObject* parent,
                                     CSMBusController* controller, uint16_t address)
    : CPowerSupplyNCP6904C(name, parent, controller, address) {}

bool CPowerSupplyVq918::TurnOnPower(uint32_t channel, ePowerRail rail) {
  return CPowerSupplyNCP6904C::TurnOnPower(channel, rail);
}

bool CPowerSupplyVq918::TurnOffPower(uint32_t channel, ePowerRail rail) {
  if (channel == 2 && rail == kRailAll && CSystemConfigurator::instance != nullptr) {
    CSystemConfigurator::instance->GpioSet(kChipReset, false);
  }
  return CPowerSupplyNCP6904C::TurnOffPower(channel, rail);
}

uint32_t CPowerSupplyVq918::ConvertPowerRailBitfields(uint32_t channel, ePowerRail rail) {
  return kMasks.Convert(channel, rail);
}

bool CPowerSupplyVq918::GetPowerRail(uint32_t channel, uint32_t rail,
                                     const sPowerRailDescr** descriptor) {
  return RailChoose(kDescriptors, channel, rail, descriptor);
}

}  // namespace irisk
