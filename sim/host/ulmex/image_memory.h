// An Ulmex image's memory by the image's own addresses, as a debugger reads it: the image maps its
// heap and stacks where it likes, so each address goes through the image's own page tables.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "sim/core/firmware.h"
#include "sim/core/ram.h"
#include "sim/host/ulmex/loader.h"

namespace sim {

class ImageMemory {
 public:
  ImageMemory(Memory& physical, const ImageLoader& loader, const Firmware& firmware);

  uint64_t Word(uint64_t address) const;
  /// The text at `address` up to its terminating zero; empty for a null address.
  std::string Text(uint64_t address) const;
  /// Puts the text and a terminating zero at `address`.
  void StoreText(uint64_t address, std::string_view text);

  /// Fails the run if the image has not mapped `address`.
  uint64_t Translate(uint64_t address) const;

 private:
  Memory& physical_;
  unsigned page_shift_;
  uint64_t top_table_;
  unsigned space_bits_;
};

}  // namespace sim
