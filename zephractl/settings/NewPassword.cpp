#include "NewPassword.h"
#include "LineInput.h"
#include "PasswordRules.h"
#include "Sodium.h"

#include <sodium.h>

#include <istream>
#include <ostream>

#include <unistd.h>

namespace {

// The same, when both are the same length: sodium_memcmp takes as long for
// every content.
bool sameSecret(const std::string& a, const std::string& b) {
    return a.size() == b.size() && (a.empty() || sodium_memcmp(a.data(), b.data(), a.size()) == 0);
}

bool keep(std::string& entered, std::string& password, std::string& error) {
    if (!acceptableNewPassword(entered, error)) {
        wipe(entered);
        return false;
    }
    wipe(password);
    password.swap(entered);
    return true;
}

} // namespace

bool readNewPasswordTwice(const ReadHiddenLine& readHidden, std::ostream& prompt,
                          std::string& password, std::string& error) {
    wipe(password);
    std::string first;
    std::string second;
    prompt << "New password for the settings page: " << std::flush;
    if (!readHidden(first, error))
        return false;
    if (!acceptableNewPassword(first, error)) {
        wipe(first);
        return false;
    }
    prompt << "The same password again: " << std::flush;
    if (!readHidden(second, error)) {
        wipe(first);
        return false;
    }
    const bool same = sameSecret(first, second);
    wipe(second);
    if (!same) {
        wipe(first);
        error = "the two passwords differ";
        return false;
    }
    return keep(first, password, error);
}

bool readNewPasswordLine(std::istream& in, std::string& password, std::string& error) {
    wipe(password);
    std::string line;
    switch (readLine(in, line, passwordMaxBytes)) {
    case LineRead::line:
        return keep(line, password, error);
    case LineRead::endOfInput:
        error = "no password on standard input (expected one line)";
        return false;
    case LineRead::tooLong:
        error = "the password is longer than " + std::to_string(passwordMaxBytes) + " bytes";
        return false;
    case LineRead::failed:
        error = "cannot read the password from standard input";
        return false;
    }
    return false;
}

bool readNewPassword(std::istream& in, bool terminal, std::ostream& prompt, std::string& password,
                     std::string& error) {
    if (terminal)
        return readNewPasswordTwice(hiddenTerminalLine(STDIN_FILENO, passwordMaxBytes), prompt,
                                    password, error);
    return readNewPasswordLine(in, password, error);
}
