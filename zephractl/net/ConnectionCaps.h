#pragma once

#include <cstddef>
#include <string>
#include <unordered_map>

// Open connections in total and per peer address, each with a cap. Used on
// the loop's thread only.
class ConnectionCaps {
public:
    ConnectionCaps(size_t total, size_t perPeer) : total_(total), perPeer_(perPeer) {}

    // Counts a new connection from peer; false (nothing counted) when a cap is reached.
    bool admit(const std::string& peer) {
        if (open_ >= total_)
            return false;
        size_t& fromPeer = byPeer_[peer];
        if (fromPeer >= perPeer_) {
            if (fromPeer == 0)
                byPeer_.erase(peer);
            return false;
        }
        ++fromPeer;
        ++open_;
        return true;
    }
    void release(const std::string& peer) {
        const auto it = byPeer_.find(peer);
        if (it == byPeer_.end())
            return;
        if (--it->second == 0)
            byPeer_.erase(it);
        --open_;
    }
    size_t open() const { return open_; }
    size_t fromPeer(const std::string& peer) const {
        const auto it = byPeer_.find(peer);
        return it == byPeer_.end() ? 0 : it->second;
    }

private:
    const size_t total_;
    const size_t perPeer_;
    size_t open_ = 0;
    std::unordered_map<std::string, size_t> byPeer_;
};
