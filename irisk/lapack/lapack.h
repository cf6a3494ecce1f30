// The LAPACK routines that this firmware calls, declared as gfortran passes their arguments: every
// argument by reference, matrices column-major, and each CHARACTER argument followed at the end by
// its length.
#pragma once

#include <cstddef>

extern "C" {

void dbdsqr_(const char* uplo, const int* n, const int* ncvt, const int* nru, const int* ncc,
             double* d, double* e, double* vt, const int* ldvt, double* u, const int* ldu,
             double* c, const int* ldc, double* work, int* info, size_t uploLength);

void ssyevx_(const char* jobz, const char* range, const char* uplo, const int* n, float* a,
             const int* lda, const float* vl, const float* vu, const int* il, const int* iu,
             const float* abstol, int* m, float* w, float* z, const int* ldz, float* work,
             const int* lwork, int* iwork, int* ifail, int* info, size_t jobzLength,
             size_t rangeLength, size_t uploLength);

}  // extern "C"
