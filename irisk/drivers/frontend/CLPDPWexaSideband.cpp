// The LPDP receiver's sideband path: a channel's sideband input takes the metadata streams that
// its sensor sends and hands each data type to a sideband output, whose DMA writes it to memory.

#include <iterator>

#include "irisk/drivers/board/connectivity.h"
#include "irisk/drivers/frontend/CLPDPWexa.h"
#include "irisk/drivers/frontend/CSideBandDrvWexa.h"
#include "vrm/log/CLogger.h"

namespace irisk {

namespace {

constexpr uint32_t kNoDestination = 0xFFFF;

}  // namespace

CSideBandOutDrvWexa* CLPDPWexa::Destination(const connectivity& wiring, uint32_t type) const {
  // A data type or a destination that the board does not give has no output.
  if (type >= std::size(wiring.sidebandLane)) {
    return nullptr;
  }
  return SideBandOutGet(static_cast<uint32_t>(wiring.sidebandLane[type]));
}

void CLPDPWexa::SidebandDataLinkEnable(bool enable, uint32_t input, uint32_t output, uint32_t chain,
                                       uint32_t bandwidth1, uint32_t bandwidth2) {
  if (CSideBandInDrvWexa* in = SideBandInGet(input); in != nullptr) {
    in->Destination(static_cast<eSBDataDestination>(output));
    in->Enable(enable);
  }
  if (CSideBandOutDrvWexa* out = SideBandOutGet(output); out != nullptr) {
    out->Enable(enable);
    out->UpdateBandwidth(bandwidth1, bandwidth2);
    out->QChainSet(chain);
  }
}

int CLPDPWexa::SidebandDMAConfig(uint32_t channel, int, eImageSensorSideBandDataType type,
                                 uint64_t bytes, void* address) {
  const connectivity* wiring = Wiring(channel, "SidebandDMAConfig");
  if (wiring == nullptr || type >= std::size(wiring->sidebandLane)) {
    return -1;
  }
  if (CSideBandOutDrvWexa* out = Destination(*wiring, type); out != nullptr) {
    out->OutputDMAConfig(address, static_cast<uint32_t>(bytes));
    out->StreamSize(bytes);
  }
  return wiring->sidebandLane[type];
}

void CLPDPWexa::SidebandDMAEnable(uint32_t channel, bool enable,
                                  eImageSensorSideBandDataType type) {
  const connectivity* wiring = Wiring(channel, "SidebandDMAEnable");
  if (wiring == nullptr) {
    return;
  }
  if (CSideBandOutDrvWexa* out = Destination(*wiring, type); out != nullptr) {
    out->OutputDMAEnable(enable);
  }
}

void CLPDPWexa::SidebandDataGo(uint32_t channel, int) {
  const connectivity* wiring = Wiring(channel, "SidebandDataGo");
  if (wiring == nullptr) {
    return;
  }
  if (CSideBandInDrvWexa* in = SideBandInGet(static_cast<uint32_t>(wiring->sideband));
      in != nullptr) {
    in->Go();
  }
}

void CLPDPWexa::SidebandDataConfigure(uint32_t channel, int, eImageSensorSideBandDataType type,
                                      uint16_t id, bool enable, uint32_t chain, uint32_t bandwidth1,
                                      uint32_t bandwidth2) {
  const connectivity* wiring = Wiring(channel, "SidebandDataConfigure");
  if (wiring == nullptr || type >= std::size(wiring->sidebandLane)) {
    return;
  }
  const auto input = static_cast<uint32_t>(wiring->sideband);
  const auto destination = static_cast<uint32_t>(wiring->sidebandLane[type]);
  if (CSideBandInDrvWexa* in = SideBandInGet(input); in != nullptr) {
    in->StreamIDSelect(true, static_cast<uint8_t>(type), static_cast<uint8_t>(id & 0xFF),
                       static_cast<eSBDataDestination>(destination));
  }
  SidebandDataLinkEnable(enable, input, destination, chain, bandwidth1, bandwidth2);
}

void CLPDPWexa::SidebandDataConfigure(uint32_t channel, bool enable,
                                      eImageSensorSideBandDataType type, const sStreamIDSel* list,
                                      uint32_t count, uint32_t chain, uint32_t bandwidth1,
                                      uint32_t bandwidth2) {
  const connectivity* wiring = Wiring(channel, "SidebandDataConfigure");
  if (wiring == nullptr || type >= std::size(wiring->sidebandLane)) {
    return;
  }
  const auto input = static_cast<uint32_t>(wiring->sideband);
  const auto destination = static_cast<uint32_t>(wiring->sidebandLane[type]);
  CSideBandInDrvWexa* in = SideBandInGet(input);
  for (uint32_t i = 0; i < count; ++i) {
    const sStreamIDSel& stream = list[i];
    const uint32_t used = stream.enable != 0 ? destination : kNoDestination;
    if (in != nullptr) {
      in->StreamIDSelect(true, stream.index, stream.id, static_cast<eSBDataDestination>(used));
    }
    vrm::CLogger::Log("%s: en %d inx %d id %x, dst %x\n", Name(), stream.enable, stream.index,
                      stream.id, used);
  }
  SidebandDataLinkEnable(enable, input, destination, chain, bandwidth1, bandwidth2);
}

}  // namespace irisk
