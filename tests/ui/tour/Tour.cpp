/*
 * Writes the tour's progress as lines on standard output and, for a picture, blocks until the
 * script has answered. Each line is flushed at once: left in the buffer, a screenshot request
 * would keep both sides waiting for each other. Failures go through step(), so they are converted
 * and printed like other steps.
 */
#include "Tour.h"

#include <windows.h>

#include <cstdio>

namespace {
// The programs' texts are Windows-1252; the script's terminal reads UTF-8.
std::string utf8(const std::string& text) {
    if (text.empty())
        return text;
    const int length = static_cast<int>(text.size());
    std::wstring wide(static_cast<size_t>(length), L'\0');
    const int units = MultiByteToWideChar(1252, 0, text.data(), length, wide.data(), length);
    // Three bytes per UTF-16 unit is the most UTF-8 needs: the euro sign, 0x80 in Windows-1252,
    // becomes E2 82 AC.
    std::string out(static_cast<size_t>(units) * 3, '\0');
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, wide.data(), units, out.data(),
                                          static_cast<int>(out.size()), nullptr, nullptr);
    out.resize(bytes > 0 ? static_cast<size_t>(bytes) : 0);
    return out;
}
} // namespace

void Tour::step(const std::string& text) {
    std::printf("step %s\n", utf8(text).c_str());
    std::fflush(stdout);
}

void Tour::screenshot(const std::string& name) {
    Sleep(500); // windows that just opened have painted
    std::printf("screenshot %s\n", name.c_str());
    std::fflush(stdout);
    char answer[64];
    if (std::fgets(answer, sizeof answer, stdin) == nullptr)
        step("no answer to the screenshot request; going on");
}

void Tour::fail(const std::string& text) {
    failed_ = true;
    step("FAILED: " + text);
}
