// irisk's product image and tensa's on one chip, as a host brings them up for face and scene
// detection: tensa boots, loads the stand-in networks of a scene and sets its end of the media
// bus, then irisk is given its end with CISP_CMD_IPC_ENDPOINT_SET. The stand-ins are programs
// whose outputs are built from what the scene places in the picture; no trained network comes with
// the system.
#pragma once

#include <cstdint>
#include <vector>

#include "sim/boards/irisk_tensa/irisk_tensa_link.h"
#include "sim/host/irisk/irisk_host.h"
#include "sim/host/tensa/stand_ins.h"
#include "sim/host/tensa/tensa_host.h"

namespace sim {

class NeuralEnginePair {
 public:
  /// After irisk's boot: tensa shares irisk's host allocations, as one host does for both.
  explicit NeuralEnginePair(IriskHost& irisk);

  /// Boots tensa with the stand-ins of `scene` and sets both ends of the link; the first status
  /// that is not done (tensa's or irisk's), or irisk's done.
  uint16_t Start(const StandInScene& scene = {});
  /// CISP_CMD_IPC_ENDPOINT_SET and _UNSET of irisk's end alone; irisk's status.
  uint16_t IriskSet();
  uint16_t IriskUnset();
  /// Moves what the loaded stand-ins show to `scene`, for the calls from now on, by rewriting their
  /// kernels in the package where tensa reads them; fails for a scene that would change more of a
  /// stand-in than its kernel (see stand_ins.h).
  void Show(const StandInScene& scene);
  /// Unsets both ends and unloads the package; the first status that is not done, or done.
  uint16_t Stop();

  /// The networks of tensa's package, in the order of their ids.
  const std::vector<StandInNetwork>& networks() const { return networks_; }

  TensaBoard tensa_board;
  TensaHost tensa_host;
  IriskTensaLink link;

 private:
  uint16_t IriskEndpoint(uint16_t id);

  IriskHost& irisk_;
  std::vector<StandInNetwork> networks_;
  MevikLayout layout_;
  uint64_t package_at_ = 0;
  uint64_t package_bytes_ = 0;
};

}  // namespace sim
