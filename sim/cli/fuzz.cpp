#include "sim/cli/fuzz.h"

#include <fmt/core.h>

#include <string>

namespace sim::cli {
namespace {

/// Enough for a steady figure, little enough for `make bench`.
constexpr uint64_t kBenchMessages = 2'000;

class Fuzz final : public Scenario {
 public:
  Fuzz(std::string image, FuzzTargetFactory make) : image_(std::move(image)), make_(make) {}

  void Declare(Options& options) override {
    options.Integer("--messages", messages_, 1, 1'000'000'000, "How many messages to send");
    options.Integer("--seed", seed_, 0, INT64_MAX, "Of the random messages");
    options.Integer("--from", from_, 0, 1'000'000'000,
                    "The first message to send, drawn as in the whole run; those before it are not "
                    "sent");
    options.Integer("--check-every", check_every_, 1, 1'000'000'000,
                    "Messages between looks for writes outside the host's memory");
  }

  void Run(Chip& chip) override {
    const std::unique_ptr<fuzz::Target> target = make_(chip);
    Progress progress(image_ + " fuzz", static_cast<double>(messages_));
    const fuzz::Counts counts = fuzz::Run(chip, *target,
                                          {.messages = static_cast<uint64_t>(messages_),
                                           .seed = static_cast<uint64_t>(seed_),
                                           .from = static_cast<uint64_t>(from_),
                                           .check_every = static_cast<uint64_t>(check_every_),
                                           .on_progress = [&](uint64_t done) {
                                             if (done % 256 == 0) {
                                               progress.Update(static_cast<double>(done));
                                             }
                                           }});
    fmt::print("seed {}: {}\n{}", seed_, fuzz::Describe(counts), fuzz::DescribeByDesign(counts));
  }

 private:
  std::string image_;
  FuzzTargetFactory make_;
  int64_t messages_ = 10'000;
  int64_t seed_ = 1;
  int64_t from_ = 0;
  int64_t check_every_ = 1024;
};

}  // namespace

RegisterFuzz::RegisterFuzz(const char* image, FuzzTargetFactory make) {
  RegisterScenario(
      image, "fuzz", "send random messages from the host and the peers, with good requests between",
      [image = std::string(image), make] { return std::make_unique<Fuzz>(image, make); });
  RegisterBenchmark(fmt::format("{}.fuzz", image).c_str(), [make](Chip& chip) {
    const std::unique_ptr<fuzz::Target> target = make(chip);
    const fuzz::Counts counts = fuzz::Run(chip, *target, {.messages = kBenchMessages});
    return static_cast<double>(counts.sent) / std::max(ToSeconds(counts.elapsed), 1e-9);
  });
}

}  // namespace sim::cli
