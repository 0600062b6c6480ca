#include "NutProtocol.h"

#include <algorithm>

namespace {
using Answer = NutSession::Answer;

Answer error(const char* word) {
    return {nutError(word), false};
}

Answer line(std::string text) {
    return {std::move(text) + "\n", false};
}

const NutVariable* findVariable(const NutUpsState& ups, const std::string& name) {
    for (const NutVariable& variable : ups.variables)
        if (variable.name == name)
            return &variable;
    return nullptr;
}

// Compares every byte whatever the first difference, so a wrong password
// takes as long as a right one of the same length.
bool sameSecret(const std::string& a, const std::string& b) {
    unsigned char difference = a.size() == b.size() ? 0 : 1;
    for (size_t i = 0; i < a.size(); ++i)
        difference |= static_cast<unsigned char>(a[i] ^ (i < b.size() ? b[i] : 0));
    return difference == 0;
}

std::string framed(const std::string& what, const std::string& body) {
    return "BEGIN LIST " + what + "\n" + body + "END LIST " + what + "\n";
}
} // namespace

std::string nutError(const char* word) {
    return std::string("ERR ") + word + "\n";
}

NutSession::NutSession(const NutServerConfig& config, NutServerShared& shared,
                       std::string peerAddress)
    : config_(config), shared_(shared), peer_(std::move(peerAddress)) {}

NutSession::~NutSession() {
    if (loggedIn_) {
        auto& logins = shared_.logins;
        const auto it = std::find(logins.begin(), logins.end(), peer_);
        if (it != logins.end())
            logins.erase(it);
    }
}

Answer NutSession::handle(const NutLineReader::Line& input, const NutUpsState& ups) {
    if (input.tooLong)
        return error("INVALID-ARGUMENT");
    std::vector<std::string> words;
    const bool split = splitNutWords(input.text, words);
    // upsmon sends a password (or user name) with spaces as it is, unquoted:
    // the rest of the line is the value.
    if (!words.empty() && (words[0] == "PASSWORD" || words[0] == "USERNAME") &&
        (!split || words.size() > 2)) {
        const std::string& text = input.text;
        size_t start = text.find(words[0]) + words[0].size();
        start = text.find_first_not_of(" \t", start);
        size_t end = text.find_last_not_of(" \t");
        words = {words[0], text.substr(start, end + 1 - start)};
        return handleWords(words, ups);
    }
    if (!split)
        return error("INVALID-ARGUMENT");
    return handleWords(words, ups);
}

Answer NutSession::handleWords(const std::vector<std::string>& words, const NutUpsState& ups) {
    if (words.empty())
        return error("UNKNOWN-COMMAND");
    const std::string& command = words[0];
    const size_t count = words.size();
    if (command == "VER" || command == "NETVER" || command == "PROTVER" || command == "HELP" ||
        command == "STARTTLS" || command == "LOGOUT") {
        if (count != 1)
            return error("INVALID-ARGUMENT");
        if (command == "VER")
            return line(config_.serverVersion);
        if (command == "HELP")
            return line("Commands: HELP VER GET LIST SET INSTCMD LOGIN LOGOUT USERNAME PASSWORD "
                        "STARTTLS");
        if (command == "STARTTLS")
            return error("FEATURE-NOT-CONFIGURED");
        if (command == "LOGOUT")
            return {"OK Goodbye\n", true};
        return line(nutProtocolVersion);
    }
    if (command == "LIST")
        return list(words, ups);
    if (command == "GET")
        return get(words, ups);
    if (command == "USERNAME" || command == "PASSWORD") {
        if (count != 2)
            return error("INVALID-ARGUMENT");
        const bool user = command == "USERNAME";
        if (user ? usernameSet_ : passwordSet_)
            return error(user ? "ALREADY-SET-USERNAME" : "ALREADY-SET-PASSWORD");
        (user ? username_ : password_) = words[1];
        (user ? usernameSet_ : passwordSet_) = true;
        return line("OK");
    }
    if (command == "LOGIN")
        return login(words);
    if (command == "PRIMARY" || command == "MASTER")
        return primary(words);
    if (command == "FSD")
        return forcedShutdown(words);
    if (command == "SET") {
        if (count != 5 || words[1] != "VAR")
            return error("INVALID-ARGUMENT");
        if (!knownUps(words[2]))
            return error("UNKNOWN-UPS");
        if (!ups.driverConnected)
            return error("DRIVER-NOT-CONNECTED");
        return error(findVariable(ups, words[3]) ? "READONLY" : "VAR-NOT-SUPPORTED");
    }
    if (command == "INSTCMD") {
        if (count < 3)
            return error("INVALID-ARGUMENT");
        return error(knownUps(words[1]) ? "CMD-NOT-SUPPORTED" : "UNKNOWN-UPS");
    }
    return error("UNKNOWN-COMMAND");
}

