#include "NewPassword.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

struct PipedCase {
    std::string input;
    std::string password; // expected; empty: refused
    std::string said;     // found in the refusal
};

TEST(NewPassword, FromAPipeOneLineIsReadAndChecked) {
    const std::string tooLong(1025, 'a');
    const std::vector<PipedCase> cases = {
        {"correct horse\n", "correct horse", ""},
        {"correct horse\r\n", "correct horse", ""},
        {"correct horse", "correct horse", ""},
        {"first line\nsecond line\n", "first line", ""},
        {std::string(1024, 'a') + "\n", std::string(1024, 'a'), ""},
        // Eight characters in ten bytes; seven in fourteen.
        {"p\xc3\xa4sSw\xc3\xb6rd\n", "p\xc3\xa4sSw\xc3\xb6rd", ""},
        {"\xc3\xa4\xc3\xb6\xc3\xbc\xc3\xa4\xc3\xb6\xc3\xbc\xc3\xa4\n", "",
         "too short: it needs at least 8 characters"},
        {"", "", "no password on standard input"},
        {"\n", "", "empty: it needs at least 8 characters"},
        {"\r\n", "", "empty"},
        {"hunter2\n", "", "too short: it needs at least 8 characters"},
        {tooLong + "\n", "", "longer than 1024 bytes"},
        {"hunter2\thunter2\n", "", "control character"},
        {"hunter2\x1b[Ahunter2\n", "", "control character"},
        {"hunter2\xff\xfehunter2\n", "", "not UTF-8"},
        {"hunter2\xc3hunter2\n", "", "not UTF-8"},
        {"hunter2\xed\xa0\x80hunter2\n", "", "not UTF-8"}, // a surrogate
    };
    for (const PipedCase& c : cases) {
        SCOPED_TRACE(c.input.substr(0, 40));
        std::istringstream in(c.input);
        std::ostringstream prompt;
        std::string password = "previous", error;
        const bool read = readNewPassword(in, false, prompt, password, error);
        EXPECT_EQ(read, !c.password.empty()) << error;
        EXPECT_EQ(password, c.password);
        EXPECT_EQ(prompt.str(), "") << "a pipe is not asked";
        if (!c.said.empty()) {
            EXPECT_NE(error.find(c.said), std::string::npos) << error;
            EXPECT_EQ(error.find("hunter2"), std::string::npos) << error;
        }
    }
}

// The lines a user types on the terminal, in turn; then the end of input.
// Counts how often it was asked.
class TypedLines {
public:
    explicit TypedLines(std::vector<std::string> lines) : lines_(std::move(lines)) {}
    ReadHiddenLine reader() {
        return [this](std::string& line, std::string& error) {
            if (asked_++ == lines_.size()) {
                error = "no password typed (end of input)";
                return false;
            }
            line = lines_[asked_ - 1];
            return true;
        };
    }
    std::size_t asked() const { return asked_; }

private:
    std::vector<std::string> lines_;
    std::size_t asked_ = 0;
};

TEST(NewPassword, OnATerminalTwiceAndTheSame) {
    TypedLines typed({"correct horse", "correct horse"});
    std::ostringstream prompt;
    std::string password, error;
    ASSERT_TRUE(readNewPasswordTwice(typed.reader(), prompt, password, error)) << error;
    EXPECT_EQ(password, "correct horse");
    EXPECT_EQ(prompt.str(), "New password for the settings page: The same password again: ");
}

TEST(NewPassword, OnATerminalRefusedWhenTheTwoDifferOrTheFirstIsRefused) {
    struct Case {
        std::vector<std::string> typed;
        std::size_t asked;
        std::string said;
    };
    const std::vector<Case> cases = {
        {{"correct horse", "correct hors"}, 2, "the two passwords differ"},
        {{"correct horse", "correct horsf"}, 2, "the two passwords differ"},
        {{"correct horse", ""}, 2, "the two passwords differ"},
        // Refused at once, not asked again.
        {{"hunter2", "hunter2"}, 1, "too short: it needs at least 8 characters"},
        {{"", ""}, 1, "empty"},
        {{}, 1, "end of input"},
        {{"correct horse"}, 2, "end of input"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.said);
        TypedLines typed(c.typed);
        std::ostringstream prompt;
        std::string password = "previous", error;
        EXPECT_FALSE(readNewPasswordTwice(typed.reader(), prompt, password, error));
        EXPECT_EQ(password, "");
        EXPECT_EQ(typed.asked(), c.asked);
        EXPECT_NE(error.find(c.said), std::string::npos) << error;
        EXPECT_EQ(error.find("horse"), std::string::npos) << error;
        EXPECT_EQ(error.find("hunter"), std::string::npos) << error;
    }
}

} // namespace
