#pragma once

#include <gmock/gmock.h>

#include "sim/host/lumo/lumo_host.h"

namespace sim {

struct Lumo : testing::Test {
  void TearDown() override {
    if (!host.HasCrashed()) {
      host.CheckStacks();
    }
  }

  Chip chip;
  LumoBoard board{chip};
  LumoHost host{board};
};

}  // namespace sim
