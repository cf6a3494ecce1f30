#include <cmath>
#include <numbers>

#include "irisk/drivers/lens/control/lens_matrix.h"
#include "irisk/drivers/nvm/CNVMParserSectionBases.h"
#include "vrm/log/report.h"

namespace irisk {

namespace {

constexpr uint8_t kModelMirroredX = 1;  // x translation and every angle mirrored
constexpr uint8_t kModelMirroredZ = 2;  // z translation and the x and z angles mirrored
constexpr double kRadiansPerDegree = std::numbers::pi / 180.0;

}  // namespace

void CNVMParserExtCalBase::Euler2Rot(const Coordinate3D& angles, double (*rotation)[3]) {
  // The sines and cosines are taken in single precision, as the modules' tools took them.
  const auto cosine = [](double a) { return static_cast<double>(std::cos(static_cast<float>(a))); };
  const auto sine = [](double a) { return static_cast<double>(std::sin(static_cast<float>(a))); };
  const double cx = cosine(angles.x), sx = sine(angles.x);
  const double cy = cosine(angles.y), sy = sine(angles.y);
  const double cz = cosine(angles.z), sz = sine(angles.z);
  double rx[9] = {1, 0, 0, 0, cx, -sx, 0, sx, cx};
  double ry[9] = {cy, 0, sy, 0, 1, 0, -sy, 0, cy};
  double rz[9] = {cz, -sz, 0, sz, cz, 0, 0, 0, 1};
  double zy[9];
  dMatrix mx{3, 3, rx}, my{3, 3, ry}, mz{3, 3, rz}, mzy{3, 3, zy};
  dMatrix out{3, 3, &rotation[0][0]};
  dMatrixMult(&mz, &my, &out);
  for (int i = 0; i < 9; ++i) {
    zy[i] = (&rotation[0][0])[i];
  }
  dMatrixMult(&mzy, &mx, &out);
}

uint8_t CNVMParserExtCalBase::CoordinateConvertByModel(uint8_t model, Coordinate3D& t,
                                                       Coordinate3D& r) const {
  Coordinate3D angles{};
  switch (model) {
    case kCommonModel:
      return kCommonModel;
    case kModelMirroredX:
      angles = {-r.x, -r.y, -r.z};
      t.x = -t.x;
      break;
    case kModelMirroredZ:
      angles = {-r.x, r.y, -r.z};
      t.z = -t.z;
      break;
    default:
      VRM_ERROR("%s: %s: unsupported model number %u", Name(), "CoordinateConvertByModel",
                unsigned{model});
      return kCommonModel;
  }
  double rotation[3][3];
  Euler2Rot(
      {angles.x * kRadiansPerDegree, angles.y * kRadiansPerDegree, angles.z * kRadiansPerDegree},
      rotation);
  // The angles of the transposed matrix, read off the matrix itself: the inverse rotation, in
  // the common axes.
  const double squares = rotation[1][2] * rotation[1][2] + rotation[2][2] * rotation[2][2];
  r.x = std::atan2(rotation[1][2], rotation[2][2]) / kRadiansPerDegree;
  r.y = std::atan2(-rotation[0][2], static_cast<double>(std::sqrt(static_cast<float>(squares)))) /
        -kRadiansPerDegree;
  r.z = std::atan2(rotation[0][1], rotation[0][0]) / -kRadiansPerDegree;
  return kCommonModel;
}

}  // namespace irisk
