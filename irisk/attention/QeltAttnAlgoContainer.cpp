#include "irisk/attention/QeltAttnAlgoContainer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>
#include <utility>

#include "irisk/attention/attention_config.h"
#include "irisk/bases/CDebugUtility.h"
#include "irisk/neural/CQeltNetworkTest.h"
#include "vrm/log/CLogger.h"

namespace irisk {
namespace {

constexpr uint32_t kCropSide = 128;
constexpr uint32_t kDepthRows = 256;
constexpr uint32_t kDepthColumns = 216;
constexpr uint32_t kDepthPitch = 448;
constexpr uint32_t kLandmarkRows = 128;
constexpr uint32_t kLandmarkRowBytes = 16;
constexpr uint32_t kLandmarkPitch = 64;

// The test inputs of the bit-exact modes. No recorded vectors come with the system: these are our
// own patterns, made once on the heap, and the expected outputs that would go with them are absent.
// The crop is a 14-bit ramp in the upper bits of each 16-bit sample, the depth map a plane 400 mm
// away (in the depth unit of 1/8 mm), the object-detection input a ramp of bytes.
const uint8_t* TestCrop() {
  static uint8_t* crop = [] {
    auto* made = new (std::nothrow) uint8_t[kAdTestCropBytes];
    if (made != nullptr) {
      for (uint32_t y = 0; y < kCropSide; ++y) {
        for (uint32_t x = 0; x < kCropSide; ++x) {
          const auto sample = static_cast<uint16_t>(((x * 64 + y * 32) & 0x3FFF) << 2);
          std::memcpy(made + (y * kCropSide + x) * 2, &sample, sizeof sample);
        }
      }
    }
    return made;
  }();
  return crop;
}

const uint8_t* TestDepth() {
  static uint8_t* depth = [] {
    auto* made = new (std::nothrow) uint8_t[kAdTestDepthBytes];
    if (made != nullptr) {
      std::memset(made, 0, kAdTestDepthBytes);
      const uint16_t sample = 400 * 8;
      for (uint32_t y = 0; y < kDepthRows; ++y) {
        for (uint32_t x = 0; x < kDepthColumns; ++x) {
          std::memcpy(made + y * kDepthPitch + x * 2, &sample, sizeof sample);
        }
      }
    }
    return made;
  }();
  return depth;
}

const uint8_t* OdTestInput() {
  static uint8_t* input = [] {
    auto* made = new (std::nothrow) uint8_t[kOdTestBytes];
    if (made != nullptr) {
      for (uint32_t i = 0; i < kOdTestBytes; ++i) {
        made[i] = static_cast<uint8_t>(i);
      }
    }
    return made;
  }();
  return input;
}

}  // namespace

uint32_t AttnInputElementBytes(uint32_t pixelFormat) {
  constexpr uint32_t kBytes[] = {1, 1, 2, 2, 2, 2, 4, 2};
  return pixelFormat < std::size(kBytes) ? kBytes[pixelFormat] : 0;
}

AttnCompareFigures AttnCompareBytes(const uint8_t* actual, const uint8_t* expected, uint32_t rows,
                                    uint32_t rowBytes, uint32_t pitch) {
  AttnCompareFigures figures{};
  for (uint32_t r = 0; r < rows; ++r) {
    const uint8_t* a = actual + uint64_t{r} * pitch;
    const uint8_t* e = expected + uint64_t{r} * pitch;
    for (uint32_t i = 0; i < rowBytes; ++i) {
      if (a[i] != e[i]) {
        ++figures.differing;
        figures.absoluteDifference += static_cast<uint64_t>(std::abs(int{a[i]} - int{e[i]}));
      }
      figures.byteSum += a[i];
    }
  }
  return figures;
}

void AttnReportCompare(const char* stage, const char* what, const uint8_t* actual,
                       const uint8_t* expected, uint32_t rows, uint32_t rowBytes, uint32_t pitch) {
  if (actual == nullptr) {
    return;
  }
  if (expected == nullptr) {
    vrm::CLogger::Print("%s bit exact: %s no reference\n", stage, what);
    return;
  }
  const AttnCompareFigures figures = AttnCompareBytes(actual, expected, rows, rowBytes, pitch);
  vrm::CLogger::Print("%s bit exact: %s diff %u absdiff %llu sum %llu\n", stage, what,
                      figures.differing,
                      static_cast<unsigned long long>(figures.absoluteDifference),
                      static_cast<unsigned long long>(figures.byteSum));
}

QeltAttnAlgoContainer::~QeltAttnAlgoContainer() { deallocate(); }

QeltAttnAlgoContainer* QeltAttnAlgoContainer::build() {
  return new (std::nothrow) QeltAttnAlgoContainerSimple();
}

int QeltAttnAlgoContainer::initialize(SysPlatformId platform, const AttnControlBlock& control) {
  platformInitialize();
  odPreConfig = &odPreProcCfg_bin;
  odPostConfig = &odPostProcCfg_bin;
  odTestInput = OdTestInput();
  if (preProc != nullptr && preConfig != nullptr) {
    static_cast<void>(preProc->start(*preConfig, platform));
    static_cast<void>(preProc->getParams(params));
  }
  if (postProc != nullptr && postConfig != nullptr) {
    static_cast<void>(postProc->start(*postConfig, params, control.ocStorage, postState, platform));
  }
  uxProc = new FwDetectorUxFeedbackProc;
  static_cast<void>(uxProc->start(*uxConfig, control.singleFrameMode != 0, platform));
  odPreProc = new FwDetectorOdPreProc;
  odPostProc = new FwDetectorOdPostProc;
  if (!odPreProc->start(*odPreConfig, platform) ||
      !odPostProc->start(*odPostConfig, control.singleFrameMode != 0, platform)) {
    return -1;
  }
  const uint32_t inputs = std::min(params.inputCount, kAdMaxInputs);
  for (uint32_t i = 0; i < inputs; ++i) {
    const FwDetectorNetOutputDesc& desc = params.inputs[i];
    FwDetectorBuffer& view = netInputs[i];
    view.height = desc.rows * desc.channels;
    view.width = desc.width;
    view.rowBytes = (desc.width * AttnInputElementBytes(desc.pixelFormat) + 63) / 64 * 64;
    view.pixelFormat = desc.pixelFormat;
  }
  return 0;
}

int QeltAttnAlgoContainer::deallocate() {
  delete std::exchange(preProc, nullptr);
  delete std::exchange(postProc, nullptr);
  delete std::exchange(uxProc, nullptr);
  delete std::exchange(odPreProc, nullptr);
  delete std::exchange(odPostProc, nullptr);
  return 0;
}

QeltAttnAlgoContainerSimple::~QeltAttnAlgoContainerSimple() { deallocate(); }

void QeltAttnAlgoContainerSimple::platformInitialize() {
  preProc = new FwDetectorMtPreProcAdSimple;
  postProc = new FwDetectorMtPostProcAdSimple;
  attentionMeta = {nullptr, kAdTestAttnOutBytes, {0, 0}, 1};
  preConfig = &adPretestCfg_bin.config;
  postConfig = &adPosttestCfg_bin;
  uxConfig = &uxFeedbacktestCfg_bin;
  adPreOutput_bin = TestCrop();
  fddepthin_bin = TestDepth();
}

size_t QeltAttnAlgoContainerSimple::memCount() {
  size_t total = 0;
  qeltMemCount(total, "AD Proc",
               sizeof(FwDetectorMtPreProcAdSimple) + sizeof(FwDetectorMtPostProcAdSimple));
  qeltMemCount(total, "AD Cfg", sizeof(adPretestCfg_bin) + sizeof(adPosttestCfg_bin));
  // What the image carries of the attention test vectors: the crop and the depth map.
  const size_t vectors = (adPreOutput_bin != nullptr ? kAdTestCropBytes : 0) +
                         (adGocOutput_bin != nullptr ? adGocOutput_bin_len : 0) +
                         (adPostDcnOutput_bin1 != nullptr ? kAdTestAttnOutBytes : 0) +
                         (loPostDcnOutput_bin != nullptr ? kAdTestLoOutBytes : 0) +
                         (fddepthin_bin != nullptr ? kAdTestDepthBytes : 0);
  qeltMemCount(total, "AD testVector", vectors);
  qeltMemCount(total, "OD Config.", sizeof(odPreProcCfg_bin) + sizeof(odPostProcCfg_bin));
  const size_t odVectors = (odTestInput != nullptr ? kOdTestBytes : 0) +
                           (odExpectedOutput != nullptr ? kOdTestBytes : 0) +
                           (odExpectedResult != nullptr ? sizeof(sCIspFwDetectorOdResults) : 0);
  qeltMemCount(total, "OD testVector", odVectors);
  return total;
}

void QeltAttnAlgoContainerSimple::setNetInputs(uint8_t* destination, uint64_t length,
                                               const sCIspFwDetectorFace&, const uint8_t* source) {
  netInputs[0].data = destination;
  if (destination == nullptr || source == nullptr) {
    return;
  }
  // The length is the network's own; the picture is 16384 bytes.
  const uint64_t copied = std::min<uint64_t>(length, adGocOutput_bin_len);
  std::memcpy(destination, source, copied);
  std::memset(destination + copied, 0, length - copied);
}

int QeltAttnAlgoContainerSimple::verifyNetOutput(const FwDetectorMetaBuffer& attentionMeta,
                                                 const FwDetectorMetaBuffer& landmarkMeta) {
  AttnReportCompare("AD", "attention", static_cast<const uint8_t*>(attentionMeta.base),
                    adPostDcnOutput_bin1, 1, std::min(attentionMeta.size, kAdTestAttnOutBytes), 0);
  AttnReportCompare("AD", "landmarks", static_cast<const uint8_t*>(landmarkMeta.base),
                    loPostDcnOutput_bin, kLandmarkRows, kLandmarkRowBytes, kLandmarkPitch);
  return 0;
}

void QeltAttnAlgoContainerSimple::saveNetIO(const uint8_t* attentionOut, const uint8_t* landmarkOut,
                                            const uint8_t* attentionIn, uint64_t outputPathId,
                                            uint32_t frameNumber) {
  CDebugUtility* files = CDebugUtility::instance;
  if (files == nullptr) {
    return;
  }
  const auto path = static_cast<unsigned long long>(outputPathId);
  const int frame = static_cast<int>(frameNumber);
  if (landmarkOut != nullptr) {
    files->fileWrite(landmarkOut, kAdTestLoOutBytes, "FD-%llu/lo-netout-%03d.raw", path, frame);
  }
  if (attentionIn != nullptr) {
    files->fileWrite(attentionIn, adGocOutput_bin_len, "FD-%llu/ad-netin-%03d.raw", path, frame);
  }
  if (attentionOut != nullptr) {
    files->fileWrite(attentionOut, attentionMeta.size, "FD-%llu/ad-netout-%03d.raw", path, frame);
  }
}

}  // namespace irisk
