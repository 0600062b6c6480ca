#include "StateDirectory.h"
#include "DurableFiles.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {
const char* const variables[] = {"STATE_DIRECTORY", "XDG_STATE_HOME", "HOME", "LOCALAPPDATA"};

bool isAbsolute(const std::string& path, PathStyle style) {
    if (style == PathStyle::posix)
        return !path.empty() && path[0] == '/';
    const auto separator = [](char c) { return c == '\\' || c == '/'; };
    const bool drive = path.size() >= 3 && std::isalpha(static_cast<unsigned char>(path[0])) &&
                       path[1] == ':' && separator(path[2]);
    const bool share = path.size() >= 2 && separator(path[0]) && separator(path[1]);
    return drive || share;
}

// The variable's value when it is set to an absolute path, else empty.
std::string absoluteVariable(const Environment& environment, const char* name, PathStyle style) {
    const auto found = environment.find(name);
    if (found == environment.end() || !isAbsolute(found->second, style))
        return {};
    return found->second;
}

std::string join(std::string folder, const std::string& name, PathStyle style) {
    const std::string separators = style == PathStyle::posix ? "/" : "\\/";
    while (folder.size() > 1 && separators.find(folder.back()) != std::string::npos)
        folder.pop_back();
    if (separators.find(folder.back()) == std::string::npos)
        folder += separators[0];
    return folder + name;
}
} // namespace

Environment processEnvironment() {
    Environment environment;
    for (const char* name : variables)
        if (const char* value = std::getenv(name))
            environment[name] = value;
    return environment;
}

std::string stateDirectory(const std::string& option, const Environment& environment,
                           PathStyle style) {
    if (!option.empty())
        return option;
    if (style == PathStyle::windows) {
        const std::string local = absoluteVariable(environment, "LOCALAPPDATA", style);
        return local.empty() ? std::string() : join(local, "Zephra", style);
    }
    const auto systemd = environment.find("STATE_DIRECTORY");
    if (systemd != environment.end()) {
        const std::string first = systemd->second.substr(0, systemd->second.find(':'));
        if (isAbsolute(first, style))
            return first;
    }
    if (const std::string xdg = absoluteVariable(environment, "XDG_STATE_HOME", style);
        !xdg.empty())
        return join(xdg, "zephra", style);
    if (const std::string home = absoluteVariable(environment, "HOME", style); !home.empty())
        return join(join(home, ".local/state", style), "zephra", style);
    return {};
}

bool prepareStateDirectory(const std::string& path, std::string& error) {
    const auto fail = [&](const char* what) {
        error = std::string("cannot ") + what + " the state folder '" + path +
                "': " + std::strerror(errno);
        return false;
    };
    if (path.empty()) {
        error = std::string("no state folder: ") +
                (nativePathStyle == PathStyle::windows ? "LOCALAPPDATA" : "HOME") +
                " is not set; give one with --state-dir";
        return false;
    }
    errno = 0;
    if (!durable::createFolders(path))
        return fail("create");
    const std::string probe = path + "/.write-probe";
    const int fd = durable::createFile(probe, false);
    if (fd < 0)
        return fail("write");
    const bool written = durable::writeAll(fd, "probe\n") && durable::syncData(fd);
    const int reason = errno;
    durable::closeFile(fd);
    durable::removeFile(probe);
    errno = reason;
    if (!written)
        return fail("write");
    return true;
}
