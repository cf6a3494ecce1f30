#pragma once

#include <optional>
#include <span>
#include <string>

#include "sim/boards/ulmex/ulmex_board.h"
#include "sim/core/random.h"
#include "ulmex/abi/image_descriptor.h"
#include "ulmex/abi/parameter_block.h"

namespace sim {

/// Puts an Ulmex image into its coprocessor's memory and patches its parameters. It finds its way
/// by the image's descriptor alone.
class ImageLoader {
 public:
  /// Loads at once.
  explicit ImageLoader(UlmexBoard& board);

  /// Loads afresh, and sets the parameters that every host does: a new stack guard, the timer's
  /// frequency, the chip's identity and the addresses of the wrapper and the core.
  void Load();

  uint64_t load_address() const { return board_.ram.base(); }
  uint64_t page_size() const { return page_size_; }
  uint64_t runtime_size() const { return runtime_size_; }
  ULX_image_descriptor descriptor() const;
  std::string KernelVersion() const { return TextAt(descriptor().kernel_version_address); }
  std::string ClientVersion() const { return TextAt(descriptor().client_version_address); }

  /// These fail if the image has no such record, or if the value does not fit it.
  void SetParameter(uint32_t tag, uint64_t value);
  void SetParameter(uint32_t tag, std::span<const uint8_t> value);
  uint64_t Parameter(uint32_t tag) const;

  /// Moves the data segment away from the text, to a page-aligned place in the same memory.
  void PlaceDataAt(uint64_t address);

  /// Where a link address has come to lie.
  uint64_t PhysicalAddress(uint64_t link_address) const;

 private:
  uint64_t OffsetToAddress(uint64_t offset) const;
  std::span<uint8_t> FindParameter(uint32_t tag) const;
  std::string TextAt(uint64_t offset) const;

  UlmexBoard& board_;
  uint64_t page_size_ = 0;
  uint64_t runtime_size_ = 0;
  Random random_;
};

}  // namespace sim
