// Byte offsets that the exception code shares with context.h, which asserts them.

#pragma once

#define CONTEXT_SAVED_BY_CALL 8
#define CONTEXT_LR 16
#define CONTEXT_ELR 48
#define CONTEXT_X0 64
#define CONTEXT_FPCR 304
#define CONTEXT_Q0 320

#define KERNEL_RUNNING 0
#define KERNEL_READY 8
