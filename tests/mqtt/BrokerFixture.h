#pragma once

#include "TempFolder.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <sys/types.h>

struct mosquitto;

// A free TCP port on 127.0.0.1 (bound once and released).
int freeLoopbackPort();

// A child process with its output in files; killed (SIGKILL) if still running
// when destroyed.
class ChildProcess {
public:
    ChildProcess(const std::vector<std::string>& command, const std::string& outputPath,
                 const std::map<std::string, std::string>& environment = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool running();
    // Sends the signal and waits up to the limit; the exit status, or -1.
    int stop(int signal, std::chrono::milliseconds limit = std::chrono::seconds(10));
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    int status_ = -1;
};

std::string readFile(const std::string& path);

// Debian's mosquitto on 127.0.0.1 with a configuration in a temporary folder:
// persistence there (kept across stop and start), a log file, and optionally a
// password file and TLS.
class Broker {
public:
    struct Options {
        std::string passwordFile;              // set: no anonymous clients
        std::string cafile, certfile, keyfile; // set: TLS only
    };
    explicit Broker(Options options);
    Broker() : Broker(Options{}) {}
    ~Broker();

    bool start(); // waits until the port accepts connections
    void stop();
    int port() const { return port_; }
    std::string log() const { return readFile(folder_ / "broker.log"); }
    const TempFolder& folder() const { return folder_; }

private:
    TempFolder folder_;
    Options options_;
    int port_;
    std::unique_ptr<ChildProcess> process_;
};

// A libmosquitto client that keeps what it receives: persistent session, QoS 1,
// reconnecting by itself, so nothing published while it waits for a restarted
// broker is missed.
class Reader {
public:
    struct Message {
        std::string topic;
        std::string payload;
        bool retained;
    };
    Reader(int port, const std::vector<std::string>& subscriptions, const std::string& user = "",
           const std::string& password = "", const std::string& cafile = "");
    ~Reader();
    bool connected() const;

    std::vector<Message> messages(const std::string& topic = "") const;
    // Waits until the messages satisfy done or the time is up; done's last answer.
    bool waitFor(const std::function<bool(const std::vector<Message>&)>& done,
                 std::chrono::milliseconds limit) const;
    void publish(const std::string& topic, const std::string& payload);

private:
    mosquitto* client_ = nullptr;
    std::vector<std::string> subscriptions_;
    mutable std::mutex mutex_;
    std::vector<Message> messages_;
    bool connected_ = false;
};

// The simulated-supply build of zephractl, as the tests run it.
std::string zephractlSim();
