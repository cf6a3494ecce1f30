// Real radix-2 FFTs of 256 and 512 points, for the keyword front end and the motion features.
//
// Each takes N real samples and gives N/2 complex bins, scaled by 2: bins 1..N/2-1 hold twice the
// forward transform (exponent -2 pi i k t / N), and bin 0 holds 2 X[0] as its real part and
// 2 X[N/2] as its imaginary part. The output may be the input buffer. Neither call blocks or
// allocates; both may run in an interrupt handler.
#pragma once

namespace lumo {

/// One complex bin, as the transforms write it.
struct sFftBin {
  float re;
  float im;
};

void fft_real_256(const float* input, sFftBin* output);
void fft_real_512(const float* input, sFftBin* output);

}  // namespace lumo
