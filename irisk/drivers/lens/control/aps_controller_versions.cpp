// The versions of the scheduled focus controllers: their names, gain tables, fixed matrices and
// inner-loop settings.
#include <array>

#include "irisk/drivers/lens/control/CApsControllerKq.h"

namespace irisk {
namespace {

// Each row holds four K gains and two L gains for one grid frequency. kKq6xSchedule gives the grid
// as start 55, step 5 and a literal count of 9, so the rows cover 55 to 95 Hz, and adding or
// removing one means changing that count too.
constexpr sApsGainRow kKq6xRows[] = {
    {{-2.2318776f, -0.012009682f, -1.3139722f, 481.29987f}, {0.12605762f, -6.8476052f}},
    {{-1.5436046f, -0.0097890887f, -1.291034f, 406.17126f}, {0.13579646f, -9.7148275f}},
    {{-1.014635f, -0.0080650896f, -1.2663618f, 347.68863f}, {0.14510858f, -13.199382f}},
    {{-0.60160768f, -0.0067009907f, -1.2399844f, 301.27444f}, {0.15396632f, -17.345535f}},
    {{-0.27509743f, -0.0056041176f, -1.2119318f, 263.8234f}, {0.16234356f, -22.19364f}},
    {{-0.014561436f, -0.0047098398f, -1.1822358f, 233.16878f}, {0.17021565f, -27.780016f}},
    {{0.19469853f, -0.003971972f, -1.1509299f, 207.76141f}, {0.17755955f, -34.136818f}},
    {{0.36342758f, -0.003356802f, -1.118049f, 186.46989f}, {0.18435378f, -41.291954f}},
    {{0.49963191f, -0.0028392552f, -1.08363f, 168.45235f}, {0.19057852f, -49.268982f}},
};

// The Kq7X grids run from 55 to 100 Hz. Only their end rows are given; the rows between are ours,
// straight lines between the ends, which keep every column monotonic.
constexpr int kKq7xPoints = 10;
using Kq7xRows = std::array<sApsGainRow, kKq7xPoints>;

// Row i lies i / 9 of the way from first to last: for version 12, row 3 (70 Hz) gets K[3] =
// 804.8866 + (293.20377 - 804.8866) / 3, about 634.33. Row 0 equals first exactly because t is 0.
constexpr Kq7xRows Between(const sApsGainRow& first, const sApsGainRow& last) {
  Kq7xRows rows{};
  for (int i = 0; i < kKq7xPoints; ++i) {
    const float t = static_cast<float>(i) / static_cast<float>(kKq7xPoints - 1);
    for (int k = 0; k < 4; ++k) {
      rows[i].K[k] = first.K[k] + t * (last.K[k] - first.K[k]);
    }
    for (int k = 0; k < 2; ++k) {
      rows[i].L[k] = first.L[k] + t * (last.L[k] - first.L[k]);
    }
  }
  // Copied, because first + 1 * (last - first) can miss last by a rounding step in single
  // precision.
  rows[kKq7xPoints - 1] = last;
  return rows;
}

constexpr Kq7xRows kVersion12Rows = Between(
    {{-3.9575377f, -0.0089003500f, -1.0575547f, 804.8866f}, {0.026888564f, -2.3961868f}},
    {{-0.46701521f, -0.0013944696f, -0.70304614f, 293.20377f}, {0.043207604f, -12.184313f}});
constexpr Kq7xRows kVersion13Rows =
    Between({{-4.6094804f, -0.0076843449f, -0.94686091f, 879.14935f}, {0.018363945f, -1.5450109f}},
            {{-0.9144147f, -0.0011554178f, -0.5944643f, 340.22556f}, {0.030035581f, -7.3049464f}});
constexpr Kq7xRows kVersion17Rows = Between(
    {{-3.2583706f, -0.0088347569f, -1.0561507f, 564.31073f}, {0.029610993f, -2.6564429f}},
    {{-0.19170192f, -0.0013646815f, -0.70439971f, 202.84915f}, {0.047393017f, -13.760431f}});

// A schedule holds a pointer to its rows, not the rows themselves, so the tables above have to be
// named objects with static storage; a temporary from Between could not serve here.
constexpr sApsSchedule kVersion12 = {0.9f, 55.0f, 5.0f, kKq7xPoints, kVersion12Rows.data()};
constexpr sApsSchedule kVersion13 = {0.6f, 55.0f, 5.0f, kKq7xPoints, kVersion13Rows.data()};
constexpr sApsSchedule kVersion17 = {1.0f, 55.0f, 5.0f, kKq7xPoints, kVersion17Rows.data()};
constexpr sApsSchedule kFixed = {0.0f, 55.0f, 5.0f, 0, nullptr};

constexpr sInnerLoopParams kInnerLoopOff{};
constexpr sInnerLoopParams kInnerLoopOn = {
    1, 3.7737999f, -0.5095f, {0, {1, 0, 0, 0}}, {0, {1, 0, 0, 0}}};

// The constants that take the place of a gain schedule. a is written as a[row][column], whereas
// the kernels in blaslite.h expect column-by-column storage, so passing it to them with
// kBlasliteNoTranspose would multiply by the transpose.
struct sFixedKq7x {
  float a[4][4];
  float b[4];
  float outputGain;
};

// The empty braces make the fourth row zero; the fourth column and b[3] are zero too, which leaves
// the fourth state inert. The matrix is upper triangular, so its eigenvalues stand on the
// diagonal: 0.99999, 0.366, 0.886 and 0, all inside the unit circle.
constexpr sFixedKq7x kVersion14 = {{{0.99998993f, 0.00063071610f, -0.0013126648f, 0.0f},
                                    {0.0f, 0.3659313f, -2.1943798f, 0.0f},
                                    {0.0f, 0.0f, 0.88635552f, 0.0f},
                                    {}},
                                   {0.00022278984f, 0.37954456f, 0.0057194326f, 0.0f},
                                   266.74606f};
constexpr sFixedKq7x kVersion15 = {{{0.99998868f, 0.00059884391f, -0.0013367625f, 0.0f},
                                    {0.0f, 0.32271898f, -2.1879303f, 0.0f},
                                    {0.0f, 0.0f, 0.87308985f, 0.0f},
                                    {}},
                                   {0.0002147647f, 0.35932383f, 0.0060217762f, 0.0f},
                                   293.91101f};
constexpr sFixedKq7x kVersion16 = {{{0.99998868f, 0.00030455197f, -0.0010770077f, 0.0f},
                                    {0.0f, 0.043213919f, -1.4122207f, 0.0f},
                                    {0.0f, 0.0f, 0.86327106f, 0.0f},
                                    {}},
                                   {0.00014393896f, 0.19436696f, 0.0072051622f, 0.0f},
                                   816.41949f};

// Adds only a name to its base. The pointer is kept, not the text, so the string must outlive the
// controller, as the literals in CreateApsScheduledController do.
class CKq6xVersion final : public CApsControllerPositionStabilizationKq6X {
 public:
  explicit CKq6xVersion(const char* name) : name_(name) {}
  const char* getName() const override { return name_; }

