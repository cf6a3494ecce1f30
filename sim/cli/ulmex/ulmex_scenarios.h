// The scenarios `boot` and `crash`, for any Ulmex image that has the power thread:
//
//     const RegisterUlmexScenarios<DravoBoard, DravoHost> kCommon("dravo");
#pragma once

#include <functional>
#include <memory>
#include <utility>

#include "sim/cli/scenario.h"
#include "sim/host/ulmex/ulmex_host.h"

namespace sim::cli {

/// Makes a board and its host driver, and lends the driver to `use`.
using WithUlmexHost = std::function<void(Chip&, const std::function<void(UlmexHost&)>& use)>;

/// What an image adds to the boot scenario's lines, once the kernel's are shown.
using ShowUlmexImage = std::function<void(UlmexHost&)>;

void RegisterUlmexBootAndCrash(const char* image, const WithUlmexHost& with_host,
                               ShowUlmexImage show = {});

/// `Board` is made from the chip, and `Host`, an UlmexHost, from the board.
template <typename Board, typename Host>
struct RegisterUlmexScenarios {
  explicit RegisterUlmexScenarios(const char* image, ShowUlmexImage show = {}) {
    RegisterUlmexBootAndCrash(
        image,
        [](Chip& chip, const std::function<void(UlmexHost&)>& use) {
          const auto board = std::make_unique<Board>(chip);
          use(*std::make_unique<Host>(*board));
        },
        std::move(show));
  }
};

}  // namespace sim::cli
