/*
 * Encodes one client's pictures through vexo and gathers the coded stream. Open starts the client
 * and sends INIT, for which FillVideo allocates the buffers that last as long as the stream.
 * Encode pads a picture, submits it and keeps its Frame in `pending_`; TakeDone matches a
 * notification to that Frame by host word, and Append adds the coded bytes to `stream_` and an
 * entry to `results_`. Open has to precede Encode, and Drain or Finish has to follow the last
 * picture, because Encode collects results only when too many frames are in flight. VexoFrameCost
 * runs the whole path to count the instructions of one P frame.
 */
#include "sim/host/vexo/vexo_stream.h"

#include <algorithm>
#include <cstring>

#include "sim/core/error.h"

namespace sim {

using namespace vexo;

namespace {

constexpr uint32_t kCodedDataBytes = sizeof(CODED_DATA_HDR);
// Allocate fills memory with 0, so a guard of another value also shows zeros written past the end.
constexpr uint8_t kGuardByte = 0xA5;
constexpr uint32_t kHeaderBufferBytes = 4096;
// The parameter sets announce this width and HevcSliceQp reads this many bits, so both have to use
// it. At 8 bits the count wraps after 256 pictures.
constexpr uint32_t kPocBits = 8;
// FillHevcSets announces this many sets and HevcSliceQp derives the width of the set's index from
// it: 4 sets take 2 bits.
constexpr uint32_t kHevcSets = 4;
/// Every buffer of the stream is aligned so, which is what the strictest channel asks.
constexpr uint64_t kAlignment = 128;
/// Frames in flight: one output buffer and coded-data header each.
constexpr uint32_t kInFlight = kOutputBuffers;

/// The line word of a reference in the compressed layout: a luma plane's stride.
uint32_t ReconStride(uint32_t widthInMbs) { return ((widthInMbs << 5) + 0x7F) & ~0x7Fu; }

// The fill functions set only the fields that they need and count on 0 in the others. Padding is
// cleared too, since Submit copies the record byte by byte.
template <typename Record>
std::unique_ptr<Record> Zeroed() {
  auto record = std::make_unique<Record>();
  std::memset(static_cast<void*>(record.get()), 0, sizeof(Record));
  return record;
}

/// Reads the bits of a NAL unit, skipping its emulation prevention.
class BitReader {
 public:
  explicit BitReader(std::span<const uint8_t> bytes) : bytes_(bytes) {}

  // The first bit read is the most significant: 1, 0, 1 gives 5. With `bits` 0 nothing is read and
  // the value is 0.
  uint32_t U(uint32_t bits) {
    uint32_t value = 0;
    for (uint32_t i = 0; i < bits; ++i) {
      value = value << 1 | Bit();
    }
    return value;
  }
  // Exp-Golomb: n zeros, a 1, then n more bits, for a value of 2^n - 1 plus those bits. For 00101,
  // n is 2 and the last bits are 01, so the value is 3 + 1 = 4.
  uint32_t Ue() {
    uint32_t zeros = 0;
    while (Bit() == 0 && zeros < 32) {
      ++zeros;
    }
    return (1u << zeros) - 1 + U(zeros);
  }
  // The signed form alternates around 0: codes 1, 2, 3, 4 stand for 1, -1, 2, -2, and code 0 for
  // 0.
  int32_t Se() {
    const uint32_t code = Ue();
    return (code & 1) != 0 ? static_cast<int32_t>((code + 1) / 2) : -static_cast<int32_t>(code / 2);
  }
  bool overrun() const { return overrun_; }

 private:
  // `bit_` counts from the top of the current byte. The end of the data and the prevention bytes
  // are checked only at a byte's first bit, so both are settled before any of its bits are used.
  uint32_t Bit() {
    if (bit_ == 0) {
      // Past the end each bit reads as 0 and the flag stays set, so a parser can run through and
      // check overrun() once at the end.
      if (at_ >= bytes_.size()) {
        overrun_ = true;
        return 0;
      }
      // In a NAL unit a 3 after two zero bytes is not payload: 00 00 03 01 reads as 00 00 01. The
      // count restarts, so zeros before the dropped byte do not count towards the next one.
      if (zeros_ == 2 && bytes_[at_] == 3) {
        zeros_ = 0;
        ++at_;
        return Bit();
      }
      zeros_ = bytes_[at_] == 0 ? zeros_ + 1 : 0;
    }
    const uint32_t value = (bytes_[at_] >> (7 - bit_)) & 1;
    if (++bit_ == 8) {
      bit_ = 0;
      ++at_;
    }
    return value;
  }

