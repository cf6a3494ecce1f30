#include <fmt/format.h>

#include "lumo/abi/operations.h"
#include "sim/cli/ulmex/ulmex_scenarios.h"
#include "sim/host/lumo/lumo_host.h"

namespace sim::cli {
namespace {

/// The services' announcements, and the structured log as far as the host has read it.
void ShowServices(UlmexHost& host) {
  auto& lumo = static_cast<LumoHost&>(host);
  // The hub keeps its boot log until it sees the host wake, or until the host has been up for
  // half a minute. A host that suspends and wakes, as a phone does when its screen goes off and
  // on, gets the log at once; its two changes are logged too.
  lumo.management.SetApPower(ULX_POWER_SUSPEND);
  lumo.management.SetApPower(ULX_POWER_ON);
  lumo.RunUntil("the structured log", [&] {
    return std::ranges::any_of(lumo.bruvo.records(), [](const BruvoReader::Record& record) {
      return record.text == "LUMO bruvo persistence resumed";
    });
  });
  for (const LumoHost::Announcement& service : lumo.announcements()) {
    fmt::print("service    {:<20} endpoint {:#x}, instance {:#x}, flags {:#x}\n", service.name,
               service.endpoint, service.instance, service.flags);
  }
  for (const BruvoReader::Record& record : lumo.bruvo.records()) {
    fmt::print("log        [{}] {}\n", record.level, record.text);
  }
}

const RegisterImage kImage("lumo", "always-on sensor hub", "boot");
const RegisterUlmexScenarios<LumoBoard, LumoHost> kCommon("lumo", ShowServices);

}  // namespace
}  // namespace sim::cli
