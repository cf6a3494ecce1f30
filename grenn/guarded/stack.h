// The guarded stack's size, for assembly and C++ alike. Ours. 0 would mean no guarded mode.
#pragma once

#define GRENN_OLBRIN_STACK_BYTES 8192
