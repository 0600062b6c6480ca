#include "IsoTime.h"

#include <chrono>
#include <cstdio>
#include <ctime>

int64_t unixTimeMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::string isoTimeText(int64_t unixMs, bool withMilliseconds) {
    const int64_t seconds = unixMs >= 0 ? unixMs / 1000 : (unixMs - 999) / 1000;
    const int milliseconds = static_cast<int>(unixMs - seconds * 1000);
    const std::time_t time = static_cast<std::time_t>(seconds);
    std::tm parts{};
#ifdef _WIN32
    gmtime_s(&parts, &time);
#else
    gmtime_r(&time, &parts);
#endif
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", parts.tm_year + 1900,
                  parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec);
    std::string iso = text;
    if (withMilliseconds) {
        std::snprintf(text, sizeof text, ".%03d", milliseconds);
        iso += text;
    }
    return iso + "Z";
}
