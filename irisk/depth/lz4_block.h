// The one LZ4 entry point that this firmware calls: a raw block (no frame) decoded into a buffer
// of `capacity` bytes. Declared here as the library exports it, since an image sees no system
// headers. Returns the decoded length, or a negative number for a malformed block or one that
// would not fit.
#pragma once

extern "C" int LZ4_decompress_safe(const char* source, char* destination, int packedLength,
                                   int capacity);
