// The host's files, as the capture filters read them through the back channel: replayed frames
// and their stored metadata. Both calls wait for the host's answer; for the calling filter's task,
// never an interrupt handler.
#pragma once

#include <cstdint>

namespace irisk {

/// The size of the host's file `name`; -1 without the back channel, for a name too long for its
/// request, or when the host has no such file.
int HostFileSize(const char* name, uint64_t* size);
/// Reads `length` bytes of the host's file `name` into `destination`; -1 when it could not.
int HostFileRead(const char* name, void* destination, uint64_t length);

}  // namespace irisk
