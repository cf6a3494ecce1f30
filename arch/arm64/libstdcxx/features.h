// The compiler's C++ headers expect glibc. The few headers in this folder put them on picolibc.
#pragma once

#include <sys/features.h>

#define __GLIBC_PREREQ(major, minor) 0
