// Virtual-memory regions. Each is a list of ranges, free or in use, in the order of their
// addresses.

#include <algorithm>

#include "base/bits.h"
#include "ulmex/kernel/debug.h"
#include "ulmex/kernel/heap.h"
#include "ulmex/kernel/parameters.h"
#include "ulmex/kernel/port.h"
#include "ulmex/kernel/tailq.h"
#include "ulmex/kernel/vm.h"

constinit ULX_lock ulx_vm_lock;

namespace {

constexpr size_t kBuiltInRegionSize = 256 * base::kMiB;
constexpr size_t kStackWindowSize = 128 * base::kKiB;
constexpr uint32_t kCodeMask = 0xffff;           // the part of a query's answer that is the code
constexpr uint32_t kFixedMappingMark = 1 << 24;  // in the codes of the fixed regions

struct Node {
  uint64_t first_page;
  uint64_t pages;
  uint64_t use_count;  // 0 while free
  ulx_tailq_link<Node> link;

  bool is_free() const { return use_count == 0; }
  uint64_t end_page() const { return first_page + pages; }
  bool holds(uint64_t page, size_t count) const {
    return base::FitsWithin(page - first_page, count, pages);
  }
};

using NodeList = ulx_tailq<Node, &Node::link>;

struct PageRange {
  PageRange(uint64_t address, size_t size)
      : first(address >> ULX_PAGE_SHIFT),
        count(ULX_mmu_pages_for_size(size + (address & ULX_PAGE_MASK))) {}

