#include "write_behind.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>

namespace {

constexpr std::int64_t MIB = 1 << 20;

// A copy of `copy` bytes a second onto a disk whose throughput (bytes a
// second) is `rate` of the amount in flight, window after window until
// `total` bytes are written back: each window takes the slower of the two,
// and the copy waits for the difference. `hiccup`, if not 0, is one wait of
// that many nanoseconds more at the window that ends at 256 MiB.
WriteBehindPace simulate(std::int64_t bound, std::int64_t total, double copy,
                         const std::function<double(std::int64_t)>& rate, double hiccup = 0)
{
    WriteBehindPace pace;
    pace.bound = bound;
    const double window = static_cast<double>(WRITE_BEHIND_WINDOW);
    double now = 1e9;
    for (std::int64_t back = WRITE_BEHIND_WINDOW; back <= total; back += WRITE_BEHIND_WINDOW) {
        const double copying = window * 1e9 / copy;
        const double writing = window * 1e9 / rate(pace.limit);
        double waited = writing > copying ? writing - copying : 0;
        if (back == 256 * MIB)
            waited += hiccup;
        now += copying + waited;
        write_behind_waited(pace, back, static_cast<std::int64_t>(now), static_cast<std::int64_t>(waited));
    }
    return pace;
}

std::function<double(std::int64_t)> steady(double mib_per_second)
{
    return [=](std::int64_t) { return mib_per_second * MIB; };
}

struct PaceCase {
    const char* disk;
    std::int64_t bound;
    std::int64_t total;                        // written back in all
    double copy;                               // MiB a second
    std::function<double(std::int64_t)> rate;  // of the amount in flight
    std::int64_t limit;                        // where it ends
};

const PaceCase PACE_CASES[] = {
    // A disk that keeps up: two windows are enough.
    {"keeps up", 1024 * MIB, 4096 * MIB, 1000, steady(2000), WRITE_BEHIND_FIRST_LIMIT},
    // Below the start of pacing, the limit stays put whatever the disk does.
    {"slower, small image", 1024 * MIB, WRITE_BEHIND_PACE_START - WRITE_BEHIND_WINDOW, 10000, steady(200),
     WRITE_BEHIND_FIRST_LIMIT},
    // The copy waits: a second's worth of the disk's pace, in whole windows.
    {"steady at 200 MiB/s", 1024 * MIB, 4096 * MIB, 1000, steady(200), 200 * MIB},
    {"steady at 100 MiB/s", 1024 * MIB, 4096 * MIB, 1000, steady(100), 96 * MIB},
    // A slow device keeps the first limit: the dots keep to its pace.
    {"steady at 20 MiB/s", 1024 * MIB, 256 * MIB, 1000, steady(20), WRITE_BEHIND_FIRST_LIMIT},
    {"steady at 4 MiB/s", 1024 * MIB, 128 * MIB, 1000, steady(4), WRITE_BEHIND_FIRST_LIMIT},
    // Faster than the bound allows.
    {"steady at 2000 MiB/s, bounded", 1024 * MIB, 4096 * MIB, 10000, steady(2000), 1024 * MIB},
    // A disk shared with other writers gives more to whoever has more in
    // flight: the amount grows with what it gets, up to the bound.
    {"faster with more in flight", 512 * MIB, 16384 * MIB, 10000,
     [](std::int64_t limit) { return static_cast<double>(limit) * 2; }, 512 * MIB},
    // A bound no larger than the start leaves nothing to grow.
    {"bound at the start", WRITE_BEHIND_FIRST_LIMIT, 4096 * MIB, 10000, steady(200),
     WRITE_BEHIND_FIRST_LIMIT},
};

TEST(WriteBehindPace, FollowsTheDiskOnceTheCopyWaits)
{
    for (const PaceCase& c : PACE_CASES) {
        const WriteBehindPace pace = simulate(c.bound, c.total, c.copy * MIB, c.rate);
        EXPECT_EQ(pace.limit, c.limit) << c.disk;
        EXPECT_LE(pace.limit, c.bound) << c.disk;
    }
}

TEST(WriteBehindPace, WaitsMustAddUpToAQuarterOfTheTime)
{
    // A disk that keeps up but for one hiccup of 200 ms, early, when that
    // is more than a quarter of the time so far: too short to count.
    EXPECT_EQ(simulate(1024 * MIB, 4096 * MIB, 1000 * MIB, steady(2000), 200e6).limit,
              WRITE_BEHIND_FIRST_LIMIT);
    // One of 400 ms then is a disk that did not keep up: it follows.
    EXPECT_EQ(simulate(1024 * MIB, 4096 * MIB, 1000 * MIB, steady(2000), 400e6).limit, 904 * MIB);
    // A disk a tenth slower than the copy: it waits longer than the least
    // that counts, but only a tenth of the time.
    EXPECT_EQ(simulate(1024 * MIB, 4096 * MIB, 1000 * MIB, steady(900)).limit, WRITE_BEHIND_FIRST_LIMIT);
    // Waits of a quarter of the time, but too short in all to count: a
    // short image on a disk a little slower than the copy.
    EXPECT_EQ(simulate(1024 * MIB, 128 * MIB, 1000 * MIB, steady(700)).limit, WRITE_BEHIND_FIRST_LIMIT);
    // The same disk over a larger image: it follows.
    EXPECT_EQ(simulate(1024 * MIB, 4096 * MIB, 1000 * MIB, steady(700)).limit, 696 * MIB);
}

TEST(WriteBehindPace, AClockThatDoesNotMoveTellsNothing)
{
    WriteBehindPace pace;
    pace.bound = 1024 * MIB;
    for (std::int64_t back = WRITE_BEHIND_WINDOW; back <= 1024 * MIB; back += WRITE_BEHIND_WINDOW)
        write_behind_waited(pace, back, 5, 1'000'000);
    EXPECT_EQ(pace.limit, WRITE_BEHIND_FIRST_LIMIT);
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
