// A booted tensa with its host driver, for the image's tests.
#pragma once

#include <gtest/gtest.h>

#include "sim/host/tensa/tensa_host.h"

namespace sim {

struct TensaRig {
  TensaRig() { host.Boot(); }

  uint16_t Status(tensa::eCPemvoCmd id) { return host.Command(id); }
  bool HasLogged(std::string_view text) const { return board.core.HasLogged(text); }

  Chip chip;
  TensaBoard board{chip};
  TensaHost host{board};
};

}  // namespace sim
