// What the images have registered (scenario.h), by name.
#pragma once

#include <map>
#include <string>

#include "sim/cli/scenario.h"

namespace sim::cli {

struct Registry {
  struct ScenarioEntry {
    std::string summary;
    ScenarioFactory make;
  };

  struct ImageEntry {
    std::string summary;
    std::string tour;
    std::map<std::string, ScenarioEntry> scenarios;
  };

  static Registry& Get();

  std::map<std::string, ImageEntry> images;
  std::map<std::string, std::function<double(Chip&)>> benchmarks;
};

}  // namespace sim::cli
