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

}  // namespace irisk
