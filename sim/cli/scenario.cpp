#include "sim/cli/scenario.h"

#include <unistd.h>

#include "sim/cli/registry.h"

namespace sim::cli {
namespace {

class PlainScenario final : public Scenario {
 public:
  explicit PlainScenario(void (*run)(Chip&)) : run_(run) {}
  void Run(Chip& chip) override { run_(chip); }

 private:
  void (*run_)(Chip&);
};

constexpr const char* kEraseLine = "\r\x1b[K";

}  // namespace

Registry& Registry::Get() {
  static Registry registry;
  return registry;
}

RegisterImage::RegisterImage(const char* name, const char* summary, const char* tour) {
  Registry::ImageEntry& image = Registry::Get().images[name];
  image.summary = summary;
  image.tour = tour;
}

RegisterScenario::RegisterScenario(const char* image, const char* name, const char* summary,
                                   ScenarioFactory make) {
  Registry::Get().images[image].scenarios[name] = {summary, std::move(make)};
}

RegisterScenario::RegisterScenario(const char* image, const char* name, const char* summary,
                                   void (*run)(Chip&))
    : RegisterScenario(image, name, summary,
                       [run] { return std::make_unique<PlainScenario>(run); }) {}

RegisterBenchmark::RegisterBenchmark(const char* name, std::function<double(Chip&)> measure) {
  Registry::Get().benchmarks[name] = std::move(measure);
}

Progress::Progress(std::string label, double total) : label_(std::move(label)), total_(total) {}

Progress::~Progress() {
  if (shown_percent_ >= 0) {
    fmt::print(stderr, "{}", kEraseLine);
  }
}

void Progress::Update(double done) {
  static const bool on_terminal = isatty(STDERR_FILENO) != 0;
  const int percent = total_ > 0 ? static_cast<int>(100 * std::min(done / total_, 1.0)) : 100;
  if (on_terminal && percent != shown_percent_) {
    shown_percent_ = percent;
    fmt::print(stderr, "{}{} {}%\r", kEraseLine, label_, percent);
  }
}

}  // namespace sim::cli
