#include "StateDirOption.h"

#include "StateDirectory.h"

std::string stateDirFrom(const Invocation& invocation) {
    return stateDirectory(invocation.has("--state-dir") ? invocation.option("--state-dir") : "",
                          processEnvironment());
}