  uint64_t first;
  size_t count;
};

constinit NodeList vm_regions[ULX_VM_REGIONS];
bool set_up = false;

// Regions exist before the heap does, and the heap may itself move into one.
constexpr size_t _ulx_crt_vm_num_preallocated_nodes = kUlmexConfig.vm_preallocated_nodes;
constinit Node _ulx_crt_vm_preallocated_nodes[_ulx_crt_vm_num_preallocated_nodes]{};
size_t preallocated_nodes_used = 0;
constinit NodeList spare_nodes;

bool is_managed(uint32_t region) {
  return region < ULX_VM_REGIONS && region != ULX_VM_REGION_FIXED_DATA &&
         region != ULX_VM_REGION_FIXED_TEXT;
}

Node* new_node() {
  if (Node* node = spare_nodes.first()) {
    spare_nodes.remove(node);
    return node;
  }
  if (preallocated_nodes_used < _ulx_crt_vm_num_preallocated_nodes) {
    return &_ulx_crt_vm_preallocated_nodes[preallocated_nodes_used++];
  }
  return static_cast<Node*>(ulx_malloc(sizeof(Node)));
}

Node* insert(NodeList& list, const Node& contents) {
  Node* node = new_node();
  if (node != nullptr) {
    *node = contents;
    list.insert_before_first(node,
                             [=](Node* other) { return other->first_page > node->first_page; });
  }
  return node;
}

/// Cuts the node after `pages` and returns the rest, which keeps its state. Null without memory.
Node* split(NodeList& list, Node* node, size_t pages) {
  Node* rest = insert(list, {node->first_page + pages, node->pages - pages, node->use_count});
  if (rest != nullptr) {
    node->pages = pages;
  }
  return rest;
}

void merge_free_neighbours(NodeList& list) {
  for (Node* node = list.first(); node != nullptr;) {
    Node* next = list.next(node);
    if (next != nullptr && node->is_free() && next->is_free() &&
        node->end_page() == next->first_page) {
      node->pages += next->pages;
      list.remove(next);
      spare_nodes.append(next);
    } else {
      node = next;
    }
  }
}

struct Found {
  uint32_t region;
  Node* node;  // null if no node holds the whole range
};

Found find(PageRange range) {
  for (uint32_t region = 0; region < ULX_VM_REGIONS; ++region) {
    for (Node* node : vm_regions[region]) {
      if (node->holds(range.first, range.count)) {
        return {region, node};
      }
    }
  }
  return {};
}

/// Frees the range of a node that has one use left. What lies around the range stays in use.
ULX_status free_range(NodeList& list, Node* node, PageRange range) {
  if (range.first != node->first_page) {
    node = split(list, node, range.first - node->first_page);
  }
  if (node == nullptr || (node->pages != range.count && !split(list, node, range.count))) {
    return ULX_ST_NO_MEMORY;
  }
  node->use_count = 0;
  merge_free_neighbours(list);
  return ULX_mmu_unmap(range.first, range.count);
}

bool maps_to(uint64_t page, uint64_t physical_page, uint32_t code) {
  uint64_t physical = 0;
  return (ulx_mmu_query(page, &physical) & kCodeMask) == code &&
         physical >> ULX_PAGE_SHIFT == physical_page;
}

/// Adds a use to a window that shows the physical range already, and returns the range's page.
uint64_t share_window(NodeList& list, PageRange physical, uint32_t code) {
  for (Node* node : list) {
    uint64_t node_physical;
    if (node->is_free() || ulx_mmu_query(node->first_page, &node_physical) == 0) {
      continue;
    }
    const uint64_t page = node->first_page + (physical.first - (node_physical >> ULX_PAGE_SHIFT));
    const size_t last = physical.count - 1;
    if (node->holds(page, physical.count) && maps_to(page, physical.first, code) &&
        maps_to(page + last, physical.first + last, code)) {
      ++node->use_count;
      return page;
    }
  }
  return ULX_MMU_NO_PAGE;
}

ULX_status add_free_range(uint32_t region, uint64_t start, uint64_t size) {
  return ulx_vm_region_add(region, start >> ULX_PAGE_SHIFT, ULX_mmu_pages_for_size(size),
                           ULX_VM_FREE);
}

void add_built_in_regions() {
  uint64_t start = ulx_image_layout.data.start + ulx_image_layout.data.size;
  if (kUlmexConfig.ttbr_selection == ULX_TTBR_BOTH) {
    start = _mmu_config.spaces[1].first_page << ULX_PAGE_SHIFT;  // the image's own space is tiny
  }
  start = base::AlignUp(start + 1, kBuiltInRegionSize);
  for (uint32_t region = 0; region <= ULX_VM_REGION_REMOTE; ++region) {
    if (add_free_range(region, start + region * kBuiltInRegionSize, kBuiltInRegionSize) !=
        ULX_ST_OK) {
      ULX_abort("bd vm");
    }
  }
}

void add_configured_regions() {
  // Without preallocated nodes the regions take theirs from the heap, which has no such bound.
  if (_ulx_crt_vm_num_preallocated_nodes != 0 &&
      kUlmexConfig.memory_map.size() > _ulx_crt_vm_num_preallocated_nodes) {
    ULX_abort("!vm nodes");
  }
  for (const ULX_vm_memory_map_record& record : kUlmexConfig.memory_map) {
    if (add_free_range(record.region, record.start, record.end - record.start) != ULX_ST_OK) {
      break;
    }
  }
}

}  // namespace

ULX_status ULX_vm_virt_to_phys(uintptr_t address, uint64_t* out_physical) {
  const uint64_t physical = ulx_port_translate(address);
  if (physical == ULX_MMU_NO_PAGE) {
    return ULX_ST_NOT_FOUND;
  }
  *out_physical = physical;
  return ULX_ST_OK;
}

bool ulx_vm_is_executable(uintptr_t address) {
  const uint32_t code = ulx_mmu_query(address >> ULX_PAGE_SHIFT, nullptr);
  return (code & (ULX_MMU_EXECUTE_BIT | ULX_MMU_USER_EXECUTE_BIT)) != 0;
}

