#pragma once

#include "ServeRoutes.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

// A whole request for routes served beside the read-only ones (serve
// --settings): what of its head they look at, and its body. A header sent
// more than once is given joined with ", " (Cookie: "; "), as HTTP joins them.
struct ExtensionRequest {
    std::string method;
    std::string path;  // percent-decoded
    std::string query; // as sent
    std::string host;  // already passed by the host check
    std::optional<std::string> origin;
    std::optional<std::string> csrfToken; // X-Zephra-CSRF
    std::optional<std::string> contentType;
    std::string cookies;
    std::string peer; // the peer's IP address
    std::string body;
};

// Called once with the answer, on the serve loop's thread.
using ExtensionReply = std::function<void(HttpAnswer)>;

// Routes the web server hands whole requests to, whatever their method,
// after its own checks (host, target length, the body's size). They answer
// on the loop's thread, at once or later: none may wait there.
class WebExtension {
public:
    virtual ~WebExtension() = default;
    // path is one of its routes.
    virtual bool claims(std::string_view path) const = 0;
    // The largest body it takes; a larger one gets 413 unread.
    virtual std::size_t maxBodyBytes() const = 0;
    virtual void answer(ExtensionRequest request, ExtensionReply reply) = 0;
};
