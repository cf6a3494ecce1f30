// One client stream of the encoder, as the host drives it: INIT with every buffer the stream needs,
// then an ENCODE for each picture, and the stream that comes back put together as Annex B.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "sim/host/vexo/vexo_host.h"
#include "sim/host/vexo/y4m.h"
#include "vexo/abi/coded_data.h"

namespace sim {

struct StreamSettings {
  bool hevc = false;
  bool cabac = true;  // H.264; HEVC is always CABAC
  uint32_t bFrames = 0;
  uint32_t idrPeriod = 30;
  uint32_t framesPerSecond = 30;
  uint32_t bitrate = 4'000'000;
  bool fixedQp = false;        // rate control off, the first QP throughout
  uint32_t dataRateLimit = 0;  // bits a second over a window of a second; 0 = none
  uint32_t totalFrames = 0;
  int32_t priority = 0;
  uint32_t latencyBudgetMs = 100;  // of each frame from its submission; then it goes ahead of all
  bool wavefronts = false;         // HEVC
  uint16_t temporalLayers = 0;     // HEVC with P frames: layers above the base
  bool stitchingTask = false;      // HEVC: the firmware's task joins the engines' rows as they come
  bool transcodeOverlap = false;   // a frame's transcode may run beside the next frame's pipe
  uint32_t sliceRows = 0;          // rows of blocks in each slice; 0 = one slice
  uint32_t runRows = 0;      // rows of 16x16 blocks in each run of the pipe; 0 = the whole frame
  uint32_t outputBytes = 0;  // of each coded buffer, followed by guard bytes; 0 = room enough
  /// HEVC: only the low-resolution motion search, each picture sent as LRME_STANDALONE and
  /// answered with LRME_DONE; its results land in the picture's statistics buffer.
  bool lrmeOnly = false;
  /// Changes the video parameters last, before INIT is sent.
  std::function<void(vexo::VEXO_VIDEO_PARAMS&)> adjust;
  /// Changes an H.264 stream's sequence parameter set likewise.
  std::function<void(vexo::H264_SEQUENCE_HEADER_PARAMS&)> adjustAvcSps;
  /// And its picture parameter sets, which the video parameters' list of ids names.
  std::function<void(vexo::H264_PICTURE_HEADER_PARAMS&)> adjustAvcPps;
  /// Changes each picture's parameters last, before its ENCODE is sent.
  std::function<void(vexo::VEXO_PICMGMT_PARAMS&)> adjustPicture;
  /// Sees each coded frame's coded-data header, with its multi-pass record, as it comes back.
  std::function<void(const vexo::CODED_DATA_HDR&)> takeCodedData;
};

class VexoStream {
 public:
  /// What the host learnt of a coded frame.
  struct FrameResult {
    uint32_t hostWord;
    vexo::eFrameType type;
    int32_t qp;  // the mean of the blocks; -1 when the coded-data header does not tell
    uint64_t bits;
  };

  VexoStream(VexoHost& host, uint32_t clientId, uint32_t width, uint32_t height,
             const StreamSettings& settings);
  ~VexoStream();

  /// START and INIT; fails with one line unless both succeed.
  void Open();
  /// Queues the picture (planar 4:2:0 of the stream's size); takes the results that have come.
  void Encode(const std::vector<uint8_t>& picture);
  /// Sends COMPLETE and waits until every queued picture is done.
  void Finish();
  /// Sends RESET between passes: a clean one carries the stream's parameters again. The next
  /// picture is the first of a new pass, numbered 0 again. Returns the RESET_DONE.
  VexoHost::Notification Reset(bool clean);
  /// Waits for the queued pictures without COMPLETE: for a stream whose frames wait for no later
  /// one, that is without B frames.
  void Drain();

  const std::vector<uint8_t>& stream() const { return stream_; }
  const std::vector<FrameResult>& results() const { return results_; }

  /// Whether the bytes after each coded buffer still hold what the host put there.
  bool GuardsIntact();
  static constexpr uint32_t kGuardBytes = 4096;

  uint32_t paddedWidth() const { return paddedWidth_; }
  uint32_t paddedHeight() const { return paddedHeight_; }

 private:
  struct Frame;

  uint64_t Allocate(uint64_t bytes);
  void FillVideo(vexo::VEXO_VIDEO_PARAMS& video);
  void FillAvcSets(vexo::sAvcInitParams& params);
  void FillHevcSets(vexo::sHevcInitParams& params);
  void FillPicture(vexo::VEXO_PICMGMT_PARAMS& picture, const Frame& frame);
  vexo::sCVexoCmdHeader EncodeHeader(const Frame& frame) const;
  /// The slice of each row of blocks.
  void SliceMap(uint8_t (&rows)[256]) const;
  /// Takes one notification, which must be an ENCODE_DONE of a queued frame.
  void TakeDone();
  void Append(const Frame& frame);

  VexoHost& host_;
  uint32_t clientId_;
  uint32_t width_, height_, paddedWidth_, paddedHeight_;
  StreamSettings settings_;
  uint32_t hostWord_ = 1000;
  uint32_t framesQueued_ = 0;  // over all passes; turns the output buffers
  uint32_t passFrames_ = 0;    // queued in this pass: the next picture's display number

  // The stream's buffers.
  uint64_t clientBuffer_ = 0;
  uint64_t headerBuffer_ = 0;
  uint64_t coded_[vexo::kOutputBuffers] = {};
  uint64_t codedData_[vexo::kOutputBuffers] = {};
  uint32_t outputBytes_ = 0;
  std::vector<uint64_t> recon_;  // luma, then chroma
  uint32_t reconStride_ = 0;
  uint64_t entropy_[vexo::kEntropyBuffers][vexo::kStageContexts] = {};
  uint32_t entropyBytes_ = 0;
  uint64_t work_[2] = {};
  uint32_t workBytes_ = 0;
  uint64_t neighbours_[3] = {};
  std::vector<uint64_t> lowRes_;
  uint64_t lowResResults_[vexo::kLowResResultBuffers] = {};
  uint64_t lowResResultBytes_ = 0;  // of each
  std::vector<uint64_t> colocated_;
  uint32_t nextRecon_ = 0;
  bool parameterSetsTaken_ = false;
  uint32_t completeWord_ = 0;  // of the COMPLETE that has not been answered

  std::deque<std::unique_ptr<Frame>> pending_;
  std::vector<uint8_t> stream_;
  std::vector<FrameResult> results_;
  std::vector<uint64_t> allocations_;
};

/// The firmware's instructions for one 1920x1080 H.264 P frame under rate control, from the command
/// to its notification; waiting for the hardware costs none.
uint64_t VexoFrameCost(Chip& chip);

}  // namespace sim
