#include "SettingsRequests.h"

#include "Sodium.h"

namespace {

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool refuse(BodyProblem& problem, int status, std::string message) {
    problem = {status, std::move(message)};
    return false;
}

} // namespace

bool hasContentType(const ExtensionRequest& request, std::string_view type) {
    if (!request.contentType)
        return false;
    std::string_view given = *request.contentType;
    given = given.substr(0, given.find(';'));
    while (!given.empty() && given.back() == ' ')
        given.remove_suffix(1);
    if (given.size() != type.size())
        return false;
    for (size_t i = 0; i < type.size(); ++i)
        if (lower(given[i]) != type[i])
            return false;
    return true;
}

bool jsonObjectBody(const ExtensionRequest& request, nlohmann::json& body, BodyProblem& problem) {
    if (!hasContentType(request, "application/json"))
        return refuse(problem, 415, "send the body as application/json");
    body = nlohmann::json::parse(request.body, nullptr, false);
    if (body.is_discarded())
        return refuse(problem, 400, "the body is not JSON");
    if (!body.is_object())
        return refuse(problem, 400, "the body is not a JSON object");
    return true;
}

bool passwordFromBody(const ExtensionRequest& request, std::string& password,
                      BodyProblem& problem) {
    nlohmann::json body;
    if (!jsonObjectBody(request, body, problem))
        return false;
    const auto field = body.find("password");
    if (field == body.end() || !field->is_string())
        return refuse(problem, 400, "expected {\"password\": \"...\"}");
    password = std::move(field->get_ref<std::string&>());
    wipe(field->get_ref<std::string&>());
    return true;
}

bool valueFromBody(const ExtensionRequest& request, std::string& value, BodyProblem& problem) {
    nlohmann::json body;
    if (!jsonObjectBody(request, body, problem))
        return false;
    const auto field = body.find("value");
    if (field == body.end() || !field->is_string())
        return refuse(problem, 400, "expected {\"value\": \"...\"}, the value as text (\"13.5\")");
    value = field->get<std::string>();
    return true;
}

bool confirmedInBody(const ExtensionRequest& request, BodyProblem& problem) {
    nlohmann::json body;
    if (!jsonObjectBody(request, body, problem))
        return false;
    const auto field = body.find("confirm");
    if (field == body.end() || !field->is_boolean() || !field->get<bool>())
        return refuse(problem, 400,
                      "not reset: send {\"confirm\": true} to reset every setting to its factory "
                      "value");
    return true;
}

bool backupTextBody(const ExtensionRequest& request, BodyProblem& problem) {
    if (!hasContentType(request, "text/plain"))
        return refuse(problem, 415, "send the backup's text as text/plain");
    return true;
}
