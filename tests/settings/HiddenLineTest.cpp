#include "HiddenLine.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

// A pseudo-terminal: the test types on the master side, the reader reads the
// slave side as a program reads its terminal.
class PseudoTerminal {
public:
    PseudoTerminal() {
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0)
            return;
        slave_ = open(ptsname(master_), O_RDWR | O_NOCTTY);
    }
    ~PseudoTerminal() {
        if (slave_ >= 0)
            close(slave_);
        if (master_ >= 0)
            close(master_);
    }
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    bool opened() const { return slave_ >= 0; }
    int slave() const { return slave_; }

    bool echoing() const {
        termios settings{};
        return tcgetattr(slave_, &settings) == 0 && (settings.c_lflag & ECHO) != 0;
    }
    // Waits until the reader has turned the echo off (it then also dropped
    // what was typed before); false if that never happens.
    bool waitForEchoOff() const {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (echoing()) {
            if (std::chrono::steady_clock::now() > giveUp)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    void type(const std::string& text) const {
        ASSERT_EQ(write(master_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }
    // What the terminal has shown so far (its echo).
    std::string shown() const {
        std::string text;
        const int flags = fcntl(master_, F_GETFL);
        fcntl(master_, F_SETFL, flags | O_NONBLOCK);
        char buffer[256];
        ssize_t got = 0;
        while ((got = read(master_, buffer, sizeof buffer)) > 0)
            text.append(buffer, static_cast<std::size_t>(got));
        fcntl(master_, F_SETFL, flags);
        return text;
    }

private:
    int master_ = -1;
    int slave_ = -1;
};

struct Outcome {
    bool read = false;
    std::string line;
    std::string error;
};

// Reads one line on a thread while the test types it once the echo is off.
Outcome typeWhileReading(PseudoTerminal& terminal, const std::string& typed,
                         std::size_t maxBytes = 64) {
    Outcome outcome;
    const ReadHiddenLine reader = hiddenTerminalLine(terminal.slave(), maxBytes);
    std::thread reading([&] { outcome.read = reader(outcome.line, outcome.error); });
    const bool echoOff = terminal.waitForEchoOff();
    EXPECT_TRUE(echoOff) << "the reader never turned the echo off";
    terminal.type(echoOff ? typed : std::string("\n"));
    reading.join();
    return outcome;
}

TEST(HiddenLine, TheTypedLineIsNotShownAndTheEchoComesBack) {
    PseudoTerminal terminal;
    ASSERT_TRUE(terminal.opened());
    ASSERT_TRUE(terminal.echoing());
    const Outcome outcome = typeWhileReading(terminal, "s3cret typed\n");
    ASSERT_TRUE(outcome.read) << outcome.error;
    EXPECT_EQ(outcome.line, "s3cret typed");
    EXPECT_TRUE(terminal.echoing());
    const std::string shown = terminal.shown();
    EXPECT_EQ(shown.find("s3cret"), std::string::npos) << shown;
    // The newline still shows, so the next prompt starts on a line of its own.
    EXPECT_NE(shown.find('\n'), std::string::npos) << shown;
}

TEST(HiddenLine, WhatWasTypedBeforeTheEchoWentOffIsDropped) {
    PseudoTerminal terminal;
    ASSERT_TRUE(terminal.opened());
    terminal.type("typed ahead\n");
    // Shown once the terminal has taken it in.
    std::string shown;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (shown.find("typed ahead") == std::string::npos &&
           std::chrono::steady_clock::now() < giveUp) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        shown += terminal.shown();
    }
    ASSERT_NE(shown.find("typed ahead"), std::string::npos) << shown;
    const Outcome outcome = typeWhileReading(terminal, "hidden\n");
    ASSERT_TRUE(outcome.read) << outcome.error;
    EXPECT_EQ(outcome.line, "hidden");
}

TEST(HiddenLine, ALineTooLongIsReadToItsEndAndTheEchoComesBack) {
    PseudoTerminal terminal;
    ASSERT_TRUE(terminal.opened());
    const Outcome tooLong = typeWhileReading(terminal, "0123456789abcdef\nnext\n", 8);
    EXPECT_FALSE(tooLong.read);
    EXPECT_EQ(tooLong.line, "");
    EXPECT_NE(tooLong.error.find("longer than 8 bytes"), std::string::npos) << tooLong.error;
    EXPECT_TRUE(terminal.echoing());
    // No rest of the long line is left for whoever reads the terminal next.
    char rest[16] = {};
    EXPECT_EQ(read(terminal.slave(), rest, sizeof rest - 1), 5);
    EXPECT_STREQ(rest, "next\n");
}

TEST(HiddenLine, TheEndOfInputIsAFailureAndTheEchoComesBack) {
    PseudoTerminal terminal;
    ASSERT_TRUE(terminal.opened());
    const Outcome ended = typeWhileReading(terminal, "\x04"); // Ctrl-D
    EXPECT_FALSE(ended.read);
    EXPECT_NE(ended.error.find("end of input"), std::string::npos) << ended.error;
    EXPECT_TRUE(terminal.echoing());
}

TEST(HiddenLine, WhatIsNoTerminalIsRefused) {
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    ASSERT_EQ(write(pipeEnds[1], "password\n", 9), 9);
    std::string line, error;
    EXPECT_FALSE(hiddenTerminalLine(pipeEnds[0], 64)(line, error));
    EXPECT_NE(error.find("cannot turn the terminal's echo off"), std::string::npos) << error;
    close(pipeEnds[0]);
    close(pipeEnds[1]);
}

TEST(HiddenLine, CtrlCWhileWaitingEndsTheProgramWithTheEchoBack) {
#if defined(__SANITIZE_THREAD__)
    // ThreadSanitizer holds a signal back until the thread leaves the call it
    // is in, and its read() is no such point: a SIGINT that comes once the
    // child waits in read() is never handled there. The other builds run it.
    GTEST_SKIP() << "ThreadSanitizer defers a signal that comes during read()";
#endif
    PseudoTerminal terminal;
    ASSERT_TRUE(terminal.opened());
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::signal(SIGINT, SIG_DFL);
        std::string line, error;
        hiddenTerminalLine(terminal.slave(), 64)(line, error);
        _exit(3); // not reached when SIGINT ends it
    }
    const bool echoOff = terminal.waitForEchoOff();
    EXPECT_TRUE(echoOff);
    kill(child, SIGINT);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << "status " << status;
    EXPECT_TRUE(terminal.echoing());
}

} // namespace
