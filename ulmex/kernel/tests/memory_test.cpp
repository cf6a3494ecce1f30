#include <map>
#include <random>

#include "base/address.h"
#include "sim/core/ram.h"
#include "ulmex/testing/ulmex_test.h"

namespace ulmex::testing {
namespace {

constexpr size_t kPage = 0x1000;
constexpr uint64_t kUnusedPage = 0x900000;
constexpr uint32_t kUnusedRegion = 7;

uint32_t CodeOf(uint64_t page) { return ulx_mmu_query(page, nullptr) & 0xffff; }
unsigned LevelOf(uint64_t page) { return ulx_mmu_query(page, nullptr) >> 16 & 0xff; }

ULMEX_TEST(Mmu, APageInsideABlockSplitsItAndKeepsTheRest) {
  ASSERT_EQ(ULX_mmu_map(kUnusedPage, 0x40000, 1024, ULX_MMU_DEVICE_READ_WRITE), ULX_ST_OK);
  EXPECT_EQ(LevelOf(kUnusedPage + 5), 21u);
  ULX_mmu_map(kUnusedPage + 7, 0x123, 1, ULX_MMU_KERNEL_TEXT);
  EXPECT_EQ(LevelOf(kUnusedPage + 5), 12u);
  EXPECT_EQ(LevelOf(kUnusedPage + 512), 21u);
  EXPECT_EQ(CodeOf(kUnusedPage + 8), 0x21bu);
  EXPECT_EQ(ULX_mmu_virt_to_phys(kUnusedPage + 8), 0x40008000u);
  EXPECT_EQ(ULX_mmu_virt_to_phys(kUnusedPage + 7), 0x123000u);
  EXPECT_TRUE(ulx_vm_is_executable((kUnusedPage + 7) * kPage));

  ulx_mmu_update_mapping(kUnusedPage + 512, 512, ULX_MMU_NO_ACCESS);
  ulx_mmu_update_mapping(kUnusedPage + 600, 1, ULX_MMU_KERNEL_DATA);
  EXPECT_EQ(ULX_mmu_virt_to_phys(kUnusedPage + 599), ULX_MMU_NO_PAGE);
  EXPECT_EQ(ULX_mmu_virt_to_phys(kUnusedPage + 600), (0x40000u + 600) * kPage);
  ULX_mmu_unmap(kUnusedPage, 1024);
  EXPECT_EQ(ulx_mmu_update_mapping(kUnusedPage, 1, ULX_MMU_KERNEL_DATA), ULX_ST_NOT_SUPPORTED);
}

ULMEX_TEST(Mmu, CodesReadBackOrAreRefused) {
  for (uint32_t code : {0x11b, 0x12d, 0x21b, 0x409, 0x40b, 0x105, 0x2009, 0x401b, 0x803, 0x1c3}) {
    EXPECT_EQ(ULX_mmu_map(kUnusedPage, 1, 1, code), ULX_ST_OK);
    EXPECT_EQ(CodeOf(kUnusedPage), code);
  }
  for (uint32_t code : {0x107, 0x301, 0x1001}) {
    EXPECT_EQ(ULX_mmu_map(kUnusedPage, 1, 1, code), ULX_ST_INVALID_PARAMETER);
  }
  EXPECT_EQ(ULX_mmu_map((1 << 24) - 1, 1, 2, ULX_MMU_KERNEL_DATA), ULX_ST_NOT_SUPPORTED);
  ULMEX_EXPECT_ABORT(ULX_mmu_map(kUnusedPage, 1, 100 * 512, ULX_MMU_KERNEL_DATA),
                     "MMU out of tables: 32,32,0");
}

ULMEX_TEST(Vm, RegionAgreesWithABestFitModelUnderRandomOperations) {
  constexpr size_t kPages = 2000;
  ASSERT_EQ(ulx_vm_region_add(kUnusedRegion, kUnusedPage, kPages, ULX_VM_FREE), ULX_ST_OK);
  EXPECT_EQ(ulx_vm_region_add(8, kUnusedPage + kPages - 1, 2, ULX_VM_FREE), ULX_ST_IN_USE);
  std::map<uint64_t, size_t> used{{kUnusedPage + kPages, 0}};
  std::mt19937 random(5);
  for (int step = 0; step < 4000; ++step) {
    if (used.size() == 1 || random() % 5 < 3) {
      const size_t pages = 1 + random() % 20;
      std::pair<uint64_t, uint64_t> best{UINT64_MAX, ULX_MMU_NO_PAGE};  // size, then address
      uint64_t cursor = kUnusedPage;
      for (auto [first, count] : used) {
        best = first - cursor >= pages ? std::min(best, {first - cursor, cursor}) : best;
        cursor = first + count;
      }
      ASSERT_EQ(ulx_vm_region_alloc(kUnusedRegion, pages), best.second);
      if (best.second != ULX_MMU_NO_PAGE) {
        used[best.second] = pages;
      }
    } else {
      // All of a range, or only a part.
      const auto [first, count] = *std::next(used.begin(), random() % (used.size() - 1));
      const size_t before = random() % 2 * (random() % count);
      const size_t after = random() % 2 * (random() % (count - before));
      ulx_vm_unmap_region((first + before) * kPage, (count - before - after) * kPage);
      used.erase(first);
      for (auto kept : {std::pair{first, before}, {first + count - after, after}}) {
        if (kept.second != 0) {
          used.insert(kept);
        }
      }
    }
  }
}

ULMEX_TEST(Vm, DeviceWindowsOnOneRangeAreSharedAndCounted) {
  const uintptr_t window = ulx_vm_map_device(0x2'0000'0ff0, 0x20);
  EXPECT_EQ(window % kPage, 0xff0u);
  EXPECT_EQ(ulx_vm_map_device(0x2'0000'0010, 0x1000), window - 0xfe0);
  EXPECT_NE(ulx_vm_map_device(0x2'0000'1000, 0x2000), window + 0x10);
  uint64_t physical;
  ulx_vm_unmap_region(window, 0x20);
  ASSERT_EQ(ULX_vm_virt_to_phys(window + 0x14, &physical), ULX_ST_OK);
  EXPECT_EQ(physical, 0x2'0000'1004u);
  ulx_vm_unmap_region(window, 0x20);
  EXPECT_EQ(ULX_vm_virt_to_phys(window, &physical), ULX_ST_NOT_FOUND);
}

ULMEX_TEST(Vm, FixedRegionsMapWhereTheyAreTold) {
  ulx_vm_region_add(ULX_VM_REGION_FIXED_TEXT, kUnusedPage, 4, ULX_VM_FREE);
  EXPECT_EQ(ulx_vm_region_alloc(ULX_VM_REGION_FIXED_TEXT, 1), ULX_MMU_NO_PAGE);
  EXPECT_EQ(ulx_vm_map_device_range((kUnusedPage + 4) * kPage, 0x5000, 1), ULX_ST_FAILED);
  EXPECT_EQ(ulx_vm_map_device_range((kUnusedPage + 1) * kPage, 0x5000, 1), ULX_ST_OK);
  EXPECT_EQ(CodeOf(kUnusedPage + 1), ULX_MMU_KERNEL_TEXT);
  ulx_vm_unmap_region((kUnusedPage + 1) * kPage, 1);
  EXPECT_EQ(CodeOf(kUnusedPage + 1), 0u);
}

ULMEX_TEST(RemoteMemory, AGuardedBufferIsAccessibleOnlyWhileHeld) {
  sim::Ram host(0x8000'0000, 4 * kPage);
  Machine().bus.Map(host);
  void* address;
  ULX_mc_cookie cookie;
  EXPECT_EQ(ULX_mc_register_remote(host.base(), 0x1800, &address, &cookie, 0), ULX_ST_MISALIGNED);
  EXPECT_EQ(cookie, ULX_MC_INVALID_COOKIE);
  ASSERT_EQ(ULX_mc_register_remote(host.base(), 2 * kPage, &address, &cookie, 0), ULX_ST_OK);
  EXPECT_EQ(address, base::ToPointer(host.base()));
  const uint64_t last_page = cookie->vaddr / kPage + 1;
  EXPECT_EQ(CodeOf(last_page), 0u);
  EXPECT_EQ(ULX_mc_release_range(cookie, 0, 64), ULX_ST_NOT_READY);
  EXPECT_EQ(ULX_mc_assume_range(cookie, 8, 64), ULX_ST_INVALID_PARAMETER);
  EXPECT_EQ(ULX_mc_assume_range(cookie, 64, 64), ULX_ST_OK);
  EXPECT_EQ(ULX_mmu_virt_to_phys(last_page), host.base() + kPage);
  ULMEX_EXPECT_ABORT(ULX_mc_assume_range(cookie, kPage, 2 * kPage),
                     "ASSERTION FAILED: mc:[0-9]+: \n\t[(]base [+] size[)] <= .*, 0, 0\n");
  ULX_mc_release(cookie, true);
  EXPECT_EQ(CodeOf(last_page), 0u);
  ULX_mc_unregister(cookie);
  ULMEX_EXPECT_ABORT(ULX_mc_assume(cookie), "mapping->vaddr != 0x00");
}

ULMEX_TEST(RemoteMemory, ARangeOverPcieIsTakenOnlyOnceItsHostAddressIsKnown) {
  sim::Ram host(0x8000'0000, kPage);
  Machine().bus.Map(host);
  void* address;
  ULX_mc_cookie cookie;
  ASSERT_EQ(ULX_mc_register_remote(host.base(), kPage, &address, &cookie, ULX_MC_CACHED),
            ULX_ST_OK);
  ULX_mc_pcie_mapping far_side{.host_addr = 0};
  cookie->pcie_mapping = &far_side;
  ULMEX_EXPECT_ABORT(ULX_mc_assume_range(cookie, 0, 64), "mapping->pcie_mapping->host_addr");
  far_side.host_addr = 0x4'0000'0000;
  EXPECT_EQ(ULX_mc_assume_range(cookie, 0, 64), ULX_ST_OK);
  cookie->pcie_mapping = nullptr;
  ULX_mc_unregister(cookie);
}

ULMEX_TEST(RemoteMemory, KindsChooseTheAttributesAndTheTableRunsOut) {
  const std::pair<uint32_t, uint32_t> kinds[] = {{1, 0x11b},      {2, 0x11b},     {4, 0x41b},
                                                 {8, 0x12d},      {0x102, 0x109}, {0x104, 0x409},
                                                 {0x202, 0x401b}, {0x301, 0x4009}};
  void* address;
  ULX_mc_cookie cookie;
  for (size_t i = 0; i < 16; ++i) {
    const auto [kind, code] = kinds[i % std::size(kinds)];
    ASSERT_EQ(ULX_mc_register_remote(kPage, kPage, &address, &cookie, kind), ULX_ST_OK);
    ULX_mc_assume(cookie);
    EXPECT_EQ(CodeOf(cookie->vaddr / kPage), code);
  }
  EXPECT_EQ(ULX_mc_register_remote(kPage, kPage, &address, &cookie, 2), ULX_ST_NO_MEMORY);
  ULX_mc_release_transients();
  ULMEX_EXPECT_ABORT(ULX_mc_release_transients(), "Unbalanced transients");
}

}  // namespace
}  // namespace ulmex::testing
