#include "Cli.h"

#include <iostream>
#include <string>
#include <vector>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

int main(int argc, char** argv) {
#ifdef _WIN32
    // Results are UTF-8 on every platform (the degree sign of [°C]).
    SetConsoleOutputCP(CP_UTF8);
    const bool terminal = _isatty(_fileno(stdin)) != 0;
#else
    const bool terminal = isatty(STDIN_FILENO) != 0;
#endif
    std::vector<std::string> arguments(argv + 1, argv + argc);
    CliIo io{std::cout, std::cerr, std::cin, terminal};
    const int code = runCli(arguments, io);
    std::cout.flush();
    return code;
}
