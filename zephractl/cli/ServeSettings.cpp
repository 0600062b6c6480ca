#include "ServeSettings.h"

#include "ExitCodes.h"
#include "PasswordCommand.h"
#include "PasswordFile.h"
#include "SettingsRoutes.h"
#include "StateDirOption.h"

#include "FileOwner.h"

#include <cerrno>
#include <sys/stat.h>
#ifndef _WIN32
#include <unistd.h>
#endif

namespace {
#ifdef _WIN32
// The folder as cmd takes it: quoted when it holds a space or a character
// that cmd reads itself.
std::string shellWord(const std::string& text) {
    return text.find_first_of(" &()^%!'") == std::string::npos ? text : '"' + text + '"';
}

std::string asUser() {
    return "";
}
#else
// The folder as a shell takes it: quoted when it holds anything but the
// usual characters of a path.
std::string shellWord(const std::string& text) {
    const bool plain =
        !text.empty() && text.find_first_not_of("abcdefghijklmnopqrstuvwxyz"
                                                "ABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                                "0123456789/._-+:@%,") == std::string::npos;
    if (plain)
        return text;
    std::string quoted = "'";
    for (const char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

std::string asUser() {
    return ", as user " + userName(geteuid());
}
#endif
} // namespace

bool settingsStartFrom(const std::string& stateFolder, bool httpOff,
                       std::optional<SettingsStart>& settings, std::string& error) {
    if (httpOff) {
        error = "--settings is a part of the web page: it does not go with --listen none";
        return false;
    }
    const std::string& folder = stateFolder;
    if (folder.empty()) {
        error = "--settings: no state folder for the password; give --state-dir DIR";
        return false;
    }
    const std::string path = passwordFilePath(folder);
    struct stat info {};
    if (stat(path.c_str(), &info) != 0 && errno == ENOENT) {
        // The folder and the user spelt out: run from another shell or user
        // (a service's), a bare `zephractl passwd` would look elsewhere.
        error = "no password set: run zephractl passwd --state-dir " + shellWord(folder) +
                " first" + asUser() + " (serve looks for it in " + path + ")";
        return false;
    }
    std::string hash;
    if (!readPasswordFile(path, hash, error))
        return false;
    settings.emplace(SettingsStart{path});
    return true;
}

std::unique_ptr<WebExtension> startSettingsRoutes(const SettingsStart& settings, ServeLoop& loop,
                                                  SupplySettingsAccess& access, std::ostream& log) {
    SettingsOptions options;
    options.passwordFile = settings.passwordFile;
    return std::make_unique<SettingsRoutes>(loop, access, options, log);
}

std::string settingsStartLine(const std::string& listenHost) {
    const bool thisComputerOnly =
        listenHost == "localhost" || listenHost.rfind("127.", 0) == 0 || listenHost == "::1";
    if (thisComputerOnly)
        return "settings: the page can change the supply's settings after a login";
    return "settings: warning: the page can change the supply's settings after a login, over "
           "plain HTTP on " +
           listenHost +
           ": anyone on that network can read the password as it is sent; reach the page "
           "through an SSH tunnel, a TLS proxy or a VPN (docs/cli.md)";
}

int runPasswd(Invocation& invocation) {
    return runPasswordCommand(
        invocation.arguments, stateDirFrom(givenOptions(invocation, stateDirField())),
        {invocation.io.in, invocation.io.inIsTerminal, invocation.io.out, invocation.io.err});
}
