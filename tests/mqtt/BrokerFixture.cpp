#include "BrokerFixture.h"

#include <cstdlib>

#include <mosquitto.h>

#include <arpa/inet.h>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace std::chrono_literals;

int freeLoopbackPort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    close(fd);
    return port;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

std::string zephractlSim() {
    // ZEPHRA_TEST_ZEPHRACTL_SIM: another build of it (an older one, to see a test fail).
    if (const char* other = std::getenv("ZEPHRA_TEST_ZEPHRACTL_SIM"))
        return other;
    return ZEPHRACTL_SIM_PATH;
}

ChildProcess::ChildProcess(const std::vector<std::string>& command, const std::string& outputPath,
                           const std::map<std::string, std::string>& environment) {
    pid_ = fork();
    if (pid_ != 0)
        return;
    const int out = open(outputPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    dup2(out, 1);
    dup2(out, 2);
    const int null = open("/dev/null", O_RDONLY);
    dup2(null, 0);
    for (const auto& [name, value] : environment)
        setenv(name.c_str(), value.c_str(), 1);
    std::vector<char*> argv;
    for (const std::string& part : command)
        argv.push_back(const_cast<char*>(part.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
}

ChildProcess::~ChildProcess() {
    if (running())
        stop(SIGKILL);
}

bool ChildProcess::running() {
    if (pid_ <= 0)
        return false;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
        status_ = status;
        pid_ = -1;
        return false;
    }
    return true;
}

int ChildProcess::stop(int signal, std::chrono::milliseconds limit) {
    if (!running())
        return status_;
    kill(pid_, signal);
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (!running())
            return status_;
        std::this_thread::sleep_for(20ms);
    }
    return -1;
}

Broker::Broker(Options options) : options_(std::move(options)), port_(freeLoopbackPort()) {
    std::ofstream config(folder_ / "mosquitto.conf");
    config << "listener " << port_ << " 127.0.0.1\n"
           << "persistence true\n"
           << "persistence_location " << folder_.path() << "/\n"
           << "log_dest file " << (folder_ / "broker.log") << "\n"
           << "log_type all\n";
    // Started as root, mosquitto would drop to its own user and could not save
    // its database in this root-owned folder at exit.
    if (geteuid() == 0)
        config << "user root\n";
    if (options_.passwordFile.empty())
        config << "allow_anonymous true\n";
    else
        config << "allow_anonymous false\npassword_file " << options_.passwordFile << "\n";
    if (!options_.certfile.empty())
        config << "cafile " << options_.cafile << "\ncertfile " << options_.certfile << "\nkeyfile "
               << options_.keyfile << "\n";
}

Broker::~Broker() {
    stop();
}

bool Broker::start() {
    process_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{ZEPHRA_MOSQUITTO_PATH, "-c", folder_ / "mosquitto.conf"},
        folder_ / "broker.out");
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < end && process_->running()) {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<uint16_t>(port_));
        const bool up = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        close(fd);
        if (up)
            return true;
        std::this_thread::sleep_for(30ms);
    }
    return false;
}

void Broker::stop() {
    if (process_)
        process_->stop(SIGTERM);
    process_.reset();
}

Reader::Reader(int port, const std::vector<std::string>& subscriptions, const std::string& user,
               const std::string& password, const std::string& cafile)
    : subscriptions_(subscriptions) {
    static std::once_flag initialised;
    std::call_once(initialised, [] { mosquitto_lib_init(); });
    static int readers = 0;
    client_ = mosquitto_new(
        ("test-reader-" + std::to_string(getpid()) + "-" + std::to_string(++readers)).c_str(),
        false, this);
    if (!user.empty())
        mosquitto_username_pw_set(client_, user.c_str(), password.c_str());
    if (!cafile.empty())
        mosquitto_tls_set(client_, cafile.c_str(), nullptr, nullptr, nullptr, nullptr);
    mosquitto_reconnect_delay_set(client_, 1, 1, false);
    mosquitto_connect_callback_set(client_, [](mosquitto* client, void* self, int code) {
        auto* reader = static_cast<Reader*>(self);
        if (code != 0)
            return;
        for (const std::string& topic : reader->subscriptions_)
            mosquitto_subscribe(client, nullptr, topic.c_str(), 1);
        std::lock_guard<std::mutex> lock(reader->mutex_);
        reader->connected_ = true;
    });
    mosquitto_disconnect_callback_set(client_, [](mosquitto*, void* self, int) {
        auto* reader = static_cast<Reader*>(self);
        std::lock_guard<std::mutex> lock(reader->mutex_);
        reader->connected_ = false;
    });
    mosquitto_message_callback_set(
        client_, [](mosquitto*, void* self, const mosquitto_message* message) {
            auto* reader = static_cast<Reader*>(self);
            std::lock_guard<std::mutex> lock(reader->mutex_);
            reader->messages_.push_back({message->topic,
                                         std::string(static_cast<const char*>(message->payload),
                                                     static_cast<size_t>(message->payloadlen)),
                                         message->retain});
        });
    mosquitto_connect(client_, "127.0.0.1", port, 30);
    mosquitto_loop_start(client_);
    waitFor([this](const auto&) { return connected(); }, 5s);
}

Reader::~Reader() {
    mosquitto_disconnect(client_);
    mosquitto_loop_stop(client_, false);
    mosquitto_destroy(client_);
}

bool Reader::connected() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return connected_;
}

std::vector<Reader::Message> Reader::messages(const std::string& topic) const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<Message> result;
    for (const Message& message : messages_)
        if (topic.empty() || message.topic == topic)
            result.push_back(message);
    return result;
}

bool Reader::waitFor(const std::function<bool(const std::vector<Message>&)>& done,
                     std::chrono::milliseconds limit) const {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (true) {
        if (done(messages()))
            return true;
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(20ms);
    }
}

void Reader::publish(const std::string& topic, const std::string& payload) {
    mosquitto_publish(client_, nullptr, topic.c_str(), static_cast<int>(payload.size()),
                      payload.data(), 1, false);
}
