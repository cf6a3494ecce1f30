#include "irisk/drivers/frontend/CMipiCsi2.h"

#include "vrm/hw/CISRManager.h"
#include "vrm/log/report.h"

namespace irisk {

using namespace csi2;

CMipiCsi2::CMipiCsi2(const char* name, vrm::CObject* parent, uint64_t registerBase, int interrupt)
    : CDeviceDriver(name, parent, registerBase) {
  vrm::CISRManager* manager = vrm::CISRManager::instance;
  handle_ = manager->Register(interrupt, ISR, this);
  manager->Unmask(interrupt);
}

CMipiCsi2::~CMipiCsi2() {
  vrm::CISRManager::instance->Unregister(handle_);
  handle_ = 0;
}

int CMipiCsi2::ISR(void* object) {
  auto* self = static_cast<CMipiCsi2*>(object);
  const base::RegisterBlock registers = self->Registers();
  const uint32_t status = registers.Read(kInterruptStatus);
  self->lastStatus_ = status;
  registers.Write(kInterruptStatus, status);
  if (self->callback_ != nullptr && (status & kEventBits) != 0) {
    self->CounterAdd(1);
    self->callback_(self->user_,
                    static_cast<uint32_t>(self->registerBase_ + kInterruptStatus.offset), status);
  }
  return 1;
}

int CMipiCsi2::Reset() {
  Registers().Write(kControl, kControlReset);
  return 0;
}

void CMipiCsi2::InstallCallback(Callback callback, void* user) {
  callback_ = callback;
  user_ = user;
}

void CMipiCsi2::InterruptEnable(eCSI2IntSrc sources) {
  if (sources == kCsi2AllSources) {
    Registers().Write(kInterruptEnable, 0xFFFFFFFF);
  } else {
    Registers().SetBits(kInterruptEnable, sources);
  }
}

void CMipiCsi2::InterruptDisable(eCSI2IntSrc sources) {
  if (sources == kCsi2AllSources) {
    Registers().Write(kInterruptEnable, 0);
  } else {
    Registers().ClearBits(kInterruptEnable, sources);
  }
}

void CMipiCsi2::ClearAllInt() { Registers().Write(kInterruptStatus, 0xFFFFFFFF); }

void CMipiCsi2::AnalogControl(uint16_t high, uint16_t low) {
  Registers().Write(kDphyControl, uint32_t{high} << 16 | low);
}

void CMipiCsi2::DataFormatSet(eFEPixelFormat format) {
  const uint32_t type = format <= kFEPixelFormatRaw14 ? kDataTypeRaw8 + format : kDataTypeRaw10;
  Registers().Update(kFormat, kDataType, type);
}

void CMipiCsi2::DataLaneCountSet(eCSO2LaneCnt lanes) {
  Registers().Update(kFormat, kLaneCount, static_cast<uint32_t>(lanes));
}

void CMipiCsi2::ResolSet(uint32_t first, uint32_t second) {
  // The hardware wants the register read before it is written.
  static_cast<void>(Registers().Read(kFrameSize));
  Registers().Write(kFrameSize, first << 16 | (second & 0xFFFF));
}

void CMipiCsi2::ShadowRegistersUpdate() { Registers().SetBits(kControl, kShadowUpdate); }

void CMipiCsi2::DphyControl(bool on, eCSO2LaneCnt lanes, uint8_t setting, uint32_t /*rate*/) {
  uint32_t mask = 0x1;
  switch (lanes) {
    case kCsi2TwoLanes:
      mask = 0x3;
      break;
    case kCsi2ThreeLanes:
      mask = 0x7;
      break;
    case kCsi2FourLanes:
      mask = 0xF;
      break;
    default:
      break;
  }
  const base::RegisterBlock registers = Registers();
  if (on) {
    // Bits 0-4 of the setting go to bits 27-31, bits 6-7 to bits 25-26.
    const uint32_t value = uint32_t{setting} << 27 | ((uint32_t{setting} << 19) & 0x06000000);
    registers.Write(kDphyControl, value | mask);
  } else {
    static_cast<void>(registers.Read(kDphyControl));
    registers.ClearBits(kDphyControl, mask);
  }
}

void CMipiCsi2::OnOff(bool on) { Registers().Write(kControl, on ? 1 : 0); }

uint32_t CMipiCsi2::VersionGet() { return Registers().Read(kVersion); }

void CMipiCsi2::AllRegRecover() {
  const base::RegisterBlock registers = Registers();
  const uint32_t dphy = registers.Read(kDphyControl);
  const uint32_t format = registers.Read(kFormat);
  const uint32_t enable = registers.Read(kInterruptEnable);
  const uint32_t configuration = registers.Read(kConfiguration);
  const uint32_t frameSize = registers.Read(kFrameSize);
  DphyControl(false, kCsi2OneLane, 0, 0);
  Reset();
  registers.Write(kFrameSize, frameSize);
  registers.Write(kConfiguration, configuration);
  registers.Write(kInterruptEnable, enable);
  registers.Write(kFormat, format);
  registers.Write(kDphyControl, dphy);
  ShadowRegistersUpdate();
  OnOff(true);
}

int CMipiCsi2::ErrorRecover() {
  const base::RegisterBlock registers = Registers();
  registers.Write(kControl, kControlReset);
  bool resetDone = false;
  for (uint32_t poll = 0; poll < kRecoverPolls && !resetDone; ++poll) {
    resetDone = registers.Read(kControl, kResetBusy) == 0;
  }
  if (!resetDone) {
    return 1;
  }
  bool answered = false;
  for (uint32_t poll = 0; poll < kRecoverPolls && !answered; ++poll) {
    registers.Write(kDphyControl, 1);
    answered = registers.Read(kDphyControl) == 1;
  }
  if (!answered) {
    return 1;
  }
  registers.Write(kDphyControl, 0);
  return 0;
}

void CMipiCsi2::ErrorReport() {
  VRM_ERROR("%s: MIPI error (interrupt source = %#x)", Name(), lastStatus_);
}

}  // namespace irisk
