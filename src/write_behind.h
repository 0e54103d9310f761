// How much of an output the write-behind keeps handed to the disk and not yet
// waited for: it starts at two windows, and once enough has been written
// back to tell, it grows as long as the disk's throughput grows with it, up
// to a bound that the run takes from the system's dirty-page limit. Plain
// arithmetic on byte counts and times, which the caller measures.
#ifndef UNFCD_WRITE_BEHIND_H_
#define UNFCD_WRITE_BEHIND_H_

#include <cstdint>

// The write-behind waits for the disk a window at a time.
inline constexpr std::int64_t WRITE_BEHIND_WINDOW = 8 << 20;
// What it starts with in flight: the window being filled and the one before.
inline constexpr std::int64_t WRITE_BEHIND_FIRST_LIMIT = 2 * WRITE_BEHIND_WINDOW;
// Until this much has been waited for, the amount stays where it started: a
// smaller image ends with its flush, which waits for all of it anyway, and
// the first few windows show the disk's own cache rather than its pace.
inline constexpr std::int64_t WRITE_BEHIND_PACE_START = 64 << 20;

struct WriteBehindPace {
    std::int64_t limit = WRITE_BEHIND_FIRST_LIMIT;  // handed over and not waited for, at most
    std::int64_t bound = -1;                        // what `limit` may grow to; -1: not known yet
    std::int64_t round_bytes = -1;                  // written back when this round began; -1 for none yet
    std::int64_t round_time = 0;                    // the time then, in nanoseconds
    std::int64_t last_rate = 0;                     // bytes a millisecond in the last round; 0 for none
    bool settled = false;                           // the limit stays as it is
};

// The bound on the amount in flight for a system whose dirty-page limit is
// `dirty_limit` bytes (-1 when it cannot be told): a quarter of it, in whole
// windows, never below the first limit.
std::int64_t write_behind_bound(std::int64_t dirty_limit);

// Tells `pace` that `written_back` bytes of the output are now on the disk,
// at `now` nanoseconds of a steady clock; from WRITE_BEHIND_PACE_START on,
// its bound must be known. Each round lasts until one limit's worth more has
// been written back: when it was faster than the round before by a tenth,
// the limit doubles (up to the bound); when not, it goes back to the one
// before and stays there.
void write_behind_waited(WriteBehindPace& pace, std::int64_t written_back, std::int64_t now);

#endif  // UNFCD_WRITE_BEHIND_H_
