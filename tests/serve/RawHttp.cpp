#include "ServeFixture.h"

#include <functional>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
using SocketHandle = SOCKET;
constexpr int noSignal = 0;
#define closeSocket closesocket
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>
using SocketHandle = int;
constexpr int noSignal = MSG_NOSIGNAL; // a server that closes early must not end the test
#define closeSocket close
#endif

namespace {
// Sends request over a fresh connection and reads until enough(answer) says
// so, the server closes, or 5 s pass without a byte.
std::string rawRead(int port, const std::string& request,
                    const std::function<bool(const std::string&)>& enough) {
    SocketHandle s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<unsigned short>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        closeSocket(s);
        return {};
    }
#ifdef _WIN32
    DWORD timeout = 5000;
#else
    timeval timeout{5, 0};
#endif
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout), sizeof timeout);
    size_t sent = 0;
    while (sent < request.size()) {
        const auto n =
            send(s, request.data() + sent, static_cast<int>(request.size() - sent), noSignal);
        if (n <= 0)
            break; // the server may close early on an oversized request: read its answer
        sent += static_cast<size_t>(n);
    }
    std::string answer;
    char buffer[4096];
    for (;;) {
        const auto n = recv(s, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        answer.append(buffer, static_cast<size_t>(n));
        if (enough(answer))
            break;
    }
    closeSocket(s);
    return answer;
}
} // namespace

std::string rawExchange(int port, const std::string& request) {
    return rawRead(port, request, [](const std::string& answer) {
        // One whole answer is enough: the server may keep the connection open.
        const size_t end = answer.find("\r\n\r\n");
        const size_t length = answer.find("Content-Length: ");
        return end != std::string::npos && length != std::string::npos && length < end &&
               answer.size() >= end + 4 + std::stoul(answer.substr(length + 16));
    });
}

std::string rawUntilClosed(int port, const std::string& request) {
    return rawRead(port, request, [](const std::string&) { return false; });
}

std::string rawStream(int port, const std::string& request, size_t events) {
    return rawRead(port, request, [events](const std::string& answer) {
        size_t seen = 0;
        for (size_t at = answer.find("\ndata: "); at != std::string::npos;
             at = answer.find("\ndata: ", at + 1))
            seen += answer.find("\n\n", at) != std::string::npos ? 1 : 0;
        return seen >= events;
    });
}

int rawStatus(const std::string& answer) {
    if (answer.compare(0, 9, "HTTP/1.1 ") != 0 || answer.size() < 12)
        return 0;
    return std::stoi(answer.substr(9, 3));
}
