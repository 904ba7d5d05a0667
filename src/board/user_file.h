// The board's user file as the pass and the undo work on it: the windows of records they
// lock and read, why a file found shorter stops them, and the operator's word when the
// flags could not go through a mapping.
#pragma once

#include <cstdint>
#include <string>

namespace wendlo {

// How many consecutive records the pass locks at once: a window short enough that
// another program waiting for one of them waits well under a millisecond longer.
//
// A run of windows that gave no flag is locked, and its length looked at, in larger
// pieces, up to kLongestWindow records: there, reading is all the lock covers, and a
// lock call per 64 records would cost more than the reading. A window that gives a flag
// sends the next back to kRecordWindow. A window is read kReadRecords at a time.
//
// The DOS host, in its one 64 KB segment, keeps smaller ones. A read is dear there (a
// DOS call, far more than the bytes it moves), so it reads as many records a call as
// the segment has room for. Its locked windows stay short, as every read a lock covers
// is a DOS call; unlocked (no SHARE), a window's look at the length is the one call it
// adds, so they grow to kLongestUnlockedWindow.
#if defined(WENDLO_SMALL_MEMORY)
inline constexpr uint32_t kRecordWindow = 8;
inline constexpr uint32_t kLongestWindow = 16;
inline constexpr uint32_t kLongestUnlockedWindow = 128;
inline constexpr uint32_t kReadRecords = 8;
#else
inline constexpr uint32_t kRecordWindow = 64;
inline constexpr uint32_t kLongestWindow = 1024;
inline constexpr uint32_t kLongestUnlockedWindow = kLongestWindow;
inline constexpr uint32_t kReadRecords = 1024;
#endif

// Boards append users and never shorten the file: one shorter than at an earlier look
// (another program cut it, or put a shorter file in its place: a backup copied over it, a
// truncate) may have taken the run's work with it. The pass and the undo look for that
// (CheckNotShorter, StopShortened in platform/record_file.h) and stop, never a success.

// The operator's word when flags went to the file as bytes, and why (Dos::StoresUnmapped).
inline std::string UnmappedNotice(const char* why) {
  return std::string("USER.LST could not be mapped (") + why +
         "); each flag was written as one byte after a look at the file's length";
}

}  // namespace wendlo
