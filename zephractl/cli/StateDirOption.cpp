#include "StateDirOption.h"

#include "StateDirectory.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {
// A folder (or a link to one) that belongs to the user running this command.
bool ownFolder(const std::string& path) {
#ifdef _WIN32
    (void)path;
    return false;
#else
    struct stat info {};
    return !path.empty() && stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
           info.st_uid == geteuid();
#endif
}
} // namespace

std::string stateDirFor(const std::string& option, const Environment& environment,
                        const std::string& systemFolder) {
    if (!option.empty())
        return option;
    Environment service;
    if (const auto found = environment.find("STATE_DIRECTORY"); found != environment.end())
        service.insert(*found);
    if (std::string folder = stateDirectory("", service); !folder.empty())
        return folder;
    if (ownFolder(systemFolder))
        return systemFolder;
    return stateDirectory("", environment);
}

const OptionFields<StateDirGiven>& stateDirField() {
    static const OptionFields<StateDirGiven> field = {{stateDirOption, &StateDirGiven::stateDir}};
    return field;
}

std::string stateDirFrom(const StateDirGiven& given) {
    return stateDirFor(given.stateDir.value_or(""), processEnvironment(), systemStateFolder);
}
