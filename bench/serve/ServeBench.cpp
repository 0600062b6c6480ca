// Load on a running `zephractl serve`, from this machine only: a fixed number
// of keep-alive connections ask for /metrics and /api/status in turn for a
// bounded time, then the requests per second and latency percentiles.
//   serve_bench PORT [CONNECTIONS=16] [SECONDS=10]
// The address is always 127.0.0.1.
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: serve_bench PORT [CONNECTIONS] [SECONDS]\n");
        return 2;
    }
    const int port = std::atoi(argv[1]);
    // Text that is not a number reads as 0 and is clamped to 1, so at least one thread runs.
    const int connections = std::clamp(argc > 2 ? std::atoi(argv[2]) : 16, 1, 256);
    const int seconds = std::clamp(argc > 3 ? std::atoi(argv[3]) : 10, 1, 120);
    using Clock = std::chrono::steady_clock;
    const auto end = Clock::now() + std::chrono::seconds(seconds);

    // One list for each connection: a thread appends only to its own, and the outer vector keeps
    // its size while they run, so no lock is needed.
    std::vector<std::vector<double>> latencies(connections);
    std::atomic<long> failures{0};
    std::vector<std::thread> threads;
    const auto start = Clock::now();
    for (int c = 0; c < connections; ++c) {
        // c is captured by value because the loop changes it while the threads start; the rest is
        // captured by reference and outlives them through the joins below.
        threads.emplace_back([&, c] {
            httplib::Client client("127.0.0.1", port);
            client.set_keep_alive(true);
            client.set_tcp_nodelay(true);
            client.set_read_timeout(5);
            const char* paths[] = {"/metrics", "/api/status"};
            // The deadline is checked only between requests, so one under way at the end still
            // finishes and counts.
            for (long i = 0; Clock::now() < end; ++i) {
                const auto before = Clock::now();
                auto result = client.Get(paths[i % 2]);
                const auto after = Clock::now();
                if (!result || result->status != 200)
                    ++failures;
                else
                    latencies[c].push_back(
                        std::chrono::duration<double, std::milli>(after - before).count());
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    // Taken after the joins, so the rate is divided by the time really spent, including requests
    // that ran past the deadline.
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();

    std::vector<double> all;
    for (const auto& list : latencies)
        all.insert(all.end(), list.begin(), list.end());
    std::sort(all.begin(), all.end());
    // Takes the sample at the truncated index: of 10 sorted samples, 0.5 picks index 5 and 0.99
    // picks index 9. The min keeps the index inside the list if p reaches 1.
    const auto percentile = [&](double p) {
        return all.empty() ? 0.0
                           : all[std::min(all.size() - 1, static_cast<size_t>(p * all.size()))];
    };
    std::printf("connections %d, %.1f s: %zu requests, %.0f requests/s, %ld failed\n", connections,
                elapsed, all.size(), all.size() / elapsed, failures.load());
    std::printf("latency ms: p50 %.2f, p90 %.2f, p99 %.2f, max %.2f\n", percentile(0.5),
                percentile(0.9), percentile(0.99), all.empty() ? 0.0 : all.back());
    // A run without a single answer counts as failed too.
    return failures.load() == 0 && !all.empty() ? 0 : 1;
}
