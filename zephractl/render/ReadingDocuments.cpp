#include "ReadingDocuments.h"
#include "HistoryCsv.h"
#include "IsoTime.h"
#include "PowerDocuments.h"
#include "StatusFormats.h"

#include <atomic>
#include <cmath>
#include <string_view>

namespace {
// Volts as the status shows them: rounded to hundredths, as a JSON number.
double hundredths(float volts) {
    return std::round(static_cast<double>(volts) * 100.0) / 100.0;
}
} // namespace

namespace {
std::atomic<uint64_t> liveDocumentsMade{0};
} // namespace

uint64_t liveDocumentsRendered() {
    return liveDocumentsMade.load(std::memory_order_relaxed);
}

nlohmann::json liveDocument(const LiveSample& sample) {
    liveDocumentsMade.fetch_add(1, std::memory_order_relaxed);
    nlohmann::json document;
    document["sequence"] = sample.sequence;
    document["time"] = sample.timeMs ? nlohmann::json(isoTimeText(sample.timeMs)) : nullptr;
    document["timeMs"] = sample.timeMs;
    document["connected"] = sample.connected;
    document["device"] = sample.connected ? nlohmann::json(sample.device) : nullptr;
    document["status"] = sample.connected ? statusJson(sample.status) : nlohmann::json();
    if (sample.connected && sample.supplyHistory) {
        document["supplyHistory"] = {
            {"timeMs", sample.supplyHistoryTimeMs},
            {"markedPosition", sample.supplyHistory->markedPosition},
            {"entries", sample.supplyHistory->entries},
        };
    } else {
        document["supplyHistory"] = nullptr;
    }
    document["power"] = sample.connected ? powerJson(sample.power) : nlohmann::json();
    return document;
}

nlohmann::json historyDocument(const std::vector<HistoryPoint>& points, size_t capacity,
                               int64_t intervalMs) {
    nlohmann::json time = nlohmann::json::array(), input = nlohmann::json::array(),
                   ignition = nlohmann::json::array(), r3 = nlohmann::json::array(),
                   r5 = nlohmann::json::array(), r12 = nlohmann::json::array(),
                   temperature = nlohmann::json::array();
    for (const HistoryPoint& point : points) {
        time.push_back(point.timeMs);
        const StatusReading& reading = point.reading;
        if (!reading.valid) {
            for (auto* column : {&input, &ignition, &r3, &r5, &r12, &temperature})
                column->push_back(nullptr);
            continue;
        }
        input.push_back(hundredths(reading.inputVoltage));
        ignition.push_back(hundredths(reading.ignitionVoltage));
        r3.push_back(hundredths(reading.rail3V3));
        r5.push_back(hundredths(reading.rail5V));
        r12.push_back(hundredths(reading.rail12V));
        temperature.push_back(int{reading.temperature});
    }
    return {
        {"capacity", capacity},   {"intervalMs", intervalMs},
        {"count", points.size()}, {"timeMs", time},
        {"inputVoltage", input},  {"ignitionVoltage", ignition},
        {"rail3V3", r3},          {"rail5V", r5},
        {"rail12V", r12},         {"temperature", temperature},
    };
}

const std::string& liveDocumentText(const LiveSample& sample) {
    return sample.documents.get(Rendering::json, [&] { return liveDocument(sample).dump(); });
}

std::string metricsText(const LiveSample& sample, uint64_t scrapes) {
    const std::string& status = sample.documents.get(Rendering::metricsStatus, [&] {
        std::string text = sample.connected ? statusPrometheus(sample.status) : std::string();
        text += "# HELP zephra_up Whether the supply answered the latest status request (1) or "
                "not (0).\n"
                "# TYPE zephra_up gauge\n";
        text += sample.connected ? "zephra_up 1\n" : "zephra_up 0\n";
        return text;
    });
    const std::string& power = sample.documents.get(
        Rendering::metricsPower, [&] { return powerPrometheus(sample, sample.startsSeen); });
    const std::string scrapesLine = "zephra_serve_scrapes_total " + std::to_string(scrapes) + "\n";
    static constexpr std::string_view scrapesHead =
        "# HELP zephra_serve_scrapes_total Scrapes of /metrics served by this process.\n"
        "# TYPE zephra_serve_scrapes_total counter\n";
    std::string text;
    text.reserve(status.size() + scrapesHead.size() + scrapesLine.size() + power.size());
    text.append(status).append(scrapesHead).append(scrapesLine).append(power);
    return text;
}
