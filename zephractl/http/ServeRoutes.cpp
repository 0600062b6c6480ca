#include "ServeRoutes.h"
#include "EmbeddedAssets.h"
#include "HostCheck.h"
#include "PowerDocuments.h"
#include "ReadingDocuments.h"
#include "WebExtension.h"

#include <algorithm>
#include <charconv>
#include <limits>

namespace {
constexpr const char* jsonType = "application/json";
constexpr const char* metricsType = "text/plain; version=0.0.4; charset=utf-8";
constexpr const char* csvType = "text/csv; charset=utf-8";

// Headers every answer carries: the page loads only its own files, is not
// framed and sends no referrer; no CORS header, so other sites' pages cannot
// read the API from a browser.
void secure(HttpAnswer& answer) {
    answer.headers.emplace_back("X-Content-Type-Options", "nosniff");
    answer.headers.emplace_back("X-Frame-Options", "DENY");
    answer.headers.emplace_back("Referrer-Policy", "no-referrer");
    answer.headers.emplace_back("Content-Security-Policy",
                                "default-src 'self'; img-src 'self' data:; style-src 'self'; "
                                "connect-src 'self'; frame-ancestors 'none'; base-uri 'none'; "
                                "form-action 'none'");
}

HttpAnswer content(std::string body, const char* type, const char* cache = "no-store") {
    HttpAnswer answer;
    secure(answer);
    answer.headers.emplace_back("Content-Type", type);
    answer.headers.emplace_back("Cache-Control", cache);
    answer.body = std::move(body);
    return answer;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// %XX decoded ('+' too, in a query); false on a broken escape.
bool percentDecode(std::string_view text, bool query, std::string& out) {
    out.clear();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%') {
            if (i + 2 >= text.size())
                return false;
            const int high = hexValue(text[i + 1]), low = hexValue(text[i + 2]);
            if (high < 0 || low < 0)
                return false;
            out.push_back(static_cast<char>(high * 16 + low));
            i += 2;
        } else if (query && text[i] == '+') {
            out.push_back(' ');
        } else {
            out.push_back(text[i]);
        }
    }
    return true;
}

// The first value of name in a query, if any.
std::optional<std::string> queryValue(std::string_view query, std::string_view name) {
    while (!query.empty()) {
        const size_t amp = query.find('&');
        const std::string_view pair = query.substr(0, amp);
        const size_t equals = pair.find('=');
        std::string key, value;
        if (percentDecode(pair.substr(0, equals), true, key) && key == name) {
            if (equals == std::string_view::npos)
                return std::string();
            if (!percentDecode(pair.substr(equals + 1), true, value))
                return std::string("?");
            return value;
        }
        if (amp == std::string_view::npos)
            break;
        query.remove_prefix(amp + 1);
    }
    return std::nullopt;
}

// The period under way: it has not ended yet, its end is its latest reading.
nlohmann::json openPeriodJson(const Period& period) {
    nlohmann::json document = periodJson(period);
    document["ended"] = nullptr;
    return document;
}

// A query parameter as a whole decimal number in [low, high]; absent gives fallback.
bool numberParam(std::string_view query, const char* name, int64_t low, int64_t high,
                 int64_t fallback, int64_t& value) {
    const auto text = queryValue(query, name);
    if (!text) {
        value = fallback;
        return true;
    }
    const char* end = text->data() + text->size();
    auto [stop, error] = std::from_chars(text->data(), end, value);
    return error == std::errc() && stop == end && !text->empty() && value >= low && value <= high;
}

bool parseNumber(std::string_view text, uint64_t& value) {
    const char* end = text.data() + text.size();
    auto [stop, error] = std::from_chars(text.data(), end, value);
    return !text.empty() && error == std::errc() && stop == end;
}

// One byte range of "bytes=first-last", "bytes=first-" or "bytes=-suffix" over
// size bytes. Several ranges are answered whole (allowed by HTTP); an invalid
// or unsatisfiable one gets 416.
void applyRange(const std::string& range, HttpAnswer& answer) {
    const std::string_view whole = answer.content();
    const uint64_t size = whole.size();
    std::string_view spec = range;
    bool ok = spec.substr(0, 6) == "bytes=";
    spec.remove_prefix(ok ? 6 : 0);
    if (ok && spec.find(',') != std::string_view::npos)
        return;
    const size_t dash = spec.find('-');
    uint64_t first = 0, last = size == 0 ? 0 : size - 1;
    if (ok && dash != std::string_view::npos) {
        const std::string_view a = spec.substr(0, dash), b = spec.substr(dash + 1);
        if (a.empty()) {
            uint64_t suffix = 0;
            ok = parseNumber(b, suffix) && suffix > 0;
            first = ok && suffix < size ? size - suffix : 0;
        } else {
            ok = parseNumber(a, first) && (b.empty() || (parseNumber(b, last) && last >= first));
            if (last >= size)
                last = size == 0 ? 0 : size - 1;
        }
        ok = ok && first < size;
    } else {
        ok = false;
    }
    if (!ok) {
        answer.status = 416;
        answer.headers.emplace_back("Content-Range", "bytes */" + std::to_string(size));
        answer.body.clear();
        answer.external = {};
        return;
    }
    answer.status = 206;
    answer.headers.emplace_back("Content-Range", "bytes " + std::to_string(first) + "-" +
                                                     std::to_string(last) + "/" +
                                                     std::to_string(size));
    const std::string_view part = whole.substr(first, last - first + 1);
    if (answer.external.empty())
        answer.body = std::string(part);
    else
        answer.external = part;
}
} // namespace

