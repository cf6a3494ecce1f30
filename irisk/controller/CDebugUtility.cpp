/*
 * Reads, writes and sizes files by name through the CRPCClient instance, which is looked up on
 * each call; a missing client counts as a failure. One group of functions takes a finished name or
 * formats it on the stack and uses no object members. The other group, fileWrite, fileRead and
 * fileInfo, formats the name into the shared buffer name_ and therefore holds lock_ from the
 * formatting until the client has returned. The client signals success with 0, which the functions
 * turn into true or 0, and anything else into false or -1.
 */
#include "irisk/bases/CDebugUtility.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "irisk/bases/CRPCClient.h"
#include "vrm/log/report.h"
#include "vrm/pools/CScopedLock.h"

namespace irisk {
namespace {

constexpr int kDefaultDebugLevel = 10;

/// A file-information record that names the file.
sCIspFileBlock InfoRecord(const char* name, uint32_t nameLength) {
  // Zeroing the record first pads the name with zeros.
  sCIspFileBlock record{};
  // Copies by length, not up to a terminator, so the caller's buffer must hold nameLength readable
  // bytes, up to kMaxName.
  std::memcpy(record.name, name, std::min<uint32_t>(nameLength, sCIspFileBlock::kMaxName));
  record.nameLength = nameLength;
  return record;
}

}  // namespace

CDebugUtility::CDebugUtility(const char* name, vrm::CObject* parent)
    : CObject(name, parent), lock_("lock != NULL") {
  // The object made last becomes the one that the static functions see.
  instance = this;
}

CDebugUtility::~CDebugUtility() {
  delete[] block_;
  // From here on InstanceDbgLevel falls back to its default and saveDebugFile returns -1.
  instance = nullptr;
}

// May be called before the utility exists; the level is then 10.
int CDebugUtility::InstanceDbgLevel() {
  return instance != nullptr ? instance->DbgLevel() : kDefaultDebugLevel;
}

bool CDebugUtility::loadDataFile(const char* name, uint32_t maximumName, void* destination,
                                 uint32_t length) {
  CRPCClient* client = CRPCClient::instance;
  // strnlen bounds the name, so it needs no terminator when it fills all of maximumName.
  if (client != nullptr && client->FileRead(name, static_cast<uint32_t>(strnlen(name, maximumName)),
                                            destination, length, 0) == 0) {
    return true;
  }
  // Logged for a failed read as well as for a missing client.
  VRM_ERROR("CRPCClient is not up yet\n");
  return false;
}

bool CDebugUtility::saveDataFile(const char* name, uint32_t maximumName, const void* source,
                                 uint32_t length) {
  CRPCClient* client = CRPCClient::instance;
  return client != nullptr &&
         client->FileWrite(name, static_cast<uint32_t>(strnlen(name, maximumName)), source, length,
                           false) == 0;
}

// size must not be null. It is cleared first, so a failure leaves 0 behind.
bool CDebugUtility::getFileSize(const char* name, uint32_t nameLength, uint32_t* size) {
  *size = 0;
  CRPCClient* client = CRPCClient::instance;
  if (client == nullptr) {
    return false;
  }
  sCIspFileBlock record = InfoRecord(name, nameLength);
  // The client answers in the same record; its first word is taken as the size only when the call
  // returned 0.
  if (client->FileInfo(&record) != 0) {
    return false;
  }
  *size = record.words[0];
  return true;
}

int CDebugUtility::saveDebugFile(const void* data, uint32_t length, const char* format, ...) {
  if (instance == nullptr) {
    return -1;
  }
  // A local buffer, so this path needs no lock. Longer names are cut to kNameBytes - 1 characters.
  char name[kNameBytes] = {};
  va_list arguments;
  va_start(arguments, format);
  vsnprintf(name, sizeof name, format, arguments);
  va_end(arguments);
  CRPCClient* client = CRPCClient::instance;
  // A write that did not happen is reported as such.
  if (client == nullptr || client->FileWrite(name, static_cast<uint32_t>(strnlen(name, kNameBytes)),
                                             data, length, false) != 0) {
    return -1;
  }
  return 0;
}

// The caller must hold lock_, since name_ is shared.
void CDebugUtility::NameFormat(const char* format, va_list arguments) {
  // vsnprintf writes only up to the terminator. Without the clearing, "ab" after "abcdef" would
  // leave "def" behind it, and fileInfo sends the whole buffer.
  std::memset(name_, 0, sizeof name_);
  vsnprintf(name_, sizeof name_, format, arguments);
}

int CDebugUtility::fileWrite(const void* data, uint32_t length, const char* format, ...) {
  // Refused before the lock is taken; the message shows the raw format, as no name has been built
  // yet.
  if (data == nullptr || length == 0) {
    VRM_ERROR("FileWrite invalid file %s", format);
    return -1;
  }
  // Held to the end of the function, because the client is handed name_ itself and another call
  // would overwrite it.
  vrm::CScopedLock lock(lock_);
  va_list arguments;
  va_start(arguments, format);
  NameFormat(format, arguments);
  va_end(arguments);
  CRPCClient* client = CRPCClient::instance;
  return client != nullptr &&
                 client->FileWrite(name_, static_cast<uint32_t>(strnlen(name_, kNameBytes)), data,
                                   length, false) == 0
             ? 0
             : -1;
}

int CDebugUtility::fileRead(void* buffer, uint32_t length, const char* format, ...) {
  if (buffer == nullptr || length == 0) {
    VRM_ERROR("FileRead invalid file %s", format);
    return -1;
  }
  // Covers the formatting and the read, as in fileWrite.
  vrm::CScopedLock lock(lock_);
  va_list arguments;
  va_start(arguments, format);
  NameFormat(format, arguments);
  va_end(arguments);
  CRPCClient* client = CRPCClient::instance;
  if (client != nullptr &&
      client->FileRead(name_, static_cast<uint32_t>(strnlen(name_, kNameBytes)), buffer, length,
                       0) == 0) {
    return 0;
  }
  VRM_ERROR("CRPCClient is not up yet\n");
  return -1;
}

int CDebugUtility::fileInfo(uint32_t* size, const char* format, ...) {
  *size = 0;
  vrm::CScopedLock lock(lock_);
  va_list arguments;
  va_start(arguments, format);
  NameFormat(format, arguments);
  va_end(arguments);
  CRPCClient* client = CRPCClient::instance;
  if (client == nullptr) {
    return -1;
  }
  // The record takes the whole name buffer, padding and all.
  sCIspFileBlock record = InfoRecord(name_, kNameBytes);
  // On failure size keeps the 0 set at the start.
  if (client->FileInfo(&record) != 0) {
    return -1;
  }
  *size = record.words[0];
  return 0;
}

}  // namespace irisk
