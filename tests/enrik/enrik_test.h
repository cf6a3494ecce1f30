#pragma once

#include <gmock/gmock.h>

#include "enrik/abi/events.h"
#include "enrik/abi/loader_tags.h"
#include "sim/host/enrik/enrik_host.h"

namespace sim {

struct Enrik : testing::Test {
  void TearDown() override { host.CheckStacks(); }

  void BootInMode(enrik::abi::Mode mode = enrik::abi::Mode::kOn) {
    host.Boot();
    host.SetMode(mode);
  }

  void SleepAndWake() {
    host.Sleep();
    chip.RunFor(20 * kMillisecond);
    host.Wake();
  }

  /// The levels that a domain has been through.
  std::vector<unsigned> Steps(unsigned domain) const {
    std::vector<unsigned> levels;
    for (const StateController::Change& change : board.domains.history()) {
      if (change.domain == domain) {
        levels.push_back(change.level);
      }
    }
    return levels;
  }

  /// The first value of each event with this code so far.
  std::vector<uint32_t> Events(uint32_t code) {
    std::vector<uint32_t> values;
    for (const ulmex::ambrel::Record& record : host.ambrel.Flush()) {
      if (record.code == code) {
        values.push_back(record.arguments[0]);
      }
    }
    return values;
  }

  ReportGroup Reported(std::string_view group, std::string_view name) {
    const Report report = host.reports.Refresh();
    for (const ReportGroup& each : report.groups) {
      if (each.group == group && each.name == name) {
        return each;
      }
    }
    Fail("no report {} in {}", name, group);
  }

  Chip chip;
  EnrikBoard board{chip};
  EnrikHost host{board};
};

}  // namespace sim
