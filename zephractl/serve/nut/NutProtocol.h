#pragma once

#include "NutLine.h"

#include <string>
#include <vector>

// The read-only NUT server's command handling (network protocol 1.3) as plain
// functions of plain data: one line in, its answer out. The socket side only
// moves bytes; everything a client can provoke is decided here.

struct NutVariable {
    std::string name;
    std::string value;
    std::string description;
    bool numeric = false;
};

// The one UPS as it reads at the moment a command is handled.
struct NutUpsState {
    bool driverConnected = false; // false: no supply answers
    std::vector<NutVariable> variables;
};

struct NutUser {
    std::string name;
    std::string password;
    bool primary = false; // may claim primary and set forced shutdown
};

struct NutServerConfig {
    std::string upsName = "zephra";
    std::string upsDescription = "Zephra DC-DC vehicle supply";
    std::string serverVersion; // VER's answer
    std::vector<NutUser> users;
};

// What connections share: who is logged in, and forced shutdown.
struct NutServerShared {
    std::vector<std::string> logins; // the address of each logged-in connection
    bool forcedShutdown = false;
};

inline constexpr const char* nutProtocolVersion = "1.3";
inline constexpr size_t nutMaxLineLength = 512;

// One client connection's state and its commands.
class NutSession {
public:
    struct Answer {
        std::string text; // one or more lines, each ending in \n
        bool close = false;
    };

    NutSession(const NutServerConfig& config, NutServerShared& shared, std::string peerAddress);
    ~NutSession();
    NutSession(const NutSession&) = delete;
    NutSession& operator=(const NutSession&) = delete;

    Answer handle(const NutLineReader::Line& line, const NutUpsState& ups);
    Answer handleWords(const std::vector<std::string>& words, const NutUpsState& ups);

private:
    Answer list(const std::vector<std::string>& words, const NutUpsState& ups);
    Answer get(const std::vector<std::string>& words, const NutUpsState& ups);
    Answer login(const std::vector<std::string>& words);
    Answer primary(const std::vector<std::string>& words);
    Answer forcedShutdown(const std::vector<std::string>& words);
    const NutUser* authenticatedUser() const;
    bool knownUps(const std::string& name) const { return name == config_.upsName; }

    const NutServerConfig& config_;
    NutServerShared& shared_;
    const std::string peer_;
    std::string username_;
    std::string password_;
    bool usernameSet_ = false;
    bool passwordSet_ = false;
    bool loggedIn_ = false;
    bool primaryGranted_ = false;
};

// "ERR WORD\n"
std::string nutError(const char* word);
