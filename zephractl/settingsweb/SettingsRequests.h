#pragma once

#include "WebExtension.h"

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

// Reading the bodies of the settings routes strictly: the content type the
// page sends, one JSON object with the fields of the route, or the text of a
// backup. What is wrong goes into problem with its HTTP status (415, 400).
struct BodyProblem {
    int status = 400;
    std::string message;
};

// Content-Type is type, with or without parameters (charset=utf-8).
bool hasContentType(const ExtensionRequest& request, std::string_view type);

bool jsonObjectBody(const ExtensionRequest& request, nlohmann::json& body, BodyProblem& problem);
// {"password": TEXT}; what the parser held of it is wiped.
bool passwordFromBody(const ExtensionRequest& request, std::string& password, BodyProblem& problem);
// {"value": TEXT}
bool valueFromBody(const ExtensionRequest& request, std::string& value, BodyProblem& problem);
// {"confirm": true}
bool confirmedInBody(const ExtensionRequest& request, BodyProblem& problem);
// A backup's text (text/plain).
bool backupTextBody(const ExtensionRequest& request, BodyProblem& problem);