  std::span<const uint8_t> bytes_;
  size_t at_ = 0;
  uint32_t bit_ = 0;
  int zeros_ = 0;
  bool overrun_ = false;
};

/// A slice's own short-term set; each of the sequence's sets, which it may be predicted from, has
/// one picture.
void SkipOwnSet(BitReader& bits) {
  // Nothing is kept from the set; it is parsed only to bring the reader to the elements behind it.
  // The prediction branch reads flags for exactly two entries, so it holds only while each set
  // that FillHevcSets writes has one picture.
  if (bits.U(1) != 0) {  // predicted from one of the sequence's
    bits.Ue();           // delta_idx_minus1
    bits.U(1);
    bits.Ue();
    for (uint32_t j = 0; j <= 1; ++j) {  // its one picture and the picture it is relative to
      // A used_by_curr_pic_flag of 1 implies the delta, so the second flag is present only after a
      // 0.
      if (bits.U(1) == 0) {
        bits.U(1);  // use_delta_flag
      }
    }
    return;
  }
  const uint32_t negative = bits.Ue();
  const uint32_t positive = bits.Ue();
  // Each entry is a distance and a used flag. The overrun check ends the loop early when a damaged
  // header yields a huge count.
  for (uint32_t i = 0; i < negative + positive && !bits.overrun(); ++i) {
    bits.Ue();
    bits.U(1);
  }
}

/// The slice QP of an HEVC slice header as this host's parameter sets shape it (start code and
/// NAL header included), or -1 where it cannot be read.
int32_t HevcSliceQp(std::span<const uint8_t> header, uint32_t setCount) {
  // Four bytes of start code and two of NAL header come before the first bit that is parsed.
  if (header.size() < 6) {
    return -1;
  }
  // The type is in the six bits below the top one: a byte of 0x26 gives 19, an IDR picture.
  const uint32_t nalType = (header[4] >> 1) & 0x3F;
  BitReader bits(header.subspan(6));
  const bool first = bits.U(1) != 0;
  // Types 16 to 23 are the random access pictures, and only their slices carry this flag.
  if (nalType >= 16 && nalType <= 23) {
    bits.U(1);  // no_output_of_prior_pics_flag
  }
  bits.Ue();  // slice_pic_parameter_set_id
  if (!first) {
    return -1;  // the address's length depends on the picture: only the first is read
  }
  const uint32_t sliceType = bits.Ue();
  // The IDR types 19 and 20 carry neither a picture order count nor a reference set, so reading
  // them here would shift everything after.
  if (nalType != 19 && nalType != 20) {
    bits.U(kPocBits);
    if (bits.U(1) == 0) {
      SkipOwnSet(bits);
    } else if (setCount > 1) {
      // The index takes just enough bits for the highest set number: for 4 sets, 32 - clz(3) = 2
      // bits. A single set needs no index, which also keeps 0 away from clz.
      bits.U(32 - __builtin_clz(setCount - 1));
    }
  }
  if (sliceType != 2) {  // P or B
    // The override flag is followed by a reference count for list 0, and for B slices (type 0) by
    // one for list 1.
    if (bits.U(1) != 0) {
      bits.Ue();
      if (sliceType == 0) {
        bits.Ue();
      }
    }
    if (sliceType == 0) {
      bits.U(1);  // mvd_l1_zero_flag
    }
    bits.Ue();  // five_minus_max_num_merge_cand
  }
  // The header holds a difference from the picture parameter set's initial QP, which is 26 because
  // FillHevcSets leaves that field 0. A tool switched on there that adds slice header elements
  // before this one, such as sample adaptive offset, has to be parsed above as well.
  const int32_t qp = 26 + bits.Se();
  return bits.overrun() ? -1 : qp;
}

}  // namespace

/// A picture on its way: its buffers, and its command, which stays in host memory until done.
struct VexoStream::Frame {
  // The notification repeats this word, and TakeDone finds the frame by it.
  uint32_t hostWord = 0;
  uint32_t command = 0;  // the record's address
  uint64_t source = 0;
  uint32_t output = 0;  // which of the stream's output buffers
  uint64_t outputAddress = 0;
  uint64_t codedData = 0;
  // 0 here and in `lrmeStats` means not allocated; TakeDone frees only what is set.
  uint64_t sliceHeaders = 0;  // HEVC
  uint64_t lrmeStats = 0;     // a stand-alone motion search's results
  // One index for the reconstructed, low-resolution and colocated buffers, which FillVideo
  // allocates side by side.
  uint32_t recon = 0;
};

VexoStream::VexoStream(VexoHost& host, uint32_t clientId, uint32_t width, uint32_t height,
                       const StreamSettings& settings)
    : host_(host), clientId_(clientId), width_(width), height_(height), settings_(settings) {
  // The encoder codes whole blocks: the host pads, the SPS crops.
  const uint32_t block = settings.hevc ? 32 : 16;
  // Rounds up to whole blocks: a width of 200 becomes 208 for H.264 and 224 for HEVC, and a height
  // of 1080 becomes 1088 for both. Sizes that already fit stay as they are.
  paddedWidth_ = (width + block - 1) / block * block;
  paddedHeight_ = (height + block - 1) / block * block;
}

// Frees what came from Allocate, through the host, which therefore has to outlive the stream.
// Buffers that belong to a single frame are not in this list; TakeDone frees those.
VexoStream::~VexoStream() {
  for (const uint64_t address : allocations_) {
    host_.chip().host_allocator().Free(address);
  }
}

// For buffers that live as long as the stream: zeroed, aligned and noted for the destructor. The
// caller must not free them itself.
uint64_t VexoStream::Allocate(uint64_t bytes) {
  const uint64_t address = host_.chip().host_allocator().Allocate(bytes, kAlignment);
  host_.channels.memory().Fill(address, bytes, 0);
  allocations_.push_back(address);
  return address;
}

// Allocates the stream's lasting buffers, enters their addresses in `video` and sets the rate
// control. The sizes and addresses are kept in members too, because FillPicture, Encode and Append
// use the same buffers for each picture. Fields not set here stay as the caller zeroed them.
void VexoStream::FillVideo(VEXO_VIDEO_PARAMS& video) {
  const uint32_t w = paddedWidth_, h = paddedHeight_;
  video.ui32Width = w;
  video.ui32Height = h;
  video.BFrames = settings_.bFrames;
  video.bClosedGOP = 1;
  if (settings_.lrmeOnly) {  // which needs the motion search as a stage of its own
    video.bLrmeStandAlone = 1;
    video.low_res_pipe_sync_mode = 1;
  }
  // Reference pictures in the compressed layout: the luma plane, then the chroma plane of the
  // same stride; the extension plane behind them.
  reconStride_ = ReconStride(w / 16);
  // Luma takes stride * h and chroma half of that. At 1920x1088 the stride is 3840, which makes
  // 6,266,880 bytes. The product is widened to 64 bits before it is multiplied.
  const uint64_t reconBytes = uint64_t{reconStride_} * h * 3 / 2;
  for (uint32_t i = 0; i < kMaxFrameBuffers; ++i) {
    // The index i ties the buffers of one picture together: Frame::recon later picks the entry
    // from `recon_`, `lowRes_` and `colocated_` alike.
    recon_.push_back(Allocate(reconBytes));
    video.p_apsReconPictures[i] = {recon_.back(), Allocate(uint64_t{reconStride_} * h / 4 + 4096)};
    lowRes_.push_back(Allocate(uint64_t{w} * h / 8 + 4096));
    video.p_apsLowResPictures[i] = lowRes_.back();
    colocated_.push_back(Allocate(uint64_t{w / 16} * (h / 16) * 64 + 4096));
    video.p_apsColocated[i] = colocated_.back();
  }
  lowResResultBytes_ = uint64_t{w / 16} * (h / 16) * 16 + 4096;
  for (uint32_t i = 0; i < kLowResResultBuffers; ++i) {
    lowResResults_[i] = Allocate(lowResResultBytes_);
    video.p_apsLowResResults[0][i] = lowResResults_[i];
    // The separate search of one frame overlaps the pipe of the one before: a second set.
    if (settings_.lrmeOnly) {
      video.p_apsLowResResults[1][i] = Allocate(lowResResultBytes_);
    }
  }
  // Escaping can make a PCM stream larger than its pictures.
  const uint32_t outputBytes = 3 * w * h;
  // The default of 3 * w * h is twice an uncompressed 4:2:0 picture. A setting of 0 means this
  // default.
  outputBytes_ = settings_.outputBytes != 0 ? settings_.outputBytes : outputBytes;
  for (uint32_t i = 0; i < kOutputBuffers; ++i) {
    // The guard lies behind the size that is announced in `p_apsCodedSize`, so a write into it is
    // an overrun. It has to be filled after Allocate, which zeroes the whole buffer.
    coded_[i] = video.p_apsCoded[i] = Allocate(outputBytes_ + kGuardBytes);
    host_.channels.memory().Fill(coded_[i] + outputBytes_, kGuardBytes, kGuardByte);
    video.p_apsCodedSize[i] = outputBytes_;
    codedData_[i] = video.p_apscoded_dataHeader[i] = Allocate(kCodedDataBytes);
  }
  // Half of 3 * w * h is the size of one uncompressed 4:2:0 picture.
  workBytes_ = outputBytes / 2;
  for (uint64_t& buffer : work_) {
    buffer = Allocate(workBytes_);
  }
  video.xcWorkBuffer[0] = work_[0];
  video.xcWorkBuffer[1] = work_[1];
  video.xcWorkBufferSize = workBytes_;
  for (uint64_t& buffer : neighbours_) {
    buffer = Allocate(uint64_t{w / 16 + 2} * 256 + 4096);
  }
  video.p_apsSrcNbrInfo = neighbours_[0];
  video.p_apsSrcNbrPixels = neighbours_[1];
  video.p_apsSrcNbrData = neighbours_[2];
  entropyBytes_ = 2 * w * h;
  for (uint32_t b = 0; b < kEntropyBuffers; ++b) {
    for (uint32_t c = 0; c < kStageContexts; ++c) {
      entropy_[b][c] = Allocate(entropyBytes_);
      video.p_apsCavlc[b][c] = entropy_[b][c];
      video.p_apsCavlcSize[b][c] = entropyBytes_;
    }
  }
  headerBuffer_ = Allocate(kHeaderBufferBytes);
  video.headerBufferAddr = headerBuffer_;
  video.headerBufferSize = kHeaderBufferBytes;
  video.useStitchingTask = settings_.stitchingTask;
  video.bCompressedLayout = 1;
  video.compressionParam = 2;
  video.enable_IPCM_in_IntraSlice = 1;
  video.ppsIdList[0] = 0;
  video.numPps = 1;
  video.inputFormatWord = kChroma420 << 2;
  video.bDataRateLimitMode = settings_.dataRateLimit != 0;
  video.numTemporalLayers = settings_.temporalLayers;
  // A layer's pictures refer to the nearest picture of a lower layer, which each layer keeps.
  video.max_num_ref_frames = settings_.bFrames != 0 ? 2 : 1u + settings_.temporalLayers;
  video.iMultiPassParamA = video.iMultiPassParamB = video.iMultiPassParamC = -1;
  video.ui32MultiPassFlags = -1;

  VEXO_FW_RC_PARAMS& rc = video.sRCParams;
  // With a fixed QP the bitrate is still passed on, but the flag below selects VEXO_RC_FIXQP
  // instead of rate control.
  rc.ui32Bitrate = settings_.bitrate;
  rc.bUseFrameDrop = settings_.dataRateLimit != 0;  // the limit may drop frames
  rc.ui32IdrPeriod = settings_.idrPeriod;
  rc.bAllowFrameReordering = settings_.bFrames != 0;
  rc.TotalNumberOfFrames = settings_.totalFrames;
  rc.ui32AverageNonDroppableFrameRate = settings_.framesPerSecond;
  rc.ui32ExpectedFrameRate = settings_.framesPerSecond;
  rc.ui32RCFlag = settings_.fixedQp ? VEXO_RC_FIXQP : VEXO_RC_ON;
  rc.ui32InitialQpI = rc.ui32InitialQpP = rc.ui32InitialQpB = 30;
  // 0 to 51 is the whole QP range of 8-bit H.264 and HEVC, so these limits do not narrow it.
  rc.SoftMinQP = 0;
  rc.SoftMaxQP = 51;
  // Runs last, so a caller can override each value above. Members such as `outputBytes_` and
  // `workBytes_` are set by then and do not follow its changes.
  if (settings_.adjust) {
    settings_.adjust(video);
  }
}

// Looks at the guard behind each output buffer and returns false at the first byte that changed.
// It needs the buffers from FillVideo, so Open has to come first.
bool VexoStream::GuardsIntact() {
  for (const uint64_t buffer : coded_) {
    const std::span<uint8_t> guard =
        host_.channels.memory().Bytes(buffer + outputBytes_, kGuardBytes);
    if (std::ranges::any_of(guard, [](uint8_t byte) { return byte != kGuardByte; })) {
      return false;
    }
  }
  return true;
}

// Describes the stream to H.264 decoders. It has to agree with what FillVideo tells the encoder
// about size and B frames. Fields left alone keep the 0 of the zeroed command.
void VexoStream::FillAvcSets(sAvcInitParams& params) {
  H264_SEQUENCE_HEADER_PARAMS& sps = params.SPSparams;
  sps.SizeOfStructure = sizeof sps;
  sps.profile_idc = 77;  // Main: CABAC and B frames
  sps.level_idc = 40;
  sps.chroma_format_idc = 1;
  // Stored less 4, so 8 bits are written as 4.
  sps.log2_max_frame_num_minus4 = kPocBits - 4;
  sps.log2_max_pic_order_cnt_lsb_minus4 = kPocBits - 4;
  // With B frames two references are kept, one for each direction.
  sps.max_num_ref_frames = settings_.bFrames != 0 ? 2 : 1;
  // Counted in macroblocks less one: 1920x1088 gives 119 and 67.
  sps.pic_width_in_mbs_minus1 = paddedWidth_ / 16 - 1;
  sps.pic_height_in_map_units_minus1 = paddedHeight_ / 16 - 1;
  sps.frame_mbs_only_flag = 1;
  sps.direct_8x8_inference_flag = 1;
  H264_CROP_PARAMS& crop = sps.CropParams;
  // Crop offsets count in units of two luma samples in 4:2:0: 1080 lines padded to 1088 give 8 / 2
  // = 4. An odd difference would lose a line or column, so sizes have to be even.
  crop.frame_crop_right_offset = (paddedWidth_ - width_) / 2;
  crop.frame_crop_bottom_offset = (paddedHeight_ - height_) / 2;
  crop.frame_cropping_flag =
      crop.frame_crop_right_offset != 0 || crop.frame_crop_bottom_offset != 0;
  H264_VUI_PARAMS& vui = sps.VUI;
  // Without the restriction a decoder has to assume the largest reordering that the level allows,
  // and holds pictures back longer than needed.
  if (settings_.bFrames != 0) {
    vui.vui_parameters_present_flag = 1;
    vui.bitstream_restriction_flag = 1;
    vui.motion_vectors_over_pic_boundaries_flag = 1;
    vui.log2_max_mv_length_horizontal = vui.log2_max_mv_length_vertical = 16;
    vui.max_num_reorder_frames = settings_.bFrames;
    vui.max_dec_frame_buffering = sps.max_num_ref_frames;
  }
  sps.bFWCreatesHeader = 1;

  H264_PICTURE_HEADER_PARAMS& pps = params.PPSParams;
  pps.SizeOfStructure = sizeof pps;
  pps.entropy_coding_mode_flag = settings_.cabac;
  pps.deblocking_filter_control_present_flag = 1;
  pps.bFWCreatesHeader = 1;
  // The hooks see the finished sets. The VUI has already copied `max_num_ref_frames`, so a hook
  // that changes that number has to change both places.
  if (settings_.adjustAvcSps) {
    settings_.adjustAvcSps(sps);
  }
  if (settings_.adjustAvcPps) {
    settings_.adjustAvcPps(pps);
  }
}

// The HEVC counterpart of FillAvcSets, with a video parameter set in addition. The profile, the
// sub-layers and the buffer sizes appear in both VPS and SPS and have to agree, so they are worked
// out once at the top.
void VexoStream::FillHevcSets(sHevcInitParams& params) {
  HEVC_PTL_PARAMS ptl{};
  ptl.general_profile_idc = 1;
  // A Main stream also conforms to Main 10, hence both compatibility flags.
  ptl.general_profile_compatibility_flag[1] = ptl.general_profile_compatibility_flag[2] = 1;
  ptl.general_source_flags[0] = ptl.general_source_flags[3] = 1;  // progressive, frames only
  // The level is coded as 30 times its number: 123 is level 4.1.
  ptl.general_level_idc = 123;
  const uint32_t reorder = settings_.bFrames != 0 ? 2 : 0;
  const uint32_t buffering = settings_.bFrames != 0 ? 4 : 1u + settings_.temporalLayers;
  const uint32_t subLayers = settings_.temporalLayers;  // less one

  HEVC_VIDEO_HEADER_PARAMS& vps = params.VPSparams;
  vps.SizeOfStructure = sizeof vps;
  vps.vps_base_layer_internal_flag = vps.vps_base_layer_available_flag = 1;
  vps.vps_temporal_id_nesting_flag = 1;
  vps.PTL = ptl;
  vps.vps_sub_layer_ordering_info_present_flag = 1;
  vps.vps_max_sub_layers_minus1 = subLayers;
  // Sub-layers are counted less one, so the loop includes `subLayers`: a setting of 0 still fills
  // entry 0. Each layer gets the same limits.
  for (uint32_t i = 0; i <= subLayers; ++i) {
    vps.vps_max_dec_pic_buffering_minus1[i] = buffering;
    vps.vps_max_num_reorder_pics[i] = reorder;
  }
  vps.bFWCreatesHeader = 1;

  HEVC_SEQUENCE_HEADER_PARAMS& sps = params.SPSparams;
  sps.SizeOfStructure = sizeof sps;
  sps.sps_temporal_id_nesting_flag = 1;
  sps.PTL = ptl;
  sps.chroma_format_idc = 1;
  sps.pic_width_in_luma_samples = paddedWidth_;
  sps.pic_height_in_luma_samples = paddedHeight_;
  // Exact divisions, since the constructor pads HEVC pictures to multiples of 32.
  sps.picWidthInCtbsY = paddedWidth_ / 32;
  sps.picHeightInCtbsY = paddedHeight_ / 32;
  HEVC_CONFORMANCE_WINDOW& window = sps.ConfWindowParams;
  window.conf_win_right_offset = (paddedWidth_ - width_) / 2;
  window.conf_win_bottom_offset = (paddedHeight_ - height_) / 2;
  window.conformance_window_flag =
      window.conf_win_right_offset != 0 || window.conf_win_bottom_offset != 0;
  sps.log2_max_pic_order_cnt_lsb_minus4 = kPocBits - 4;
  sps.sps_sub_layer_ordering_info_present_flag = 1;
  sps.sps_max_sub_layers_minus1 = subLayers;
  for (uint32_t i = 0; i <= subLayers; ++i) {
    sps.sps_max_dec_pic_buffering_minus1[i] = buffering;
    sps.sps_max_num_reorder_pics[i] = reorder;
  }
  // The smallest block is 8, because its own field stays 0, and 8 << 2 is 32. The transform sizes
  // below go from 4 to 4 << 3 = 32 in the same way.
  sps.log2_diff_max_min_luma_coding_block_size = 2;  // 8 to 32: tree blocks of 32
  sps.log2_diff_max_min_transform_block_size = 3;
  sps.pcm_enabled_flag = 1;
  sps.pcm_sample_bit_depth_luma_minus1 = sps.pcm_sample_bit_depth_chroma_minus1 = 7;
  sps.log2_diff_max_min_pcm_luma_coding_block_size = 2;  // 8 to 32
  sps.pcm_loop_filter_disabled_flag = 1;
  sps.bFWCreatesHeader = 1;

  HEVC_PICTURE_HEADER_PARAMS& pps = params.PPSParams;
  pps.SizeOfStructure = sizeof pps;
  pps.deblocking_filter_control_present_flag = 1;
  pps.pps_deblocking_filter_disabled_flag = 1;
  pps.entropy_coding_sync_enabled_flag = settings_.wavefronts;
  pps.bFWCreatesHeader = 1;

  // Four sets for P frames, which the firmware chooses from: the picture 1 to 4 before.
  HEVC_SPS_SHORT_TERM_RPS& sets = params.RPSparams.strps;
  sets.num_short_term_ref_pic_sets = kHevcSets;
  for (uint32_t i = 0; i < kHevcSets; ++i) {
    HEVC_SHORT_TERM_RPS& set = sets.rps[i];
    // Both the coded syntax elements and the values derived from them are filled in, and they have
    // to match. Set 0 refers to the picture at distance -1, set 3 to the one at -4. SkipOwnSet
    // relies on one picture per set.
    set.num_negative_pics = set.NumNegativePics = set.NumDeltaPocs = 1;
    set.used_by_curr_pic_s0_flag[0] = set.UsedByCurrPicS0[0] = 1;
    set.DeltaPocS0[0] = -static_cast<int32_t>(i + 1);
  }
}

// Two steps, each of which has to succeed before the next: start the client, then send INIT with
// the buffers and parameter sets. Both waits take the next notification of whichever client, so no
// other stream may have frames in flight meanwhile.
void VexoStream::Open() {
  const VexoHost::Notification started = host_.Start(clientId_);
  if (started.header.error != VEXO_FW_SUCCESS) {
    Fail("vexo refused client {}: error {:#x}", clientId_,
         static_cast<uint32_t>(started.header.error));
  }
  const eCVexoCmdID id = settings_.hevc ? CVEXO_CMD_HEVC_INIT : CVEXO_CMD_AVC_INIT;
  // Generic because the two INIT commands are different types with the same member names. Only the
  // parameter sets differ, and they are filled in afterwards.
  const auto fill = [&](auto& command, auto& params) {
    command.header = VexoHost::Header(id, clientId_);
    command.header.codec_type = settings_.hevc ? VEXO_VIDEO_CODEC_HEVC : VEXO_VIDEO_CODEC_AVC;
    command.header.hostWord = hostWord_++;
    command.header.Priority = settings_.priority;
    clientBuffer_ = Allocate(kClientBufferBytes);
    command.clientBufferAddr = clientBuffer_;
    command.clientBufferSize = kClientBufferBytes;
    FillVideo(params.video);
    params.client.priority = settings_.priority;
    params.client.sSVEMap.iNum = 1;
    params.client.bTranscodeOverlap = settings_.transcodeOverlap;
  };
  uint32_t record = 0;
  if (settings_.hevc) {
    const auto command = Zeroed<sCVexoCmdHevcInit>();
    fill(*command, command->initParams);
    FillHevcSets(command->initParams);
    record = host_.Submit(*command);
  } else {
    const auto command = Zeroed<sCVexoCmdAvcInit>();
    fill(*command, command->initParams);
    FillAvcSets(command->initParams);
    record = host_.Submit(*command);
  }
  // Submit returns 0 when no answer came in time, so there is no record to wait on.
  if (record == 0) {
    Fail("vexo did not take the {} INIT command", settings_.hevc ? "HEVC" : "H.264");
  }
  const VexoHost::Notification done = host_.WaitForNotification(record);
  if (done.header.error != VEXO_FW_SUCCESS) {
    Fail("vexo refused the stream's parameters: error {:#x}",
         static_cast<uint32_t>(done.header.error));
  }
}

// Points the firmware at this picture's source, output and reference buffers. The layouts repeat
// those of FillVideo and Encode: chroma follows luma directly, at the same stride.
void VexoStream::FillPicture(VEXO_PICMGMT_PARAMS& picture, const Frame& frame) {
  const uint32_t lumaBytes = paddedWidth_ * paddedHeight_;
  picture.sRcUpdate.avgVar = -1;
  if (settings_.dataRateLimit != 0) {
    // The setting is in bits per second, the field in bytes: 8,000,000 becomes 1,000,000.
    picture.sRcUpdate.dataRateLimitBytes[0] = settings_.dataRateLimit / 8;
    picture.sRcUpdate.dataRateLimitWindow[0] = 10000;  // a second
  }
  sInputBuffers& input = picture.sInput;
  input.Y = frame.source;
  input.strideY = paddedWidth_;
  input.UV = frame.source + lumaBytes;
  input.strideUV = paddedWidth_;
  sReconBuffers& recon = picture.sRecon;
  recon.Y_MSB = recon_[frame.recon];
  recon.UV_MSB = recon_[frame.recon] + uint64_t{reconStride_} * paddedHeight_;
  recon.Colocated = colocated_[frame.recon];
  sExtraBuffers& extra = picture.sExtraBuff;
  extra.SrcNbrInfo = neighbours_[0];
  extra.SrcNbrPixels = neighbours_[1];
  extra.SrcNbrData = neighbours_[2];
  // Copies the whole table of addresses, so `Cavlc` needs the same dimensions as `entropy_`.
  std::memcpy(extra.Cavlc, entropy_, sizeof entropy_);
  sOutputBuffers& output = picture.sOutput;
  output.index = frame.output;
  output.Coded = frame.outputAddress;
  output.coded_dataHeader = frame.codedData;
  output.CodedBufSize = 3 * lumaBytes;
  picture.sLowResOutput.LowResSrcLumaScaled = lowRes_[frame.recon];
  std::copy(std::begin(lowResResults_), std::end(lowResResults_),
            picture.sLowResOutput.LowResResults);
  // The number within the pass, from 0, which Reset starts again. kFrameAuto leaves the choice of
  // frame type to the firmware.
  picture.sFrameInfo.frameNumber = passFrames_;
  picture.sFrameInfo.frameType = kFrameAuto;
  picture.sFrameInfo.PicOrderCntVal = passFrames_;
  if (settings_.adjustPicture) {
    settings_.adjustPicture(picture);
  }
}

// Gives each block row its slice number. With `sliceRows` 17, rows 0 to 16 are slice 0 and rows 17
// to 33 slice 1, so 68 rows make 4 slices. A setting of 0 leaves the zeroed map, which is a single
// slice.
void VexoStream::SliceMap(uint8_t (&rows)[256]) const {
  if (settings_.sliceRows != 0) {
    for (uint32_t row = 0; row < 256; ++row) {
      rows[row] = static_cast<uint8_t>(std::min<uint32_t>(row / settings_.sliceRows, 255));
    }
  }
}

// The part that H.264 and HEVC commands share. The host word comes from the frame, since TakeDone
// looks it up again in the notification.
sCVexoCmdHeader VexoStream::EncodeHeader(const Frame& frame) const {
  sCVexoCmdHeader header =
      VexoHost::Header(settings_.hevc ? CVEXO_CMD_HEVC_ENCODE : CVEXO_CMD_AVC_ENCODE, clientId_);
  header.codec_type = settings_.hevc ? VEXO_VIDEO_CODEC_HEVC : VEXO_VIDEO_CODEC_AVC;
  header.hostWord = frame.hostWord;
  header.Priority = settings_.priority;
  // The firmware's time base counts from the same start as the chip's clock.
  header.submitTimeMs = host_.chip().Now() / kMillisecond;
  header.latencyBudgetMs = settings_.latencyBudgetMs;
  return header;
}

// Takes planar 4:2:0: width * height luma bytes, then a quarter as many of Cb and of Cr, without
// padding. The pixels are copied, so the caller may reuse the vector. The call returns once the
// firmware has taken the command; the coded bytes arrive later through TakeDone.
void VexoStream::Encode(const std::vector<uint8_t>& picture) {
  // Each frame in flight needs an output buffer, so results are collected until fewer than
  // kInFlight are pending.
  while (pending_.size() >= kInFlight) {
    TakeDone();
  }
  auto frame = std::make_unique<Frame>();
  frame->hostWord = hostWord_++;
  // Output buffers are used in turn over the whole stream. This counter does not restart at a
  // Reset, unlike `passFrames_`.
  frame->output = framesQueued_ % kOutputBuffers;
  frame->recon = nextRecon_;
  nextRecon_ = (nextRecon_ + 1) % kMaxFrameBuffers;

  // The source in NV12, padded with its edges to whole blocks.
  const uint32_t w = paddedWidth_, h = paddedHeight_;
  frame->source = host_.chip().host_allocator().Allocate(uint64_t{w} * h * 3 / 2, kAlignment);
  std::span<uint8_t> nv12 = host_.channels.memory().Bytes(frame->source, uint64_t{w} * h * 3 / 2);
  const uint8_t* luma = picture.data();
  const uint8_t* cb = luma + size_t{width_} * height_;
  const uint8_t* cr = cb + size_t{width_} * height_ / 4;
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      // Beyond the real picture the last row and column repeat. At width 200 padded to 208,
      // columns 200 to 207 copy column 199, which costs the encoder less than a hard edge would.
      nv12[y * w + x] = luma[std::min(y, height_ - 1) * width_ + std::min(x, width_ - 1)];
    }
  }
  // NV12 stores Cb and Cr as alternating bytes in one plane of half the height behind the luma.
  // The clamps repeat the edge at half size: for width 200, columns 100 to 103 copy column 99.
  for (uint32_t y = 0; y < h / 2; ++y) {
    const uint32_t sy = std::min(y, height_ / 2 - 1);
    for (uint32_t x = 0; x < w / 2; ++x) {
      const uint32_t sx = std::min(x, width_ / 2 - 1);
      nv12[w * h + y * w + 2 * x] = cb[sy * (width_ / 2) + sx];
      nv12[w * h + y * w + 2 * x + 1] = cr[sy * (width_ / 2) + sx];
    }
  }

  frame->outputAddress = coded_[frame->output];
  frame->codedData = codedData_[frame->output];
  // The header was used by an earlier frame. Append stops at the first slice of size 0, so slice
  // sizes left from that frame would be taken for this one's.
  host_.channels.memory().Fill(frame->codedData, kCodedDataBytes, 0);
  if (settings_.hevc) {
    const auto command = Zeroed<sCVexoCmdHevcEncode>();
    command->header = EncodeHeader(*frame);
    HEVC_SLICE_HEADER_PARAMS& slice = command->SHParams;
    slice.SizeOfStructure = sizeof slice;
    slice.five_minus_max_num_merge_cand = 4;
    slice.slice_deblocking_filter_disabled_flag = 1;
    SliceMap(slice.slices_map_rows);
    // Each slice gets 1024 bytes for its header, the limit that Append checks. The memory belongs
    // to the frame, and TakeDone frees it after the headers are copied.
    frame->sliceHeaders = host_.chip().host_allocator().Allocate(
        uint64_t{VEXOVIDEOENCODER_MAX_NUMBER_OF_SLICES_SUPPORTED_BY_VEXO} * 1024, kAlignment);
    for (uint32_t i = 0; i < VEXOVIDEOENCODER_MAX_NUMBER_OF_SLICES_SUPPORTED_BY_VEXO; ++i) {
      slice.sliceHeaderAddress[i] = frame->sliceHeaders + 1024 * i;
    }
    // Asks for one of the sets in the SPS instead of a set of the slice's own.
    command->sliceRps.strps.short_term_ref_pic_set_sps_flag = 1;
    command->split.context_height_in_mb = settings_.runRows;
    FillPicture(command->picParams, *frame);
    if (settings_.lrmeOnly) {
      // Replaces the id from EncodeHeader, so this has to follow it. TakeDone then expects
      // CVEXO_CMD_LRME_DONE. The buffer's size comes from FillVideo, hence only after Open.
      command->header.id = CVEXO_CMD_LRME_STANDALONE;
      frame->lrmeStats = host_.chip().host_allocator().Allocate(2 * lowResResultBytes_, kAlignment);
      command->picParams.sInput.LrmeStats = frame->lrmeStats;
    }
    frame->command = host_.Submit(*command);
  } else {
    const auto command = Zeroed<sCVexoCmdAvcEncode>();
    command->header = EncodeHeader(*frame);
    H264_SLICE_HEADER_PARAMS& slice = command->SHParams;
    slice.SizeOfStructure = sizeof slice;
    slice.disable_deblocking_filter_idc = 1;
    slice.bFWCreatesHeader = 1;
    SliceMap(slice.slices_map_rows);
    command->split.context_height_in_mb = settings_.runRows;
    FillPicture(command->picParams, *frame);
    frame->command = host_.Submit(*command);
  }
  if (frame->command == 0) {
    Fail("vexo did not take frame {}", framesQueued_);
  }
  // Counted only after the firmware took the frame, so FillPicture saw the number before the
  // increment and the first picture is 0.
  ++framesQueued_;
  ++passFrames_;
  pending_.push_back(std::move(frame));
}

