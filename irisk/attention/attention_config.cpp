#include "irisk/attention/attention_config.h"

#include <bit>

namespace irisk {
namespace {

constexpr FwDetectorNetOutputDesc kCrop128{128, 128, 1, kFwDetectorUnsigned8, 1.0f, 0.0f};

}  // namespace

const FwDetectorMtPreProcConfigImage adPretestCfg_bin = {
    .config =
        {
            .version = "11.9.3",
            .allowAspectRatioChange = 1,
            .uprightEnable = 1,
            .reserved0 = {},
            .imageHeight = 1312,
            .imageWidth = 1104,
            .downsizedHeight = 256,
            .downsizedWidth = 216,
            .outputHeight = 128,
            .outputWidth = 128,
            .inputMin = -2.5f,
            .inputMax = 5.0f,
            .reserved1 = {},
            .params =
                {
                    .inputCount = 1,
                    .inputNames = {"inferenceFeed/q"},
                    .inputs = {kCrop128},
                    .attentionOutputCount = 1,
                    .attentionOutputNames = {"final/q"},
                    .attentionOutputs = {{1, 1, 4, kFwDetectorSigned8, 1.0f, 0.0f}},
                    .landmarkInputName = "images/q",
                    .landmarkInput = kCrop128,
                    .landmarkOutputCount = 1,
                    .landmarkOutputNames = {"final_map/Conv2D/q"},
                    .landmarkOutputs = {{16, 16, 8, kFwDetectorSigned8, 0.103867f, 0.0f}},
                },
        },
    .reserved = {},
};

// Our own values: the thresholds and ranges that the attention networks' quantisation suggests,
// the rest set for a plain use of every stage.
const FwDetectorMtPostProcConfig adPosttestCfg_bin = {
    .version = "11.9.3",
    .imageHeight = 1312,
    .imageWidth = 1104,
    .boxRegressScoreFloor = 0.5f,
    .attentionFilterEnable = 1,
    .reserved0 = {},
    .attentionThreshold = 0.51f,
    .attentionMin = -5.5f,
    .attentionMax = 5.5f,
    .glassesThreshold = 0.5f,
    .glassesMin = -5.5f,
    .glassesMax = 5.5f,
    .eyesClosedThreshold = 0.5f,
    .eyesClosedMin = -5.5f,
    .eyesClosedMax = 5.5f,
    .occlusionThreshold = 0.7648f,
    .landmarkMin = -13.19f,
    .landmarkMax = 13.29f,
    .netPixelFormat = kFwDetectorSigned8,
    .refineFaceBox = 1,
    .reserved1 = {},
};

const FwDetectorUxFeedbackProcConfig uxFeedbacktestCfg_bin = {
    .imageHeight = 1312,
    .imageWidth = 1104,
    .depthMin = 150,
    .depthMax = 800,
    .minValidFraction = 0.35f,
};

const FwDetectorOdPreProcConfig odPreProcCfg_bin = {
    .version = "3.0",
    .imageHeight = 1312,
    .imageWidth = 1104,
    .downsizedHeight = 256,
    .downsizedWidth = 216,
    .inputName = "input_1/q",
    .input = kCrop128,
};

const FwDetectorOdPostProcConfig odPostProcCfg_bin = {
    .version = "3.0",
    .imageHeight = 1312,
    .imageWidth = 1104,
    .outputName = "conv2d_15/convolution/q",
    .output = {kOdGrid, kOdGrid, 1, kFwDetectorSigned8, 1.0f, 0.0f},
    .cellThreshold = 0.1875f,
    .scoreThreshold = std::bit_cast<float>(0x3E7F9229u),
    .inputMin = std::bit_cast<float>(0xC129324Eu),
    .inputMax = std::bit_cast<float>(0x412A875Du),
};

}  // namespace irisk
