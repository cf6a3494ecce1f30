// The loader. Nothing in an image is trusted: every size and offset is checked before its use.

#include "ulmex/drivers/cpu/cpu.h"

#include "base/bits.h"
#include "base/scope_exit.h"
#include "ulmex/abi/parameter_block.h"
#include "ulmex/kernel/abort.h"
#include "ulmex/kernel/cache.h"
#include "ulmex/kernel/heap.h"

namespace {

using Segments = std::span<ULX_cpu_segment>;

/// For the steps that cannot fail unless the product has set its objects up wrongly.
#define MUST_SUCCEED(step)            \
  do {                                \
    const ULX_status result = (step); \
    ULX_REQUIRE(ULX_ST_OK == result); \
  } while (false)

template <class Record>
ULX_status read_record(ULX_cpu_source& source, size_t offset, Record* record) {
  return source.read({.offset = offset,
                      .size = sizeof *record,
                      .memory_size = sizeof *record,
                      .mapped = reinterpret_cast<uint8_t*>(record)});
}

ULX_status allocate_segments(size_t count, Segments* out) {
  auto* first = static_cast<ULX_cpu_segment*>(ulx_calloc(count, sizeof(ULX_cpu_segment)));
  if (first == nullptr) {
    return ULX_ST_NO_MEMORY;
  }
  *out = {first, count};
  return ULX_ST_OK;
}

ULX_status read_table(ULX_cpu_source& source, const ULX_cpu_trailer& trailer, Segments* out) {
  if (trailer.version != ULX_CPU_TRAILER_VERSION || trailer.segment_count == 0 ||
      !base::FitsWithin(trailer.table_offset, trailer.segment_count * sizeof(ULX_cpu_segment_entry),
                        source.size())) {
    return ULX_ST_IO_ERROR;
  }
  if (allocate_segments(trailer.segment_count, out) != ULX_ST_OK) {
    return ULX_ST_NO_MEMORY;
  }
  for (size_t offset = trailer.table_offset; ULX_cpu_segment & segment : *out) {
    ULX_cpu_segment_entry entry;
    if (read_record(source, offset, &entry) != ULX_ST_OK) {
      return ULX_ST_IO_ERROR;
    }
    offset += sizeof entry;
    segment = {.target = entry.target,
               .offset = entry.offset,
               .size = entry.size,
               .memory_size = entry.memory_size != 0 ? entry.memory_size : entry.size,
               .extra = entry.extra,
               .flags = entry.flags};
    if (segment.size > segment.memory_size ||
        !base::FitsWithin(segment.offset, segment.size, source.size())) {
      return ULX_ST_IO_ERROR;
    }
  }
  return ULX_ST_OK;
}

/// The caller frees the list, also after a failure.
ULX_status read_segments(ULX_cpu_source& source, Segments* out) {
  ULX_cpu_trailer trailer{};
  ULX_status status = source.size() >= sizeof trailer
                          ? read_record(source, source.size() - sizeof trailer, &trailer)
                          : ULX_ST_NOT_FOUND;
  if (status == ULX_ST_OK && trailer.magic == ULX_CPU_TRAILER_MAGIC) {
    return read_table(source, trailer, out);
  }
  if (status != ULX_ST_OK && status != ULX_ST_NOT_FOUND) {
    return ULX_ST_IO_ERROR;
  }
  status = allocate_segments(1, out);
  if (status == ULX_ST_OK) {
    out->front() = {.size = source.size(), .memory_size = source.size()};
  }
  return status;
}

ULX_status copy_segments(ULX_cpu& cpu, ULX_cpu_source& source) {
  MUST_SUCCEED(source.begin_data());
  for (const ULX_cpu_segment& segment : cpu.mapper.segments) {
    MUST_SUCCEED(cpu.before_segment(segment));
    MUST_SUCCEED(source.read(segment));
    MUST_SUCCEED(cpu.after_segment(segment));
  }
  return source.end_data();
}

void free_name(const char*& name) {
  if (name != ULX_cpu::kUnknownName) {
    ulx_free(const_cast<char*>(name));
  }
  name = ULX_cpu::kUnknownName;
}

void take_name(ULX_cpu& cpu, uint32_t offset, const char*& name) {
  if (const char* copy =
          offset != 0 ? ulx_cpu_copy_name(&cpu.mapper, cpu.mapper.segments[0].target + offset)
                      : nullptr) {
    free_name(name);
    name = copy;
  }
}

/// The data segment has been put in its place, so the image must not copy it there again.
ULX_status cancel_data_relocation(std::span<uint8_t> block) {
  ULX_parameter_header record;
  while (block.size() >= sizeof record) {
    ulx_cpu_copy(&record, block.data(), sizeof record);
    block = block.subspan(sizeof record);
    if (record.length > block.size()) {
      return ULX_ST_IO_ERROR;
    }
    if (record.tag == ULX_TAG_DATA_RELOCATE) {
      ULX_REQUIRE_TEXT(record.length == 1, "ULX_ST_INVALID_PARAMETER != result");
      block[0] = 0;
    }
    block = block.subspan(record.length);
  }
  return ULX_ST_OK;
}

ULX_status patch_parameters(ULX_cpu& cpu, const ULX_cpu_header& header) {
  const Segments segments = cpu.mapper.segments;
  std::span<uint8_t> block;
  if (header.parameters_size == 0) {
    return ULX_ST_OK;
  }
  if (ulx_cpu_translate(&cpu.mapper, segments[0].target + header.parameters_offset, &block) !=
          ULX_ST_OK ||
      block.size() < header.parameters_size) {
    return ULX_ST_IO_ERROR;
  }
  block = block.first(header.parameters_size);
  if (segments.size() > 1 && cancel_data_relocation(block) != ULX_ST_OK) {
    return ULX_ST_IO_ERROR;
  }
  MUST_SUCCEED(cpu.fill_parameters(block));
  ULX_cache_clean(block.data(), block.size());
  return ULX_ST_OK;
}

/// An image need not have a header: a signal processor's begins with a list of register values.
ULX_status patch_image(ULX_cpu& cpu) {
  const ULX_cpu_segment& first = cpu.mapper.segments[0];
  uint8_t* place = nullptr;
  if (ulx_cpu_find_header(&place, first.mapped, first.size) != ULX_ST_OK) {
    return ULX_ST_OK;
  }
  ULX_cpu_header header;
  ulx_cpu_copy(&header, place, sizeof header);
  take_name(cpu, header.kernel_name_offset, cpu.kernel_name);
  take_name(cpu, header.client_name_offset, cpu.client_name);
  if (const uint64_t value = cpu.header_value(); value != 0) {
    ulx_cpu_copy(place + offsetof(ULX_cpu_header, loader_value), &value, sizeof value);
  }
  cpu.entry = header.entry;
  return patch_parameters(cpu, header);
}

ULX_status load(ULX_cpu& cpu, ULX_cpu_source& source, Segments* segments) {
  ULX_status status = read_segments(source, segments);
  if (ULX_ST_IS_SUCCESS(status)) {
    status = cpu.mapper.map_segments(*segments);
  }
  if (ULX_ST_IS_ERROR(status)) {
    return status;
  }
  cpu.mapper.segments = *segments;
  status = copy_segments(cpu, source);
  return ULX_ST_IS_ERROR(status) ? status : patch_image(cpu);
}

}  // namespace

ULX_status ULX_cpu_load_firmware(ULX_cpu* cpu, ULX_cpu_source* source) {
  MUST_SUCCEED(cpu->prepare(*source));
  MUST_SUCCEED(source->open());
  Segments segments;
  const base::ScopeExit release([&] {
    cpu->mapper.release(segments);
    cpu->mapper.segments = {};
    ulx_free(segments.data());
  });
  const ULX_status status = load(*cpu, *source, &segments);
  MUST_SUCCEED(source->close());
  return ULX_ST_IS_ERROR(status) ? status : cpu->start();
}

ULX_status ULX_cpu::power_on() {
  const ULX_status status = second_domain.set_power(true);
  return ULX_ST_IS_ERROR(status) ? status : first_domain.set_power(true);
}

ULX_status ULX_cpu::power_off() {
  const ULX_status status = first_domain.set_power(false);
  return ULX_ST_IS_ERROR(status) ? status : second_domain.set_power(false);
}

void ULX_cpu_destroy(ULX_cpu* cpu) {
  free_name(cpu->kernel_name);
  free_name(cpu->client_name);
}
