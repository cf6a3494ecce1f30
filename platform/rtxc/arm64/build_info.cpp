/*
 * Serves the build's identity strings, which are linked in as character arrays, and looks up
 * repositories by number. Names and versions are two parallel lists, so one index must select
 * matching entries in both.
 */
#include "vrm/bsp/build_info.h"

#include <cstring>

namespace vrm {

// See build_records.S.
extern "C" const char disclaimer[], application[], compilemode[], linkdate[], linktime[],
    device_name[], release[], reponames[], repoversions[], toolchainname[], toolchainversion[],
    toolchaintype[];

namespace {

// Steps over index zero-terminated strings and stops early at the empty string that closes a list.
// In "a", "bc", "", index 1 gives "bc" and index 5 gives the closing "".
const char* Entry(const char* list, int index) {
  for (; index > 0 && *list != '\0'; --index) {
    list += strlen(list) + 1;
  }
  return list;
}

}  // namespace

const char* GetDisclaimer() { return disclaimer; }
const char* GetApplication() { return application; }
const char* GetCompileMode() { return compilemode; }
const char* GetLinkDate() { return linkdate; }
const char* GetLinkTime() { return linktime; }
const char* GetDeviceName() { return device_name; }
const char* GetRelease() { return release; }
const char* GetToolchainName() { return toolchainname; }
const char* GetToolchainVersion() { return toolchainversion; }
const char* GetToolchainType() { return toolchaintype; }

int GetRepositoryInfo(int index, const char** name, const char** version) {
  *name = Entry(reponames, index);
  *version = Entry(repoversions, index);
  // Both pointers are set even on failure, when at least one points to an empty string.
  return **name != '\0' && **version != '\0' ? 0 : -1;
}

}  // namespace vrm