 private:
  const char* name_;
};

class CKq7xVersion final : public CApsControllerPositionStabilizationKq7X {
 public:
  CKq7xVersion(const char* name, const sApsSchedule& schedule, const sInnerLoopParams& innerLoop)
      : CApsControllerPositionStabilizationKq7X(schedule, innerLoop), name_(name) {}
  // Chosen by the type of the second argument, so kVersion14 to kVersion16 come here. The base
  // gets kFixed, whose row count is 0 and row pointer null, together with the matrices.
  CKq7xVersion(const char* name, const sFixedKq7x& fixed, const sInnerLoopParams& innerLoop)
      : CApsControllerPositionStabilizationKq7X(kFixed, innerLoop, fixed.a, fixed.b,
                                                fixed.outputGain),
        name_(name) {}
  const char* getName() const override { return name_; }

 private:
  const char* name_;
};

}  // namespace

const sApsSchedule kKq6xSchedule = {20.0f, 55.0f, 5.0f, 9, kKq6xRows};

// Returns a new object that the caller owns, or null for a version outside 8 to 17, so the result
// must be checked before use.
CApsController* CreateApsScheduledController(uint32_t version) {
  switch (version) {
    // Versions 8 to 11 differ in name alone: the class takes no other argument.
    case 8:
      return new CKq6xVersion("ZV controller 01");
    case 9:
      return new CKq6xVersion("ZB controller 01");
    case 10:
      return new CKq6xVersion("ZQ controller 01");
    case 11:
      return new CKq6xVersion("ZH controller 01");
    case 12:
      return new CKq7xVersion("Kq7x Controller: MTM", kVersion12, kInnerLoopOff);
    case 13:
      return new CKq7xVersion("Kq7x Controller: ALPS", kVersion13, kInnerLoopOff);
    case 14:
      return new CKq7xVersion("Kq7x Controller: ALPS Low Q", kVersion14, kInnerLoopOff);
    case 15:
      return new CKq7xVersion("Kq7x Controller ALPS+MTM: C4.0", kVersion15, kInnerLoopOff);
    case 16:
      return new CKq7xVersion("Kq7x Controller ALPS+MTM: C4.1 w/ inner-loop", kVersion16,
                              kInnerLoopOn);
    case 17:
      return new CKq7xVersion("Kq7x Controller ZB-P: C4.1 w/ inner-loop", kVersion17, kInnerLoopOn);
    default:
      return nullptr;
  }
}

}  // namespace irisk
