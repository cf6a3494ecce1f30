// What one sampler slot reads, and where each field of its records comes from.
#pragma once

#include <span>

#include "enrik/abi/sampler.h"
#include "enrik/abi/shared_buffer.h"

namespace enrik {

struct SamplerPlan {
  static constexpr size_t kMaxReads = abi::kSamplerSources * abi::kSamplerFields;

  struct Read {
    uint8_t kind;
    uint8_t bytes;     // of a PMU register
    uint64_t address;  // an offset in the SoC's window, or on SPMI
  };

  struct Field {
    uint32_t read;
    uint32_t format;
  };

  /// False if a list holds a code of no known kind.
  bool Build(const abi::SamplerTable& table, uint64_t source_mask);

  // Sorted by kind, so that all of the SoC's registers are read first and at once.
  Read reads[kMaxReads];
  size_t read_count;
  Field fields[abi::kSamplerSources][abi::kSamplerFields];
  size_t field_counts[abi::kSamplerSources];
};

}  // namespace enrik
