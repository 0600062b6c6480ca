#include "NutUsers.h"
#include "SecretFile.h"

#include <sstream>

bool parseNutUsers(const std::string& text, std::vector<NutUser>& users, std::string& error) {
    std::istringstream lines(text);
    std::string lineText;
    std::vector<NutUser> parsed;
    for (int number = 1; std::getline(lines, lineText); ++number) {
        if (!lineText.empty() && lineText.back() == '\r')
            lineText.pop_back();
        std::istringstream fields(lineText);
        std::vector<std::string> words;
        for (std::string word; fields >> word;)
            words.push_back(word);
        if (words.empty() || words[0][0] == '#')
            continue;
        const std::string where = "line " + std::to_string(number) + ": ";
        if (words.size() != 3 || (words[2] != "primary" && words[2] != "secondary")) {
            error = where + "expected NAME PASSWORD primary|secondary";
            return false;
        }
        for (const NutUser& user : parsed) {
            if (user.name == words[0]) {
                error = where + "user '" + words[0] + "' is given twice";
                return false;
            }
        }
        parsed.push_back({words[0], words[1], words[2] == "primary"});
    }
    if (parsed.empty()) {
        error = "no users: expected lines NAME PASSWORD primary|secondary";
        return false;
    }
    users = std::move(parsed);
    return true;
}

bool readNutUsersFile(const std::string& path, std::vector<NutUser>& users, std::string& error,
                      std::string& warning) {
    std::string text;
    if (!readSecretFile(path, text, error, warning))
        return false;
    if (!parseNutUsers(text, users, error)) {
        error = "'" + path + "' " + error;
        return false;
    }
    return true;
}
