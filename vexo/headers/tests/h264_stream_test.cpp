// The H.264 parameter sets and slice headers, judged by a decoder: the test plays the part of the
// hardware, coding every macroblock that changed as PCM and the rest as skipped, behind the
// headers that the firmware's writers made. The decoder must give the pictures back exactly.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "vexo/headers/H264_headers.h"

namespace vexo {
namespace {

constexpr uint32_t kMb = 16;

/// One 8-bit 4:2:0 picture, planes one after the other.
struct Picture {
  uint32_t width;
  uint32_t height;
  std::vector<uint8_t> bytes;

  uint8_t& Sample(int plane, uint32_t x, uint32_t y) {
    const uint32_t lumaSize = width * height;
    const uint32_t planeWidth = plane == 0 ? width : width / 2;
    const uint32_t offset = plane == 0 ? 0 : lumaSize + (plane - 1) * lumaSize / 4;
    return bytes[offset + y * planeWidth + x];
  }
  /// Beyond the edge, the nearest sample: how a host pads to whole macroblocks.
  uint8_t Padded(int plane, uint32_t x, uint32_t y) {
    const uint32_t shift = plane == 0 ? 0 : 1;
    return Sample(plane, std::min(x, (width >> shift) - 1), std::min(y, (height >> shift) - 1));
  }
};

/// A gradient with a square that moves two macroblocks a frame.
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

/// What the hardware does after the header: most significant bit first, no escaping yet.
class Rbsp {
 public:
  void U(uint64_t value, uint32_t bits) {
    for (uint32_t i = bits; i-- > 0;) {
      Bit((value >> i) & 1);
    }
  }
  void Ue(uint32_t value) {
    const uint32_t coded = value + 1;
    const uint32_t length = 32 - __builtin_clz(coded);
    U(0, length - 1);
    U(coded, length);
  }
  void Bit(uint32_t bit) {
    if (used_ % 8 == 0) {
      bytes_.push_back(0);
    }
    bytes_.back() |= bit << (7 - used_ % 8);
    ++used_;
  }
  void AlignWithZeros() {
    while (used_ % 8 != 0) {
      Bit(0);
    }
  }
  void TrailingBits() {
    Bit(1);
    AlignWithZeros();
  }
  const std::vector<uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
  uint64_t used_ = 0;
};

/// A NAL unit with its start code and emulation prevention.
void AppendNal(std::vector<uint8_t>& stream, uint8_t nalByte, const std::vector<uint8_t>& rbsp) {
  stream.insert(stream.end(), {0, 0, 0, 1, nalByte});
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

struct Geometry {
  uint32_t width;
  uint32_t height;
  uint32_t mbWidth() const { return (width + kMb - 1) / kMb; }
  uint32_t mbHeight() const { return (height + kMb - 1) / kMb; }
};

H264_SEQUENCE_HEADER_PARAMS SequenceRecord(const Geometry& geometry) {
  H264_SEQUENCE_HEADER_PARAMS sps{};
  sps.SizeOfStructure = sizeof sps;
  sps.profile_idc = 66;
  sps.constraint_set1_flag = 1;
  sps.level_idc = 40;
  sps.log2_max_frame_num_minus4 = 0;
  sps.pic_order_cnt_type = 0;
  sps.log2_max_pic_order_cnt_lsb_minus4 = 2;
  sps.max_num_ref_frames = 1;
  sps.pic_width_in_mbs_minus1 = geometry.mbWidth() - 1;
  sps.pic_height_in_map_units_minus1 = geometry.mbHeight() - 1;
  sps.frame_mbs_only_flag = 1;
  sps.direct_8x8_inference_flag = 1;
  H264_CROP_PARAMS& crop = sps.CropParams;
  crop.frame_crop_right_offset = (geometry.mbWidth() * kMb - geometry.width) / 2;
  crop.frame_crop_bottom_offset = (geometry.mbHeight() * kMb - geometry.height) / 2;
  crop.frame_cropping_flag = crop.frame_crop_right_offset != 0 || crop.frame_crop_bottom_offset;
  sps.bFWCreatesHeader = 1;
  return sps;
}

H264_PICTURE_HEADER_PARAMS PictureRecord() {
  H264_PICTURE_HEADER_PARAMS pps{};
  pps.SizeOfStructure = sizeof pps;
  pps.deblocking_filter_control_present_flag = 1;
  pps.bFWCreatesHeader = 1;
  return pps;
}

H264_SLICE_HEADER_PARAMS SliceRecord(uint32_t frame) {
  H264_SLICE_HEADER_PARAMS slice{};
  slice.SizeOfStructure = sizeof slice;
  const bool idr = frame == 0;
  slice.nal_ref_idc = idr ? 3 : 2;
  slice.nal_unit_type = idr ? 5 : 1;
  slice.slice_type = static_cast<SliceType>((idr ? kSliceI : kSliceP) + 5);
  slice.IdrPicFlag = idr;
  slice.idr_pic_id = 0;
  slice.frame_num = frame;
  slice.pic_order_cnt_lsb = 2 * frame;
  slice.num_ref_idx_l0_active_minus1 = idr ? -1 : 0;
  slice.num_ref_idx_l1_active_minus1 = -1;
  slice.disable_deblocking_filter_idc = 1;
  return slice;
}

/// The header bits that the firmware left in the record, after first_mb_in_slice.
void CopyHeaderBits(Rbsp& rbsp, const H264_SLICE_HEADER_PARAMS& slice, uint32_t bits) {
  for (uint32_t i = 0; i < bits; ++i) {
    rbsp.Bit((slice.header[i / 8] >> (7 - i % 8)) & 1);
  }
}

void WritePcm(Rbsp& rbsp, Picture& picture, uint32_t mbX, uint32_t mbY) {
  rbsp.AlignWithZeros();  // pcm_alignment_zero_bit
  for (int plane = 0; plane < 3; ++plane) {
    const uint32_t size = plane == 0 ? kMb : kMb / 2;
    for (uint32_t y = 0; y < size; ++y) {
      for (uint32_t x = 0; x < size; ++x) {
        rbsp.U(picture.Padded(plane, mbX * size + x, mbY * size + y), 8);
      }
    }
  }
}

bool MacroblockDiffers(Picture& now, Picture& before, uint32_t mbX, uint32_t mbY) {
  for (int plane = 0; plane < 3; ++plane) {
    const uint32_t size = plane == 0 ? kMb : kMb / 2;
    for (uint32_t y = 0; y < size; ++y) {
      for (uint32_t x = 0; x < size; ++x) {
        const uint32_t px = mbX * size + x;
        const uint32_t py = mbY * size + y;
        if (now.Padded(plane, px, py) != before.Padded(plane, px, py)) {
          return true;
        }
      }
    }
  }
  return false;
}

/// I slices code every macroblock as PCM; P slices skip those that did not change.
std::vector<uint8_t> Encode(const Geometry& geometry, std::vector<Picture>& pictures) {
  H264_SEQUENCE_HEADER_PARAMS sps = SequenceRecord(geometry);
  H264_PICTURE_HEADER_PARAMS pps = PictureRecord();
  WriteBits bits(true);
  SPS spsWriter(&sps, &bits);
  PPS ppsWriter(&pps, &bits);
  const uint32_t spsBytes = spsWriter.seq_parameter_set_rbsp();
  const uint32_t ppsBytes = ppsWriter.pic_parameter_set_rbsp(&spsWriter);
  EXPECT_GT(spsBytes, 0u);
  EXPECT_EQ(sps.header_len, 8 * spsBytes);
  std::vector<uint8_t> stream(sps.header, sps.header + spsBytes);
  stream.insert(stream.end(), pps.header, pps.header + ppsBytes);

  for (uint32_t frame = 0; frame < pictures.size(); ++frame) {
    H264_SLICE_HEADER_PARAMS record = SliceRecord(frame);
    Slice slice(&record);
    const uint32_t length = slice.generateSliceHeaderInKF(sps, pps);

    Rbsp rbsp;
    rbsp.Ue(0);  // first_mb_in_slice, which the hardware adds
    CopyHeaderBits(rbsp, record, length);
    Picture* previous = frame == 0 ? nullptr : &pictures[frame - 1];
    uint32_t skipped = 0;
    for (uint32_t mbY = 0; mbY < geometry.mbHeight(); ++mbY) {
      for (uint32_t mbX = 0; mbX < geometry.mbWidth(); ++mbX) {
        if (previous != nullptr && !MacroblockDiffers(pictures[frame], *previous, mbX, mbY)) {
          ++skipped;
          continue;
        }
        if (previous != nullptr) {
          rbsp.Ue(skipped);  // mb_skip_run
          skipped = 0;
        }
        constexpr uint32_t kPcmInI = 25;
        constexpr uint32_t kPcmInP = 30;  // the intra types follow the five of P
        rbsp.Ue(previous == nullptr ? kPcmInI : kPcmInP);
        WritePcm(rbsp, pictures[frame], mbX, mbY);
      }
    }
    if (skipped != 0) {
      rbsp.Ue(skipped);
    }
    rbsp.TrailingBits();
    AppendNal(stream, static_cast<uint8_t>(record.nal_ref_idc << 5 | record.nal_unit_type),
              rbsp.bytes());
  }
  return stream;
}

/// A folder of its own under the system's temporary one, removed at the end.
struct Scratch {
  Scratch() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vexo_h264_XXXXXX").string();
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
  const int status = pclose(pipe);
  EXPECT_EQ(status, 0) << command << "\n" << output;
  return output;
}

std::vector<uint8_t> ReadFile(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), {}};
}

/// The value of each syntax element that the decoder's header trace shows, the last one of a name.
std::map<std::string, int64_t> TraceHeaders(const std::filesystem::path& stream) {
  const std::string trace = RunCommand("ffmpeg -hide_banner -i " + stream.string() +
                                       " -c copy -bsf:v trace_headers -f null -");
  std::map<std::string, int64_t> values;
  const std::regex line(R"(\] \d+ +(\w+(?:\[\d+\])*) +[01]+ = (-?\d+))");
  for (std::sregex_iterator it(trace.begin(), trace.end(), line), end; it != end; ++it) {
    values[(*it)[1]] = std::stoll((*it)[2]);
  }
  return values;
}

class H264Stream : public testing::TestWithParam<Geometry> {};

TEST_P(H264Stream, DecodesToExactlyThePicturesThatWentIn) {
  const Geometry geometry = GetParam();
  std::vector<Picture> pictures;
  for (uint32_t frame = 0; frame < 4; ++frame) {
    pictures.push_back(Pattern(geometry.width, geometry.height, frame));
  }
  const std::vector<uint8_t> stream = Encode(geometry, pictures);

  Scratch scratch;
  const std::filesystem::path input = scratch.path / "stream.h264";
  const std::filesystem::path output = scratch.path / "decoded.yuv";
  std::ofstream(input, std::ios::binary)
      .write(reinterpret_cast<const char*>(stream.data()), stream.size());
  RunCommand("ffmpeg -hide_banner -v error -xerror -err_detect explode -i " + input.string() +
             " -f rawvideo -pix_fmt yuv420p " + output.string());

  std::vector<uint8_t> expected;
  for (const Picture& picture : pictures) {
    expected.insert(expected.end(), picture.bytes.begin(), picture.bytes.end());
  }
  EXPECT_TRUE(ReadFile(output) == expected) << "the decoded pictures differ";

  const std::map<std::string, int64_t> trace = TraceHeaders(input);
  EXPECT_EQ(trace.at("pic_width_in_mbs_minus1"), geometry.mbWidth() - 1);
  EXPECT_EQ(trace.at("pic_height_in_map_units_minus1"), geometry.mbHeight() - 1);
  EXPECT_EQ(trace.at("frame_num"), 3);  // of the last slice
  EXPECT_EQ(trace.at("pic_order_cnt_lsb"), 6);
  EXPECT_EQ(trace.at("disable_deblocking_filter_idc"), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, H264Stream, testing::Values(Geometry{192, 128}, Geometry{200, 120}, Geometry{352, 288}),
    [](const auto& info) {
      return std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
    });

}  // namespace
}  // namespace vexo
