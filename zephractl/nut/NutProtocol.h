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

// One client connection's state and its commands. Command words are taken in
// any case; UPS and variable names as they are written.
class NutSession {
public:
    struct Answer {
        std::string text; // one or more lines, each ending in \n
        bool close = false;
        // A line for serve's log, or empty: logins (also refused ones), logouts
        // and forced shutdown, with the peer's address; never a password.
        std::string log;
    };

    NutSession(const NutServerConfig& config, NutServerShared& shared, std::string peerAddress);
    ~NutSession();
    NutSession(const NutSession&) = delete;
    NutSession& operator=(const NutSession&) = delete;

    Answer handle(const NutLineReader::Line& line, const NutUpsState& ups);
    Answer handleWords(const std::vector<std::string>& words, const NutUpsState& ups);
    // The log line for a connection that ends while logged in, or empty.
    std::string closingLog() const;

    // Who may run a command: anyone, or a client logged in as a primary user.
    enum class Access { anyone, primaryLogin };
    struct Command;

private:
    using Words = std::vector<std::string>;
    Answer version(const Words& words, const NutUpsState& ups);
    Answer protocolVersion(const Words& words, const NutUpsState& ups);
    Answer help(const Words& words, const NutUpsState& ups);
    Answer startTls(const Words& words, const NutUpsState& ups);
    Answer logout(const Words& words, const NutUpsState& ups);
    Answer list(const Words& words, const NutUpsState& ups);
    Answer get(const Words& words, const NutUpsState& ups);
    Answer set(const Words& words, const NutUpsState& ups);
    Answer instantCommand(const Words& words, const NutUpsState& ups);
    Answer credential(const Words& words, const NutUpsState& ups);
    Answer login(const Words& words, const NutUpsState& ups);
    Answer primary(const Words& words, const NutUpsState& ups);
    Answer forcedShutdown(const Words& words, const NutUpsState& ups);
    static const std::vector<Command>& commands();
    bool allowed(Access access) const;
    std::string who() const; // "PEER" or "PEER (USER)" for log lines
    Answer refused(const char* word, const std::string& why);
    bool knownUps(const std::string& name) const { return name == config_.upsName; }

    const NutServerConfig& config_;
    NutServerShared& shared_;
    const std::string peer_;
    std::string username_;
    std::string password_;
    bool usernameSet_ = false;
    bool passwordSet_ = false;
    const NutUser* user_ = nullptr; // set by a successful LOGIN
    bool refusalLogged_ = false;    // one refusal a connection is logged, not a flood
    bool loggedOut_ = false;
};

// "ERR WORD\n"
std::string nutError(const char* word);
