#pragma once

// A parameter's value bytes, and the order the supply carries them in. The
// value is a number of one or two bytes, its high and its low byte (high is 0
// for a one-byte parameter). A write and a reply carry a two-byte value high
// byte first; a one-byte value goes first alone, followed by a 0.
class ParamBytes {
public:
    ParamBytes() = default;

    // The number's high and low byte; high is dropped for a one-byte parameter.
    static ParamBytes ofNumber(int size, unsigned char high, unsigned char low) {
        return ParamBytes(size, size == 2 ? high : 0, low);
    }
    // The two bytes as a reply or a write carries them.
    static ParamBytes onWire(int size, unsigned char first, unsigned char second) {
        return size == 2 ? ParamBytes(2, first, second) : ParamBytes(1, 0, first);
    }

    int size() const { return size_; }
    unsigned char high() const { return high_; }
    unsigned char low() const { return low_; }
    unsigned number() const { return high_ * 256u + low_; }
    // The bytes in the supply's order.
    unsigned char first() const { return size_ == 2 ? high_ : low_; }
    unsigned char second() const { return size_ == 2 ? low_ : 0; }

    bool operator==(const ParamBytes&) const = default;

private:
    ParamBytes(int size, unsigned char high, unsigned char low)
        : size_(size == 2 ? 2 : 1), high_(high), low_(low) {}

    int size_ = 1;
    unsigned char high_ = 0;
    unsigned char low_ = 0;
};
