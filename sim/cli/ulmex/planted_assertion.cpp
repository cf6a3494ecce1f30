#include "sim/cli/ulmex/planted_assertion.h"

#include <memory>
#include <string>
#include <utility>

#include "base/bits.h"
#include "sim/host/ulmex/image_memory.h"

namespace sim::cli {

void PlantAssertion(UlmexHost& host, std::string_view function, std::string_view condition) {
  Core& core = host.core();
  const uint64_t entry = core.firmware().AddressOf(function);
  const uint64_t failed = core.firmware().AddressOf("ulx_assert_failed");
  // The function's return address becomes the report's entry. The function saves and restores
  // it like any other, so whichever way it returns, or the calls it ends in, it arrives there.
  const auto returning = std::make_shared<bool>(false);
  core.Watch(entry, [&core, failed, returning] {
    core.cpu().SetX(30, failed);
    *returning = true;
  });
  // There the report's texts go below the stack, which moves down past them.
  core.Watch(failed, [&host, &core, returning, text = std::string(condition)] {
    if (!std::exchange(*returning, false)) {
      return;
    }
    constexpr std::string_view kFile = "planted";
    constexpr uint64_t kFileBytes = 16;
    const uint64_t texts = base::AlignDown(core.cpu().Sp() - kFileBytes - text.size() - 1, 16);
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

}  // namespace sim::cli
