// The controller of this generation: its command names, a stack of 0x3800 bytes and 3 streams.
#pragma once

#include "tensa/controller/CTensaController.h"

namespace tensa {

class CTensaControllerVorn : public CTensaController {
 public:
  static constexpr uint64_t kStackSize = 0x3800;
  static constexpr uint64_t kStreams = 3;

  /// Returns once the power-on transition has run on the controller's task.
  CTensaControllerVorn(const char* name, vrm::CObject* parent, int priority,
                       const sChannels& channels, bool firstFlag, bool secondFlag);
  ~CTensaControllerVorn() override;

  /// "UNKNOWN ID" for an id that is not in the table.
  const char* CmdStringGet(uint32_t id) const override;

  int ControllerCreate() override { return 0; }
  void* ControllerDelete(void* controller) override { return controller; }
};

}  // namespace tensa
