#include "Sockets.h"

#include <winsock2.h>

namespace {
struct SocketsSession {
    bool started = false;
    ~SocketsSession() {
        if (started)
            WSACleanup();
    }
};
SocketsSession session;
} // namespace

bool AfxSocketInit() {
    if (session.started)
        return true;
    WSADATA data{};
    if (WSAStartup(MAKEWORD(1, 1), &data) != 0)
        return false;
    session.started = true;
    return true;
}
