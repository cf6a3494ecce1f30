// A bundle: a small read-only file system in shared memory. The header is followed by the table of
// directories, the table of files and the files' data.

#pragma once

#include <cstdint>

#include "base/layout.h"

namespace vrm {

/// In `index`: an entry that is not used. One that is used holds its own position.
inline constexpr uint32_t kBundleEntryFree = 0xFFFFFFFF;

struct sBundleName {
  char text[32];  // not terminated when it is full
  uint32_t length;
};

struct sBundleHeader {
  sBundleName name;
  uint32_t size;  // of the whole image
  uint32_t reserved;
  uint32_t directories;  // created so far
  uint32_t files;
  uint32_t reservedBlock[16];
  uint32_t directoryTable;  // offsets from the start of the image
  uint32_t fileTable;
};
ASSERT_OFFSET(sBundleHeader, directories, 44);
ASSERT_SIZE(sBundleHeader, 124);

struct sBundleDirectory {
  sBundleName name;
  uint32_t reserved;
  uint32_t parent;
  uint32_t index;
};
ASSERT_SIZE(sBundleDirectory, 48);

struct sBundleFile {
  sBundleName name;
  uint32_t capacity;
  uint32_t length;  // the end of the data written last
  uint32_t dataOffset;
  uint32_t directory;
  uint32_t index;
  uint32_t attribute;
  uint32_t reserved;
  uint32_t cleaned;  // the last write cleaned the cache
  uint32_t tags[16];
};
ASSERT_OFFSET(sBundleFile, cleaned, 64);
ASSERT_SIZE(sBundleFile, 132);

}  // namespace vrm
