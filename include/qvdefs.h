/* Common definitions of the exported camera-capture interface. */
#ifndef QVDEFS_H
#define QVDEFS_H

#include <stdint.h>

#if defined(_WIN32)
#include <wchar.h>
typedef wchar_t QVWCHAR; /* UTF-16 code unit */
#define QV_EXPORT __declspec(dllexport)
#else
#ifdef __cplusplus
typedef char16_t QVWCHAR; /* UTF-16 code unit */
#else
typedef uint16_t QVWCHAR; /* UTF-16 code unit */
#endif
#define QV_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
#define QV_EXTERN_C extern "C"
#define QV_NOEXCEPT noexcept
#else
#define QV_EXTERN_C
#define QV_NOEXCEPT
#endif

/* Building the library exports the functions; callers only import them. */
#ifdef OXEL_TOOLS_BUILDING
#define QV_API QV_EXTERN_C QV_EXPORT
#else
#define QV_API QV_EXTERN_C
#endif

#endif /* QVDEFS_H */
