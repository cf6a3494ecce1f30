#include "sim/host/irisk_tensa/neural_engine_pair.h"

#include <algorithm>

#include "irisk/abi/command_ids.h"
#include "irisk/abi/global_commands.h"
#include "sim/core/error.h"
#include "sim/host/tensa/server_client.h"
#include "tensa/abi/package.h"

namespace sim {

// The board is declared before the host and the link, so it exists when both are built on it.
NeuralEnginePair::NeuralEnginePair(IriskHost& irisk)
    : tensa_board(irisk.board.core.chip()),
      tensa_host(tensa_board, irisk.channels.shared_blocks()),
      link(irisk.board, tensa_board),
      irisk_(irisk) {}

uint16_t NeuralEnginePair::Start(const StandInScene& scene) {
  tensa_host.Boot();
  networks_ = BuildStandIns(scene);
  const std::vector<uint8_t> package = WriteStandInPackage(networks_, &layout_);
  package_at_ = PlacePackage(irisk_.board.core.chip(), package);
  package_bytes_ = package.size();
  if (const uint16_t status =
          PackageCommand(tensa_host, tensa::LOAD_MEVIK, package_at_, package_bytes_);
      status != tensa::kStatusDone) {
    return status;
  }
  if (const uint16_t status =
          tensa_host.Command(tensa::IPC_ENDPOINT_SET2, link.TensaEndpoint()).header.status;
      status != tensa::kStatusDone) {
    return status;
  }
  return IriskSet();
}

void NeuralEnginePair::Show(const StandInScene& scene) {
  Chip& chip = irisk_.board.core.chip();
  for (size_t n = 0; n < networks_.size(); ++n) {
    StandInNetwork& loaded = networks_[n];
    TensaProgramBuilder next = BuildStandIn(loaded.builtin_id, scene);
    const TensaProgramBuilder& now = loaded.program;
    if (next.kernel == now.kernel && next.text == now.text) {
      continue;
    }
    // The kernel is overwritten in place, so its bytes may change but not its length; a difference
    // in the other parts compared here needs a new load.
    if (next.kernel.size() != now.kernel.size() || next.text != now.text ||
        next.generic != now.generic || next.operations != now.operations ||
        next.procedures != now.procedures || next.td_props != now.td_props) {
      Fail("the stand-in of program {} cannot show that scene without being loaded again",
           loaded.builtin_id);
    }
    // Programs in the layout are matched to networks by index, so both must keep the same order.
    for (const MevikLayout::Section& section : layout_.programs[n].sections) {
      if (section.id == tensa::kMevikKernel) {
        // Two offsets add up: the section's from the package start, then the payload's from the
        // section header.
        const uint64_t at = package_at_ + section.at;
        const auto header = chip.host_memory().Load<tensa::sMevikSection>(at);
        std::ranges::copy(
            next.kernel,
            chip.host_memory().Bytes(at + header.payload_offset, next.kernel.size()).begin());
      }
    }
    // The next call compares against what memory now holds.
    loaded.program = std::move(next);
  }
}

uint16_t NeuralEnginePair::IriskEndpoint(uint16_t id) {
  irisk::sCIspCmdIpcEndpoint record = link.IriskEndpoint();
  return irisk_.commands.Send(id, record).header.status;
}

uint16_t NeuralEnginePair::IriskSet() { return IriskEndpoint(irisk::CISP_CMD_IPC_ENDPOINT_SET); }

uint16_t NeuralEnginePair::IriskUnset() {
  return IriskEndpoint(irisk::CISP_CMD_IPC_ENDPOINT_UNSET);
}

uint16_t NeuralEnginePair::Stop() {
  // All three steps run even if one fails; the earliest failure is returned.
  uint16_t first = IriskUnset();
  const uint16_t unset =
      tensa_host.Command(tensa::IPC_ENDPOINT_UNSET2, link.TensaEndpoint()).header.status;
  const uint16_t unload =
      PackageCommand(tensa_host, tensa::UNLOAD_MEVIK, package_at_, package_bytes_);
  if (first == irisk::kCIspCmdStatusDone && unset != tensa::kStatusDone) {
    first = unset;
  }
  if (first == irisk::kCIspCmdStatusDone && unload != tensa::kStatusDone) {
    first = unload;
  }
  return first;
}

}  // namespace sim
