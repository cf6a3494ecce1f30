#include "vrm/debug/CBundle.h"

#include <algorithm>

#include "base/bits.h"
#include "base/fourcc.h"
#include "vrm/bsp/processor.h"
#include "vrm/channel/CSharedMemory.h"

namespace vrm {
namespace {

constexpr uint64_t kImageAlignment = 64;

sBundleName NameOf(const char* text, uint32_t length) {
  sBundleName name{.length = std::min<uint32_t>(length, sizeof(name.text))};
  std::copy_n(text, name.length, name.text);
  return name;
}

}  // namespace

CBundle::CBundle(uint32_t directories, uint32_t files, uint32_t dataRoom, const char* name,
                 uint32_t nameLength)
    : CObject(name, nullptr) {
  const uint64_t fileTable = sizeof(sBundleHeader) + directories * sizeof(sBundleDirectory);
  const uint64_t data = fileTable + files * sizeof(sBundleFile);
  const uint64_t size = base::AlignUp(data + dataRoom, kImageAlignment);
  header_ = static_cast<sBundleHeader*>(
      CSharedMemory::instance->Malloc(size, base::FourCc("DUMP"), this));
  if (header_ == nullptr) {
    return;
  }
  size_ = base::Low32(size);
  nextDataOffset_ = base::Low32(data);
  *header_ = {.name = NameOf(name, nameLength),
              .size = size_,
              .directoryTable = sizeof(sBundleHeader),
              .fileTable = base::Low32(fileTable)};
  directories_ = {reinterpret_cast<sBundleDirectory*>(header_ + 1), directories};
  files_ = {reinterpret_cast<sBundleFile*>(Bytes() + fileTable), files};
  std::ranges::fill(directories_, sBundleDirectory{.index = kBundleEntryFree});
  std::ranges::fill(files_, sBundleFile{.index = kBundleEntryFree});
}

CBundle::~CBundle() { CSharedMemory::instance->Free(header_); }

int CBundle::CreateDir(const char* name, uint32_t nameLength, uint32_t parent) {
  if (directoryCount_ == directories_.size()) {
    return -1;
  }
  const uint32_t index = directoryCount_++;
  directories_[index] = {.name = NameOf(name, nameLength), .parent = parent, .index = index};
  header_->directories = directoryCount_;
  return static_cast<int>(index);
}

int CBundle::CreateFile(const char* name, uint32_t nameLength, uint32_t capacity,
                        uint32_t directory, uint32_t attribute) {
  if (fileCount_ == files_.size() || !base::FitsWithin(nextDataOffset_, capacity, size_)) {
    return -1;
  }
  const uint32_t index = fileCount_++;
  files_[index] = {.name = NameOf(name, nameLength),
                   .capacity = capacity,
                   .dataOffset = nextDataOffset_,
                   .directory = directory,
                   .index = index,
                   .attribute = attribute};
  nextDataOffset_ += capacity;
  header_->files = fileCount_;
  return static_cast<int>(index);
}

int CBundle::WriteFile(int file, uint32_t count, const void* source, uint32_t offset, bool clean) {
  if (!Exists(file)) {
    return -1;
  }
  sBundleFile& entry = files_[file];
  offset = std::min(offset, entry.capacity);
  count = std::min(count, entry.capacity - offset);
  uint8_t* destination = Bytes() + entry.dataOffset + offset;
  std::copy_n(static_cast<const uint8_t*>(source), count, destination);
  entry.length = offset + count;
  entry.cleaned = clean;
  if (clean) {
    WriteBackDataCacheRange(destination, count);
  }
  return 0;
}

void CBundle::SetTag(int file, uint32_t tagIndex, uint32_t value) {
  VRM_ASSERT(Exists(file) && tagIndex < std::size(files_[file].tags));
  files_[file].tags[tagIndex] = value;
}

void CBundle::FlushAll() const { WriteBackDataCacheRange(header_, size_); }

}  // namespace vrm
