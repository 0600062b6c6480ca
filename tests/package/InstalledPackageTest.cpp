// The installer run silently in a clean user profile, the installed programs
// started through their shortcuts, and the uninstaller. The tests of this
// suite follow one installation and run in the order written.
#include "PackageProbe.h"
#include "TrayMonitor.h"

#include <gtest/gtest.h>

#include <shlobj.h>

#include <algorithm>

namespace {

// Looked up under the current user, where it must exist, and under the local machine, where it
// must not.
constexpr char uninstallKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Zephra";
// The Start menu and the logon folder hold links of this same name, so only the folder tells them
// apart.
constexpr char trayLinkName[] = "Zephra Tray Monitor.lnk";

std::string setupProgram() {
    return environmentText("ZEPHRA_PACKAGE_SETUP");
}

std::string unpackedFolder() {
    return environmentText("ZEPHRA_PACKAGE_UNZIPPED");
}

// Where the tests expect the installation, worked out from the user's local application data
// rather than read from the registry. That keeps the check of InstallLocation independent.
std::string installFolder() {
    return joinPath(shellFolder(CSIDL_LOCAL_APPDATA), "Programs\\Zephra");
}

std::string menuFolder() {
    return joinPath(shellFolder(CSIDL_PROGRAMS), "Zephra");
}

std::string trayMenuLink() {
    return joinPath(menuFolder(), trayLinkName);
}

// Windows runs the links in this folder when the user logs on.
std::string logonLink() {
    return joinPath(shellFolder(CSIDL_STARTUP), trayLinkName);
}

// No value means that the program did not start or did not end within a minute. The temporary
// Program is destroyed after the wait, so one that is still running then is terminated.
std::optional<DWORD> runSilently(const std::string& program) {
    return Program::start(quoted(program) + " /S", "").waitForEnd(60000);
}

// A missing size equals nothing, not even another missing one, so two unreadable pictures cannot
// pass for a match.
bool sameSize(std::optional<SIZE> a, std::optional<SIZE> b) {
    return a && b && a->cx == b->cx && a->cy == b->cy;
}

// Installs once for the whole suite, before the first test. The result is static because no
// fixture object exists yet at that time; SetUp then checks it before each test, so a failed
// installation fails them all instead of leaving them to report odd consequences.
class InstalledPackage : public ::testing::Test {
protected:
    static void SetUpTestSuite() { installResult = runSilently(setupProgram()); }
    void SetUp() override {
        // Checked before the result, so that an unset variable is reported by its name and not as
        // a failed installation.
        ASSERT_FALSE(setupProgram().empty()) << "ZEPHRA_PACKAGE_SETUP names the installer";
        ASSERT_EQ(installResult, 0u) << "silent installation";
    }
    static std::optional<DWORD> installResult;
};

std::optional<DWORD> InstalledPackage::installResult;

} // namespace

TEST_F(InstalledPackage, PutsTheZipsFilesAndAnUninstallerIntoTheUsersProgramsFolder) {
    std::vector<std::string> expected = filesIn(unpackedFolder());
    ASSERT_FALSE(expected.empty());
    // Appending breaks the order filesIn gave, and the lists are compared element by element.
    // Capitals sort before small letters, so "Uninstall.exe" has to move ahead of a name such as
    // "battery1.bmp".
    expected.push_back("Uninstall.exe");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(filesIn(installFolder()), expected);
    for (const std::string& name : filesIn(unpackedFolder()))
        EXPECT_EQ(fileContents(joinPath(installFolder(), name)),
                  fileContents(joinPath(unpackedFolder(), name)))
            << name;
    // fileVersion gives four numbers with dots between them, so the expected version has to be
    // written in that form too.
    EXPECT_EQ(fileVersion(setupProgram()), ZEPHRA_PRODUCT_VERSION);
}

