// The GPU's hardware power estimator: a model of each performance state's dynamic and leakage
// power, from the state's two rows of the host's tables and the die temperature, written into the
// GPU at every power-up, state change and controller period, and at power-up the fixed weights of
// its counter groups. Only a GPU whose SoC measures its energy has one to program. Runs on the
// power thread or the thread that runs a power transition.
#include <cmath>

#include "base/arithmetic.h"
#include "grenn/abi/power.h"
#include "grenn/core/state.h"
#include "grenn/gpu/init_sequence.h"
#include "grenn/hardware/gpu_registers.h"
#include "grenn/power/power_internal.h"

namespace grenn {
namespace {

using base::Register32;
using base::Register64;

constexpr Register64 kDynamic{0x10ec0};
constexpr Register64 kLeakage{0x10f70};
constexpr Register64 kControl{0x10ec8};
constexpr Register64 kEnable{0x10ea0};
constexpr Register64 kEventPair[2] = {{0x10eb0}, {0x10eb8}};
constexpr Register64 kCalibration[5] = {{0x10f20}, {0x10f38}, {0x10f40}, {0x10f48}, {0x10f50}};
constexpr Register64 kFirstParameters[2] = {{0x10f28}, {0x10f30}};
constexpr uint64_t kModeBitsMask = 0xf3cc00021;
constexpr float kDynamicFactor = 0.013421773f;
constexpr float kEuler = 2.7182817f;

/// x squared times (x / 1000) to the power 0.2; the small power in double precision.
float shaped(uint32_t x) {
  const auto fx = static_cast<float>(x);
  return fx * fx * static_cast<float>(std::pow(static_cast<double>(x) / 1000, 0.2));
}

float exponential(float power) { return std::pow(kEuler, power); }

/// Float to u32 as the processor converts it: negative to 0, too large to all ones.
uint64_t u32(float value) { return base::SaturatingCast<uint32_t>(value); }

uint32_t shift_exponent() {
  const uint32_t word = grenn_state.host.config->shift_exponent;
  return word == 0 ? 15 : word < 13 ? 13 : word > 21 ? 21 : word;
}

/// The die temperature in whole degrees, from the first fallback register, below 0 taken as 0.
/// The power-state block keeps the thermal limiter's reading, which the host sees.
float die_temperature() {
  int32_t degrees = 0;
  if (hardware().fallback_temperature != 0) {
    const base::RegisterBlock fallback(hardware().fallback_temperature);
    degrees = (static_cast<int32_t>(fallback.Read(Register32{0}) << 17) >> 17) / 64;
  }
  return degrees < 0 ? 0.0f : static_cast<float>(degrees);
}

uint64_t dynamic_word(unsigned state) {
  const abi::HardwareRecord& h = hardware();
  const uint32_t x = h.x_rows[state].value;
  const uint32_t y = h.y_rows[state].value;
  uint64_t low = u32(kDynamicFactor * shaped(x));
  if (x < h.model_threshold) {
    low |= uint64_t{u32((h.m_factors[state] - 1) * kDynamicFactor * shaped(y))} << 16;
  }
  const float scale =
      std::ldexp(1.0f, static_cast<int>(shift_exponent())) * 0.004f / 1000 / 1000 / 10;
  const uint64_t high = u32(scale * shaped(x));
  return high << 32 | (low & 0xffffffff);
}

uint64_t leakage_word(unsigned state, float t) {
  const abi::HardwareRecord& h = hardware();
  const abi::PowerStateBlock& p = block();
  const auto x = static_cast<float>(h.x_rows[state].value);
  const auto y = static_cast<float>(h.y_rows[state].value);
  const float k = h.k_factors[state];
  float e1 = p.dynamic_scale * 0.03746495f * exponential(0.0011283023f * x + 0.027894473f * t);
  uint64_t high = 0;
  if (h.x_rows[state].value < h.model_threshold) {
    const float e2 = exponential(0.0014071588f * y + 0.029945618f * t);
    high = uint64_t{u32(k * (p.leakage_scale * 0.025137544f * e2) / y / 0.004f /
                        (h.m_factors[state] - 1))}
           << 16;
  } else {
    e1 += p.leakage_scale * 0.012091409f * exponential(0.0033241252f * x + 0.021101402f * t);
  }
  return high | u32(k * e1 / x / 0.004f);
}

struct Write {
  uint32_t offset;
  uint64_t value;
  bool wide;
};
constexpr uint64_t kGroupStart = 0x700;

/// The estimator's fixed weights, group by group, in the order the GPU takes them.
constexpr Write kFixedSetup[] = {
    {0x10ed0, 0, true},
    {0x10ed8, 0x0040201008040201, true},
    {0x10ee0, 0x1111111111111111, true},
    {0x10ee8, 0, true},
    {0x10ef0, 0, true},
    // The first group goes on in fixed_setup() with the control register's bits 23 and 22.
    {0x12300, kGroupStart, false},
    {0x12390, 40, true},
    {0x12398, 16, true},
    {0x123a0, 28, true},
    {0x123a8, 89, true},
    {0x123b0, 19, true},
    {0x123b8, 35, true},
    {0x123c0, 563, true},
    {0x12388, 1, true},
    {0x13b00, kGroupStart, false},
    {0x13b40, 1, true},
    {0x13b48, 11, true},
    {0x13b38, 1, true},
    {0x1aa48, 129, true},
    {0x1aa50, 8, true},
    {0x1aa58, 2, true},
    {0x1aa40, 1, true},
    {0x1a638, 1023, true},
    {0x1a640, 15, true},
    {0x1a630, 1, true},
    {0x16bb0, 1023, true},
    {0x16ba8, 11, true},
    {0x16ba0, 1, true},
    {0x1af00, kGroupStart, false},
    {0x1af30, 0, true},
    {0x1af28, 1, true},
    {0x1b300, kGroupStart, false},
    {0x1b330, 0, true},
    {0x1b328, 1, true},
    {0x11c00, kGroupStart, false},
    {0x11d90, 12, true},
    {0x11d98, 22, true},
    {0x11da0, 6, true},
    {0x11da8, 1, true},
    {0x11db0, 6, true},
    {0x11db8, 4, true},
    {0x11dc0, 8, true},
    {0x11dc8, 6, true},
    {0x11dd0, 19, true},
    {0x11dd8, 30, true},
    {0x11de0, 12, true},
    {0x11de8, 12, true},
    {0x11df0, 7, true},
    {0x11e08, 4, true},
    {0x11e10, 17, true},
    {0x11e18, 42, true},
    {0x11e20, 51, true},
    {0x11e28, 4, true},
    {0x11e30, 1, true},
    {0x11e38, 23, true},
    {0x11e40, 5, true},
    {0x11d88, 1, true},
    {0x13f00, kGroupStart, false},
    {0x13f40, 33, true},
    {0x13f48, 83, true},
    {0x13f38, 1, true},
    {0x1a300, kGroupStart, false},
    {0x1a360, 0, true},
    {0x1a368, 0, true},
    {0x1a370, 66, true},
    {0x1a378, 72, true},
    {0x1a358, 1, true},
    {0x13300, kGroupStart, false},
    {0x13330, 12, true},
    {0x13328, 1, true},
    {0x18b00, kGroupStart, false},
    {0x18b90, 57, true},
    {0x18b98, 28, true},
    {0x18ba0, 922, true},
    {0x18ba8, 0, true},
    {0x18bb0, 1, true},
    {0x18bb8, 59, true},
    {0x18bc0, 51, true},
    {0x18b88, 1, true},
    {0x15800, kGroupStart, false},
    {0x158c8, 4, true},
    {0x158d0, 1, true},
    {0x158d8, 37, true},
    {0x158a0, 81, true},
    {0x158b0, 56, true},
    {0x158b8, 4, true},
    {0x15898, 1, true},
    {0x14fa8, 17, true},
    {0x14fb0, 82, true},
    {0x14fb8, 28, true},
    {0x14fc8, 5, true},
    {0x14f98, 41, true},
    {0x14fa0, 11, true},
    {0x14f90, 1, true},
    {0x14b00, kGroupStart, false},
    {0x14b80, 13, true},
    {0x14b88, 7, true},
    {0x14b90, 2, true},
    {0x14b70, 4, true},
    {0x14b78, 15, true},
    {0x14b68, 1, true},
};
/// Where the first group's own writes end and its second half begins.
constexpr unsigned kFirstGroupSplit = 5;

void write(const Write& w) {
  const base::RegisterBlock gpu = grenn_gpu();
  if (w.wide) {
    gpu.Write(Register64{w.offset}, w.value);
  } else {
    gpu.Write(Register32{w.offset}, static_cast<uint32_t>(w.value));
  }
}

void fixed_setup() {
  const base::RegisterBlock gpu = grenn_gpu();
  for (unsigned i = 0; i < kFirstGroupSplit; ++i) {
    write(kFixedSetup[i]);
  }
  gpu.SetBits(kControl, uint64_t{1} << 23);
  gpu.Write(Register64{0x10ef8}, 0x000f000000000000);
  gpu.Write(Register64{0x10f00}, 0x000f000000000000);
  gpu.Write(Register64{0x10f08}, 0x0f111111);
  gpu.Write(Register64{0x10f10}, 0x000f2222);
  gpu.Write(Register64{0x10f18}, 0x0000f333);
  gpu.SetBits(kControl, uint64_t{1} << 22);
  for (unsigned i = kFirstGroupSplit; i < std::size(kFixedSetup); ++i) {
    write(kFixedSetup[i]);
  }
}

/// The host's calibration and mode words, taken anew when it changed them.
void load_parameters() {
  abi::PowerStateBlock& p = block();
  const abi::ConfigBlock& config = *grenn_state.host.config;
  const base::RegisterBlock gpu = grenn_gpu();
  const base::RegisterBlock murno = murno_block();
  const bool changed = p.estimator_changed != 0;
  murno.SetBits(murno::kCounterSets, 1u << 16);
  if (changed) {
    p.estimator_changed = 0;
    p.calibration[1] = config.calibration_b;
    p.calibration[2] = config.calibration_c;
  }
  gpu.Write(kFirstParameters[0], p.calibration[1]);
  gpu.Write(kFirstParameters[1], p.calibration[2]);
  gpu.Modify(kControl, 0x1f, 7);
  if (p.second_counters == 0) {
    return;
  }
  murno.SetBits(murno::kCounterSets, 1u << 17);
  if (changed) {
    p.calibration[0] = config.calibration_a;
    p.calibration[3] = config.calibration_d;
    p.calibration[4] = config.calibration_e;
    p.calibration_f = config.calibration_f;
    p.calibration_g = config.calibration_g;
    p.estimator_mode = config.estimator_mode;
  }
  const uint64_t words[5] = {p.calibration[0], p.calibration[3], p.calibration[4], p.calibration_f,
                             p.calibration_g};
  for (unsigned i = 0; i < 5; ++i) {
    gpu.Write(kCalibration[i], words[i]);
  }
  gpu.Modify(kControl, kModeBitsMask, p.estimator_mode);
}

}  // namespace

void grenn_estimator_update(uint32_t kind, uint32_t state) {
  const abi::PowerStateBlock& p = block();
  if (p.energy_counters == 0 || !grenn_power_managed() || kind < 1 || kind > 3 ||
      state >= abi::kMaxStates) {
    return;
  }
  const base::RegisterBlock gpu = grenn_gpu();
  const float t = die_temperature();
  if (kind <= 2) {
    gpu.Write(kDynamic, dynamic_word(state));
  }
  gpu.Write(kLeakage, leakage_word(state, t));
  if (kind != 1) {
    return;
  }
  fixed_setup();
  load_parameters();
  gpu.SetBits(kEnable, 5);
  const base::RegisterBlock murno = murno_block();
  murno.Read(murno::kCounterLatch);
  const uint64_t* pair = grenn_energy_event_pair();
  gpu.Write(kEventPair[0], pair[0]);
  gpu.Write(kEventPair[1], pair[1]);
  murno.Modify(murno::kCounterLatch, 0xff, 1);
}

}  // namespace grenn
