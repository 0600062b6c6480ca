#pragma once

#include "HistoryRing.h"
#include "ReadingFeed.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <vector>

// /api/status and each event of /api/events: connection state, the time of the
// poll, and while connected the status in the form of `zephractl status --json`
// and the supply's latest status history. Without a supply "status" and
// "supplyHistory" are null: nothing stale is ever served.
nlohmann::json liveDocument(const LiveSample& sample);
// Its text, rendered once per snapshot (Rendering::json) for every output.
const std::string& liveDocumentText(const LiveSample& sample);
// The live documents this process rendered, whoever asked.
uint64_t liveDocumentsRendered();

// /api/history: the points as columns (times in Unix ms, volts, degrees), null
// where no supply answered, plus what the ring holds at most.
nlohmann::json historyDocument(const std::vector<HistoryPoint>& points, size_t capacity,
                               int64_t intervalMs);

// /metrics: `zephractl status --format prometheus` while connected, then
// zephra_up and the scrape counter, which count also while no supply answers.
// All but the counter is rendered once per snapshot.
std::string metricsText(const LiveSample& sample, uint64_t scrapes);
