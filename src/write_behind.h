// How much of an output the write-behind keeps handed to the disk and not yet
// waited for: two windows, for as long as the disk keeps up with the copy;
// once the copy has spent a good part of its time waiting for the disk, what
// the disk writes back in about a second at its pace so far, up to a bound
// that the run takes from the system's dirty-page limit. Plain arithmetic on
// byte counts and times, which the caller measures.
//
// A disk that keeps up gains nothing from more in flight, so the output holds
// no more of the page cache than it needs. A disk that others write to as
// well makes the copy wait behind their bursts: a second's worth in flight
// keeps it busy with this output meanwhile. On a slow device a second's worth
// is a window or two, so the dots keep to the device's pace and the final
// flush waits for no more than about a second of writing.
#ifndef UNFCD_WRITE_BEHIND_H_
#define UNFCD_WRITE_BEHIND_H_

#include <cstdint>

// The write-behind waits for the disk a window at a time.
inline constexpr std::int64_t WRITE_BEHIND_WINDOW = 8 << 20;
// What it starts with in flight, and never goes below: the window being
// filled and the one before.
inline constexpr std::int64_t WRITE_BEHIND_FIRST_LIMIT = 2 * WRITE_BEHIND_WINDOW;
// Until this much has been waited for, the amount stays where it started: a
// smaller image ends with its flush, which waits for all of it anyway, and
// the first few windows show the disk's own cache rather than its pace.
inline constexpr std::int64_t WRITE_BEHIND_PACE_START = 64 << 20;
// How long a stretch of writing the amount in flight stands for, once it
// follows the disk, in nanoseconds.
inline constexpr std::int64_t WRITE_BEHIND_AHEAD_TIME = 1'000'000'000;
// It follows the disk once the copy has waited for it for a quarter of the
// time since the pace began to be measured, and at least this long
// (nanoseconds): a single hiccup of a disk that keeps up does not count.
inline constexpr std::int64_t WRITE_BEHIND_WAITING_MIN = 250'000'000;

struct WriteBehindPace {
    std::int64_t limit = WRITE_BEHIND_FIRST_LIMIT;  // handed over and not waited for, at most
    std::int64_t bound = -1;                        // what `limit` may grow to; -1: not known yet
    std::int64_t start_bytes = -1;                  // written back when the pace began; -1: not yet
    std::int64_t start_time = 0;                    // the time then, in nanoseconds
    std::int64_t waited = 0;                        // nanoseconds spent waiting since then
    bool following = false;                         // the limit follows the disk's pace
};

// The bound on the amount in flight for a system whose dirty-page limit is
// `dirty_limit` bytes (-1 when it cannot be told): a quarter of it, in whole
// windows, never below the first limit.
std::int64_t write_behind_bound(std::int64_t dirty_limit);

// Tells `pace` that `written_back` bytes of the output are now on the disk,
// at `now` nanoseconds of a steady clock, after a wait of `waited`
// nanoseconds; from WRITE_BEHIND_PACE_START on, its bound must be known. The
// pace is measured from the first such call on. Once the waits since then
// add up to a quarter of the time and to WRITE_BEHIND_WAITING_MIN, the limit
// follows the disk for the rest of the output: what its pace writes back in
// WRITE_BEHIND_AHEAD_TIME, in whole windows, from the first limit up to the
// bound.
void write_behind_waited(WriteBehindPace& pace, std::int64_t written_back, std::int64_t now,
                         std::int64_t waited);

#endif  // UNFCD_WRITE_BEHIND_H_
