// Ordinary requests to a running `zephractl serve` while slow clients hold
// connections: IDLE connections that send nothing and TRICKLE connections
// that send a header line every 2 s, from 127.0.0.2 upwards (30 an address),
// reopened whenever the server closes them (its header deadline). Requests
// from 127.0.0.1 (a new connection each, as a scrape without keep-alive)
// give the latency percentiles; the server's RSS is read while they are held.
//   serve_slow_bench PORT SERVER_PID [SECONDS=20] [IDLE=1000] [TRICKLE=200]
#include "LoopbackConnect.h"

#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {
using Clock = std::chrono::steady_clock;

// Reads the VmRSS line of the process's status file; stol skips the blanks before the number and
// stops at the unit after it. Returns -1 when the file cannot be read or has no such line.
long residentKib(int pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

// One held connection. A negative socket means it is not connected, and the holder thread tries it
// again on its next pass.
struct Slow {
    int socket = -1;
    std::string source;
    bool trickles = false;
};

// Connects from the slot's own source address. A trickler sends its request line at once but never
// the blank line that would end the headers, so its request stays incomplete.
void open(Slow& slow, int port) {
    slow.socket = connectFrom(port, slow.source);
    if (slow.socket >= 0 && slow.trickles) {
        // The size less 1 leaves out the terminating null. MSG_NOSIGNAL makes a send to a closed
        // connection fail instead of ending the program with SIGPIPE.
        const char line[] = "GET /api/status HTTP/1.1\r\n";
        (void)!send(slow.socket, line, sizeof line - 1, MSG_NOSIGNAL);
    }
}
} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr,
                     "usage: serve_slow_bench PORT SERVER_PID [SECONDS] [IDLE] [TRICKLE]\n");
        return 2;
    }
    const int port = std::atoi(argv[1]);
    const int pid = std::atoi(argv[2]);
    const int seconds = std::clamp(argc > 3 ? std::atoi(argv[3]) : 20, 1, 300);
    const int idle = std::clamp(argc > 4 ? std::atoi(argv[4]) : 1000, 0, 5000);
    const int trickle = std::clamp(argc > 5 ? std::atoi(argv[5]) : 200, 0, 5000);
    // Each held connection takes a file descriptor, and the default 1200 exceed a common soft
    // limit of 1024, so the soft limit is raised to the hard one before the first is opened.
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);

    std::vector<Slow> slow(static_cast<size_t>(idle + trickle));
    for (size_t i = 0; i < slow.size(); ++i) {
        slow[i].source = "127.0.0." + std::to_string(2 + i / 30);
        // The idle connections fill the front of the vector and the tricklers the rest; the holder
        // relies on this when it picks a trickler by index.
        slow[i].trickles = i >= static_cast<size_t>(idle);
        open(slow[i], port);
    }
    std::atomic<bool> done{false};
    std::atomic<long> reopened{0};
    // From here until the join only this thread touches the slow vector, which therefore has no
    // lock.
    std::thread holder([&] {
        size_t next = 0;
        while (!done) {
            // A twentieth of the tricklers every 100 ms: each one every 2 s.
            for (size_t k = 0; k < slow.size(); ++k) {
                Slow& s = slow[k];
                pollfd p{s.socket, POLLIN, 0};
                char buffer[512];
                // The poll does not wait, so recv is called only when there is something to read
                // or the connection has ended. A result of 0 or less means closed or broken; any
                // bytes received are thrown away.
                if (s.socket < 0 ||
                    (::poll(&p, 1, 0) > 0 && recv(s.socket, buffer, sizeof buffer, 0) <= 0)) {
                    if (s.socket >= 0)
                        close(s.socket);
                    open(s, port);
                    ++reopened;
                }
            }
            // The added 1 keeps a line going out on each pass when there are fewer than 20
            // tricklers; 200 of them give 11 lines. The test for trickle > 0 also keeps the
            // remainder below from dividing by zero.
            for (int k = 0; k < trickle / 20 + 1 && trickle > 0; ++k, ++next) {
                // With 1000 idle and 200 trickling, next 0 is slot 1000, 199 is slot 1199 and 200
                // starts again at slot 1000.
                Slow& s = slow[static_cast<size_t>(idle) + next % static_cast<size_t>(trickle)];
                const std::string line = "X-Trickle: " + std::to_string(next) + "\r\n";
                (void)!send(s.socket, line.data(), line.size(), MSG_NOSIGNAL);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });

    std::vector<double> latencies;
    long failures = 0, rssHeld = -1;
    // The clock starts after the slow connections were tried once, so opening them does not
    // shorten the measured time.
    const auto start = Clock::now();
    const auto end = start + std::chrono::seconds(seconds);
    for (long i = 0; Clock::now() < end; ++i) {
        httplib::Client client("127.0.0.1", port);
        client.set_connection_timeout(5);
        client.set_read_timeout(5);
        const auto before = Clock::now();
        auto result = client.Get(i % 2 == 0 ? "/api/status" : "/metrics");
        const auto after = Clock::now();
        if (!result || result->status != 200)
            ++failures;
        else
            latencies.push_back(std::chrono::duration<double, std::milli>(after - before).count());
        // Read once, after the first request that ends past the middle of the run (10 s of 20),
        // when the slow clients have been held for a while. A failed read leaves -1 and is tried
        // again after the next request.
        if (rssHeld < 0 && after - start > std::chrono::seconds(seconds) / 2)
            rssHeld = residentKib(pid);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // The holder must have ended before the sockets are counted and closed, or it could reopen one
    // meanwhile.
    done = true;
    holder.join();
    size_t open = 0;
    for (const Slow& s : slow)
        open += s.socket >= 0;
    for (const Slow& s : slow)
        if (s.socket >= 0)
            close(s.socket);

    std::sort(latencies.begin(), latencies.end());
    const auto percentile = [&](double p) {
        return latencies.empty() ? 0.0
                                 : latencies[std::min(latencies.size() - 1,
                                                      static_cast<size_t>(p * latencies.size()))];
    };
    std::printf("slow clients: %d idle + %d trickling (%zu open at the end, %ld reopened after "
                "the server closed them)\n",
                idle, trickle, open, reopened.load());
    std::printf("ordinary requests from 127.0.0.1 meanwhile: %zu answered, %ld failed; latency "
                "ms: p50 %.2f, p99 %.2f, max %.2f\n",
                latencies.size(), failures, percentile(0.5), percentile(0.99),
                latencies.empty() ? 0.0 : latencies.back());
    std::printf("server RSS with them held: %ld KiB\n", rssHeld);
    return failures == 0 && !latencies.empty() ? 0 : 1;
}
