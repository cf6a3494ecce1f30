/*
 * Asks the host for a file's size or contents through the shared RPC client, answering -1 without
 * a call when there is no client or the name or length is too long.
 */
#include "irisk/capture/host_files.h"

#include <cstring>

#include "irisk/abi/back_channel.h"
#include "irisk/bases/CRPCClient.h"

namespace irisk {

int HostFileSize(const char* name, uint64_t* size) {
  CRPCClient* client = CRPCClient::instance;
  const size_t length = std::strlen(name);
  if (client == nullptr || length > sCIspFileBlock::kMaxName) {
    return -1;
  }
  sCIspFileBlock record{};
  std::memcpy(record.name, name, length);
  record.nameLength = static_cast<uint32_t>(length);
  if (client->FileInfo(&record) != 0) {
    return -1;
  }
  *size = record.words[0];
  return 0;
}

int HostFileRead(const char* name, void* destination, uint64_t length) {
  CRPCClient* client = CRPCClient::instance;
  // The length is narrowed to 32 bits below; unchecked, a request for 4 GiB would go out as 0.
  if (client == nullptr || length > UINT32_MAX) {
    return -1;
  }
  return client->FileRead(name, static_cast<uint32_t>(std::strlen(name)), destination,
                          static_cast<uint32_t>(length), 0);
}

}  // namespace irisk
