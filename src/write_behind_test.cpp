#include "write_behind.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>

namespace {

constexpr std::int64_t MIB = 1 << 20;

// Waits window after window on a disk whose throughput (bytes per second)
// is `rate` of the amount in flight, until `total` bytes are written back.
WriteBehindPace simulate(std::int64_t bound, std::int64_t total,
                         const std::function<double(std::int64_t)>& rate)
{
    WriteBehindPace pace;
    pace.bound = bound;
    double now = 1e9;
    for (std::int64_t back = WRITE_BEHIND_WINDOW; back <= total; back += WRITE_BEHIND_WINDOW) {
        now += static_cast<double>(WRITE_BEHIND_WINDOW) * 1e9 / rate(pace.limit);
        write_behind_waited(pace, back, static_cast<std::int64_t>(now));
    }
    return pace;
}

struct PaceCase {
    const char* disk;
    std::int64_t bound;
    std::int64_t total;                        // written back in all
    std::function<double(std::int64_t)> rate;  // of the amount in flight
    std::int64_t limit;                        // where it ends
    bool settled;
};

const PaceCase PACE_CASES[] = {
    // Below the start of pacing, the limit stays put whatever the disk does.
    {"fast when more is in flight, small image", 1024 * MIB, WRITE_BEHIND_PACE_START - WRITE_BEHIND_WINDOW,
     [](std::int64_t limit) { return static_cast<double>(limit) * 10; }, WRITE_BEHIND_FIRST_LIMIT, false},
    // Faster with more in flight up to 64 MiB, then no faster: the last
    // doubling is taken back.
    {"saturates at 64 MiB", 1024 * MIB, 4096 * MIB,
     [](std::int64_t limit) { return static_cast<double>(limit < 64 * MIB ? limit : 64 * MIB) * 10; },
     64 * MIB, true},
    // The same pace whatever is in flight: back to where it started.
    {"flat", 1024 * MIB, 4096 * MIB, [](std::int64_t) { return 200.0 * MIB; }, WRITE_BEHIND_FIRST_LIMIT,
     true},
    // Gains of less than a tenth do not count.
    {"gains of 5 %", 1024 * MIB, 4096 * MIB,
     [](std::int64_t limit) { return 200.0 * MIB * (limit > WRITE_BEHIND_FIRST_LIMIT ? 1.05 : 1.0); },
     WRITE_BEHIND_FIRST_LIMIT, true},
    // Ever faster: it stops at the bound.
    {"ever faster, bounded", 128 * MIB, 4096 * MIB,
     [](std::int64_t limit) { return static_cast<double>(limit) * 10; }, 128 * MIB, true},
    // A bound no larger than the start leaves nothing to grow.
    {"bound at the start", WRITE_BEHIND_FIRST_LIMIT, 4096 * MIB,
     [](std::int64_t limit) { return static_cast<double>(limit) * 10; }, WRITE_BEHIND_FIRST_LIMIT, true},
};

TEST(WriteBehindPace, FollowsTheDisk)
{
    for (const PaceCase& c : PACE_CASES) {
        const WriteBehindPace pace = simulate(c.bound, c.total, c.rate);
        EXPECT_EQ(pace.limit, c.limit) << c.disk;
        EXPECT_EQ(pace.settled, c.settled) << c.disk;
        EXPECT_LE(pace.limit, c.bound) << c.disk;
    }
}

TEST(WriteBehindPace, AClockThatDoesNotMoveTellsNothing)
{
    WriteBehindPace pace;
    pace.bound = 1024 * MIB;
    for (std::int64_t back = WRITE_BEHIND_WINDOW; back <= 1024 * MIB; back += WRITE_BEHIND_WINDOW)
        write_behind_waited(pace, back, 5);
    EXPECT_EQ(pace.limit, WRITE_BEHIND_FIRST_LIMIT);
    EXPECT_FALSE(pace.settled);
}

TEST(WriteBehindPace, BoundIsAQuarterOfTheDirtyLimitInWholeWindows)
{
    const struct {
        std::int64_t dirty_limit;
        std::int64_t bound;
    } cases[] = {
        {-1, WRITE_BEHIND_FIRST_LIMIT},
        {0, WRITE_BEHIND_FIRST_LIMIT},
        {40 * MIB, WRITE_BEHIND_FIRST_LIMIT},
        {64 * MIB, WRITE_BEHIND_FIRST_LIMIT},
        {100 * MIB, 24 * MIB},
        {4700 * MIB, 1168 * MIB},
    };
    for (const auto& c : cases)
        EXPECT_EQ(write_behind_bound(c.dirty_limit), c.bound) << c.dirty_limit;
}

}  // namespace
