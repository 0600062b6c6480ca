/*
 * Passes settings to and from the application object; without one, a read returns the caller's
 * default and a write is dropped.
 */
#include "AppProfileStore.h"

#include "WinApp.h"

namespace {
constexpr char section[] = "ZephraTray";
}

int AppProfileStore::readInt(const char* key, int defaultValue) {
    CWinApp* app = AfxGetApp();
    return app != nullptr ? app->GetProfileInt(section, key, defaultValue) : defaultValue;
}

void AppProfileStore::writeInt(const char* key, int value) {
    if (CWinApp* app = AfxGetApp())
        app->WriteProfileInt(section, key, value);
}
