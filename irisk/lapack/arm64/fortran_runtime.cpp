// What the LAPACK archives need from a Fortran runtime and a C library beyond picolibc.
//
// Debian's libgfortran is built for Linux (threads, files, signals), so an image does not link it.
// Of its entry points, the routines that this firmware calls reach only string concatenation
// (when they build option strings for ILAENV). The reference XERBLA would print and STOP through
// the runtime's I/O: it is replaced here. Nothing in these routines allocates or exits, so no heap
// or exit hook is needed.
#include <cstddef>
#include <cstring>

extern "C" {

/// LAPACK's handler for an illegal argument. The reference one stops the program; here the routine
/// returns with its INFO argument negative (the argument's number), which every caller checks.
void xerbla_(const char* /*routine*/, const int* /*argument*/, size_t /*routineLength*/) {}

/// dest(1:destLength) = s1 // s2, blank-padded or cut at destLength, as gfortran lays out
/// character concatenation.
void _gfortran_concat_string(size_t destLength, char* dest, size_t length1, const char* s1,
                             size_t length2, const char* s2) {
  if (length1 >= destLength) {
    std::memcpy(dest, s1, destLength);
    return;
  }
  std::memcpy(dest, s1, length1);
  dest += length1;
  destLength -= length1;
  if (length2 >= destLength) {
    std::memcpy(dest, s2, destLength);
    return;
  }
  std::memcpy(dest, s2, length2);
  std::memset(dest + length2, ' ', destLength - length2);
}

}  // extern "C"
