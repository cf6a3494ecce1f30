#include "sim/cli/ulmex/ulmex_scenarios.h"

#include <fmt/format.h>

namespace sim::cli {
namespace {

constexpr uint32_t kEchoCookie = 0x600D'F00D;

void PrintReport(const Report& report) {
  fmt::print("report     {} groups; heap {} of {} bytes free\n", report.groups.size(),
             report["Free heap"].value(), report["Total heap"].value());
}

void ShowBoot(UlmexHost& host, const ShowUlmexImage& show) {
  host.Boot();
  const Time boot_time = host.chip().Now();
  if (host.management.Echo(kEchoCookie) != kEchoCookie) {
    Fail("the echo came back changed");
  }
  fmt::print("kernel     {}\n", host.loader.KernelVersion());
  fmt::print("loaded     {} KB at {:#x}, in pages of {} KB\n",
             host.loader.runtime_size() / base::kKiB, host.loader.load_address(),
             host.loader.page_size() / base::kKiB);
  fmt::print("endpoints  {}\n", fmt::join(host.management.endpoints(), " "));
  if (host.management.endpoints().contains(ULX_EP_ZORVIK)) {
    PrintReport(host.reports.Refresh());
  }
  for (const UlmexHost::StackUse& stack : host.Stacks()) {
    fmt::print("stack      {:<20} {:5} of {:5} bytes\n", stack.name, stack.used, stack.size);
  }
  if (show) {
    show(host);
  }
  fmt::print("{} was up after {:.2f} ms, and answers\n", host.core().name(),
             1000 * ToSeconds(boot_time));
}

class BootScenario : public Scenario {
 public:
  BootScenario(WithUlmexHost with_host, ShowUlmexImage show)
      : with_host_(std::move(with_host)), show_(std::move(show)) {}

  void Run(Chip& chip) override {
    with_host_(chip, [this](UlmexHost& host) { ShowBoot(host, show_); });
  }

 private:
  WithUlmexHost with_host_;
  ShowUlmexImage show_;
};

class CrashScenario : public Scenario {
 public:
  explicit CrashScenario(WithUlmexHost with_host) : with_host_(std::move(with_host)) {}

  void Declare(Options& options) override {
    options.Choice("--by", cause_, {"fiq", "message", "abort", "snapshot"},
                   "how to get the log; abort provokes one with a bad management message");
  }

  void Run(Chip& chip) override {
    with_host_(chip, [this](UlmexHost& host) {
      host.Boot();
      fmt::print("{}\n", Provoke(host).Describe());
    });
  }

 private:
  CrashLog Provoke(UlmexHost& host) const {
    if (cause_ == "fiq") {
      return host.CrashByFiq();
    }
    if (cause_ == "message") {
      return host.CrashByMessage();
    }
    if (cause_ == "snapshot") {
      return host.Snapshot();
    }
    host.management.Send(ulmex::management::Type::kEchoReply);
    return host.WaitForCrash();
  }

  WithUlmexHost with_host_;
  std::string cause_ = "abort";
};

}  // namespace

void RegisterUlmexBootAndCrash(const char* image, const WithUlmexHost& with_host,
                               ShowUlmexImage show) {
  RegisterScenario(image, "boot", "start the image and show what it tells the host",
                   [with_host, show] { return std::make_unique<BootScenario>(with_host, show); });
  RegisterScenario(image, "crash", "stop the image and decode its crash log",
                   [with_host] { return std::make_unique<CrashScenario>(with_host); });
}

}  // namespace sim::cli
