#pragma once

// The monitor settings: integers in the user's profile, section "ZephraTray".
// The popup reads and writes them only through this interface, so that the
// logic around them runs without the platform.
class ProfileStore {
public:
    virtual ~ProfileStore() = default;
    virtual int readInt(const char* key, int defaultValue) = 0;
    virtual void writeInt(const char* key, int value) = 0;
};

namespace settingKey {
inline constexpr char skin[] = "Skin";
inline constexpr char alwaysOnTop[] = "AlwaysOnTop";
inline constexpr char transparency[] = "Transparency";
inline constexpr char x[] = "X";
inline constexpr char y[] = "Y";
} // namespace settingKey