// Handles one final notification of this client: the answer to COMPLETE or the end of one frame.
// Slice reports before it are passed over. It must be called only while one of the two is
// outstanding, or the wait runs into its timeout.
void VexoStream::TakeDone() {
  VexoHost::Notification done = host_.WaitForNotificationOf(clientId_, 2 * kSecond);
  // A frame coded in several runs reports each slice on the way.
  while (done.header.id == CVEXO_CMD_SLICE_DONE) {
    done = host_.WaitForNotificationOf(clientId_, 2 * kSecond);
  }
  // Checked before the frames, since the word of COMPLETE belongs to none of them. Setting it to 0
  // tells Finish that the answer came.
  if (done.header.id == CVEXO_CMD_COMPLETE_DONE && done.header.hostWord == completeWord_) {
    if (done.header.error != VEXO_FW_SUCCESS) {
      Fail("vexo could not complete the stream: error {:#x}",
           static_cast<uint32_t>(done.header.error));
    }
    completeWord_ = 0;
    return;
  }
  // Searched by word instead of taking the oldest, because with B frames the coding order differs
  // from the order of submission.
  const auto frame = std::ranges::find(pending_, done.header.hostWord,
                                       [](const std::unique_ptr<Frame>& f) { return f->hostWord; });
  const eCVexoCmdID doneId = settings_.lrmeOnly ? CVEXO_CMD_LRME_DONE : CVEXO_CMD_ENCODE_DONE;
  if (done.header.id != doneId || frame == pending_.end()) {
    Fail("vexo sent notification {:#x} for host word {} while frames were being encoded",
         static_cast<uint32_t>(done.header.id), done.header.hostWord);
  }
  if (done.header.error != VEXO_FW_SUCCESS) {
    Fail("vexo could not encode frame {}: error {:#x}", done.header.hostWord,
         static_cast<uint32_t>(done.header.error));
  }
  // Append has to come before the frees, as it still reads the slice headers from the frame's
  // memory.
  Append(**frame);
  host_.chip().host_allocator().Free((*frame)->command);
  host_.chip().host_allocator().Free((*frame)->source);
  for (const uint64_t buffer : {(*frame)->sliceHeaders, (*frame)->lrmeStats}) {
    if (buffer != 0) {
      host_.chip().host_allocator().Free(buffer);
    }
  }
  // Erased last, because this destroys the Frame whose addresses were used above.
  pending_.erase(frame);
}