TEST_F(InstalledPackage, RegistersItsUninstallerForTheUserAlone) {
    const std::string folder = installFolder();
    EXPECT_EQ(registryText(HKEY_CURRENT_USER, uninstallKey, "DisplayName"), "Zephra");
    EXPECT_EQ(registryText(HKEY_CURRENT_USER, uninstallKey, "DisplayVersion"),
              ZEPHRA_PRODUCT_VERSION);
    EXPECT_EQ(registryText(HKEY_CURRENT_USER, uninstallKey, "Publisher"), "Quellbright");
    EXPECT_EQ(registryText(HKEY_CURRENT_USER, uninstallKey, "InstallLocation"), folder);
    // The quotes are part of the stored text; the last test runs this text as a command line, and
    // a user folder may contain blanks.
    EXPECT_EQ(registryText(HKEY_CURRENT_USER, uninstallKey, "UninstallString"),
              quoted(joinPath(folder, "Uninstall.exe")));
    EXPECT_EQ(registryNumber(HKEY_CURRENT_USER, uninstallKey, "NoModify"), 1u);
    EXPECT_EQ(registryNumber(HKEY_CURRENT_USER, uninstallKey, "NoRepair"), 1u);
    // Kilobytes of the installed files, give or take the rounding.
    std::optional<DWORD> size = registryNumber(HKEY_CURRENT_USER, uninstallKey, "EstimatedSize");
    ASSERT_TRUE(size.has_value());
    // Example: 10000500 bytes are about 9766.1 kilobytes, so 9766 and 9767 pass and 9765 does not.
    // The uninstaller is in the folder and counts as well.
    const double kilobytes = static_cast<double>(totalFileSize(folder)) / 1024.0;
    EXPECT_NEAR(static_cast<double>(*size), kilobytes, 1.0);
    EXPECT_FALSE(registryKeyExists(HKEY_LOCAL_MACHINE, uninstallKey));
}

TEST_F(InstalledPackage, ShortcutsStartTheProgramsInTheInstallationFolder) {
    const std::string folder = installFolder();
    // Two of the links lead to the same program. Targets are compared as text, so they have to be
    // spelled as joinPath builds them, including upper and lower case.
    const struct {
        std::string link;
        const char* program;
    } shortcuts[] = {
        {joinPath(menuFolder(), "Zephra Programmer.lnk"), "Zephra.exe"},
        {trayMenuLink(), "ZephraTray.exe"},
        {logonLink(), "ZephraTray.exe"},
    };
    for (const auto& shortcut : shortcuts) {
        std::optional<ShortcutInfo> info = readShortcut(shortcut.link);
        ASSERT_TRUE(info.has_value()) << shortcut.link;
        EXPECT_EQ(info->target, joinPath(folder, shortcut.program)) << shortcut.link;
        EXPECT_EQ(info->arguments, "") << shortcut.link;
        EXPECT_EQ(info->workingDirectory, folder) << shortcut.link;
    }
}

// The built-in skin is never stored: "Skin" appears only once skin0.qbs of
// the installation folder has loaded completely.
TEST_F(InstalledPackage, TrayMonitorFromTheStartMenuLoadsAShippedSkin) {
    // A value left by an earlier run would make the check for 0 below meaningless, whichever way
    // it came out.
    clearTraySetting("Skin");
    TrayMonitor monitor = TrayMonitor::startFromShortcut(trayMenuLink());
    ASSERT_TRUE(monitor.waitUntilUp(15000));
    EXPECT_EQ(traySetting("Skin"), 0u);
    const std::string folder = installFolder();
    // The expected size comes from the bitmap that the installed skin file names, so a changed
    // picture needs no change here.
    EXPECT_TRUE(
        sameSize(monitor.popupSize(),
                 bitmapSize(joinPath(folder, cornerBitmapOf(joinPath(folder, "skin0.qbs"))))));
    // Asks for a regular end with code 0, so that the next test starts its own monitor without
    // this one around.
    EXPECT_EQ(monitor.exitFromMenu(10000), 0u);
}