Answer NutSession::list(const std::vector<std::string>& words, const NutUpsState& ups) {
    const size_t count = words.size();
    if (count < 2)
        return error("INVALID-ARGUMENT");
    const std::string& what = words[1];
    if (what == "UPS") {
        if (count != 2)
            return error("INVALID-ARGUMENT");
        return {
            framed("UPS", "UPS " + config_.upsName + " " + nutQuote(config_.upsDescription) + "\n"),
            false};
    }
    const bool perVariable = what == "ENUM" || what == "RANGE";
    const bool perUps = what == "VAR" || what == "RW" || what == "CMD" || what == "CLIENT";
    if (!perVariable && !perUps)
        return error("INVALID-ARGUMENT");
    if (count != (perVariable ? 4u : 3u))
        return error("INVALID-ARGUMENT");
    const std::string& name = words[2];
    if (!knownUps(name))
        return error("UNKNOWN-UPS");
    if (what == "CLIENT") {
        std::string body;
        for (const std::string& address : shared_.logins)
            body += "CLIENT " + name + " " + address + "\n";
        return {framed("CLIENT " + name, body), false};
    }
    if (what == "CMD")
        return {framed("CMD " + name, ""), false};
    if (!ups.driverConnected)
        return error("DRIVER-NOT-CONNECTED");
    if (what == "RW")
        return {framed("RW " + name, ""), false};
    if (perVariable) {
        if (findVariable(ups, words[3]) == nullptr)
            return error("VAR-NOT-SUPPORTED");
        return {framed(what + " " + name + " " + words[3], ""), false};
    }
    std::string body;
    for (const NutVariable& variable : ups.variables)
        body += "VAR " + name + " " + variable.name + " " + nutQuote(variable.value) + "\n";
    return {framed("VAR " + name, body), false};
}

Answer NutSession::get(const std::vector<std::string>& words, const NutUpsState& ups) {
    const size_t count = words.size();
    if (count < 3)
        return error("INVALID-ARGUMENT");
    const std::string& what = words[1];
    const std::string& name = words[2];
    if (what == "UPSDESC" || what == "NUMLOGINS") {
        if (count != 3)
            return error("INVALID-ARGUMENT");
        if (!knownUps(name))
            return error("UNKNOWN-UPS");
        if (what == "UPSDESC")
            return line("UPSDESC " + name + " " + nutQuote(config_.upsDescription));
        return line("NUMLOGINS " + name + " " + std::to_string(shared_.logins.size()));
    }
    if (what != "VAR" && what != "TYPE" && what != "DESC" && what != "CMDDESC")
        return error("INVALID-ARGUMENT");
    if (count != 4)
        return error("INVALID-ARGUMENT");
    if (!knownUps(name))
        return error("UNKNOWN-UPS");
    if (what == "CMDDESC")
        return error("CMD-NOT-SUPPORTED");
    if (!ups.driverConnected)
        return error("DRIVER-NOT-CONNECTED");
    const NutVariable* variable = findVariable(ups, words[3]);
    if (variable == nullptr)
        return error("VAR-NOT-SUPPORTED");
    const std::string prefix = what + " " + name + " " + variable->name + " ";
    if (what == "VAR")
        return line(prefix + nutQuote(variable->value));
    if (what == "DESC")
        return line(prefix + nutQuote(variable->description));
    return line(prefix + (variable->numeric ? "NUMBER"
                                            : "STRING:" + std::to_string(variable->value.size())));
}

const NutUser* NutSession::authenticatedUser() const {
    if (!usernameSet_ || !passwordSet_)
        return nullptr;
    for (const NutUser& user : config_.users)
        if (user.name == username_ && sameSecret(user.password, password_))
            return &user;
    return nullptr;
}

Answer NutSession::login(const std::vector<std::string>& words) {
    if (words.size() != 2)
        return error("INVALID-ARGUMENT");
    if (loggedIn_)
        return error("ALREADY-LOGGED-IN");
    if (!usernameSet_)
        return error("USERNAME-REQUIRED");
    if (!passwordSet_)
        return error("PASSWORD-REQUIRED");
    if (!knownUps(words[1]))
        return error("UNKNOWN-UPS");
    if (authenticatedUser() == nullptr)
        return error("ACCESS-DENIED");
    loggedIn_ = true;
    shared_.logins.push_back(peer_);
    return line("OK");
}

Answer NutSession::primary(const std::vector<std::string>& words) {
    if (words.size() != 2)
        return error("INVALID-ARGUMENT");
    if (!knownUps(words[1]))
        return error("UNKNOWN-UPS");
    const NutUser* user = authenticatedUser();
    if (user == nullptr || !user->primary)
        return error("ACCESS-DENIED");
    primaryGranted_ = true;
    return line(words[0] == "MASTER" ? "OK MASTER-GRANTED" : "OK PRIMARY-GRANTED");
}

Answer NutSession::forcedShutdown(const std::vector<std::string>& words) {
    if (words.size() != 2)
        return error("INVALID-ARGUMENT");
    if (!knownUps(words[1]))
        return error("UNKNOWN-UPS");
    const NutUser* user = authenticatedUser();
    if (!loggedIn_ || user == nullptr || !user->primary)
        return error("ACCESS-DENIED");
    shared_.forcedShutdown = true;
    return line("OK FSD-SET");
}