bool ulx_vm_is_readable(uintptr_t address) {
  // Device registers do not count: reading one may change it.
  const uint32_t code = ulx_mmu_query(address >> ULX_PAGE_SHIFT, nullptr);
  return code != 0 && (code & (ULX_MMU_DEVICE | ULX_MMU_DEVICE_ALTERNATE)) == 0;
}

ULX_status ulx_vm_init() {
  if (set_up) {
    return ULX_ST_OK;
  }
  set_up = true;
  if (kUlmexConfig.memory_map.empty()) {
    add_built_in_regions();
  } else {
    add_configured_regions();
  }
  for (const ULX_vm_mapped_memory_record& record : kUlmexConfig.mapped_memory) {
    const PageRange range(record.virtual_start, record.virtual_end - record.virtual_start);
    const ULX_status status =
        ULX_mmu_map(range.first, record.physical_start >> ULX_PAGE_SHIFT, range.count, record.code);
    if (ULX_ST_IS_ERROR(status)) {
      return status;
    }
  }
  return ULX_ST_OK;
}

ULX_status ulx_vm_region_add(uint32_t region, uint64_t first_page, size_t pages, uint32_t flags) {
  ulx_vm_init();
  if (region >= ULX_VM_REGIONS || pages == 0 || !ulx_mmu_space_for_range(first_page, pages)) {
    return ULX_ST_INVALID_PARAMETER;
  }
  ULX_lock_guard lock(&ulx_vm_lock);
  for (const NodeList& list : vm_regions) {
    for (const Node* node : list) {
      if (first_page < node->end_page() && node->first_page < first_page + pages) {
        return ULX_ST_IN_USE;
      }
    }
  }
  const uint64_t use_count = (flags & ULX_VM_FREE) != 0 ? 0 : 1;
  return insert(vm_regions[region], {first_page, pages, use_count}) ? ULX_ST_OK : ULX_ST_NO_MEMORY;
}

ULX_status ulx_vm_add_export_range(uint64_t first_page, size_t pages) {
  return ulx_vm_region_add(ULX_VM_REGION_EXPORT, first_page, pages, ULX_VM_USED);
}

uint64_t ulx_vm_region_alloc(uint32_t region, size_t pages) {
  if (!is_managed(region) || pages == 0) {
    return ULX_MMU_NO_PAGE;
  }
  ULX_lock_guard lock(&ulx_vm_lock);
  Node* best = nullptr;
  for (Node* node : vm_regions[region]) {
    if (node->is_free() && node->pages >= pages && (best == nullptr || node->pages < best->pages)) {
      best = node;
    }
  }
  if (best == nullptr || (best->pages > pages && !split(vm_regions[region], best, pages))) {
    return ULX_MMU_NO_PAGE;
  }
  best->use_count = 1;
  return best->first_page;
}

uintptr_t ULX_vm_allocate_virtual_space(uint32_t region, size_t size) {
  ULX_ASSERT_TEXT(ulx_port_in_thread_context(), "false");
  const uint64_t page = ulx_vm_region_alloc(region, ULX_mmu_pages_for_size(size));
  return page != ULX_MMU_NO_PAGE ? page << ULX_PAGE_SHIFT : 0;
}

uintptr_t ulx_vm_map_region(uint32_t region, uint64_t physical, size_t size, uint32_t code) {
  if (!is_managed(region) || size == 0) {
    return 0;
  }
  const PageRange range(physical, size);
  ULX_lock_guard lock(&ulx_vm_lock);
  uint64_t page = share_window(vm_regions[region], range, code);
  if (page == ULX_MMU_NO_PAGE) {
    page = ulx_vm_region_alloc(region, range.count);
    if (page == ULX_MMU_NO_PAGE) {
      return 0;
    }
    if (ULX_ST_IS_ERROR(ULX_mmu_map(page, range.first, range.count, code))) {
      ulx_vm_unmap_region(page << ULX_PAGE_SHIFT, range.count << ULX_PAGE_SHIFT);
      return 0;
    }
  }
  return page << ULX_PAGE_SHIFT | (physical & ULX_PAGE_MASK);
}

