#include "CountdownNotice.h"
#include "AtomicFile.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <fstream>
#include <sstream>

namespace {
std::string pathIn(const std::string& folder) {
    return folder + "/" + countdownNoticeName;
}
} // namespace

bool writeCountdownNotice(const std::string& folder, const CountdownNotice& notice,
                          std::string& error) {
    const nlohmann::json document = {
        {"device", notice.device},
        {"railsOffAtMs", notice.railsOffAtMs},
        {"standbyOffAtMs", notice.standbyOffAtMs},
        {"mode", notice.mode},
        {"ignitionHighVolts", notice.ignitionHighVolts},
    };
    return writeFileAtomically(pathIn(folder), document.dump() + "\n", error);
}

void removeCountdownNotice(const std::string& folder) {
    std::remove(pathIn(folder).c_str());
}

std::optional<CountdownNotice> readCountdownNotice(const std::string& folder) {
    std::ifstream in(pathIn(folder));
    if (!in)
        return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    const nlohmann::json document = nlohmann::json::parse(text.str(), nullptr, false);
    if (!document.is_object())
        return std::nullopt;
    try {
        CountdownNotice notice;
        notice.device = document.at("device").get<std::string>();
        notice.railsOffAtMs = document.at("railsOffAtMs").get<int64_t>();
        notice.standbyOffAtMs = document.at("standbyOffAtMs").get<int64_t>();
        notice.mode = document.at("mode").get<int>();
        notice.ignitionHighVolts = document.at("ignitionHighVolts").get<double>();
        return notice;
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}
