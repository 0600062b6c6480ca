#pragma once

#include "PowerInsight.h"
#include "ReadingSource.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

// The documents a snapshot is served as. Which function makes each is the
// render part's (ReadingDocuments.h) and the serve log's (HistoryCsv.h).
enum class Rendering {
    json,          // the live document: /api/status, the event stream, MQTT's state
    metricsStatus, // /metrics before its scrape counter
    metricsPower,  // /metrics after it
    csvLine,       // the serve log's line
};
inline constexpr size_t renderingCount = 4;

// A snapshot's documents, each made once, on first use, by whichever thread
// asks first: std::call_once makes the others wait for that one and then
// share its text. A copy of a snapshot starts with none made, and none is
// assigned over. made() counts the documents of each kind this process made.
class Renderings {
public:
    Renderings() = default;
    Renderings(const Renderings&) {}
    // A document once made stays: assigning another snapshot over one would
    // keep serving the old texts.
    Renderings& operator=(const Renderings&) = delete;

    template <class Make> const std::string& get(Rendering which, Make&& make) const {
        const auto index = static_cast<size_t>(which);
        std::call_once(once_[index], [&] {
            texts_[index] = make();
            madeCount_[index].fetch_add(1, std::memory_order_relaxed);
        });
        return texts_[index];
    }
    static uint64_t made(Rendering which) {
        return madeCount_[static_cast<size_t>(which)].load(std::memory_order_relaxed);
    }

private:
    mutable std::array<std::once_flag, renderingCount> once_;
    mutable std::array<std::string, renderingCount> texts_;
    static inline std::array<std::atomic<uint64_t>, renderingCount> madeCount_{};
};

// One reading as every output sees it: what the supply said, and what the
// feed's rules made of it; never changed once published but for its
// documents, which are made as the first output asks for each.
struct LiveSample : SupplyReading {
    uint64_t sequence = 0; // 0: nothing read yet; each reading adds one
    int64_t timeMs = 0;    // Unix time of the reading, milliseconds
    // When it was read on the monotonic clock (milliseconds from an arbitrary
    // start): for intervals and deadlines, which a change of the clock must not bend.
    int64_t monotonicMs = 0;
    // By the stored ignition limits; kept across readings for their hysteresis.
    IgnitionState ignition = IgnitionState::unknown;
    // The supply's latest status history and when it came (while connected),
    // shared by the snapshots until the next one comes.
    std::shared_ptr<const SupplyHistory> supplyHistory;
    int64_t supplyHistoryTimeMs = 0;
    // The battery and the shutdown as the feed's rules judge them.
    PowerState power;
    uint64_t startsSeen = 0; // engine starts this process saw
    Renderings documents;
};
using Snapshot = std::shared_ptr<const LiveSample>;
