// zephra_paramdoc: prints the parameter reference, writes it to a file, or
// checks that a file holds exactly the reference of this build.
//   zephra_paramdoc                 print it
//   zephra_paramdoc --write FILE    write it to FILE
//   zephra_paramdoc --check FILE    exit 1 when FILE differs from it
#include "ParamReference.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

namespace {

// Binary mode: the same bytes, LF line ends, from every build.
bool readFile(const char* path, std::string& text) {
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return false;
    text.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    return true;
}

bool writeFile(const char* path, const std::string& text) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
    return static_cast<bool>(file.flush());
}

int usage() {
    std::fprintf(stderr, "usage: zephra_paramdoc [--write FILE | --check FILE]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    const std::string reference = parameterReferenceMarkdown();
    if (argc == 1) {
        std::fwrite(reference.data(), 1, reference.size(), stdout);
        return 0;
    }
    if (argc != 3)
        return usage();
    const char* path = argv[2];
    if (std::strcmp(argv[1], "--write") == 0) {
        if (!writeFile(path, reference)) {
            std::fprintf(stderr, "zephra_paramdoc: cannot write %s\n", path);
            return 1;
        }
        return 0;
    }
    if (std::strcmp(argv[1], "--check") == 0) {
        std::string committed;
        if (!readFile(path, committed)) {
            std::fprintf(stderr, "zephra_paramdoc: cannot read %s\n", path);
            return 1;
        }
        if (committed != reference) {
            std::fprintf(stderr,
                         "zephra_paramdoc: %s is not the reference of the parameter table; "
                         "regenerate it with the build target parameter_reference\n",
                         path);
            return 1;
        }
        std::printf("%s matches the parameter table\n", path);
        return 0;
    }
    return usage();
}