// Copies one finished frame out of host memory to the end of `stream_` and adds one entry to
// `results_`, also for a frame that produced no bytes. Frames are appended in the order in which
// their notifications are handled.
void VexoStream::Append(const Frame& frame) {
  Memory& memory = host_.channels.memory();
  const auto header =
      std::make_unique<CODED_DATA_HDR>(memory.Load<CODED_DATA_HDR>(frame.codedData));
  if (settings_.takeCodedData) {
    settings_.takeCodedData(*header);
  }
  FrameResult result{frame.hostWord, header->frameType, -1, 0};
  const uint32_t blocks =
      header->ui16_I_MbCnt + header->ui16_Inter_MbCnt + header->ui16_Skipped_MbCnt;
  // The header holds QP sums over all blocks, so this is the average: 244,800 over 8160 blocks
  // gives 30. Without blocks the QP stays -1 and nothing is divided by 0. HEVC takes its QP from
  // the first slice header below.
  if (!settings_.hevc && blocks != 0) {
    result.qp = static_cast<int32_t>((header->ui32_QpyIntra + header->ui32_QpyInter) / blocks);
  }
  // A dropped frame or a mere motion search has no coded bytes, so the result keeps 0 bits and the
  // output buffer is not read.
  if (header->frameType == kFrameNotCoded || settings_.lrmeOnly) {
    results_.push_back(result);
    return;
  }
  const size_t before = stream_.size();
  const auto copy = [&](uint64_t address, uint64_t bytes) {
    const std::span<uint8_t> from = memory.Bytes(address, bytes);
    stream_.insert(stream_.end(), from.begin(), from.end());
  };
  // The parameter sets go before the first frame and before each IDR frame.
  if (!parameterSetsTaken_ || header->frameType == kFrameIdr) {
    if (header->parameterSetBits == 0 || header->parameterSetBits / 8 > kHeaderBufferBytes) {
      Fail("vexo gave parameter sets of {} bits", header->parameterSetBits);
    }
    // The firmware writes the sets to the buffer that FillVideo gave it. They count towards this
    // frame's bits, because `before` was taken earlier.
    copy(headerBuffer_, header->parameterSetBits / 8);
    parameterSetsTaken_ = true;
  }
  uint64_t at = frame.outputAddress;
  for (const sCodedSlice& slice : header->slices) {
    // The list of slices ends at the first empty entry.
    if (slice.SlicesSize == 0) {
      break;
    }
    if (slice.fillerBytes > slice.SlicesSize ||
        at + slice.SlicesSize > frame.outputAddress + 3ull * paddedWidth_ * paddedHeight_) {
      Fail("vexo gave a slice of {} bytes that does not fit its buffer", slice.SlicesSize);
    }
    // HEVC slice headers lie apart from the slice data, so each is copied just ahead of its slice.
    if (settings_.hevc) {
      if (slice.headerBytes == 0 || slice.headerBytes > 1024) {
        Fail("vexo gave a slice header of {} bytes", slice.headerBytes);
      }
      // Only the first slice's header can be parsed by HevcSliceQp; the others carry an address
      // whose length it does not know.
      if (&slice == &header->slices[0]) {
        result.qp = HevcSliceQp(memory.Bytes(slice.headerAddress, slice.headerBytes), kHevcSets);
      }
      copy(slice.headerAddress, slice.headerBytes);
    }
    // Filler at a slice's end is left out of the stream but still takes up buffer space. A slice
    // of 1000 bytes with 200 of filler copies 800, and the next one starts 1000 further on.
    copy(at, slice.SlicesSize - slice.fillerBytes);
    at += slice.SlicesSize;
  }
  // Each cabac_zero_word is 00 00 followed by the prevention byte 03, and they belong behind the
  // last slice.
  for (uint32_t i = 0; i < header->cabacZeroWords; ++i) {
    stream_.insert(stream_.end(), {0, 0, 3});
  }
  result.bits = (stream_.size() - before) * 8;
  results_.push_back(result);
}

