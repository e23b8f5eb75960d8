#pragma once

// The most threads and resident memory this process has held while a peer
// played, sampled by the caller's own loop.

#include "tests/support/process_resources.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <fstream>
#include <thread>

namespace zarvo::test {

constexpr std::size_t mib = std::size_t{1} << 20;
// What a peer that does not behave may cost the host. A few threads of the
// driver and the core come and go while a device is looked at; hundreds
// mean one thread per event.
constexpr std::size_t peer_thread_allowance = 32;
constexpr std::size_t peer_memory_allowance = 64 * mib;
constexpr auto peer_stop_allowance = std::chrono::seconds(5);

inline std::size_t resident_bytes()
{
    std::ifstream statm("/proc/self/statm");
    std::size_t pages = 0;
    std::size_t resident = 0;
    statm >> pages >> resident;
    return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

struct process_peaks {
    std::size_t threads_before = process_resources{}.threads;
    std::size_t memory_before = resident_bytes();
    std::size_t threads = threads_before;
    std::size_t memory = memory_before;

    void sample()
    {
        threads = std::max(threads, process_resources{}.threads);
        memory = std::max(memory, resident_bytes());
    }
};

// Samples the peaks until done (a peer has had its say) or a minute has
// passed; false in the second case.
template <typename Done>
bool sample_until(process_peaks& peaks, Done done)
{
    const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!done() && std::chrono::steady_clock::now() < limit) {
        peaks.sample();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    peaks.sample();
    return done();
}

// How long stopping l took.
template <typename Listener>
std::chrono::steady_clock::duration timed_stop(Listener& l)
{
    const auto began = std::chrono::steady_clock::now();
    l.stop();
    return std::chrono::steady_clock::now() - began;
}

// The peaks and the time a stop took, against the allowances.
inline void expect_within_peer_bounds(const process_peaks& peaks,
                                      std::chrono::steady_clock::duration stop_took)
{
    EXPECT_LE(peaks.threads, peaks.threads_before + peer_thread_allowance)
        << "threads " << peaks.threads_before << " -> " << peaks.threads;
    EXPECT_LE(peaks.memory, peaks.memory_before + peer_memory_allowance)
        << "resident MiB " << peaks.memory_before / mib << " -> " << peaks.memory / mib;
    EXPECT_LT(stop_took, peer_stop_allowance)
        << "stop took " << std::chrono::duration_cast<std::chrono::milliseconds>(stop_took).count()
        << " ms";
}

} // namespace zarvo::test
