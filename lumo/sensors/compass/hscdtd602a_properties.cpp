// The magnetometer's compensation: what the properties set, the chain that each calibrated sample
// goes through in µT, and the last correction after `Compass` has had the sample. Property values
// are Q16.16 unless their row says otherwise; they are kept as floats.

#include <cstring>

#include "base/arithmetic.h"
#include "lumo/kalp/kalp.h"
#include "lumo/sensors/compass/hscdtd602a.h"

namespace lumo {
namespace {

enum Property : uint32_t {
  kCalibrationOffset = 31,
  kPresent = 211,
  kChargerVersion = 212,
  kChargerCoefficient = 213,
  kChargerOffset = 214,
  kFineResolution = 216,
  kLoad = 217,
  kLoadScale = 218,
  kMatrixEnable = 219,
  kOffsetEnable = 220,
  kMatrix = 221,
  kOffset = 222,
  kLock = 223,
  kCurrent = 224,
  kPresentCurrent = 225,
  kTemperature = 226,
  kBias = 227,
};

constexpr uint32_t kToCompass = UINT32_MAX;  // the row leaves that direction to `Compass`
constexpr uint32_t kNone = 0;                // not in that direction

/// Bytes that a get needs room for and that a set must bring, at least.
struct PropertyRow {
  uint32_t id;
  uint32_t getBytes;
  uint32_t setBytes;
};

constexpr PropertyRow kProperties[] = {
    {kCalibrationOffset, 12, kToCompass},
    {kPresent, 1, kNone},
    {kChargerVersion, kToCompass, 1},
    {kChargerCoefficient, 4, 4},
    {kChargerOffset, 12, 12},
    {kFineResolution, 1, kNone},
    {kLoad, 24, 16},
    {kLoadScale, 4, 4},
    {kMatrixEnable, 1, 1},
    {kOffsetEnable, 1, 1},
    {kMatrix, 36, 40},
    {kOffset, 12, 16},
    {kLock, 1, 1},
    {kCurrent, 16, 16},
    {kPresentCurrent, kToCompass, 8},
    {kTemperature, 16, 16},
    {kBias, 16, 16},
};

const PropertyRow* Find(uint32_t id) {
  for (const PropertyRow& row : kProperties) {
    if (row.id == id) {
      return &row;
    }
  }
  return nullptr;
}

float FromQ16(int32_t value) { return static_cast<float>(value) / kQ16One; }
int32_t ToQ16(float value) { return base::SaturatingCast<int32_t>(value * kQ16One); }

/// Three Q16.16 words at `offset` of `value`, scaled by `unit`.
std::array<float, 3> Vector3At(Bytes value, size_t offset, float unit = 1.0f / kQ16One) {
  std::array<float, 3> v{};
  for (size_t i = 0; i < 3; ++i) {
    v[i] = static_cast<float>(value.as<int32_t>(offset + 4 * i)) * unit;
  }
  return v;
}

KalpStatus PutVector(Reply& out, const std::array<float, 3>& v, float scale = kQ16One) {
  for (const float x : v) {
    KALP_TRY(out.put(base::SaturatingCast<int32_t>(x * scale)));
  }
  return KALP_ST_OK;
}

}  // namespace

KalpStatus HSCDTD602A::getProperty(uint32_t id, Reply& out, KalpClient client) {
  const PropertyRow* row = Find(id);
  if (row == nullptr || row->getBytes == kToCompass) {
    return Compass::getProperty(id, out, client);
  }
  if (row->getBytes == kNone) {
    return KALP_ST_UNSUPPORTED;
  }
  KALP_CHECK(out.room() >= row->getBytes, KALP_ST_BAD_ARGUMENT);
  return getCompensation(id, out);
}

KalpStatus HSCDTD602A::setProperty(uint32_t id, Bytes value, KalpClient client) {
  const PropertyRow* row = Find(id);
  // The service refuses every write while a test holds it.
  if (row == nullptr || row->setBytes == kToCompass || testLocked()) {
    return Compass::setProperty(id, value, client);
  }
  if (row->setBytes == kNone) {
    return KALP_ST_UNSUPPORTED;
  }
  KALP_CHECK(value.size() >= row->setBytes, KALP_ST_BAD_ARGUMENT);
  return setCompensation(id, value);
}

KalpStatus HSCDTD602A::getCompensation(uint32_t id, Reply& out) const {
  const Compensation& c = compensation_;
  switch (id) {
    case kCalibrationOffset:
      return out.put(std::array<int32_t, 3>{});
    case kPresent:
      return out.put(uint8_t{1});
    case kChargerCoefficient:
      if (c.chargerVersion != 2) {
        return KALP_ST_UNSUPPORTED;
      }
      return out.put(ToQ16(c.chargerCoefficient));
    case kChargerOffset:
      return PutVector(out, c.chargerOffset);
    case kFineResolution:
      return out.put(uint8_t{fineResolution_});
    case kLoad:
      KALP_TRY(PutVector(out, c.loadA));
      return PutVector(out, c.loadB);
    case kLoadScale:
      if (c.loadMode >= 2) {
        return KALP_ST_UNSUPPORTED;
      }
      return out.put(ToQ16(c.loadScale));
    case kMatrixEnable:
      return out.put(uint8_t{post_.matrixEnabled});
    case kOffsetEnable:
      return out.put(uint8_t{post_.offsetEnabled});
    case kMatrix:
      return out.put(post_.matrix);
    case kOffset:
      return out.put(post_.offset);
    case kLock:
      return out.put(uint8_t{post_.locked});
    case kCurrent:
      KALP_TRY(out.put(c.currentVersion));
      return PutVector(out, c.current, 256);
    case kTemperature:
      KALP_TRY(out.put(c.temperatureMode));
      return PutVector(out, c.temperature, 256);
    case kBias:
      KALP_TRY(out.put(c.biasEnabled));
      return PutVector(out, c.bias);
    default:
      return KALP_ST_UNSUPPORTED;
  }
}

KalpStatus HSCDTD602A::setCompensation(uint32_t id, Bytes value) {
  Compensation& c = compensation_;
  switch (id) {
    case kChargerVersion:
      c.chargerVersion = value[0];
      KALP_LOG("Enable Charger Compensation - Version %u", static_cast<unsigned>(value[0]));
      return KALP_ST_OK;
    case kChargerCoefficient:
      if (c.chargerVersion != 2) {
        return KALP_ST_UNSUPPORTED;
      }
      c.chargerCoefficient = FromQ16(value.as<int32_t>());
      return KALP_ST_OK;
    case kChargerOffset:
      c.chargerOffset = Vector3At(value, 0);
      return KALP_ST_OK;
    case kLoad: {
      const uint8_t mode = value[0];
      KALP_CHECK(mode != 1 || value.size() == 28, KALP_ST_BAD_ARGUMENT);
      c.loadMode = mode;
      c.loadA = Vector3At(value, 4);
      c.loadB = mode == 1 ? Vector3At(value, 16) : std::array<float, 3>{};
      return KALP_ST_OK;
    }
    case kLoadScale:
      if (c.loadMode >= 2) {
        return KALP_ST_UNSUPPORTED;
      }
      c.loadScale = FromQ16(value.as<int32_t>());
      return KALP_ST_OK;
    case kLock:
      post_.locked = value[0] != 0;
      return KALP_ST_OK;
    case kCurrent:
      c.currentVersion = value.as<uint32_t>();
      c.current = Vector3At(value, 4, 1.0f / 256);
      return KALP_ST_OK;
    case kPresentCurrent:
      c.currentPresent = static_cast<float>(value.as<int64_t>()) / kQ16One;
      c.currentEnabled = true;
      return KALP_ST_OK;
    case kTemperature:
      c.temperatureMode = value.as<uint32_t>();
      c.temperature = Vector3At(value, 4, 1.0f / 256);
      return KALP_ST_OK;
    case kBias:
      c.biasEnabled = value.as<uint32_t>();
      c.bias = Vector3At(value, 4);
      return KALP_ST_OK;
    default:
      break;
  }
  // The post-correction stays as it is while locked.
  KALP_CHECK(!post_.locked, KALP_ST_BUSY);
  switch (id) {
    case kMatrixEnable:
      post_.matrixEnabled = value[0] != 0;
      if (!post_.matrixEnabled) {
        post_.matrix = PostCorrection{}.matrix;
      }
      return KALP_ST_OK;
    case kOffsetEnable:
      post_.offsetEnabled = value[0] != 0;
      if (!post_.offsetEnabled) {
        post_.offset = {};
      }
      return KALP_ST_OK;
    case kMatrix:
      std::memcpy(post_.matrix.data(), value.data() + 4, sizeof post_.matrix);
      return KALP_ST_OK;
    case kOffset:
      post_.offset = value.as<Vector>(4);
      return KALP_ST_OK;
    default:
      return KALP_ST_UNSUPPORTED;
  }
}

// The chain, in µT: the charger's offset, the load's, the factory's cross-axis matrix, the
// supply current's, the temperature's, and a bias.
HSCDTD602A::Vector3 HSCDTD602A::calibrate(Vector3 v, float temperatureWord) const {
  const Compensation& c = compensation_;
  if (c.chargerVersion == 2) {
    for (size_t i = 0; i < 3; ++i) {
      v[i] -= c.chargerOffset[i] * c.chargerCoefficient;
    }
  }
  if (c.loadMode <= 1) {
    const Vector3& load = c.loadScale < 0 ? c.loadA : c.loadB;
    for (size_t i = 0; i < 3; ++i) {
      v[i] += c.loadScale * load[i];
    }
  }
  if (remapMode() != 1 && remapMode() != 2) {
    const Vector3 before = v;
    for (size_t i = 0; i < 3; ++i) {
      v[i] = crossAxisInverse_[i][0] * before[0] + crossAxisInverse_[i][1] * before[1] +
             crossAxisInverse_[i][2] * before[2];
    }
  }
  if (c.currentEnabled && c.currentVersion != 0) {
    for (size_t i = 0; i < 3; ++i) {
      v[i] -= c.current[i] * (c.currentPresent - c.currentBaseline);
    }
  }
  if (c.temperatureMode == 2) {
    const float t = temperatureWord * 0.03125f - 20;
    v[0] += v[0] * 0.0003f * t;
    v[2] += v[2] * 0.0009f * t;
  } else if (c.temperatureMode == 1) {
    const float t = temperatureWord * 0.03125f;
    for (size_t i = 0; i < 3; ++i) {
      v[i] -= c.temperature[i] * t;
    }
  }
  if (remapMode() == 1 && c.biasEnabled != 0) {
    for (size_t i = 0; i < 3; ++i) {
      v[i] -= c.bias[i];
    }
  }
  return v;
}

void HSCDTD602A::postCorrect(Vector& v) {
  if (post_.offsetEnabled) {
    for (size_t i = 0; i < 3; ++i) {
      v[i] -= ToQ16(FromQ16(post_.offset[i]) * compensation_.chargerCoefficient);
    }
  }
  if (post_.matrixEnabled) {
    const Vector before = v;
    for (size_t i = 0; i < 3; ++i) {
      int64_t sum = 0;
      for (size_t k = 0; k < 3; ++k) {
        sum += static_cast<int64_t>(post_.matrix[i][k]) * before[k];
      }
      v[i] = static_cast<int32_t>(sum >> 16);
    }
  }
}

}  // namespace lumo
