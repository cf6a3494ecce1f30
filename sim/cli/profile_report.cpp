#include "sim/cli/profile_report.h"

#include <fmt/format.h>

#include <algorithm>

namespace sim::cli {
namespace {

/// 1234567 as "1,234,567".
std::string Grouped(uint64_t number) {
  const std::string digits = std::to_string(number);
  std::string grouped;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i != 0 && (digits.size() - i) % 3 == 0) {
      grouped += ',';
    }
    grouped += digits[i];
  }
  return grouped;
}

double Percent(uint64_t part, uint64_t whole) {
  return whole == 0 ? 0.0 : 100.0 * static_cast<double>(part) / static_cast<double>(whole);
}

}  // namespace

std::string ProfileReport(const Profiler& profiler, size_t top) {
  const uint64_t placed = profiler.placed();
  const uint64_t counted = profiler.counted();
  std::string text = fmt::format(
      "{}: {} instructions counted on {} core{}, {} of them placed in the profile ({:.2f}%)\n\n",
      profiler.image(), Grouped(counted), profiler.cores(), profiler.cores() == 1 ? "" : "s",
      Grouped(placed), Percent(placed, counted));

  const std::vector<Profiler::FunctionCost> functions = profiler.Functions();
  text += fmt::format("{:>15}  {:>7}  {:>15}  {:>7}  function\n", "self", "share", "with callees",
                      "share");
  for (size_t i = 0; i < std::min(top, functions.size()); ++i) {
    const Profiler::FunctionCost& function = functions[i];
    text += fmt::format("{:>15}  {:>6.2f}%  {:>15}  {:>6.2f}%  {}\n", Grouped(function.self),
                        Percent(function.self, placed), Grouped(function.with_callees),
                        Percent(function.with_callees, placed), function.name);
  }
  uint64_t shown = 0;
  for (size_t i = 0; i < std::min(top, functions.size()); ++i) {
    shown += functions[i].self;
  }
  text += fmt::format("{:>15}  {:>6.2f}%  in the {} function{} above, of {} that ran\n",
                      Grouped(shown), Percent(shown, placed), std::min(top, functions.size()),
                      std::min(top, functions.size()) == 1 ? "" : "s", functions.size());

  const std::vector<Profiler::PathCost> paths = profiler.Paths();
  text += fmt::format("\nThe hottest call paths, by the instructions of their last function:\n");
  text += fmt::format("{:>15}  {:>7}  path\n", "instructions", "share");
  for (size_t i = 0; i < std::min(top, paths.size()); ++i) {
    std::string chain;
    for (const std::string_view function : paths[i].functions) {
      chain += fmt::format("{}{}", chain.empty() ? "" : " > ", function);
    }
    text += fmt::format("{:>15}  {:>6.2f}%  {}\n", Grouped(paths[i].instructions),
                        Percent(paths[i].instructions, placed), chain);
  }
  return text;
}

}  // namespace sim::cli