std::string_view httpReason(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 206:
        return "Partial Content";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 408:
        return "Request Timeout";
    case 409:
        return "Conflict";
    case 413:
        return "Payload Too Large";
    case 414:
        return "URI Too Long";
    case 415:
        return "Unsupported Media Type";
    case 416:
        return "Range Not Satisfiable";
    case 421:
        return "Misdirected Request";
    case 429:
        return "Too Many Requests";
    case 431:
        return "Request Header Fields Too Large";
    case 500:
        return "Internal Server Error";
    case 503:
        return "Service Unavailable";
    case 504:
        return "Gateway Timeout";
    default:
        return "Unknown";
    }
}

std::string serverSentEvent(const LiveSample& sample) {
    return "id: " + std::to_string(sample.sequence) +
           "\nevent: status\ndata: " + liveDocumentText(sample) + "\n\n";
}

HttpAnswer jsonAnswer(int status, std::string body) {
    return contentAnswer(status, std::move(body), jsonType);
}

HttpAnswer contentAnswer(int status, std::string body, const char* contentType) {
    HttpAnswer answer = content(std::move(body), contentType);
    answer.status = status;
    return answer;
}

ServeRoutes::ServeRoutes(ReadingFeed& feed, const ServeLimits& limits,
                         std::vector<std::string> allowedHosts, WebExtension* extension)
    : feed_(feed), extension_(extension), limits_(limits), allowedHosts_(std::move(allowedHosts)) {}

void ServeRoutes::setAnnouncedHost(const std::string& name) {
    std::string lower, error;
    if (!parseAllowedHost(name, lower, error))
        return;
    // The name announced before (if any) goes: another host may hold it now.
    if (announcedHosts_ > 0)
        allowedHosts_.pop_back();
    allowedHosts_.push_back(lower);
    announcedHosts_ = 1;
}

HttpAnswer ServeRoutes::errorAnswer(int status, const std::string& message) {
    // The message may quote what the request sent (its Host): bytes that are
    // no UTF-8 are replaced, not thrown at.
    HttpAnswer answer = content(nlohmann::json{{"error", message}}.dump(
                                    -1, ' ', false, nlohmann::json::error_handler_t::replace),
                                jsonType);
    answer.status = status;
    return answer;
}

bool ServeRoutes::hostRefused(const HttpRequestHead& request) const {
    return request.host ? !hostAllowed(*request.host, allowedHosts_) : request.version >= 11;
}

HttpAnswer ServeRoutes::hostRefusal(const HttpRequestHead& request) const {
    return errorAnswer(421, "this server does not answer for the host name '" +
                                request.host.value_or("") +
                                "'; use its IP address, or start it with --allow-host NAME");
}

const ServeRoutes::Route ServeRoutes::routes[] = {
    {"/api/status", &ServeRoutes::status}, {"/api/history", &ServeRoutes::history},
    {"/metrics", &ServeRoutes::metrics},   {"/api/periods", &ServeRoutes::periods},
    {"/api/starts", &ServeRoutes::starts}, {"/api/server", &ServeRoutes::server},
    {"/api/events", &ServeRoutes::events},
};

bool ServeRoutes::served(std::string_view path) const {
    for (const Route& route : routes)
        if (path == route.path)
            return true;
    return findEmbeddedAsset(path) != nullptr;
}

RouteChoice ServeRoutes::choose(const HttpRequestHead& request) {
    if (extension_ != nullptr && request.target.size() <= limits_.maxTargetBytes) {
        const std::string_view target = request.target;
        const size_t question = target.find('?');
        std::string path;
        if (!target.empty() && target.front() == '/' &&
            percentDecode(target.substr(0, question), false, path) && extension_->claims(path)) {
            if (hostRefused(request))
                return {hostRefusal(request), {}, {}};
            if (request.chunked || request.contentLengthInvalid ||
                request.contentLength.value_or(0) > extension_->maxBodyBytes())
                return {errorAnswer(413, "request body too large"), {}, {}};
            return {std::nullopt, std::move(path),
                    question == std::string_view::npos ? std::string()
                                                       : std::string(target.substr(question + 1))};
        }
    }
    return {answer(request), {}, {}};
}

