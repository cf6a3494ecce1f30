// The newer block's defective-pixel settings of one frame.

#include "irisk/stats/CDPCOrvakSule.h"

#include <algorithm>

#include "irisk/bases/CSensorTuningParam.h"
#include "irisk/services/CNoiseModel.h"
#include "irisk/services/CTuningParamService.h"
#include "vrm/buffers/CBuffer.h"

namespace irisk {
namespace {

// Builds one frame's settings in the layout of the newer block. DpcBufferProcessor reuses the base
// class's buffer, defect-list and posting steps, but takes thresholds from the noise model and
// correction coefficients from two pairs of tables of its own. The tuning mode is fetched first
// because both of those steps take it as input. The control word is set after the defects are
// listed, and regular mode then clears bits in it. The constructors list each filter by channel
// and the destructors remove it.
constexpr uint16_t kNoiseLevels[kDpcNoiseLevels] = {0, 256, 512, 768, 1024};
constexpr unsigned kLevelStep = 32;  // between the 33 levels of a table
constexpr uint16_t kThreshold1 = 1536;
constexpr uint16_t kThreshold1Mode2Top = 2560;  // from level 16, in mode 2
constexpr uint16_t kThreshold4 = 3584;
constexpr unsigned kUnclippedLevels = 3;  // the darkest levels of the last table
constexpr uint8_t kMaxEdge = 5;
constexpr uint8_t kMaxCorner = 7;
constexpr uint32_t kControlWithStaticDefects = 0x2157E;
constexpr uint32_t kControlDynamicOnly = 0x21578;
// Clearing these bits turns both control words into 0x21540, so in regular mode static defects
// make no difference to the word.
constexpr uint32_t kControlRegularModeClear = 0x3E;  // bits 1-5
constexpr uint8_t kTuningModeSecond = 2;
constexpr uint32_t kUnity = 65536;
constexpr uint8_t kBlockModes = 0x0F;
constexpr uint8_t kBlockLevel = 16;
constexpr unsigned kCentreTap = 3;  // of each group of eight, in our neutral tables

uint16_t Saturated(int64_t value) {
  return static_cast<uint16_t>(std::clamp<int64_t>(value, 0, 0xFFFF));
}

}  // namespace

// The starting tables are neutral: one tap of each eight is 1.0, the ratio index picks the
// constant 256, and the tables are all alike, so no blend changes the result.
CDPCOrvakSule::CDPCOrvakSule(const char* name, vrm::CObject* parent, int priority, uint64_t channel)
    : CDPCOrvak(name, parent, priority, channel), normal_{}, lowLight_{}, ratioIndex_{} {
  for (unsigned set = 0; set < kDpcSuleSets; ++set) {
    for (unsigned group = 0; group < kDpcSuleSetCoefficients / 8; ++group) {
      normal_.first[set][group * 8 + kCentreTap] = kUnity;
      normal_.second[set][group * 8 + kCentreTap] = kUnity;
    }
    std::fill_n(ratioIndex_[set], kDpcSuleSetCoefficients, kDpcRatios - 1);
  }
  lowLight_ = normal_;
  if (channel < kChannels) {
    inst[channel] = this;
  }
}

CDPCOrvakSule::~CDPCOrvakSule() {
  CmdTaskDie();  // no frame may reach this class's handlers while it is taken apart
  // Cleared only if the entry still points here, so a filter listed later on the same channel
  // stays listed.
  if (channel_ < kChannels && inst[channel_] == this) {
    inst[channel_] = nullptr;
  }
}

void CDPCOrvakSule::Info() const {
  CDPCOrvak::Info();
  InfoPrint("  settings of the newer block, %zu bytes\n", sizeof(sDpcSuleOutput));
}

// Mode 1 stands when there is no service or no tuning for the sensor.
uint8_t CDPCOrvakSule::TuningModeGet(const sDpcFrameParams& frame) {
  uint8_t mode = 1;
  CTuningParamService* service = CTuningParamService::instance;
  CSensorTuningParam* tuning =
      service != nullptr ? service->TuningParamsByID(frame.sensorId) : nullptr;
  if (tuning != nullptr) {
    tuning->DPCSettings(frame.gain[0], frame.gain[1], frame.gain[2],
                        static_cast<uint16_t>(frame.lux), frame.exposure, &mode);
  }
  return mode;
}

void CDPCOrvakSule::NoiseAtLevels(const sDpcFrameParams& frame,
                                  uint32_t (&deviation)[kDpcNoiseLevels]) {
  // Zeroed first, so that without a noise model the deviations read as 0 rather than as leftover
  // stack values.
  std::fill_n(deviation, kDpcNoiseLevels, 0);
  CNoiseModel* noise = CNoiseModel::instance;
  if (noise == nullptr) {
    return;
  }
  // The second gain goes scaled by the frame's gain word, rounded to the nearest integer.
  const uint32_t digital = (uint32_t{frame.gainWord} * frame.gain[1] + 128) / 256;
  const sNoiseTableRequest request{
      .secondary = frame.secondaryNoise != 0,
      .quarterDigitalGain = frame.quarterDigital != 0,
      .keyFlag = (frame.flags & 1) != 0,
      .analogGain = frame.gain[0],
      .digitalGain = static_cast<uint16_t>(std::min<uint32_t>(digital, 0xFFFF)),
      .keyWord2 = frame.gain[2],
      .axisScale = 256,
  };
  noise->GetStdTableByID(frame.sensorId, request, kNoiseLevels, kDpcNoiseLevels, deviation, true);
}

void CDPCOrvakSule::DpcBufferProcessor(const sDpcFrameParams& frame) {
  vrm::CBuffer* buffer = SettingsBufferGet(frame, sizeof(sDpcSuleOutput));
  if (buffer == nullptr) {
    return;
  }
  auto* output = new sDpcSuleOutput{};  // too large for the task's stack
  output->settings.staticDefectCount = StaticDefectsList(output->staticDefects);
  const uint8_t mode = TuningModeGet(frame);
  Gain2ThresholdsSule(frame, mode, &output->settings);
  SetCorrectionCoefficientsSule(frame.sensorId, frame.gain[0], frame.gain[1], frame.gain[2],
                                frame.gainWord, frame.lux, frame.whiteBalance, frame.flags,
                                frame.mode, mode, &output->settings);
  SetConfigurationSule(&output->settings);
  // Has to follow SetConfigurationSule, which assigns the whole control word and would bring the
  // bits back.
  if (regularMode_) {
    output->settings.control &= ~kControlRegularModeClear;
  }
  output->frameNumber = OutputFrameNumber();
  SettingsPost(buffer, output, sizeof(*output), frame.frameNumber);
  delete output;
}

// Spreads the noise known at five levels over the finer table by linear interpolation, then scales
// it. The deviations are used with 16 fractional bits: 10.0 is 655360 and gives 40 in threshold2
// and 50 in threshold5.
void CDPCOrvakSule::Gain2ThresholdsSule(const sDpcFrameParams& frame, uint8_t mode,
                                        sRawProcDPCSuleSettings* settings) {
  uint32_t s[kDpcNoiseLevels];
  NoiseAtLevels(frame, s);
  for (unsigned i = 0; i < kDpcSuleLevels; ++i) {
    const int64_t v = int64_t{i} * kLevelStep;
    unsigned k = 1;
    // The search stops at the last segment, so k - 1 and k stay valid indexes. For i = 12, v is
    // 384, which gives k = 2 and a point halfway between s[1] and s[2].
    while (k + 1 < kDpcNoiseLevels && v > kNoiseLevels[k]) {
      ++k;
    }
    const int64_t noise = int64_t{s[k - 1]} + (int64_t{s[k]} - s[k - 1]) *
                                                  (v - kNoiseLevels[k - 1]) /
                                                  (kNoiseLevels[k] - kNoiseLevels[k - 1]);
    uint16_t ramp = kThreshold1;
    if (mode == kTuningModeSecond && i > 8) {
      // For i = 12 this gives 1536 + 512 = 2048. The ramp would reach 2560 at i = 16, so it meets
      // the constant part without a jump.
      ramp = i < 16 ? static_cast<uint16_t>(kThreshold1 + 128 * (i - 8)) : kThreshold1Mode2Top;
    }
    const uint16_t four = Saturated((4 * noise + 0x8000) >> 16);
    const uint16_t five = Saturated((5 * noise + 0x8000) >> 16);
    for (unsigned c = 0; c < kDpcColourChannels; ++c) {
      settings->threshold0[c][i] = 0;
      settings->threshold1[c][i] = ramp;
      settings->threshold2[c][i] = four;
      settings->threshold3[c][i] = 0;
      settings->threshold4[c][i] = kThreshold4;
      settings->threshold5[c][i] = five;
      settings->threshold6[c][i] = i < kUnclippedLevels ? 0xFFFF : five;
    }
  }
  std::fill_n(settings->modes, std::size(settings->modes), kBlockModes);
  settings->level = kBlockLevel;
}

// Picks a table pair and a blend weight from the gains and the lux, weighs the blended values by
// white balance, then lays the sets out by colour channel. A blend of 0 is the first table alone,
// 256 the second alone.
void CDPCOrvakSule::SetCorrectionCoefficientsSule(uint32_t sensorId, uint16_t gain1, uint16_t gain2,
                                                  uint16_t gain3, uint16_t /*word*/, uint32_t lux,
                                                  const uint16_t (&whiteBalance)[4], uint8_t flags,
                                                  uint32_t /*modeWord*/, uint8_t tuningMode,
                                                  sRawProcDPCSuleSettings* settings) {
  uint64_t third = gain3;
  if (sensorId == kSensorDoubledGain && (flags & 1) != 0) {
    third *= 2;
  }
  // The weight of each set's second table, in 1/256.
  int64_t blend = 0;
  const sCoefficientTables* tables = &normal_;
  if (gain2 <= 256) {
    const uint64_t total = std::min<uint64_t>((uint64_t{gain1} * gain2 * third) >> 16, 0xFFFF);
    if (total > 8192) {
      // Fades to the first table between 32x and 64x: a total of 12288 gives 128, and 16384 or
      // more gives 0.
      blend = std::max<int64_t>(0, 16384 - static_cast<int64_t>(total)) >> 5;
    } else if (lux < lowLightLux_) {
      // Dark scenes go over to the second table by 1/5 a lux; a threshold that the host raised
      // past 5 lux must not carry the blend beyond its second end.
      blend = std::min<int64_t>(static_cast<int64_t>(static_cast<float>(lux) * 51.2f), 256);
    } else {
      const int64_t b = std::clamp<int64_t>(gain1, 256, 2048);
      // Together with the next line this divides 2048 - b by 7 using a multiplication and shifts:
      // b = 1024 gives o = 146 and a blend of 146. The clamp on b keeps the blend between 0 (at
      // 2048) and 256 (at 256).
      const int64_t o = ((2048 - b) * 9363) >> 16;
      blend = (o + ((2048 - b - o) & 0xFFFE) / 2) / 4;
      // The one case that reads lowLight_: second gain at most 1x, total at most 32x, and lux at
      // or above lowLightLux_.
      tables = &lowLight_;
    }
  } else {
    // Between 1x and 2x the weight moves to the first table: 384 gives 128, and 512 or more gives
    // 0.
    blend = gain2 < 512 ? 512 - gain2 : 0;
  }
  int64_t ratios[kDpcRatios];
  WhiteBalanceRatios(whiteBalance, ratios);
  int16_t weighed[kDpcSuleSets][kDpcSuleSetCoefficients];
  for (unsigned set = 0; set < kDpcSuleSets; ++set) {
    for (unsigned j = 0; j < kDpcSuleSetCoefficients; ++j) {
      const int64_t value =
          ((256 - blend) * tables->first[set][j] + blend * tables->second[set][j] + 128) >> 8;
      // A table value of 65536 at the neutral ratio of 256 leaves here as 256. The remainder
      // brings an index of 7 or more back inside the ratio array.
      const int64_t scaled = (value * ratios[ratioIndex_[set][j] % kDpcRatios] + 0x8000) >> 16;
      weighed[set][j] = static_cast<int16_t>(std::clamp<int64_t>(scaled, -32768, 32767));
    }
  }
  // The block takes a set's 24 coefficients for each colour channel: the first set for the
  // first and third channels, the second for the others.
  for (unsigned c = 0; c < kDpcColourChannels; ++c) {
    const int16_t* set = weighed[c % kDpcSuleSets];
    for (unsigned h = 0; h < kDpcSuleHalves; ++h) {
      std::copy_n(set + h * kDpcSuleHalfCoefficients, kDpcSuleHalfCoefficients,
                  settings->correction[c][h]);
    }
  }
  std::fill_n(settings->tuningMode, kDpcColourChannels, tuningMode);
}

void CDPCOrvakSule::SetConfigurationSule(sRawProcDPCSuleSettings* settings) {
  settings->control = 0;
  settings->secondWord = 0;
  std::fill_n(settings->maxEdge, kDpcColourChannels, kMaxEdge);
  std::fill_n(settings->maxCorner, kDpcColourChannels, kMaxCorner);
  std::fill_n(settings->reserved1608, 4, 0xFFFF);
  const bool staticDefects = settings->staticDefectCount != 0 || staticDefectCount_ != 0;
  settings->control = staticDefects ? kControlWithStaticDefects : kControlDynamicOnly;
}

// The base constructor has already listed the filter in inst, so it appears in both lists.
CDPCOrvakTamb::CDPCOrvakTamb(const char* name, vrm::CObject* parent, int priority, uint64_t channel)
    : CDPCOrvakSule(name, parent, priority, channel) {
  if (channel < kChannels) {
    instTamb[channel] = this;
  }
}

CDPCOrvakTamb::~CDPCOrvakTamb() {
  // The task is stopped here too, because the base destructor runs only after this class's part is
  // gone.
  CmdTaskDie();
  if (channel_ < kChannels && instTamb[channel_] == this) {
    instTamb[channel_] = nullptr;
  }
}

}  // namespace irisk
