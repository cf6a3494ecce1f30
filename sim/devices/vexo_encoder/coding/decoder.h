// A real decoder as the judge of a stream: ffmpeg, run on a scratch copy.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace sim {

struct DecodeResult {
  bool ok = false;
  std::string log;                // what the decoder said
  std::vector<uint8_t> pictures;  // planar 8-bit 4:2:0, one after the other
};

/// With `-xerror -err_detect explode`, so that any fault fails. `format` is "h264" or "hevc".
DecodeResult DecodeStream(const std::vector<uint8_t>& stream, const std::string& format);

/// The values of each syntax element in the decoder's header trace, in stream order.
std::map<std::string, std::vector<int64_t>> TraceHeaders(const std::vector<uint8_t>& stream,
                                                         const std::string& format);

}  // namespace sim
