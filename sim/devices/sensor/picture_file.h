// Pictures from files, through the platform's media libraries: any still picture or film they can
// decode (a film gives its first frame).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sim {

struct PictureFile {
  /// R, G, B triples, row by row.
  std::vector<uint16_t> rgb;
  /// What a value of full brightness is: 255 for a picture of 8 bits or fewer, else 65535.
  uint32_t full_scale;
};

/// The picture scaled to `width` x `height`; fails with a line for a person when the file cannot
/// be read as a picture.
PictureFile ReadPicture(const std::string& path, uint32_t width, uint32_t height);

}  // namespace sim
