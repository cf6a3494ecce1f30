#include "vexo/headers/tests/stream_judge.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <regex>

namespace vexo::testing_support {

uint8_t& Picture::Sample(int plane, uint32_t x, uint32_t y) {
  const uint32_t lumaSize = width * height;
  const uint32_t planeWidth = plane == 0 ? width : width / 2;
  const uint32_t offset = plane == 0 ? 0 : lumaSize + (plane - 1) * lumaSize / 4;
  return bytes[offset + y * planeWidth + x];
}

uint8_t Picture::Padded(int plane, uint32_t x, uint32_t y) {
  const uint32_t shift = plane == 0 ? 0 : 1;
  return Sample(plane, std::min(x, (width >> shift) - 1), std::min(y, (height >> shift) - 1));
}

bool Picture::BlockDiffers(Picture& other, uint32_t x0, uint32_t y0, uint32_t size) {
  for (int plane = 0; plane < 3; ++plane) {
    const uint32_t shift = plane == 0 ? 0 : 1;
    for (uint32_t y = y0 >> shift; y < (y0 + size) >> shift; ++y) {
      for (uint32_t x = x0 >> shift; x < (x0 + size) >> shift; ++x) {
        if (Padded(plane, x, y) != other.Padded(plane, x, y)) {
          return true;
        }
      }
    }
  }
  return false;
}

Picture Pattern(uint32_t width, uint32_t height, uint32_t frame) {
  Picture picture{width, height, std::vector<uint8_t>(width * height * 3 / 2)};
  for (int plane = 0; plane < 3; ++plane) {
    const uint32_t shift = plane == 0 ? 0 : 1;
    for (uint32_t y = 0; y < height >> shift; ++y) {
      for (uint32_t x = 0; x < width >> shift; ++x) {
        const uint32_t square = 32 * frame >> shift;
        const bool inSquare = x >= square && x < square + (24u >> shift) && y < (40u >> shift);
        picture.Sample(plane, x, y) =
            inSquare ? 235 - 40 * plane : static_cast<uint8_t>((x * 3 + y * 5 + 60 * plane) & 0xFF);
      }
    }
  }
  return picture;
}

void Rbsp::U(uint64_t value, uint32_t bits) {
  for (uint32_t i = bits; i-- > 0;) {
    Bit((value >> i) & 1);
  }
}

void Rbsp::Ue(uint32_t value) {
  const uint32_t coded = value + 1;
  const uint32_t length = 32 - __builtin_clz(coded);
  U(0, length - 1);
  U(coded, length);
}

void Rbsp::Bit(uint32_t bit) {
  if (used_ % 8 == 0) {
    bytes_.push_back(0);
  }
  bytes_.back() |= bit << (7 - used_ % 8);
  ++used_;
}

void Rbsp::AlignWithZeros() {
  while (used_ % 8 != 0) {
    Bit(0);
  }
}

void Rbsp::TrailingBits() {
  Bit(1);
  AlignWithZeros();
}

void Rbsp::PcmSamples(Picture& picture, uint32_t x0, uint32_t y0, uint32_t size) {
  for (int plane = 0; plane < 3; ++plane) {
    const uint32_t shift = plane == 0 ? 0 : 1;
    for (uint32_t y = y0 >> shift; y < (y0 + size) >> shift; ++y) {
      for (uint32_t x = x0 >> shift; x < (x0 + size) >> shift; ++x) {
        U(picture.Padded(plane, x, y), 8);
      }
    }
  }
}

void AppendEscaped(std::vector<uint8_t>& stream, const std::vector<uint8_t>& rbsp) {
  int zeros = 0;
  for (const uint8_t byte : rbsp) {
    if (zeros == 2 && byte <= 3) {
      stream.push_back(3);
      zeros = 0;
    }
    stream.push_back(byte);
    zeros = byte == 0 ? zeros + 1 : 0;
  }
}

namespace {

/// A folder of its own under the system's temporary one, removed at the end.
struct Scratch {
  Scratch() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vexo_stream_XXXXXX").string();
    path = mkdtemp(pattern.data());
  }
  ~Scratch() { std::filesystem::remove_all(path); }
  std::filesystem::path path;
};

std::string RunCommand(const std::string& command) {
  std::string output;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  char chunk[4096];
  for (size_t n; (n = fread(chunk, 1, sizeof chunk, pipe)) > 0;) {
    output.append(chunk, n);
  }
  EXPECT_EQ(pclose(pipe), 0) << command << "\n" << output;
  return output;
}

std::filesystem::path Write(const Scratch& scratch, const std::vector<uint8_t>& stream,
                            const char* extension) {
  const std::filesystem::path path = scratch.path / (std::string("stream.") + extension);
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(stream.data()), stream.size());
  return path;
}

}  // namespace

std::vector<uint8_t> Decode(const std::vector<uint8_t>& stream, const char* extension) {
  Scratch scratch;
  const std::filesystem::path input = Write(scratch, stream, extension);
  const std::filesystem::path output = scratch.path / "decoded.yuv";
  RunCommand("ffmpeg -hide_banner -v error -xerror -err_detect explode -i " + input.string() +
             " -f rawvideo -pix_fmt yuv420p " + output.string());
  std::ifstream file(output, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), {}};
}

std::map<std::string, std::vector<int64_t>> TraceHeaders(const std::vector<uint8_t>& stream,
                                                         const char* extension) {
  Scratch scratch;
  const std::string trace =
      RunCommand("ffmpeg -hide_banner -i " + Write(scratch, stream, extension).string() +
                 " -c copy -bsf:v trace_headers -f null -");
  std::map<std::string, std::vector<int64_t>> values;
  const std::regex line(R"(\] \d+ +(\w+(?:\[\d+\])*) +[01]+ = (-?\d+))");
  for (std::sregex_iterator it(trace.begin(), trace.end(), line), end; it != end; ++it) {
    values[(*it)[1]].push_back(std::stoll((*it)[2]));
  }
  return values;
}

std::vector<uint8_t> Concatenated(const std::vector<Picture>& pictures) {
  std::vector<uint8_t> all;
  for (const Picture& picture : pictures) {
    all.insert(all.end(), picture.bytes.begin(), picture.bytes.end());
  }
  return all;
}

}  // namespace vexo::testing_support
