#include <fmt/format.h>

#include "lumo/abi/operations.h"
#include "sim/cli/ulmex/ulmex_scenarios.h"
#include "sim/host/lumo/lumo_host.h"

namespace sim::cli {
namespace {

/// The services' announcements, and the structured log as far as the host has read it.
void ShowServices(UlmexHost& host) {
  auto& lumo = static_cast<LumoHost&>(host);
  // The hub keeps its boot log until the host has been up for a while.
  lumo.RunUntil(
      "the structured log",
      [&] {
        return std::ranges::any_of(lumo.bruvo.records(), [](const BruvoReader::Record& record) {
          return record.text == "===( LUMO IS READY )===";
        });
      },
      40 * kSecond);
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