uintptr_t ulx_vm_map_device(uint64_t physical, size_t size) {
  const bool has_own_region = !vm_regions[ULX_VM_REGION_DEVICE].empty();
  return ulx_vm_map_region(has_own_region ? ULX_VM_REGION_DEVICE : ULX_VM_REGION_GENERAL, physical,
                           size, ULX_MMU_DEVICE_READ_WRITE);
}

uintptr_t ULX_vm_map_memory(uint64_t physical, size_t size) {
  return ulx_vm_map_region(ULX_VM_REGION_GENERAL, physical, size, ULX_MMU_KERNEL_DATA);
}

ULX_status ulx_vm_map_device_range(uintptr_t address, uint64_t physical, size_t size) {
  const PageRange range(address, size);
  ULX_lock_guard lock(&ulx_vm_lock);
  const auto [region, node] = find(range);
  if (node == nullptr || is_managed(region)) {
    return ULX_ST_FAILED;
  }
  const uint32_t code =
      region == ULX_VM_REGION_FIXED_TEXT ? ULX_MMU_KERNEL_TEXT : ULX_MMU_KERNEL_DATA;
  return ULX_mmu_map(range.first, physical >> ULX_PAGE_SHIFT, range.count,
                     code | kFixedMappingMark);
}

ULX_status ulx_vm_unmap_region(uintptr_t address, size_t size) {
  const PageRange range(address, size);
  ULX_lock_guard lock(&ulx_vm_lock);
  const auto [region, node] = find(range);
  if (node == nullptr || size == 0) {
    return ULX_ST_OK;
  }
  if (!is_managed(region)) {
    return ULX_mmu_unmap(range.first, range.count);
  }
  if (node->use_count == 1) {
    return free_range(vm_regions[region], node, range);
  }
  if (!node->is_free()) {
    --node->use_count;
  }
  return ULX_ST_OK;
}

ULX_status ulx_stack_relocate(void** stack, size_t size) {
  const auto address = reinterpret_cast<uintptr_t>(*stack);
  if (!base::IsAligned(address, ULX_PAGE_SIZE)) {
    return ULX_ST_MISALIGNED;
  }
  if (size == 0 || size > kStackWindowSize - 2 * ULX_PAGE_SIZE) {
    return ULX_ST_INVALID_PARAMETER;
  }
  const uint64_t physical = ulx_port_translate(address);
  if (ulx_mmu_query(address >> ULX_PAGE_SHIFT, nullptr) == 0) {
    return ULX_ST_NOT_FOUND;
  }
  const uintptr_t window = ULX_vm_allocate_virtual_space(ULX_VM_REGION_GENERAL, kStackWindowSize);
  if (window == 0) {
    return ULX_ST_NO_MEMORY;
  }
  const uintptr_t moved = window + base::AlignDown((kStackWindowSize - size) / 2, ULX_PAGE_SIZE);
  const ULX_status status = ULX_mmu_map(moved >> ULX_PAGE_SHIFT, physical >> ULX_PAGE_SHIFT,
                                        ULX_mmu_pages_for_size(size), ULX_MMU_KERNEL_DATA);
  if (ULX_ST_IS_SUCCESS(status)) {
    *stack = reinterpret_cast<void*>(moved);
  }
  return status;
}

void ulx_vm_for_each_used(uint32_t region,
                          void (*visit)(void* user, uintptr_t address, size_t size), void* user) {
  if (region >= ULX_VM_REGIONS) {
    return;
  }
  for (const Node* node : vm_regions[region]) {
    // A fixed region keeps no account of its use, so the tables have to tell.
    if (is_managed(region) ? !node->is_free() : ulx_mmu_query(node->first_page, nullptr) != 0) {
      visit(user, node->first_page << ULX_PAGE_SHIFT, node->pages << ULX_PAGE_SHIFT);
    }
  }
}
