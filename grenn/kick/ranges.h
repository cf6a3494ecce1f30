// The GPU's sixteen range slots, which hold the memory ranges that a running kick names. Kicks
// that name the same range under the same key share a slot; the finish releases them, counts the
// completions of the host's resources and raises a resource's signal registers when its last user
// is done. Runs on grenn_interrupt only; the tables are the host's and need no lock.
#pragma once

#include <cstdint>

#include "grenn/abi/sku.h"

namespace grenn {

/// The kick's key is its GPU address-space number.
void colth_ranges_register(const abi::RangeList& ranges, unsigned dm, unsigned slot, uint32_t key);
/// `check` is a 256-bit mask of the resources that the kick completed, or null.
void colth_ranges_release(const uint64_t* check, unsigned dm, unsigned slot, bool count_resources);
/// The finish commands' check: the decompression error register by the mode of flag bits 2-3,
/// then the release when flag bit 0 is set.
void ColthHALTestForCompressionErrors(const uint64_t* check, uint8_t flags, unsigned dm,
                                      unsigned slot, bool count_resources);

}  // namespace grenn
