// The generation-12 sideband channels.

#include "irisk/drivers/frontend/CSideBandDrvWexa.h"

#include "base/address.h"
#include "base/arithmetic.h"
#include "irisk/drivers/frontend/CConfigDrv.h"
#include "vrm/log/CLogger.h"

namespace irisk {
namespace {

constexpr uint64_t kIspBase = 0x2'2B80'0000;
constexpr uint64_t kFirstInput = 0x1C19C;
constexpr uint64_t kFirstOutput = 0x1C140;
constexpr uint64_t kChannelStride = 0xA4;
constexpr uint32_t kFirstDestination = 0x48C;
constexpr uint64_t kOutputDma[kSideBandChannels] = {0x90744, 0x90824, 0x90904, 0x909E4, 0x90A5C};
/// Interrupt sources of the top-level block: input k raises 8 + 2k, output k 9 + 2k.
constexpr uint32_t kFirstInputSource = 8;
constexpr uint32_t kFirstOutputSource = 9;

constexpr base::Register32 kControl{0x00};
constexpr uint32_t kControlBit0 = 1u << 0;

namespace input {
constexpr base::Register32 kStreamSelect{0x04};  // 4 bytes apart, one per slot
constexpr uint32_t kOn = 1u << 0;
constexpr uint32_t kFlag = 1u << 2;
constexpr base::Field kDestination{.shift = 3, .width = 3};
constexpr base::Field kId{.shift = 6, .width = 8};
constexpr uint32_t kKept = 1u << 1 | 0xFFFFC000;
/// The destination register: bit 0 go, bits 4-8 one per destination.
constexpr uint32_t kGo = 1u << 0;
constexpr int kDestinationShift = 4;
constexpr uint32_t kDestinationBits = 0x1F0;
}  // namespace input

namespace output {
constexpr uint32_t kResetBit = 1u << 9;
constexpr base::Register32 kQueueChainLow{0x04};
constexpr base::Register32 kQueueChainHigh{0x08};
constexpr base::Register32 kBandwidth{0x28};
constexpr base::Field kBandwidthFirst{.shift = 0, .width = 7};
constexpr base::Field kBandwidthSecond{.shift = 8, .width = 7};
constexpr base::Register32 kStreamSize{0x2C};
constexpr base::Field kStreamSizeField{.shift = 0, .width = 24};
constexpr base::Register32 kDmaEnable{0x00};
constexpr base::Field kDmaEnableField{.shift = 0, .width = 1};
constexpr base::Register32 kDmaAddress{0x10};
constexpr uint32_t kDmaAddressKept = 0x3F;
constexpr base::Register32 kDmaSize{0x14};
constexpr base::Field kDmaSizeField{.shift = 0, .width = 26};
}  // namespace output

/// A destination that means none: -1, and 0xFFFF as some callers give it.
bool IsNone(eSBDataDestination destination) {
  return destination == 0xFFFFFFFF || destination == 0xFFFF;
}

void SourceMask(uint32_t source, bool unmask) {
  CConfigDrv* driver = CConfigDrv::instance;
  if (driver == nullptr) {
    return;
  }
  const auto number = static_cast<eHemrikInterruptSource>(source);
  if (unmask) {
    driver->Unmask(number);
  } else {
    driver->Mask(number);
  }
}

}  // namespace

CSideBandInDrvWexa::CSideBandInDrvWexa(const char* name, vrm::CObject* parent, uint64_t index)
    : CSideBandInDrv(name, parent, index) {
  if (index < kSideBandChannels) {
    registerBase_ = kIspBase + kFirstInput + kChannelStride * index;
    destinationRegister_ = base::Register32{kIspBase + kFirstDestination + 4 * index};
  }
}

int CSideBandInDrvWexa::Reset() {
  if (!HasRegisters()) {
    return 1;
  }
  Registers().SetBits(kControl, kControlBit0);
  return 0;
}

int CSideBandInDrvWexa::StreamIDSelect(bool enable, uint8_t slot, uint8_t id,
                                       eSBDataDestination destination) {
  vrm::CLogger::Log("%s: %d %d %x %d\n", "StreamIDSelect", enable ? 1 : 0, slot, id,
                    static_cast<int>(destination));
  if (!HasRegisters()) {
    return 1;
  }
  const base::Register32 reg = input::kStreamSelect[slot];
  uint32_t value = Registers().Read(reg) & input::kKept;
  value |= (enable && !IsNone(destination) ? input::kOn : 0) |
           ((flags_ & 1) != 0 ? input::kFlag : 0) | input::kDestination(destination) |
           input::kId(id);
  Registers().Write(reg, value);
  return 0;
}

int CSideBandInDrvWexa::Destination(eSBDataDestination destination) {
  if (!HasRegisters()) {
    return 1;
  }
  const base::RegisterBlock isp(0);
  if (IsNone(destination)) {
    isp.ClearBits(destinationRegister_, input::kGo | input::kDestinationBits);
    return 0;
  }
  if (destination >= kSideBandChannels) {
    return 1;
  }
  isp.Modify(destinationRegister_, input::kGo, 1u << (input::kDestinationShift + destination));
  return 0;
}

int CSideBandInDrvWexa::Go() {
  if (!HasRegisters()) {
    return 1;
  }
  base::RegisterBlock(0).SetBits(destinationRegister_, input::kGo);
  return 0;
}

int CSideBandInDrvWexa::Enable(bool enable) {
  if (!HasRegisters()) {
    return 1;
  }
  Registers().SetBits(kControl, kControlBit0);
  SourceMask(kFirstInputSource + 2 * static_cast<uint32_t>(index_), enable);
  return 0;
}

CSideBandOutDrvWexa::CSideBandOutDrvWexa(const char* name, vrm::CObject* parent,
                                         eSBDataDestination destination)
    : CSideBandOutDrv(name, parent, destination) {
  if (destination < kSideBandChannels) {
    registerBase_ = kIspBase + kFirstOutput + kChannelStride * destination;
    dmaBase_ = kIspBase + kOutputDma[destination];
  }
}

int CSideBandOutDrvWexa::Reset() {
  if (!HasRegisters()) {
    return 1;
  }
  Registers().ClearBits(kControl, output::kResetBit);
  return 0;
}

int CSideBandOutDrvWexa::StreamSize(uint64_t bytes) {
  if (!HasRegisters()) {
    return 1;
  }
  Registers().Update(output::kStreamSize, output::kStreamSizeField, bytes / 16);
  return 0;
}

void CSideBandOutDrvWexa::UpdateBandwidth(uint32_t first, uint32_t second) {
  if (!HasRegisters()) {
    return;
  }
  const uint32_t value = Registers().Read(output::kBandwidth);
  Registers().Write(output::kBandwidth, output::kBandwidthSecond.Set(
                                            output::kBandwidthFirst.Set(value, first), second));
}

int CSideBandOutDrvWexa::QChainSet(uint32_t chain) {
  if (!HasRegisters()) {
    return 1;
  }
  const uint64_t bit = base::ShiftLeft(uint64_t{1}, chain);
  Registers().Write(output::kQueueChainLow, static_cast<uint32_t>(bit));
  Registers().Write(output::kQueueChainHigh, static_cast<uint32_t>(bit >> 32));
  return 0;
}

int CSideBandOutDrvWexa::OutputDMAConfig(void* address, uint32_t bytes) {
  if (!HasRegisters()) {
    return 1;
  }
  const base::RegisterBlock dma(dmaBase_);
  const auto device = static_cast<uint32_t>(base::ToAddress(address));
  dma.Write(output::kDmaAddress, (dma.Read(output::kDmaAddress) & output::kDmaAddressKept) |
                                     (device & ~output::kDmaAddressKept));
  dma.Update(output::kDmaSize, output::kDmaSizeField, bytes / 8);
  return 0;
}

int CSideBandOutDrvWexa::OutputDMAEnable(bool enable) {
  if (!HasRegisters()) {
    return 1;
  }
  const base::RegisterBlock dma(dmaBase_);
  dma.Update(output::kDmaEnable, output::kDmaEnableField, enable);
  return 0;
}

int CSideBandOutDrvWexa::Enable(bool enable) {
  if (!HasRegisters()) {
    return 1;
  }
  SourceMask(kFirstOutputSource + 2 * static_cast<uint32_t>(destination_), enable);
  return 0;
}

}  // namespace irisk
