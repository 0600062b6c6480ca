#include "ServeParts.h"

ServeParts::~ServeParts() {
    stop();
    while (!parts_.empty())
        parts_.pop_back();
}

int ServeParts::prepare(std::string& why) {
    for (; prepared_ < parts_.size(); ++prepared_) {
        if (const int code = parts_[prepared_]->prepare(why); code != 0) {
            stop();
            return code;
        }
    }
    return 0;
}

void ServeParts::start() {
    for (size_t k = 0; k < prepared_; ++k)
        parts_[k]->start();
}

void ServeParts::stop() {
    while (prepared_ > 0)
        parts_[--prepared_]->stop();
}
