#include "MqttCommandLine.h"
#include "SecretFile.h"

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#ifndef _WIN32
#include <unistd.h>
#endif

#include <openssl/err.h>
#include <openssl/ssl.h>

namespace {
// strtod's numbers (a sign, spaces before, hexadecimal), as the MQTT options
// have always taken them.
bool parseSeconds(const std::string& text, double low, double high, double& value) {
    char* end = nullptr;
    const double parsed = std::strtod(text.c_str(), &end);
    if (text.empty() || end != text.c_str() + text.size() || !std::isfinite(parsed) ||
        parsed < low || parsed > high)
        return false;
    value = parsed;
    return true;
}

bool readPasswordFile(const std::string& path, std::string& password, std::string& warning,
                      std::string& error) {
    std::string content;
    if (!readSecretFile(path, content, error, warning)) {
        error = "--mqtt-password-file: " + error;
        return false;
    }
    if (!warning.empty())
        warning = "--mqtt-password-file: " + warning;
    // The first line, without its line end: the file may end with a newline.
    content = content.substr(0, content.find_first_of("\r\n"));
    if (content.empty()) {
        error = "--mqtt-password-file: '" + path + "' holds no password on its first line";
        return false;
    }
    password = content;
    return true;
}

// The CA file as OpenSSL will load it at every connection: refused now when
// it holds no certificate, rather than failing each attempt later.
bool loadableCaFile(const std::string& path, std::string& reason) {
    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    if (context == nullptr) {
        reason = "OpenSSL cannot set up TLS";
        return false;
    }
    ERR_clear_error();
    const bool loaded = SSL_CTX_load_verify_locations(context, path.c_str(), nullptr) == 1;
    if (!loaded) {
        char text[256] = {};
        ERR_error_string_n(ERR_peek_last_error(), text, sizeof text);
        reason = text;
        ERR_clear_error();
    }
    SSL_CTX_free(context);
    return loaded;
}
} // namespace

const OptionFields<MqttGiven>& mqttOptionFields() {
    static const OptionFields<MqttGiven> fields = {
        {{"--mqtt", "URL",
          "also publish to an MQTT broker: mqtt://HOST[:PORT], mqtts://HOST[:PORT]"},
         &MqttGiven::mqtt},
        {{"--mqtt-user", "NAME", "user name at the broker"}, &MqttGiven::mqttUser},
        {{"--mqtt-password-file", "FILE",
          "the password, first line of FILE (else $ZEPHRA_MQTT_PASSWORD)"},
         &MqttGiven::mqttPasswordFile},
        {{"--mqtt-ca", "FILE", "CA certificates for mqtts:// (default: the system's)"},
         &MqttGiven::mqttCa},
        {{"--mqtt-id", "ID", "topic root zephra/ID/ and client id (default: from host name)"},
         &MqttGiven::mqttId},
        {{"--mqtt-interval", "SECONDS", "state published every SECONDS (default 10)"},
         &MqttGiven::mqttInterval},
        {{"--mqtt-spool", "DIR", "keep readings of an outage in DIR until delivered"},
         &MqttGiven::mqttSpool},
        {{"--mqtt-spool-hours", "HOURS", "readings kept at most (default 72)"},
         &MqttGiven::mqttSpoolHours},
    };
    return fields;
}

bool readMqttOptions(const Invocation& invocation, MqttOptions& options, std::string& error) {
    return readMqttOptions(givenOptions(invocation, mqttOptionFields()), invocation.global, options,
                           error);
}

bool readMqttOptions(const MqttGiven& given, const GlobalOptions& global, MqttOptions& options,
                     std::string& error) {
    MqttOptions parsed;
    parsed.enabled = given.mqtt.has_value();
    if (!parsed.enabled) {
        for (const OptionField<MqttGiven>& entry : mqttOptionFields()) {
            if (isGiven(given, entry)) {
                error = std::string(entry.spec.name) + " needs --mqtt URL";
                return false;
            }
        }
        options = parsed;
        return true;
    }
    std::string urlError;
    if (!parseMqttUrl(*given.mqtt, parsed.url, urlError)) {
        error = "--mqtt: " + urlError;
        return false;
    }
    if (given.mqttCa) {
        if (!parsed.url.tls) {
            error = "--mqtt-ca is for mqtts:// URLs only";
            return false;
        }
        parsed.caFile = *given.mqttCa;
        if (!std::ifstream(parsed.caFile)) {
            error = "--mqtt-ca: cannot read '" + parsed.caFile + "'";
            return false;
        }
        std::string reason;
        if (!loadableCaFile(parsed.caFile, reason)) {
            error =
                "--mqtt-ca: '" + parsed.caFile +
                "' holds no CA certificate in PEM form (-----BEGIN CERTIFICATE-----): " + reason;
            return false;
        }
    }
    if (given.mqttUser) {
        parsed.user = *given.mqttUser;
        if (parsed.user.empty()) {
            error = "--mqtt-user: the name is empty";
            return false;
        }
    }
    if (given.mqttPasswordFile) {
        if (parsed.user.empty()) {
            error = "--mqtt-password-file needs --mqtt-user";
            return false;
        }
        if (!readPasswordFile(*given.mqttPasswordFile, parsed.password, parsed.passwordFileWarning,
                              error))
            return false;
    } else if (!parsed.user.empty()) {
        if (const char* password = std::getenv(mqttPasswordVariable))
            parsed.password = password;
    }
    if (given.mqttId) {
        parsed.id = *given.mqttId;
        if (!validMqttId(parsed.id)) {
            error =
                "--mqtt-id: '" + parsed.id + "' is not 1 to 64 letters, digits, '-', '_' or '.'";
            return false;
        }
    } else {
        parsed.id = defaultMqttId(localHostName(), global.device);
    }
    if (given.mqttInterval) {
        double seconds = 0;
        if (!parseSeconds(*given.mqttInterval, 0.1, 86400, seconds)) {
            error = "--mqtt-interval: '" + *given.mqttInterval +
                    "' is not a number of seconds from 0.1 to 86400";
            return false;
        }
        parsed.interval = std::chrono::milliseconds(std::llround(seconds * 1000));
    }
    if (given.mqttSpool) {
        parsed.spoolDir = *given.mqttSpool;
        if (parsed.spoolDir.empty()) {
            error = "--mqtt-spool: the folder name is empty";
            return false;
        }
    }
    if (given.mqttSpoolHours) {
        if (!parseSeconds(*given.mqttSpoolHours, 1e-9, 8760, parsed.spoolHours)) {
            error = "--mqtt-spool-hours: '" + *given.mqttSpoolHours +
                    "' is not a number of hours above 0 and at most 8760";
            return false;
        }
    }
    options = parsed;
    return true;
}
