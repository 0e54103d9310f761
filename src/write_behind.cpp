// The write-behind's amount in flight (write_behind.h).
#include "write_behind.h"

#include <algorithm>

std::int64_t write_behind_bound(std::int64_t dirty_limit)
{
    const std::int64_t share = dirty_limit / 4 / WRITE_BEHIND_WINDOW * WRITE_BEHIND_WINDOW;
    return share > WRITE_BEHIND_FIRST_LIMIT ? share : WRITE_BEHIND_FIRST_LIMIT;
}

void write_behind_waited(WriteBehindPace& pace, std::int64_t written_back, std::int64_t now,
                         std::int64_t waited)
{
    if (written_back < WRITE_BEHIND_PACE_START)
        return;
    if (pace.start_bytes < 0) {
        pace.start_bytes = written_back;
        pace.start_time = now;
        return;
    }
    // A clock that did not move (or went back) tells nothing.
    const std::int64_t elapsed = now - pace.start_time;
    if (elapsed <= 0)
        return;
    if (waited > 0)
        pace.waited += waited;
    if (!pace.following) {
        if (pace.waited < WRITE_BEHIND_WAITING_MIN || pace.waited * 4 < elapsed)
            return;
        pace.following = true;
    }
    // Counted in windows, so that the product stays far from overflowing:
    // it would take some 9 * 10^9 windows (70 EiB).
    const std::int64_t windows = (written_back - pace.start_bytes) / WRITE_BEHIND_WINDOW;
    const std::int64_t ahead = windows * WRITE_BEHIND_AHEAD_TIME / elapsed * WRITE_BEHIND_WINDOW;
    pace.limit = std::max(WRITE_BEHIND_FIRST_LIMIT, std::min(ahead, pace.bound));
}
