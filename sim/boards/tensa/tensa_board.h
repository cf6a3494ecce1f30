// The neural engine's processor and what it reaches: the engine's task manager and cores, the
// power-management unit's domains, the control block with the chip's identity, the time code and
// the power estimator's blocks.
#pragma once

#include "sim/boards/ulmex_channels/ulmex_channel_board.h"
#include "sim/devices/power_domains/power_domains.h"
#include "sim/devices/tensa_engine/engine_model.h"

namespace sim {

struct TensaBoardConfig {
  std::string image = "tensa";
  /// The control block's identification word: field 11 is the chip with the real power service.
  uint32_t chip_word = 0x000B0000;
};

struct TensaBoard : UlmexChannelBoard {
  /// The timer behind the time code, in MHz.
  static constexpr uint32_t kTimerMhz = 24;
  static constexpr uint32_t kPowerDomains = 5;

  explicit TensaBoard(Chip& chip, const TensaBoardConfig& config = {});

  TensaEngine engine;
  PowerDomains domains;
  RegisterFile control;  // chip identity, the cores' reset and the control tunables
  RegisterFile time_code;
  RegisterFile timer;
  RegisterFile cache_errors;
  RegisterFile dpe_ppt;
  RegisterFile dpe_system;
  RegisterFile dpe_soc;

 private:
  void DomainSwitched();
};

}  // namespace sim
