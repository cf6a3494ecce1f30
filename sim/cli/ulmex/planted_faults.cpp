#include "sim/cli/ulmex/planted_faults.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "base/bits.h"
#include "sim/host/ulmex/image_memory.h"

namespace sim::cli {
namespace {

/// The link register, by which the planted function returns.
constexpr unsigned kLink = 30;

/// Has each call of `function` return into `into` in place of its caller, and calls `arrived`
/// there, with the caller's return address: a call of `into` that the function makes on its way
/// has a return address of its own, and is left alone.
void ReturnInto(Core& core, std::string_view function, uint64_t into,
                std::function<void(uint64_t caller)> arrived) {
  const uint64_t entry = core.firmware().AddressOf(function);
  // The function saves and restores its return address like any other, so whichever way it
  // returns, or the calls it ends in, it arrives there.
  const auto caller = std::make_shared<std::optional<uint64_t>>();
  core.Watch(entry, [&core, into, caller] {
    *caller = core.cpu().X(kLink);
    core.cpu().SetX(kLink, into);
  });
  core.Watch(into, [&core, into, caller, arrived = std::move(arrived)] {
    if (*caller && core.cpu().X(kLink) == into) {
      arrived(*std::exchange(*caller, std::nullopt));
    }
  });
}

}  // namespace

void PlantAssertion(UlmexHost& host, std::string_view function, std::string_view condition) {
  Core& core = host.core();
  // The report's texts go below the stack, which moves down past them.
  ReturnInto(core, function, core.firmware().AddressOf("ulx_assert_failed"),
             [&host, &core, text = std::string(condition)](uint64_t) {
               constexpr std::string_view kFile = "planted";
               constexpr uint64_t kFileBytes = 16;
               const uint64_t texts =
                   base::AlignDown(core.cpu().Sp() - kFileBytes - text.size() - 1, 16);
               ImageMemory image(host.memory(), host.loader, core.firmware());
               image.StoreText(texts, kFile);
               image.StoreText(texts + kFileBytes, text);
               core.cpu().SetSp(texts);
               core.cpu().SetX(0, texts);
               core.cpu().SetX(1, 1);
               core.cpu().SetX(2, texts + kFileBytes);
               core.cpu().SetX(3, 0);
               core.cpu().SetX(4, 0);
             });
}

void PlantLeak(UlmexHost& host, std::string_view function, uint64_t bytes) {
  Core& core = host.core();
  // The heap's allocation returns to the function's caller, whose block is then lost.
  ReturnInto(core, function, core.firmware().AddressOf("ulx_malloc"),
             [&core, bytes](uint64_t caller) {
               core.cpu().SetX(0, bytes);
               core.cpu().SetX(kLink, caller);
             });
}

}  // namespace sim::cli
