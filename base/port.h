// Picks between the two versions of a header: arm64/ in the images, native/ on the host.
#pragma once

#define PORT_HEADER_TEXT(path) #path
#define PORT_HEADER_EXPAND(path) PORT_HEADER_TEXT(path)

/// `#include PORT_HEADER(base, bus.h)` includes "base/arm64/bus.h" or "base/native/bus.h".
// clang-format off
#define PORT_HEADER(folder, file) PORT_HEADER_EXPAND(folder/PORT_FOLDER/file)
// clang-format on
