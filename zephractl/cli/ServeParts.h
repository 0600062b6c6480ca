#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

// One part of serve: a server, the feed's files and reading, the MQTT link,
// the announcement.
class ServePart {
public:
    virtual ~ServePart() = default;
    // Takes what the part needs before anything is served (a port, a file, a
    // link): 0, or an exit code with what went wrong in why.
    virtual int prepare(std::string& why) {
        (void)why;
        return 0;
    }
    // Begins serving, once every part is prepared.
    virtual void start() {}
    // Ends what prepare and start began.
    virtual void stop() {}
};

// The one owner of the order of serve's parts: each is prepared and started
// in the order added, and stopped, then destroyed, in reverse. A part comes
// after the parts it uses, so that they outlive it.
class ServeParts {
public:
    ServeParts() = default;
    ~ServeParts();
    ServeParts(const ServeParts&) = delete;
    ServeParts& operator=(const ServeParts&) = delete;

    template <class Part, class... Arguments> Part& add(Arguments&&... arguments) {
        auto part = std::make_unique<Part>(std::forward<Arguments>(arguments)...);
        Part& added = *part;
        parts_.push_back(std::move(part));
        return added;
    }

    // Prepares the parts in order. At the first that fails, the ones before
    // it are stopped, last first, and its exit code returned with why; 0
    // when all are.
    int prepare(std::string& why);
    // Starts the prepared parts in order.
    void start();
    // Stops the prepared parts, last first; once.
    void stop();

private:
    std::vector<std::unique_ptr<ServePart>> parts_;
    size_t prepared_ = 0;
};
