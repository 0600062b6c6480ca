#pragma once

#include "ProfileStore.h"

// The monitor settings in the application's profile store, section "ZephraTray".
class AppProfileStore : public ProfileStore {
public:
    int readInt(const char* key, int defaultValue) override;
    void writeInt(const char* key, int value) override;
};
