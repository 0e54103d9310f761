// The write-behind's amount in flight (write_behind.h).
#include "write_behind.h"

std::int64_t write_behind_bound(std::int64_t dirty_limit)
{
    const std::int64_t share = dirty_limit / 4 / WRITE_BEHIND_WINDOW * WRITE_BEHIND_WINDOW;
    return share > WRITE_BEHIND_FIRST_LIMIT ? share : WRITE_BEHIND_FIRST_LIMIT;
}

void write_behind_waited(WriteBehindPace& pace, std::int64_t written_back, std::int64_t now)
{
    if (pace.settled || written_back < WRITE_BEHIND_PACE_START)
        return;
    if (pace.round_bytes < 0) {
        pace.round_bytes = written_back;
        pace.round_time = now;
        return;
    }
    const std::int64_t bytes = written_back - pace.round_bytes;
    if (bytes < pace.limit)
        return;
    // A clock that did not move (or went back) tells nothing: the round goes on.
    const std::int64_t elapsed = now - pace.round_time;
    if (elapsed <= 0)
        return;
    // In bytes a millisecond: whole numbers, and no round is large enough
    // for the product to overflow.
    const std::int64_t rate = bytes * 1'000'000 / elapsed;
    pace.round_bytes = written_back;
    pace.round_time = now;
    if (pace.last_rate != 0 && rate * 10 <= pace.last_rate * 11) {
        pace.limit /= 2;
        pace.settled = true;
        return;
    }
    pace.last_rate = rate;
    if (pace.limit * 2 > pace.bound) {
        pace.settled = true;
        return;
    }
    pace.limit *= 2;
}
