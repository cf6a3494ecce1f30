// Complex numbers in double precision for the filter and plant design. A value type; every
// operator gives a new value. The trigonometric parts of the functions below round their angle to
// single precision, as the servo designs were worked out with; exponentials, powers, arc tangents
// and roots stay double.
#pragma once

namespace irisk {

class CComplex {
 public:
  constexpr CComplex() = default;
  constexpr CComplex(double real, double imaginary) : re_(real), im_(imaginary) {}

  void SetReal(double value) { re_ = value; }
  void SetImaginary(double value) { im_ = value; }
  double GetReal() const { return re_; }
  double GetImaginary() const { return im_; }
  double GetAbs() const;

  CComplex operator+(const CComplex& other) const;
  CComplex operator-(const CComplex& other) const;
  CComplex operator*(const CComplex& other) const;
  /// No test for a zero divisor: the result is then infinite or NaN.
  CComplex operator/(const CComplex& other) const;
  /// With a real number, + and - move the real part only; * and / scale both.
  CComplex operator+(double value) const;
  CComplex operator-(double value) const;
  CComplex operator*(double value) const;
  CComplex operator/(double value) const;

  /// The root of a real number: (sqrt x, 0) for x > 0, else (0, sqrt -x).
  static CComplex DoSqrt(double x);
  static CComplex DoExp(const CComplex& z);
  /// The principal branch: |z|^p at p times the four-quadrant angle of z.
  static CComplex DoPow(const CComplex& z, double p);
  static CComplex DoSine(const CComplex& z);
  static CComplex DoCosine(const CComplex& z);

 private:
  double re_ = 0.0;
  double im_ = 0.0;
};

}  // namespace irisk
