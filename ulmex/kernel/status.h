// The status word that every Ulmex call returns.
//
// Bit 31 marks an error. Other non-zero values tell which of several successful outcomes
// happened, so test with the predicates rather than against 0.

#pragma once

#include <cstdint>

using ULX_status = uint32_t;

inline constexpr ULX_status ULX_ST_OK = 0;

inline constexpr ULX_status ULX_ST_NO_WAITER = 0x00020001;
inline constexpr ULX_status ULX_ST_ALREADY_OWNED = 0x00020002;
inline constexpr ULX_status ULX_ST_SIGNALED = 0x00020003;
inline constexpr ULX_status ULX_ST_WAITER_PRESENT = 0x00020004;

inline constexpr ULX_status ULX_ST_INVALID_PARAMETER = 0x80000001;
inline constexpr ULX_status ULX_ST_MISALIGNED = 0x80000002;
inline constexpr ULX_status ULX_ST_FAILED = 0x80000003;
inline constexpr ULX_status ULX_ST_BUFFER_TOO_SMALL = 0x80000004;
inline constexpr ULX_status ULX_ST_NO_MEMORY = 0x80000005;
inline constexpr ULX_status ULX_ST_BUSY = 0x80000006;
inline constexpr ULX_status ULX_ST_NOT_READY = 0x80000007;
inline constexpr ULX_status ULX_ST_NO_THREAD = 0x80000008;
inline constexpr ULX_status ULX_ST_ALREADY_INITIALIZED = 0x80000009;
inline constexpr ULX_status ULX_ST_IO_ERROR = 0x8000000a;
inline constexpr ULX_status ULX_ST_NOT_SUPPORTED = 0x8000000b;
inline constexpr ULX_status ULX_ST_NOT_FOUND = 0x8000000c;
inline constexpr ULX_status ULX_ST_IN_USE = 0x8000000d;
inline constexpr ULX_status ULX_ST_FULL = 0x8000000e;
inline constexpr ULX_status ULX_ST_TIMEOUT = 0x8000000f;
inline constexpr ULX_status ULX_ST_EMPTY = 0x80000010;
inline constexpr ULX_status ULX_ST_NOT_ALLOCATED = 0x80000012;
inline constexpr ULX_status ULX_ST_BAD_CHECKSUM = 0x80000014;
inline constexpr ULX_status ULX_ST_WAIT_ABORTED = 0x80020011;

constexpr bool ULX_ST_IS_ERROR(ULX_status status) { return (status >> 31) != 0; }
constexpr bool ULX_ST_IS_SUCCESS(ULX_status status) { return !ULX_ST_IS_ERROR(status); }

/// How thread keys and thread mutexes fail: a plain number, not a status word.
inline constexpr int ULX_THREAD_ERROR = 3;
