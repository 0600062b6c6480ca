#include "LoopHandOff.h"

#include "ServeLoopContext.h"

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include <memory>

void LoopHandOff::post(std::function<void()> work) const {
    boost::asio::post(context_->io, std::move(work));
}

void LoopHandOff::after(std::chrono::milliseconds delay, std::function<void()> work) const {
    auto timer = std::make_shared<boost::asio::steady_timer>(context_->io, delay);
    timer->async_wait([timer, work = std::move(work)](const boost::system::error_code& ec) {
        if (!ec)
            work();
    });
}