// Begins a new pass. Call Drain first: the wait at the end takes this client's next notification,
// which would otherwise be that of a frame. The error in the result is left for the caller to
// check.
VexoHost::Notification VexoStream::Reset(bool clean) {
  const auto command = Zeroed<sCVexoCmdReset>();
  command->header = VexoHost::Header(CVEXO_CMD_RESET, clientId_);
  command->header.codec_type = settings_.hevc ? VEXO_VIDEO_CODEC_HEVC : VEXO_VIDEO_CODEC_AVC;
  command->header.hostWord = hostWord_++;
  command->bCleanReset = clean;
  if (clean && settings_.hevc) {
    FillVideo(command->hevc.video);
    FillHevcSets(command->hevc);
  } else if (clean) {
    FillVideo(command->avc.video);
    FillAvcSets(command->avc);
  }
  const uint32_t record = host_.Submit(*command);
  if (record == 0) {
    Fail("vexo did not take the RESET command");
  }
  // The frame types restart with the numbers: a pass begins with an IDR frame, and its pictures
  // carry the numbers that they had in the pass before.
  passFrames_ = 0;
  return host_.WaitForNotificationOf(clientId_);
}

// Collects each submitted frame without ending the stream, so Encode may go on afterwards. Frames
// that wait for a later anchor need Finish instead.
void VexoStream::Drain() {
  while (!pending_.empty()) {
    TakeDone();
  }
}

