// A booted vexo and its host driver, for the tests of this folder.
#pragma once

#include "sim/host/vexo/vexo_host.h"

namespace sim {

struct Vexo {
  Vexo() { host.Boot(); }

  Chip chip;
  VexoBoard board{chip};
  VexoHost host{board};
};

}  // namespace sim