HttpAnswer ServeRoutes::answer(const HttpRequestHead& request) {
    // Before anything else: nothing here changes anything, so only GET and
    // HEAD are taken (other methods find nothing where nothing is served),
    // and a request body over the limit is refused unread.
    if (request.method != "GET" && request.method != "HEAD") {
        const std::string_view target = request.target;
        std::string path;
        if (!percentDecode(target.substr(0, target.find('?')), false, path) || !served(path))
            return errorAnswer(404, "no such page");
        HttpAnswer answer = errorAnswer(405, "read-only: only GET and HEAD are served");
        answer.headers.emplace_back("Allow", "GET, HEAD");
        return answer;
    }
    if (request.chunked || request.contentLengthInvalid ||
        request.contentLength.value_or(0) > limits_.maxBodyBytes)
        return errorAnswer(413, "request body too large");
    if (hostRefused(request))
        return hostRefusal(request);
    if (request.target.size() > limits_.maxTargetBytes)
        return errorAnswer(414, "URI Too Long");
    const std::string_view target = request.target;
    const size_t question = target.find('?');
    std::string path;
    if (target.empty() || target.front() != '/' ||
        !percentDecode(target.substr(0, question), false, path))
        return errorAnswer(400, "Bad Request");
    const std::string_view query =
        question == std::string_view::npos ? std::string_view() : target.substr(question + 1);
    HttpAnswer answer = route(request, path, query);
    if (request.range && answer.status == 200 && !answer.eventStream)
        applyRange(*request.range, answer);
    return answer;
}

HttpAnswer ServeRoutes::route(const HttpRequestHead&, std::string_view path,
                              std::string_view query) {
    for (const Route& route : routes)
        if (path == route.path)
            return (this->*route.answer)(query);
    const EmbeddedAsset* asset = findEmbeddedAsset(path);
    if (asset == nullptr)
        return errorAnswer(404, "no such page");
    HttpAnswer answer;
    secure(answer);
    answer.headers.emplace_back("Content-Type", std::string(asset->contentType));
    answer.headers.emplace_back("Cache-Control", "no-cache");
    answer.external = {reinterpret_cast<const char*>(asset->data), asset->size};
    return answer;
}

HttpAnswer ServeRoutes::status(std::string_view) {
    return content(liveDocumentText(*feed_.latest()), jsonType);
}

HttpAnswer ServeRoutes::history(std::string_view query) {
    int64_t since = 0, points = 0;
    if (!numberParam(query, "since", 0, std::numeric_limits<int64_t>::max() / 2, 0, since))
        return errorAnswer(400, "since: Unix time in milliseconds, 0 or more");
    const int64_t most = static_cast<int64_t>(limits_.maxHistoryPoints);
    if (!numberParam(query, "points", 1, most, 1000, points))
        return errorAnswer(400, "points: a whole number from 1 to " + std::to_string(most));
    return content(historyDocument(feed_.history(since, static_cast<size_t>(points)),
                                   feed_.historyCapacity(), feed_.interval().count())
                       .dump(),
                   jsonType);
}

HttpAnswer ServeRoutes::metrics(std::string_view) {
    return content(metricsText(*feed_.latest(), ++scrapes_), metricsType);
}

HttpAnswer ServeRoutes::periods(std::string_view query) {
    const auto format = queryValue(query, "format");
    if (format && *format != "json" && *format != "csv")
        return errorAnswer(400, "format: json or csv");
    const std::vector<Period> kept = feed_.periods();
    if (format && *format == "csv")
        return content(periodsCsv(kept), csvType);
    nlohmann::json list = nlohmann::json::array();
    for (const Period& period : kept)
        list.push_back(periodJson(period));
    const std::optional<Period> current = feed_.currentPeriod();
    return content(
        nlohmann::json{{"periods", list}, {"current", current ? openPeriodJson(*current) : nullptr}}
            .dump(),
        jsonType);
}

HttpAnswer ServeRoutes::starts(std::string_view) {
    nlohmann::json list = nlohmann::json::array();
    for (const Crank& start : feed_.starts())
        list.push_back(startJson(start));
    return content(nlohmann::json{{"starts", list}}.dump(), jsonType);
}

// What the page offers besides the live view.
HttpAnswer ServeRoutes::server(std::string_view) {
    return content(nlohmann::json{{"settings", extension_ != nullptr}}.dump(), jsonType);
}

HttpAnswer ServeRoutes::events(std::string_view) {
    HttpAnswer answer = content({}, "text/event-stream");
    answer.eventStream = true;
    return answer;
}
