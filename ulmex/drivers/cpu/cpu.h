// Loads and starts the firmware of a secondary processor. Threads only.
//
// Three objects take part: the processor, a source of the image's bytes, and a mapper that finds
// each segment its place in the processor's memory.
#pragma once

#include <span>

#include "ulmex/drivers/cpu/cpu_image.h"
#include "ulmex/drivers/pmgr/dev_pmgr.h"

struct ULX_cpu_segment {
  uint64_t target;
  size_t offset;  // in the image
  size_t size;
  size_t memory_size;  // never less than `size`
  uint64_t extra;
  uint8_t* mapped;  // where this processor sees it; the mapper fills it in
  uint32_t flags;
};

class ULX_cpu_source {
 public:
  virtual size_t size() const = 0;
  /// Copies the segment's bytes to its mapped address. ULX_ST_NOT_FOUND if the image lacks them.
  virtual ULX_status read(const ULX_cpu_segment& segment) = 0;
  virtual ULX_status open() { return ULX_ST_OK; }
  virtual ULX_status close() { return ULX_ST_OK; }
  virtual ULX_status begin_data() { return ULX_ST_OK; }
  virtual ULX_status end_data() { return ULX_ST_OK; }

 protected:
  ~ULX_cpu_source() = default;
};

/// An image in this processor's memory.
class ULX_cpu_memory_source final : public ULX_cpu_source {
 public:
  explicit ULX_cpu_memory_source(std::span<const uint8_t> image) : image_(image) {}

  size_t size() const override { return image_.size(); }
  ULX_status read(const ULX_cpu_segment& segment) override;

 private:
  std::span<const uint8_t> image_;
};

/// A memory of the secondary processor.
struct ULX_cpu_region {
  /// As device memory, unless it is mapped already.
  ULX_status map();
  ULX_status reset();
  bool holds(uint64_t address, size_t length) const;

  uint64_t target;  // its first address as the secondary processor knows it
  uint64_t physical;
  size_t size;
  uint32_t flags = 0;
  uint8_t* mapped = nullptr;
};

/// By itself it puts each segment into the region that holds its addresses.
class ULX_cpu_mapper {
 public:
  constexpr explicit ULX_cpu_mapper(std::span<ULX_cpu_region> regions) : regions(regions) {}

  virtual ULX_status map_segments(std::span<ULX_cpu_segment> list);
  virtual ULX_status release(std::span<ULX_cpu_segment> list);

  ULX_status map_regions();
  /// Also gives the segment bit 0 of the region's flags. ULX_ST_NOT_FOUND if no region holds it.
  ULX_status place(ULX_cpu_segment& segment) const;

  std::span<ULX_cpu_region> regions;
  std::span<ULX_cpu_segment> segments;  // during a load

 protected:
  ~ULX_cpu_mapper() = default;
};

/// A product derives from it and overrides the steps that its processor needs.
class ULX_cpu {
 public:
  static constexpr char kUnknownName[] = "?";

  constexpr ULX_cpu(ULX_cpu_mapper& mapper, ULX_pmgr_domain first, ULX_pmgr_domain second)
      : mapper(mapper), first_domain(first), second_domain(second) {}

  virtual ULX_status map_region(ULX_cpu_region& region) { return region.map(); }
  virtual ULX_status power_on();
  virtual ULX_status power_off();
  virtual ULX_status prepare(ULX_cpu_source&) { return ULX_ST_OK; }
  virtual ULX_status start() { return ULX_ST_OK; }
  virtual ULX_status before_segment(const ULX_cpu_segment&) { return ULX_ST_OK; }
  virtual ULX_status after_segment(const ULX_cpu_segment&) { return ULX_ST_OK; }
  virtual ULX_status fill_parameters(std::span<uint8_t>) { return ULX_ST_OK; }
  /// For the header's `loader_value`; 0 leaves that alone.
  virtual uint64_t header_value() { return 0; }

  ULX_cpu_mapper& mapper;
  ULX_pmgr_domain first_domain;
  ULX_pmgr_domain second_domain;

  // From the header of the image that was loaded last, if it had one.
  const char* kernel_name = kUnknownName;
  const char* client_name = kUnknownName;
  uint64_t entry = 0;

 protected:
  ~ULX_cpu() = default;
};

/// ULX_ST_IO_ERROR for a malformed image, or the status of the step that failed.
ULX_status ULX_cpu_load_firmware(ULX_cpu* cpu, ULX_cpu_source* source);

inline ULX_status ULX_cpu_power_on(ULX_cpu* cpu) { return cpu->power_on(); }
inline ULX_status ULX_cpu_power_off(ULX_cpu* cpu) { return cpu->power_off(); }
/// Frees the names.
void ULX_cpu_destroy(ULX_cpu* cpu);

/// Gives the bytes from `target` to the end of its segment. ULX_ST_NOT_FOUND if no segment holds
/// it, ULX_ST_NOT_READY if that is not mapped or there are none.
ULX_status ulx_cpu_translate(const ULX_cpu_mapper* mapper, uint64_t target,
                             std::span<uint8_t>* out);
/// A copy on the heap, or null.
char* ulx_cpu_copy_name(const ULX_cpu_mapper* mapper, uint64_t target);
ULX_status ulx_cpu_find_header(uint8_t** out, uint8_t* image, size_t size);
ULX_status ulx_cpu_regions_reset(ULX_cpu_mapper* mapper, std::span<ULX_cpu_segment> segments);

/// A copy that device memory accepts at either end: no access is unaligned.
void ulx_cpu_copy(void* destination, const void* source, size_t size);
