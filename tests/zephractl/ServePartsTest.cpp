#include "ServeParts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
// A part that writes what happens to it into a shared record.
class RecordingPart : public ServePart {
public:
    RecordingPart(std::string name, int prepareCode, std::vector<std::string>& record)
        : name_(std::move(name)), prepareCode_(prepareCode), record_(record) {}
    ~RecordingPart() override { record_.push_back("destroy " + name_); }
    int prepare(std::string& why) override {
        record_.push_back("prepare " + name_);
        why = "cannot prepare " + name_;
        return prepareCode_;
    }
    void start() override { record_.push_back("start " + name_); }
    void stop() override { record_.push_back("stop " + name_); }

private:
    std::string name_;
    int prepareCode_;
    std::vector<std::string>& record_;
};
} // namespace

TEST(ServeParts, StartInOrderAndStopInReverse) {
    struct Case {
        const char* failing; // the part whose prepare fails with exit code 4, or ""
        bool explicitStop;   // stop() before the owner goes, as serve's end does
        std::vector<std::string> record;
    };
    const Case cases[] = {
        {"",
         true,
         {"prepare web", "prepare nut", "prepare feed", "start web", "start nut", "start feed",
          "stop feed", "stop nut", "stop web", "destroy feed", "destroy nut", "destroy web"}},
        {"",
         false,
         {"prepare web", "prepare nut", "prepare feed", "start web", "start nut", "start feed",
          "stop feed", "stop nut", "stop web", "destroy feed", "destroy nut", "destroy web"}},
        // A port taken: what was prepared is stopped, nothing starts, nothing
        // after it is prepared.
        {"nut",
         false,
         {"prepare web", "prepare nut", "stop web", "destroy feed", "destroy nut", "destroy web"}},
        {"web", false, {"prepare web", "destroy feed", "destroy nut", "destroy web"}},
        {"feed",
         false,
         {"prepare web", "prepare nut", "prepare feed", "stop nut", "stop web", "destroy feed",
          "destroy nut", "destroy web"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> record;
        {
            ServeParts parts;
            for (const char* name : {"web", "nut", "feed"})
                parts.add<RecordingPart>(name, std::string(name) == c.failing ? 4 : 0, record);
            std::string why;
            const int code = parts.prepare(why);
            EXPECT_EQ(code, *c.failing ? 4 : 0) << c.failing;
            if (code != 0) {
                EXPECT_EQ(why, std::string("cannot prepare ") + c.failing);
            }
            if (code == 0)
                parts.start();
            if (c.explicitStop) {
                parts.stop();
                parts.stop(); // once only
            }
        }
        EXPECT_EQ(record, c.record) << c.failing << (c.explicitStop ? " stopped" : "");
    }
}