// COMPLETE names the last frame, so that frames waiting for a later anchor are coded; it is
// answered once every frame is done.
void VexoStream::Finish() {
  sCVexoCmdComplete complete{VexoHost::Header(CVEXO_CMD_COMPLETE, clientId_)};
  complete.header.codec_type = settings_.hevc ? VEXO_VIDEO_CODEC_HEVC : VEXO_VIDEO_CODEC_AVC;
  complete.header.hostWord = hostWord_++;
  const uint32_t record = host_.Submit(complete);
  if (record == 0) {
    Fail("vexo did not take the COMPLETE command");
  }
  // Set after Submit without missing the answer: arriving notifications are only queued, and
  // TakeDone looks at them in the loop below.
  completeWord_ = complete.header.hostWord;
  // Both conditions are needed: frames may still be pending, and the answer to COMPLETE has to be
  // taken off the queue as well.
  while (!pending_.empty() || completeWord_ != 0) {
    TakeDone();
  }
  // Freed only now, as a command's record has to stay in place until its notification is back.
  host_.chip().host_allocator().Free(record);
}

// Boots a board of its own on `chip` and returns the core's instructions for one P frame of the
// largest size with default settings, including the handling of its command and notification.
uint64_t VexoFrameCost(Chip& chip) {
  VexoBoard board(chip);
  VexoHost host(board);
  host.Boot();
  host.Config();
  const Video video = MovingPattern(kMaxVideoWidth, kMaxVideoHeight, 2);
  VexoStream stream(host, 1, video.width, video.height, StreamSettings{});
  stream.Open();
  stream.Encode(video.frames[0]);
  stream.Drain();
  // The first picture has nothing to refer to, so it serves as the reference. Drain before the
  // reading keeps boot, setup and that picture out of the count.
  const uint64_t before = board.core.instructions();
  stream.Encode(video.frames[1]);
  stream.Drain();
  // The firmware picks the frame type itself, so the count would mean something else if it had
  // chosen another one.
  if (stream.results().back().type != kFrameP) {
    Fail("the second frame was not a P frame");
  }
  return board.core.instructions() - before;
}

}  // namespace sim