// Skin 1 has a picture of another size than the built-in skin's, so the
// popup's size shows that the logon start found the skin files. Installing
// again while the monitor runs ends it through its own "Exit".
TEST_F(InstalledPackage, LogonStartLoadsTheChosenSkinAndReinstallingClosesTheMonitor) {
    const std::string folder = installFolder();
    std::optional<SIZE> skin1 =
        bitmapSize(joinPath(folder, cornerBitmapOf(joinPath(folder, "skin1.qbs"))));
    ASSERT_TRUE(skin1.has_value());
    // A precondition of the test: if both pictures had the same size, the popup's size could not
    // tell which skin was loaded.
    ASSERT_FALSE(sameSize(skin1, bitmapSize(joinPath(folder, "battery1.bmp"))));
    // Has to come before the start, as the popup is measured as soon as the monitor is up.
    setTraySetting("Skin", 1);
    TrayMonitor monitor = TrayMonitor::startFromShortcut(logonLink());
    ASSERT_TRUE(monitor.waitUntilUp(15000));
    EXPECT_TRUE(sameSize(monitor.popupSize(), skin1));

    // The monitor has to be running at this point. Its exit code 0 then shows a regular end; a
    // monitor still open after ten seconds gives no value and fails the comparison.
    EXPECT_EQ(runSilently(setupProgram()), 0u);
    EXPECT_EQ(monitor.program().waitForEnd(10000), 0u);
    // Installing over an existing copy must leave the program and its logon link in place.
    EXPECT_TRUE(pathExists(joinPath(folder, "ZephraTray.exe")));
    EXPECT_TRUE(pathExists(logonLink()));
}

// Has to stay the last test of the suite, since it takes away the installation the others use. The
// monitor is left running on purpose: the uninstaller has to cope with it.
TEST_F(InstalledPackage, UninstallerRemovesItsOwnButKeepsTheMonitorSettings) {
    TrayMonitor monitor = TrayMonitor::startFromShortcut(trayMenuLink());
    ASSERT_TRUE(monitor.waitUntilUp(15000));
    // Taken once the monitor is up and before anything is removed, to be compared with what is
    // left at the end. An empty list would make that comparison worthless, hence the check.
    const std::vector<std::string> settings = registryValues(HKEY_CURRENT_USER, traySettingsKey);
    ASSERT_FALSE(settings.empty());
    // Runs the command as registered instead of building the path again, so a wrong entry fails
    // here as well.
    std::optional<std::string> uninstall =
        registryText(HKEY_CURRENT_USER, uninstallKey, "UninstallString");
    ASSERT_TRUE(uninstall.has_value());

    // The uninstaller starts its copy in the temporary folder and returns;
    // the copy removes everything, then a hidden command removes the copy.
    Program uninstaller = Program::start(*uninstall + " /S", "");
    EXPECT_EQ(uninstaller.waitForEnd(10000), 0u);
    char temp[MAX_PATH] = {};
    ::GetTempPathA(MAX_PATH, temp);
    // The cleanup tries about once a second; a busy machine slows each try.
    EXPECT_TRUE(waitUntil(
        [&] {
            // The exit code above says nothing about the removal, which goes on in another
            // process. All three conditions have to hold in the same try: the key is gone, the
            // folder is gone and the copy is gone.
            return !registryKeyExists(HKEY_CURRENT_USER, uninstallKey) &&
                   !pathExists(installFolder()) && pathsNamed(temp, "~nsu").empty();
        },
        90000));
    // Runs only when the wait gave up, and names what each leftover folder still holds.
    for (const std::string& left : pathsNamed(temp, "~nsu"))
        ADD_FAILURE() << left << " is left, holding: " << ::testing::PrintToString(filesIn(left));
    // Windows does not delete the file of a running program, so once the folder is gone the
    // monitor has ended and a second is plenty.
    EXPECT_EQ(monitor.program().waitForEnd(1000), 0u);

    EXPECT_FALSE(pathExists(installFolder()));
    EXPECT_FALSE(pathExists(menuFolder()));
    EXPECT_FALSE(pathExists(logonLink()));
    EXPECT_FALSE(registryKeyExists(HKEY_CURRENT_USER, uninstallKey));
    // Searches the whole profile regardless of case, so it also finds leftovers in places the
    // checks above do not name.
    EXPECT_EQ(pathsNamed(shellFolder(CSIDL_PROFILE), "zephra"), std::vector<std::string>{});
    EXPECT_EQ(pathsNamed(temp, "~ns"), std::vector<std::string>{});
    // The order matters: the search reports a key before the keys below it. One more key with the
    // name anywhere under the user's root makes the lists differ.
    const std::vector<std::string> settingsKeys = {traySettingsRoot, traySettingsKey};
    EXPECT_EQ(registryKeysNamed(HKEY_CURRENT_USER, "zephra"), settingsKeys);
    EXPECT_EQ(registryValues(HKEY_CURRENT_USER, traySettingsKey), settings);
}
