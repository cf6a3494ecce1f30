// What the image tells about its build and its configuration.

#include <cstdio>
#include <cstring>
#include <iterator>

#include "base/bits.h"
#include "vrm/bsp/board.h"
#include "vrm/bsp/build_info.h"
#include "vrm/bsp/exceptions.h"
#include "vrm/bsp/heap.h"
#include "vrm/bsp/mmu.h"
#include "vrm/bsp/processor.h"
#include "vrm/core/CEnvironment.h"
#include "vrm/mmu/CMMU.h"

namespace vrm {
namespace {

constexpr unsigned kTensaIpcMajor = 3;
constexpr unsigned kTensaIpcMinor = 0;

/// All of the text or none.
VRM_PRINTF(3, 4) size_t FormatWhole(char* buffer, size_t size, const char* format, ...) {
  if (size == 0) {
    return 0;
  }
  va_list arguments;
  va_start(arguments, format);
  size_t length = vsnprintf(buffer, size, format, arguments);
  va_end(arguments);
  if (length >= size) {
    buffer[0] = '\0';
    length = 0;
  }
  return length;
}

template <typename Visit>
void ForEachRepository(Visit visit) {
  const char* name = nullptr;
  const char* version = nullptr;
  for (int i = 0; GetRepositoryInfo(i, &name, &version) == 0 && visit(name, version); ++i) {
  }
}

const void* AsPointer(uint64_t address) { return reinterpret_cast<const void*>(address); }

void SizeLine(Outputter print, uint64_t size) {
  print("                  size : %zu [%#08x] [%zu.%zu MB]\n", size, base::Low32(size),
        size / base::kMiB, size % base::kMiB * 100 / base::kMiB);
}

void ProcessorInfo(Outputter print) {
  print("  Processor mode : %s\n", BSP_processorMode());
  print("  Cache architecture type : %s\n", BSP_cacheArchitectureType());
  print("  Cache type : %s\n", BSP_cacheType());
  print("  Data Cache Line Size: %zu [%#zx]\n", ArmDataCacheLineLength(), ArmDataCacheLineLength());
  print("  Data Cache Size: %zu \n", ArmDataCacheSize());
  print("  Instruction Cache Line Size: %zu \n", ArmInstructionCacheLineLength());
  print("  Instruction Cache Size: %zu \n", ArmInstructionCacheSize());
}

void UsageInfo(Outputter print) {
  const sSectionSizes sizes = GetSectionSizes();
  const size_t text = sizes.text + sizes.cstring + sizes.constants;
  const size_t data = sizes.data + sizes.bss + sizes.common + sizes.noinit;
  print("  TEXT : %zu [%#x] - text %zu, cstring  %zu, const %zu\n", text, base::Low32(text),
        sizes.text, sizes.cstring, sizes.constants);
  print("  DATA : %zu [%#x] - data %zu, bss %zu, common %zu, noinit %zu\n", data, base::Low32(data),
        sizes.data, sizes.bss, sizes.common, sizes.noinit);
  const size_t free = heap_space_free();
  const size_t allocated = heap_space_allocated();
  print("  Heap free space : %zu [%#08x]\n", free, base::Low32(free));
  print("  Heap allocated space : %zu [%#08x]\n", allocated, base::Low32(allocated));
}

void BuildInfo(Outputter print) {
  print("  Disclaimer : %s\n", GetDisclaimer());
  print("  Application : %s [%s]\n", GetApplication(), GetCompileMode());
  print("  Release : %s\n", GetRelease());
  print("  Device : %s\n", GetDeviceName());
  print("  Linked on : %s - %s\n", GetLinkDate(), GetLinkTime());
  ForEachRepository([=](const char* name, const char* version) {
    print("  %s : %s\n", name, version);
    return true;
  });
  print("  Tool-chain : %s - %s [%s]\n", GetToolchainName(), GetToolchainVersion(),
        GetToolchainType());
  print("  TensaIpcVersion : Major 0x%x, Minor 0x%x\n", kTensaIpcMajor, kTensaIpcMinor);
}

}  // namespace

size_t CEnvironment::LinkTime(char* buffer, size_t size) {
  return FormatWhole(buffer, size, "%s - %s", GetLinkDate(), GetLinkTime());
}

size_t CEnvironment::ToolChainName(char* buffer, size_t size) {
  return FormatWhole(buffer, size, "%s", GetToolchainName());
}

size_t CEnvironment::ToolChainVersion(char* buffer, size_t size) {
  return FormatWhole(buffer, size, "%s", GetToolchainVersion());
}

size_t CEnvironment::Release(char* buffer, size_t size) {
  return FormatWhole(buffer, size, "%s", GetRelease());
}

size_t CEnvironment::RepositoryInfo(char* buffer, size_t size) {
  size_t length = FormatWhole(buffer, size, "%s", "");
  ForEachRepository([&](const char* name, const char* version) {
    const size_t added =
        FormatWhole(buffer + length, size - length, "%s%s:%s", length ? "," : "", name, version);
    length += added;
    return added != 0;
  });
  return length;
}

void CEnvironment::Configuration(Outputter print, bool framed) const {
  if (print != nullptr) {
    CReportFrame frame(print, Name(), framed);
    LocalInfo(print);
  }
}

void CEnvironment::Info() const {
  CObject::Info();
  LocalInfo(InfoOutputter());
}

void CEnvironment::LocalInfo(Outputter print) const {
  PlatformInfo(print);
  ProcessorInfo(print);
  BootArgsInfo(print);
  MemoryInfo(print);
  SharedMemoryInfo(print);
  UsageInfo(print);
  BuildInfo(print);
}

void CEnvironment::PlatformInfo(Outputter print) const {
  static constexpr const char* kRevisions[] = {"A0", "A1", "A2", "B0", "B1", "B2"};
  print("  Restart count : %d\n", static_cast<int>(RestartCounter()));
  print("  Platform : mode = %s, ID = %#08x, HW = %08x.%08x\n", hostMode_ ? "HOST" : "TARGET",
        platformId_, hardwareVersion_[0], hardwareVersion_[1]);
  const auto revision = static_cast<size_t>(ChipMinorRev());
  print("  Chip minor version: %s\n",
        revision < std::size(kRevisions) ? kRevisions[revision] : "invalid");
  print("  System Clock : %zu Hz\n", systemClockHz_);
}

void CEnvironment::BootArgsInfo(Outputter print) const {
  constexpr size_t kPerRow = 6;
  print("  Boot arguments entries : %zu\n", bootArgCount_);
  size_t index = 0;
  for (; bootArgCount_ - index > kPerRow; index += kPerRow) {
    const uint32_t* row = &bootArgs_[index];
    print("    %04zu: %#08x %#08x %#08x %#08x %#08x %#08x\n", index, row[0], row[1], row[2], row[3],
          row[4], row[5]);
  }
  print("    %04zu:", index);
  for (; index < bootArgCount_; ++index) {
    print(" %#0x", bootArgs_[index]);
  }
  print("\n");
}

void CEnvironment::MemoryInfo(Outputter print) const {
  print("  Physical memory base : %p [TLB base %p]\n", AsPointer(__bsp_physical_base),
        AsPointer(vrmMMUGetTableBase()));
  print("  Main memory :   base : %p\n", AsPointer(sys_ram_base));
  SizeLine(print, sys_ram_size);
  if (extraHeap_.size != 0) {
    print("  Extra heap :    base : %p [phy = %p]\n", AsPointer(extraHeap_.base | kSharedAliasBit),
          AsPointer(extraHeap_.base));
    SizeLine(print, extraHeap_.size);
  }
}

void CEnvironment::SharedMemoryInfo(Outputter print) const {
  const bool dynamic = mmu_->IsWiringEnabled();
  const char* wiring = dynamic ? "dynamic wiring" : "static wiring";
  if (hostMode_) {
    print("  Shared memory : base : %p [%s]\n", AsPointer(sharedMemory_.base), wiring);
    SizeLine(print, sharedMemory_.size);
    return;
  }
  print("  Shared window : base : %p [%s]\n", AsPointer(sys_shared_base), wiring);
  SizeLine(print, sys_shared_size);
  if (!dynamic) {
    print("  Shared memory : base : %p\n", AsPointer(sharedMemory_.base));
    SizeLine(print, sharedMemory_.size);
  }
}

}  // namespace vrm
