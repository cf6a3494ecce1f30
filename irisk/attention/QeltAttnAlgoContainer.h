// Everything on the CPU that one initialisation of the attention filter's resources uses: the
// attention pre- and post-processing, the object-detection pre- and post-processing and the
// feedback stage, the built-in configurations they start from, and the built-in test data of the
// bit-exact modes. Built at initialisation, reached by the filter on its own task during every
// frame, deleted at release; nothing in it outlives a release.
#pragma once

#include <cstddef>
#include <cstdint>

#include "irisk/attention/ad_post_proc.h"
#include "irisk/attention/ad_pre_proc.h"
#include "irisk/attention/od_proc.h"
#include "irisk/attention/ux_feedback.h"
#include "irisk/faces/detector/fd_post_proc.h"
#include "irisk/faces/detector/fd_results.h"
#include "irisk/faces/detector/fw_detector_buffer.h"

namespace irisk {

/// The attention filter's settings: made at construction and kept across every release.
struct AttnControlBlock {
  uint8_t skipAttentionNet;
  uint8_t perfTest;
  uint8_t bitExactTest;
  uint8_t odBitExactTest;
  uint8_t forceObjectDetection;
  uint8_t depthCopyEnable;
  uint8_t fakeAttention;
  uint8_t engagementGating;  // 1
  uint8_t saveIntermediateOutputs;
  uint8_t singleFrameMode;
  uint8_t forceUsability;
  uint8_t disablePdp;
  uint8_t bypassTensa;
  FwDetectorOcStorage ocStorage;
  uint32_t retryType;
  uint8_t engagementSeen;
  uint64_t preTicks;
  uint64_t postTicks;
  uint64_t netTicks;
  uint8_t dummyResultLoaded;
  sCIspFwDetectorADResults dummyResult;
};

/// Sizes of the built-in test data.
inline constexpr uint32_t kAdTestCropBytes = 32768;     // a 128 x 128 16-bit crop
inline constexpr uint32_t adGocOutput_bin_len = 16384;  // the normalised 128 x 128 picture
inline constexpr uint32_t kAdTestAttnOutBytes = 256;    // the attention output
inline constexpr uint32_t kAdTestLoOutBytes = 8192;     // the landmark output
inline constexpr uint32_t kAdTestDepthBytes = 114688;   // 216 x 256 samples, 448-byte rows
inline constexpr uint32_t kOdTestBytes = 16384;         // the object-detection input and output

class QeltAttnAlgoContainer {
 public:
  virtual ~QeltAttnAlgoContainer();

  /// A zeroed container of the concrete class; null without memory.
  static QeltAttnAlgoContainer* build();

  /// 0, or -1 when an object-detection object refuses its configuration.
  int initialize(SysPlatformId platform, const AttnControlBlock& control);
  /// Deletes every algorithm object that exists. Returns 0.
  int deallocate();

  virtual void platformInitialize() = 0;
  /// Reports the container's memory and returns the running total.
  virtual size_t memCount() = 0;
  /// Makes `destination` input view 0 and copies the picture into it: at most the picture's
  /// 16384 bytes, the rest of `length` zeroed.
  virtual void setNetInputs(uint8_t* destination, uint64_t length, const sCIspFwDetectorFace& face,
                            const uint8_t* source) = 0;
  /// Compares the present outputs with the built-in expected ones. Returns 0.
  virtual int verifyNetOutput(const FwDetectorMetaBuffer& attentionMeta,
                              const FwDetectorMetaBuffer& landmarkMeta) = 0;
  /// Writes the present network buffers to the host.
  virtual void saveNetIO(const uint8_t* attentionOut, const uint8_t* landmarkOut,
                         const uint8_t* attentionIn, uint64_t outputPathId,
                         uint32_t frameNumber) = 0;

  FwDetectorMtPreProcAdSimple* preProc = nullptr;
  FwDetectorMtPostProcAdSimple* postProc = nullptr;
  const FwDetectorMtPreProcConfig* preConfig = nullptr;
  const FwDetectorMtPostProcConfig* postConfig = nullptr;
  FwDetectorBuffer netInputs[kAdMaxInputs] = {};
  FwDetectorMetaBuffer attentionMeta{};
  FwDetectorMtPostProcState postState{};
  FwDetectorAdPreProcParams params{};
  FwDetectorOdPreProc* odPreProc = nullptr;
  FwDetectorOdPostProc* odPostProc = nullptr;
  const FwDetectorOdPreProcConfig* odPreConfig = nullptr;
  const FwDetectorOdPostProcConfig* odPostConfig = nullptr;
  FwDetectorUxFeedbackProc* uxProc = nullptr;
  const FwDetectorUxFeedbackProcConfig* uxConfig = nullptr;

  // The built-in test data; an expected result that the system does not carry is null, and the
  // comparison that would use it says so.
  const uint8_t* adPreOutput_bin = nullptr;
  const uint8_t* adGocOutput_bin = nullptr;
  const uint8_t* adPostDcnOutput_bin1 = nullptr;
  const uint8_t* loPostDcnOutput_bin = nullptr;
  const sCIspFwDetectorADResults* attnResult = nullptr;
  const uint8_t* fddepthin_bin = nullptr;
  const uint8_t* odTestInput = nullptr;
  const uint8_t* odExpectedOutput = nullptr;
  const sCIspFwDetectorOdResults* odExpectedResult = nullptr;

 protected:
  QeltAttnAlgoContainer() = default;
};

class QeltAttnAlgoContainerSimple final : public QeltAttnAlgoContainer {
 public:
  QeltAttnAlgoContainerSimple() = default;
  ~QeltAttnAlgoContainerSimple() override;

  void platformInitialize() override;
  size_t memCount() override;
  void setNetInputs(uint8_t* destination, uint64_t length, const sCIspFwDetectorFace& face,
                    const uint8_t* source) override;
  int verifyNetOutput(const FwDetectorMetaBuffer& attentionMeta,
                      const FwDetectorMetaBuffer& landmarkMeta) override;
  void saveNetIO(const uint8_t* attentionOut, const uint8_t* landmarkOut,
                 const uint8_t* attentionIn, uint64_t outputPathId, uint32_t frameNumber) override;
};

/// The bytes of one element of an attention input view's pixel format; 0 for a format it does
/// not know.
uint32_t AttnInputElementBytes(uint32_t pixelFormat);

/// The figures of a byte-by-byte comparison of an output with its expected bytes.
struct AttnCompareFigures {
  uint32_t differing;
  uint64_t absoluteDifference;
  uint64_t byteSum;
};
/// Compares `rows` rows of `rowBytes` bytes at a pitch of `pitch` in both.
AttnCompareFigures AttnCompareBytes(const uint8_t* actual, const uint8_t* expected, uint32_t rows,
                                    uint32_t rowBytes, uint32_t pitch);
/// Prints the figures of that comparison for the bit-exact test, or that the image carries no
/// expected bytes; nothing when there is no output.
void AttnReportCompare(const char* stage, const char* what, const uint8_t* actual,
                       const uint8_t* expected, uint32_t rows, uint32_t rowBytes, uint32_t pitch);

}  // namespace irisk
