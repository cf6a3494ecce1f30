#include "tensa/debug/CDebugUtility.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "tensa/rpc/CRPCClient.h"
#include "vrm/channel/CSharedMemory.h"
#include "vrm/core/CRoot.h"
#include "vrm/log/report.h"
#include "vrm/pools/CScopedLock.h"

namespace tensa {

CDebugUtility::CDebugUtility(const char* name, vrm::CObject* parent) : CObject(name, parent) {
  VRM_ASSERT_TEXT(instance == nullptr, "__null == instance");
  instance = this;
}

CDebugUtility::~CDebugUtility() { instance = nullptr; }

int CDebugUtility::InstanceDbgLevel() {
  return instance != nullptr ? instance->DbgLevel() : vrm::kDebugLevelError;
}

int CDebugUtility::saveDataFile(const char* name, uint32_t maxNameLength, const void* data,
                                uint32_t length) {
  if (CRPCClient::instance == nullptr) {
    VRM_ERROR_AT(InstanceDbgLevel(), "CRPCClient is not up yet\n");
    return 0;
  }
  const auto nameLength = static_cast<uint32_t>(strnlen(name, maxNameLength));
  CRPCClient::instance->FileWrite(name, nameLength, data, length, 0);
  return 1;
}

bool CDebugUtility::fileWrite(const void* data, uint32_t length, const char* nameFormat, ...) {
  if (data == nullptr || length == 0) {
    VRM_LOG_ERROR("FileWrite invalid file %s", nameFormat);
    return false;
  }
  if (CRPCClient::instance == nullptr) {
    VRM_ERROR("CRPCClient is not up yet\n");
    return false;
  }
  vrm::CScopedLock lock(lock_);
  va_list arguments;
  va_start(arguments, nameFormat);
  vsnprintf(name_, sizeof(name_), nameFormat, arguments);
  va_end(arguments);
  void* copy = vrm::CSharedMemory::instance->Malloc(length, MemoryTag("FWRT"), this);
  if (copy == nullptr) {
    VRM_ERROR("FileWrite: no shared memory for %u bytes", length);
    return false;
  }
  std::memcpy(copy, data, length);
  CRPCClient::instance->FileWrite(name_, static_cast<uint32_t>(strnlen(name_, sizeof(name_))), copy,
                                  length, 0);
  vrm::CSharedMemory::instance->Free(copy, MemoryTag("FWRT"));
  return true;
}

namespace {

struct sFileDescription {
  const char* name;
  uint32_t maxNameLength;
  uint32_t size;
};

constexpr sFileDescription kFiles[] = {
    {"operationbuf.bin", 16, 320}, {"actionbuf.bin", 13, 832},  {"iobuf0.bin", 10, 256000},
    {"iobuf1.bin", 10, 1433600},   {"iobuf2.bin", 10, 0x31000},
};
constexpr int kPasses = 100;

bool RoundTrip(CDebugUtility& utility, int pass, const sFileDescription& file) {
  CRPCClient& rpc = *CRPCClient::instance;
  const auto nameLength = static_cast<uint32_t>(strnlen(file.name, file.maxNameLength));
  uint32_t length = 0;
  rpc.FileInfo(file.name, nameLength, &length);
  if (length != file.size) {
    VRM_LOG_ERROR("%s is %u bytes, not %u: fileDescs[i].size == fileDescs[i].sizeRef", file.name,
                  length, file.size);
    return false;
  }
  void* data = vrm::CSharedMemory::instance->Malloc(length, MemoryTag("MISC"), &utility);
  if (data == nullptr) {
    VRM_LOG_ERROR("fileDescs[i].pData != nullptr");
    return false;
  }
  std::memset(data, 0, length);
  rpc.FileRead(file.name, nameLength, data, length, 0);
  const bool written = utility.fileWrite(data, length, "ref%d/%s", pass, file.name);
  vrm::CSharedMemory::instance->Free(data, MemoryTag("MISC"));
  if (!written) {
    VRM_LOG_ERROR("Load %s failed", file.name);
  }
  return written;
}

}  // namespace

bool CDebugUtilityRPCTest() {
  if (CRPCClient::instance == nullptr) {
    VRM_LOG_ERROR("CRPCClient is not up yet\n");
    return false;
  }
  if (CDebugUtility::instance == nullptr) {
    new CDebugUtility("myDbg", vrm::CRoot::Instance());
  }
  for (int pass = 0; pass < kPasses; ++pass) {
    for (const sFileDescription& file : kFiles) {
      if (!RoundTrip(*CDebugUtility::instance, pass, file)) {
        return false;
      }
    }
  }
  return true;
}

}  // namespace tensa
