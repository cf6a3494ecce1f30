// The secondary processor's memory, as this one sees it.

#include <algorithm>

#include "base/address.h"
#include "base/bits.h"
#include "ulmex/drivers/cpu/cpu.h"
#include "ulmex/kernel/heap.h"
#include "ulmex/kernel/vm.h"

namespace {

constexpr size_t kMaxNameLength = 256;

}  // namespace

void ulx_cpu_copy(void* destination, const void* source, size_t size) {
  using Word [[gnu::may_alias]] = uint32_t;
  auto* to = static_cast<volatile uint8_t*>(destination);
  auto* from = static_cast<const volatile uint8_t*>(source);
  size_t done = 0;
  if ((reinterpret_cast<uintptr_t>(to) | reinterpret_cast<uintptr_t>(from)) % sizeof(Word) == 0) {
    for (; size - done >= sizeof(Word); done += sizeof(Word)) {
      *reinterpret_cast<volatile Word*>(to + done) =
          *reinterpret_cast<const volatile Word*>(from + done);
    }
  }
  for (; done < size; ++done) {
    to[done] = from[done];
  }
}

ULX_status ULX_cpu_memory_source::read(const ULX_cpu_segment& segment) {
  if (!base::FitsWithin(segment.offset, segment.size, image_.size())) {
    return ULX_ST_NOT_FOUND;
  }
  ulx_cpu_copy(segment.mapped, image_.data() + segment.offset, segment.size);
  return ULX_ST_OK;
}

ULX_status ULX_cpu_region::map() {
  if (mapped == nullptr) {
    mapped = base::ToPointer<uint8_t>(ulx_vm_map_device(physical, size));
  }
  return mapped != nullptr ? ULX_ST_OK : ULX_ST_NO_MEMORY;
}

ULX_status ULX_cpu_region::reset() {
  const ULX_status status =
      mapped != nullptr ? ulx_vm_unmap_region(base::ToAddress(mapped), size) : ULX_ST_OK;
  mapped = nullptr;
  return status;
}

bool ULX_cpu_region::holds(uint64_t address, size_t length) const {
  return address >= target && base::FitsWithin(address - target, length, size);
}

ULX_status ULX_cpu_mapper::map_regions() {
  for (ULX_cpu_region& region : regions) {
    if (const ULX_status status = region.map(); ULX_ST_IS_ERROR(status)) {
      return status;
    }
  }
  return ULX_ST_OK;
}

ULX_status ULX_cpu_mapper::place(ULX_cpu_segment& segment) const {
  for (const ULX_cpu_region& region : regions) {
    if (region.holds(segment.target, segment.memory_size)) {
      segment.mapped = region.mapped + (segment.target - region.target);
      segment.flags = (segment.flags & ~1u) | (region.flags & 1);
      return ULX_ST_OK;
    }
  }
  return ULX_ST_NOT_FOUND;
}

ULX_status ULX_cpu_mapper::map_segments(std::span<ULX_cpu_segment> list) {
  ULX_status status = map_regions();
  for (size_t i = 0; i < list.size() && ULX_ST_IS_SUCCESS(status); ++i) {
    status = place(list[i]);
  }
  return status;
}

ULX_status ULX_cpu_mapper::release(std::span<ULX_cpu_segment> list) {
  return ulx_cpu_regions_reset(this, list);
}

ULX_status ulx_cpu_regions_reset(ULX_cpu_mapper* mapper, std::span<ULX_cpu_segment> segments) {
  for (ULX_cpu_segment& segment : segments) {
    segment.mapped = nullptr;
  }
  for (ULX_cpu_region& region : mapper->regions) {
    if (const ULX_status status = region.reset(); ULX_ST_IS_ERROR(status)) {
      return status;
    }
  }
  return ULX_ST_OK;
}

ULX_status ulx_cpu_translate(const ULX_cpu_mapper* mapper, uint64_t target,
                             std::span<uint8_t>* out) {
  for (const ULX_cpu_segment& segment : mapper->segments) {
    const uint64_t offset = target - segment.target;
    if (offset >= segment.memory_size) {
      continue;
    }
    if (segment.mapped == nullptr) {
      return ULX_ST_NOT_READY;
    }
    *out = {segment.mapped + offset, segment.memory_size - offset};
    return ULX_ST_OK;
  }
  return mapper->segments.empty() ? ULX_ST_NOT_READY : ULX_ST_NOT_FOUND;
}

char* ulx_cpu_copy_name(const ULX_cpu_mapper* mapper, uint64_t target) {
  std::span<uint8_t> text;
  if (ulx_cpu_translate(mapper, target, &text) != ULX_ST_OK) {
    return nullptr;
  }
  const volatile uint8_t* characters = text.data();
  size_t length = 0;
  while (length < std::min(text.size(), kMaxNameLength) && characters[length] != 0) {
    ++length;
  }
  auto* name = static_cast<char*>(ulx_calloc(length + 1, 1));
  if (name != nullptr) {
    ulx_cpu_copy(name, text.data(), length);
  }
  return name;
}

ULX_status ulx_cpu_find_header(uint8_t** out, uint8_t* image, size_t size) {
  for (const uint32_t offset : ULX_CPU_HEADER_OFFSETS) {
    if (!base::FitsWithin(offset, sizeof(ULX_cpu_header), size)) {
      break;
    }
    ULX_cpu_header header;
    ulx_cpu_copy(&header, image + offset, sizeof header);
    if (header.magic == ULX_CPU_HEADER_MAGIC && header.version == ULX_CPU_HEADER_VERSION) {
      *out = image + offset;
      return ULX_ST_OK;
    }
  }
  return ULX_ST_NOT_FOUND;
}
