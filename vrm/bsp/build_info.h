// What the build recorded about the image.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vrm {

extern "C" {
extern const uint32_t sys_ram_base;
extern const uint32_t sys_ram_size;
extern const uint32_t sys_shared_base;
extern const uint32_t sys_shared_size;
extern const uint32_t sys_extra_heap_size_min;
}

const char* GetDisclaimer();
const char* GetApplication();
const char* GetCompileMode();
const char* GetLinkDate();
const char* GetLinkTime();
const char* GetDeviceName();
const char* GetRelease();
const char* GetToolchainName();
const char* GetToolchainVersion();
const char* GetToolchainType();

/// Returns 0 when entry `index` has both a name and a version. Count up from 0 to the first -1.
int GetRepositoryInfo(int index, const char** name, const char** version);

struct sSectionSizes {
  size_t text, cstring, constants;
  size_t data, bss, common, noinit;
};
sSectionSizes GetSectionSizes();

}  // namespace vrm
