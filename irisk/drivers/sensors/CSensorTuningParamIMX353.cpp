// The IMX353's tuning tables. The board-162 tables are neutral values of ours.

#include "irisk/drivers/sensors/CSensorTuningParamIMX353.h"

#include "irisk/bases/tuning_sensor_ids.h"
#include "irisk/drivers/board/board_identity.h"

namespace irisk {
namespace {

/// Board 162's highlight recovery: the generic pair's switches, values of ours.
constexpr sHRDConfig kHRDBoard[2] = {{.enable = {0, 1}, .values = {}},
                                     {.enable = {1, 0}, .values = {}}};

/// Board 162's kernels: the third kernel with 12 in the centre and -3 two pixels above, below,
/// left and right of it.
constexpr sBCFPurpleFringeCoeff PurpleFringeBoard() {
  sBCFPurpleFringeCoeff coeff{};
  coeff.kernel[2][2][2] = 12;
  coeff.kernel[2][0][2] = -3;
  coeff.kernel[2][4][2] = -3;
  coeff.kernel[2][2][0] = -3;
  coeff.kernel[2][2][4] = -3;
  return coeff;
}
constexpr sBCFPurpleFringeCoeff kPurpleFringeBoard = PurpleFringeBoard();

/// The four boards' focus-statistics configurations; they start as the generic one.
constinit sAfStatsConfig afStatsConfigs[4] = {DefaultAfStatsConfig(), DefaultAfStatsConfig(),
                                              DefaultAfStatsConfig(), DefaultAfStatsConfig()};

sAfStatsConfig& AfStatsConfigOfBoard() {
  switch (BoardIdentityGet().board) {
    case 162:
    case 164:
      return afStatsConfigs[0];
    case 172:
    case 173:
      return afStatsConfigs[1];
    case 194:
    case 195:
      return afStatsConfigs[2];
    default:
      return afStatsConfigs[3];
  }
}

bool OwnTablesBoard() {
  return BoardIdentityGet().board == CSensorTuningParamIMX353::kOwnTablesBoard;
}

}  // namespace

CSensorTuningParamIMX353::CSensorTuningParamIMX353(const char* name, vrm::CObject* parent)
    : CSensorTuningParamIMX343(name, parent) {
  tuningId_ = sensor_ids::kIMX353;
}

CSensorTuningParam* CSensorTuningParamIMX353::Create(const char* name, vrm::CObject* parent) {
  return new CSensorTuningParamIMX353(name, parent);
}

const sHRDConfig* CSensorTuningParamIMX353::HRDSetting(bool first) {
  if (OwnTablesBoard()) {
    return &kHRDBoard[first ? 0 : 1];
  }
  return CSensorTuningParamIMX343::HRDSetting(first);
}

const sBCFPurpleFringeCoeff* CSensorTuningParamIMX353::BCFPurpleFringeCoeffGet() {
  if (OwnTablesBoard()) {
    return &kPurpleFringeBoard;
  }
  return CSensorTuningParamIMX343::BCFPurpleFringeCoeffGet();
}

sAfStatsConfig* CSensorTuningParamIMX353::GetAfStatsConfig() { return &AfStatsConfigOfBoard(); }

void CSensorTuningParamIMX353::SetAfStatsConfigBayer2YCoeff(const int16_t* r, const int16_t* g,
                                                            const int16_t* b) {
  sAfStatsConfig& config = AfStatsConfigOfBoard();
  const int16_t* weights[] = {r, g, b};
  for (int i = 0; i < 3; ++i) {
    if (weights[i] != nullptr) {
      config.bayer2Y[i] = *weights[i];
    }
  }
}

}  // namespace irisk
