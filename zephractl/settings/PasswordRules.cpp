#include "PasswordRules.h"

namespace {

// The number of characters of UTF-8 text, or -1 when it is not valid UTF-8
// (a stray continuation byte, a cut or overlong sequence, a surrogate).
long utf8Characters(const std::string& text) {
    long characters = 0;
    for (std::size_t at = 0; at < text.size(); ++characters) {
        const auto lead = static_cast<unsigned char>(text[at]);
        std::size_t length = 0;
        unsigned long codePoint = 0;
        if (lead < 0x80) {
            length = 1;
            codePoint = lead;
        } else if (lead >= 0xc2 && lead < 0xe0) {
            length = 2;
            codePoint = lead & 0x1fu;
        } else if (lead >= 0xe0 && lead < 0xf0) {
            length = 3;
            codePoint = lead & 0x0fu;
        } else if (lead >= 0xf0 && lead < 0xf5) {
            length = 4;
            codePoint = lead & 0x07u;
        } else {
            return -1;
        }
        if (at + length > text.size())
            return -1;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[at + k]);
            if ((next & 0xc0u) != 0x80u)
                return -1;
            codePoint = (codePoint << 6) | (next & 0x3fu);
        }
        if ((length == 3 && (codePoint < 0x800 || (codePoint >= 0xd800 && codePoint < 0xe000))) ||
            (length == 4 && (codePoint < 0x10000 || codePoint > 0x10ffff)))
            return -1;
        at += length;
    }
    return characters;
}

} // namespace

bool acceptableNewPassword(const std::string& password, std::string& error) {
    const std::string rule = "at least " + std::to_string(passwordMinCharacters) + " characters";
    if (password.empty()) {
        error = "the password is empty: it needs " + rule;
        return false;
    }
    if (password.size() > passwordMaxBytes) {
        error = "the password is longer than " + std::to_string(passwordMaxBytes) + " bytes";
        return false;
    }
    for (const char c : password) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f) {
            error = "the password holds a control character (a tab, an escape, ...): use "
                    "characters that can be typed into the page";
            return false;
        }
    }
    const long characters = utf8Characters(password);
    if (characters < 0) {
        error = "the password is not UTF-8 text: set the terminal to UTF-8, as the page sends it";
        return false;
    }
    if (static_cast<std::size_t>(characters) < passwordMinCharacters) {
        error = "the password is too short: it needs " + rule;
        return false;
    }
    return true;
}
