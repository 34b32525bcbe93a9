// The order in which the library's static objects are built at load; they are
// destroyed in the reverse order at unload. Every static object with a
// constructor or destructor that matters names its place here, so the order
// never depends on link order.
#pragma once

#if defined(__GNUC__)
#define OXEL_STATIC_ORDER(place) __attribute__((init_priority(place)))
#else
#define OXEL_STATIC_ORDER(place)
#endif

// Raw sequence files: the result translation table first, so it outlives the
// manager, whose deletion at unload closes every raw file still open.
#define OXEL_ORDER_RAW_RESULT_TABLE 1001
#define OXEL_ORDER_RAW_FILE_MANAGER 1002

// AVI container library. The default chunk and form handlers come before the
// file manager, so they are still usable while its destructor completes every
// file left open; the log comes before the manager, so its closing line is
// written after the last file was closed.
// Test and fuzz programs only: the folder such a process logs into is set
// before the log looks for it.
#define OXEL_ORDER_TEST_LOG_FOLDER 1100
#define OXEL_ORDER_RIFF_DEFAULT_HANDLERS 1101
#define OXEL_ORDER_AVI_LOG 1102
#define OXEL_ORDER_AVI_FILE_MANAGER 1103
