/*
 * Checks how CWinApp stores integer settings, using the real registry of the current user. Each
 * test gets a fresh application object and an empty company key; values written through the object
 * are read back through it and, in some tests, directly from the registry. Nothing is stored until
 * SetRegistryKey has named the company.
 */
#include "WinApp.h"

#include "FrameworkTestIds.h"

#include <gtest/gtest.h>

namespace {
constexpr char company[] = "Zephra Framework Test";
constexpr char companyKey[] = "Software\\Zephra Framework Test";
// Spelled out by hand, so the test fixes the layout: company, application name, section. It must
// agree with the two constants above and the name given to app.
constexpr char sectionKey[] = "Software\\Zephra Framework Test\\ProfileTestApp\\Settings";

class Profile : public ::testing::Test {
protected:
    // Clears what an interrupted run may have left behind. The result is ignored, since the key is
    // normally absent.
    void SetUp() override { RegDeleteTreeA(HKEY_CURRENT_USER, companyKey); }
    void TearDown() override { RegDeleteTreeA(HKEY_CURRENT_USER, companyKey); }

    CWinApp app{"ProfileTestApp"};
};

bool readDword(const char* entry, DWORD& value) {
    DWORD size = sizeof value;
    return RegGetValueA(HKEY_CURRENT_USER, sectionKey, entry, RRF_RT_REG_DWORD, nullptr, &value,
                        &size) == ERROR_SUCCESS;
}
} // namespace

TEST_F(Profile, WithoutRegistryKeyThereIsNoStore) {
    EXPECT_FALSE(app.WriteProfileInt("Settings", "Skin", 3));
    EXPECT_EQ(app.GetProfileInt("Settings", "Skin", 50), 50);
    HKEY key = nullptr;
    EXPECT_NE(RegOpenKeyExA(HKEY_CURRENT_USER, companyKey, 0, KEY_READ, &key), ERROR_SUCCESS);
}

TEST_F(Profile, IntegersRoundTripAsDwordsUnderCompanyApplicationAndSection) {
    app.SetRegistryKey(company);
    EXPECT_EQ(app.GetProfileInt("Settings", "X", -1), -1); // absent: the default

    struct Case {
        const char* entry;
        int value;
    };
    // -1 must survive as the DWORD 0xFFFFFFFF, and 0 must not pass for a missing value. The
    // default 12345 used below equals none of these values, so a failed read cannot look like a
    // success.
    const Case cases[] = {{"Skin", 2}, {"X", -1}, {"Y", 768}, {"Transparency", 0}};
    for (const Case& c : cases)
        ASSERT_TRUE(app.WriteProfileInt("Settings", c.entry, c.value)) << c.entry;
    for (const Case& c : cases) {
        EXPECT_EQ(app.GetProfileInt("Settings", c.entry, 12345), c.value) << c.entry;
        DWORD stored = 0;
        ASSERT_TRUE(readDword(c.entry, stored)) << c.entry;
        EXPECT_EQ(stored, static_cast<DWORD>(c.value)) << c.entry;
    }

    // Overwriting keeps one value; other sections stay apart.
    ASSERT_TRUE(app.WriteProfileInt("Settings", "Skin", 1));
    EXPECT_EQ(app.GetProfileInt("Settings", "Skin", 0), 1);
    EXPECT_EQ(app.GetProfileInt("Other", "Skin", 7), 7);
}

TEST_F(Profile, ValueOfAnotherTypeReadsAsTheDefault) {
    app.SetRegistryKey(company);
    ASSERT_TRUE(app.WriteProfileInt("Settings", "Skin", 4));
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, sectionKey, 0, KEY_SET_VALUE, &key), ERROR_SUCCESS);
    const char text[] = "4";
    // Replaces the DWORD 4 with the text "4" under the same name; the read must give the default
    // 9, not a converted 4.
    RegSetValueExA(key, "Skin", 0, REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof text);
    RegCloseKey(key);
    EXPECT_EQ(app.GetProfileInt("Settings", "Skin", 9), 9);
}

TEST_F(Profile, CompanyFromStringResource) {
    app.SetRegistryKey(IDS_TEST_COMPANY);
    ASSERT_TRUE(app.WriteProfileInt("Settings", "AlwaysOnTop", 1));
    DWORD stored = 0;
    ASSERT_TRUE(readDword("AlwaysOnTop", stored));
    EXPECT_EQ(stored, 1u);
    EXPECT_EQ(AfxLoadString(IDS_TEST_COMPANY), company);
    EXPECT_EQ(AfxLoadString(999), "");
}
