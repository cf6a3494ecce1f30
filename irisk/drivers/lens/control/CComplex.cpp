#include "irisk/drivers/lens/control/CComplex.h"

#include <cmath>

namespace irisk {
namespace {

// The sine and cosine of an angle taken in single precision, widened again.
double SinF(double angle) { return static_cast<double>(std::sin(static_cast<float>(angle))); }
double CosF(double angle) { return static_cast<double>(std::cos(static_cast<float>(angle))); }

}  // namespace

double CComplex::GetAbs() const { return std::sqrt(re_ * re_ + im_ * im_); }

CComplex CComplex::operator+(const CComplex& o) const { return {re_ + o.re_, im_ + o.im_}; }
CComplex CComplex::operator-(const CComplex& o) const { return {re_ - o.re_, im_ - o.im_}; }
CComplex CComplex::operator*(const CComplex& o) const {
  return {re_ * o.re_ - im_ * o.im_, im_ * o.re_ + re_ * o.im_};
}
CComplex CComplex::operator/(const CComplex& o) const {
  const double d = o.re_ * o.re_ + o.im_ * o.im_;
  return {(re_ * o.re_ + im_ * o.im_) / d, (im_ * o.re_ - re_ * o.im_) / d};
}
CComplex CComplex::operator+(double v) const { return {re_ + v, im_}; }
CComplex CComplex::operator-(double v) const { return {re_ - v, im_}; }
CComplex CComplex::operator*(double v) const { return {re_ * v, im_ * v}; }
CComplex CComplex::operator/(double v) const { return {re_ / v, im_ / v}; }

CComplex CComplex::DoSqrt(double x) {
  return x > 0.0 ? CComplex(std::sqrt(x), 0.0) : CComplex(0.0, std::sqrt(-x));
}

CComplex CComplex::DoExp(const CComplex& z) {
  const double magnitude = std::exp(z.re_);
  return {magnitude * CosF(z.im_), magnitude * SinF(z.im_)};
}

CComplex CComplex::DoPow(const CComplex& z, double p) {
  const double magnitude = std::pow(z.GetAbs(), p);
  const double angle = p * std::atan2(z.im_, z.re_);
  return {magnitude * CosF(angle), magnitude * SinF(angle)};
}

// sin(a + ib) = sin a cosh b + i cos a sinh b, which is (e^iz - e^-iz) / 2i.
CComplex CComplex::DoSine(const CComplex& z) {
  return {SinF(z.re_) * std::cosh(z.im_), CosF(z.re_) * std::sinh(z.im_)};
}

// cos(a + ib) = cos a cosh b - i sin a sinh b.
CComplex CComplex::DoCosine(const CComplex& z) {
  return {CosF(z.re_) * std::cosh(z.im_), -SinF(z.re_) * std::sinh(z.im_)};
}

}  // namespace irisk
