#include "devicelib/dorvane/exchange_clock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>

namespace zarvo::dorvane {
namespace {

using time_point = exchange_clock::time_point;

time_point played_now;

time_point read_played_now()
{
    return played_now;
}

// A download of full frames at a steady pace, played on a clock of the
// test's own under the link's real bounds: near the low-speed rate, where a
// paced device on a busy machine cannot tell the rule's margin from the
// machine's.
struct paced_answer_row {
    const char* name;
    // One piece of this many bytes each interval, the first at once.
    std::size_t piece;
    std::chrono::milliseconds interval;
    bool whole;
};

void PrintTo(const paced_answer_row& row, std::ostream* os)
{
    *os << row.name;
}

constexpr std::size_t full_body = 16383;
constexpr int played_frames = 12;

// Reads the answer as the client does (each frame's header, its body in
// the clock's steps, the host's status after it) and returns the frames
// read before a wait of the clock ran out.
int frames_read(const paced_answer_row& row)
{
    played_now = time_point{} + std::chrono::hours(1);
    const time_point start = played_now;
    exchange_clock clock(&read_played_now);
    clock.begin(exchange_bounds{}, false);
    std::size_t offset = 0;
    const auto arrival = [&](std::size_t byte) {
        return start + row.interval * static_cast<long>(byte / row.piece);
    };
    // The next n bytes within wait: none may come after its end, nor
    // after a gap longer than its idle wait.
    const auto take = [&](std::size_t n, const exchange_wait& wait) {
        const time_point first = std::max(arrival(offset), played_now);
        const time_point last = arrival(offset + n - 1);
        auto gap = first - played_now;
        if (last > first)
            gap = std::max<time_point::duration>(gap, row.interval);
        if (wait.idle_ms >= 0 && gap > std::chrono::milliseconds(wait.idle_ms))
            return false;
        if (last >= wait.until)
            return false;
        played_now = std::max(played_now, last);
        offset += n;
        return true;
    };
    for (int frame = 0; frame < played_frames; ++frame) {
        clock.await_answer();
        if (!take(2, clock.header()))
            return frame;
        clock.moved(2);
        const time_point header_at = played_now;
        for (std::size_t got = 0; got < full_body;) {
            const std::size_t step = std::min(full_body - got, clock.step());
            if (!take(step, clock.body(true, header_at)))
                return frame;
            clock.moved(step);
            got += step;
        }
        // The host's status goes at once.
        clock.moved(4);
    }
    return played_frames;
}

class ExchangeClockPace : public ::testing::TestWithParam<paced_answer_row> {};

TEST_P(ExchangeClockPace, CutsOnlyBelowTheLowSpeedRate)
{
    const paced_answer_row& row = GetParam();
    EXPECT_EQ(frames_read(row), row.whole ? played_frames : 0);
}

// The rule: 16 KiB within 30 s, about 550 bytes a second. A frame at 850
// or 600 bytes a second takes longer than a frame's bound (10 s), which
// only ends a stall.
INSTANTIATE_TEST_SUITE_P(
    Rows, ExchangeClockPace,
    ::testing::Values(paced_answer_row{"sixteen_kib_a_second", 16384, std::chrono::seconds(1),
                                       true},
                      paced_answer_row{"850_bytes_a_second", 850, std::chrono::seconds(1), true},
                      paced_answer_row{"600_bytes_a_second", 600, std::chrono::seconds(1), true},
                      paced_answer_row{"500_bytes_a_second", 500, std::chrono::seconds(1), false},
                      // One byte just inside each idle wait.
                      paced_answer_row{"a_byte_each_9_s", 1, std::chrono::seconds(9), false}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace zarvo::dorvane
