// The C++ library knows nothing of our kernels' threads.
#pragma once

#include <bits/gthr-single.h>
