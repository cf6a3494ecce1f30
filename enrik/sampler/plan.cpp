/*
 * Compiles the fields of the masked sources into one list of reads, ordered by kind, and notes for
 * each field which read supplies it. Build counts the fields first, then makes one pass over them
 * per kind.
 */
#include "enrik/sampler/plan.h"

#include <algorithm>

namespace enrik {
namespace {

using namespace abi::sampler_code;

constexpr uint32_t kMostPmuBytes = sizeof(uint64_t);

SamplerPlan::Read Decode(abi::SamplerField field) {
  using namespace abi::sampler_format;
  const uint8_t kind = kKind.Get(field.code);
  const uint64_t operand = kOperand.Get(field.code);
  if (kind == kPmuRegister) {
    const uint32_t bits = kShift.Get(field.format) + kSampleWidth.Get(field.format);
    // A shift of 4 and a width of 8 need 12 bits, so 2 bytes are read.
    return {kind, static_cast<uint8_t>(std::min(base::DivideRoundingUp(bits, 8), kMostPmuBytes)),
            static_cast<uint16_t>(operand)};
  }
  return {kind, 0, operand * (kind == kRegister64 ? sizeof(uint64_t) : sizeof(uint32_t))};
}

// A zero operand ends a list early.
size_t CountFields(std::span<const abi::SamplerField> list) {
  return std::ranges::find_if(
             list, [](abi::SamplerField field) { return kOperand.Get(field.code) == 0; }) -
         list.begin();
}

}  // namespace

bool SamplerPlan::Build(const abi::SamplerTable& table, uint64_t source_mask) {
  size_t field_total = 0;
  for (size_t source = 0; source < abi::kSamplerSources; ++source) {
    field_total += field_counts[source] =
        (source_mask & base::Bit64(source)) != 0 ? CountFields(table.sources[source]) : 0;
  }
  read_count = 0;
  for (uint32_t kind = 0; kind < kKinds; ++kind) {
    for (size_t source = 0; source < abi::kSamplerSources; ++source) {
      // Each pass loads the table again, so the test against field_total bounds the writes to
      // `reads` even if the table changes meanwhile.
      for (size_t index = 0; index < field_counts[source] && read_count < field_total; ++index) {
        if (const abi::SamplerField field = table.sources[source][index];
            kKind.Get(field.code) == kind) {
          fields[source][index] = {static_cast<uint32_t>(read_count), field.format};
          reads[read_count++] = Decode(field);
        }
      }
    }
  }
  // A field of unknown kind matches no pass and leaves the count short.
  return read_count == field_total;
}

}  // namespace enrik
