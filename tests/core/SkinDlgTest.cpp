/*
 * Checks the skin dialog by opening it modally on skin files written for the test and working its
 * controls from steps that run inside its message loop. Each test sets the dialog's members,
 * registers the steps with whileModal, and then calls DoModal, which blocks until a step clicks OK
 * or Cancel. Results are read from the members afterwards, or copied out of the controls while the
 * window still exists. The registry branch is deleted before and after each test, so a stored skin
 * cannot leak from one into another.
 */
#include "CSkinDlg.h"
#include "ModalDriver.h"
#include "WinApp.h"
#include "ZephraTrayRes.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// A complete skin file whose first line names it.
std::string skinFile(const std::string& name) {
    return "Name=" + name +
           "\nCorner=battery1.bmp\nFloating=battery2.bmp\nRightAlign=1\n"
           "LabelFont=Arial|0|0|14\nLabelColour=240|240|240\nValueFont=Arial|0|0|14\n"
           "ValueColour=255|255|255\nVinLabel=58|2|V(in):\nVin=95|2\nIgnLabel=135|2|V(ign):\n"
           "Ign=175|2\nRailsLabel=58|17|Rails:\nRails=95|17|135|17|175|17\n"
           "TempLabel=120|32|Temperature:\nTemp=150|32\n";
}

void writeSkins(const ScratchDirectory& folder, const std::vector<int>& numbers) {
    // The numbers need not be consecutive, which lets a test leave a gap in the sequence.
    for (int n : numbers) {
        char name[32];
        std::snprintf(name, sizeof name, "skin%d.qbs", n);
        folder.write(name, skinFile("Skin number " + std::to_string(n)).c_str());
    }
}

class SkinDlgTest : public ::testing::Test {
protected:
    void SetUp() override {
        app.SetRegistryKey("Quellbright");
        ::RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\Quellbright\\ZephraTraySkinDlgTest");
    }
    void TearDown() override {
        ::RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\Quellbright\\ZephraTraySkinDlgTest");
    }

    // The list's entries and selection as the dialog opens; then Cancel.
    struct Opened {
        std::vector<std::string> entries;
        // GetCurSel gives -1 for no selection, so -2 shows that the steps never ran.
        int selected = -2;
        int slider = 0;
        bool checked = false;
        int low = 0, high = 0;
    };
    Opened open(int alwaysOnTop = 0, int transparency = 50) {
        CSkinDlg dialog;
        dialog.m_bAlwaysOnTop = alwaysOnTop;
        dialog.m_nTransparency = transparency;
        Opened seen;
        // Registered before DoModal, which does not return until the dialog is closed. The
        // controls are read here because their windows are gone afterwards.
        whileModal([&] {
            for (int i = 0; i < dialog.m_comboSkin.GetCount(); ++i)
                seen.entries.push_back(dialog.m_comboSkin.GetLBText(i));
            seen.selected = dialog.m_comboSkin.GetCurSel();
            seen.slider = dialog.m_sliderTransparency.GetPos();
            seen.low = static_cast<int>(dialog.m_sliderTransparency.SendMessage(TBM_GETRANGEMIN));
            seen.high = static_cast<int>(dialog.m_sliderTransparency.SendMessage(TBM_GETRANGEMAX));
            seen.checked = ::SendDlgItemMessageA(dialog.m_hWnd, IDC_ALWAYSONTOP, BM_GETCHECK, 0,
                                                 0) == BST_CHECKED;
            clickButton(dialog.m_hWnd, IDCANCEL);
        });
        EXPECT_EQ(dialog.DoModal(), IDCANCEL);
        return seen;
    }

    CWinApp app{"ZephraTraySkinDlgTest"};
    ScratchDirectory folder;
};

} // namespace

// Numbering must start at 0 and run without a gap: files 0, 1 and 3 give two entries, and files 1
// and 2 give none. The list also stops at ten, so of the eleven files 0 to 10 the last one is left
// out.
TEST_F(SkinDlgTest, ListsSkinFilesInNumberOrderUpToTheFirstGap) {
    const struct {
        std::vector<int> files;
        size_t entries;
    } cases[] = {
        {{}, 0},        {{0, 1, 2}, 3}, {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 10},
        {{0, 1, 3}, 2}, {{1, 2}, 0},
    };
    for (const auto& c : cases) {
        // A new directory for each case, so the files of the case before are not counted.
        ScratchDirectory own;
        writeSkins(own, c.files);
        const Opened seen = open();
        ASSERT_EQ(seen.entries.size(), c.entries);
        for (size_t i = 0; i < c.entries; ++i)
            EXPECT_EQ(seen.entries[i], "Skin number " + std::to_string(i));
        // The registry holds no skin here, so the first entry is selected; an empty list reports
        // -1.
        EXPECT_EQ(seen.selected, c.entries > 0 ? 0 : -1);
    }
}

TEST_F(SkinDlgTest, FileWithoutANameIsListedUnderItsFileName) {
    writeSkins(folder, {0});
    folder.write("skin1.qbs", "JustALabel\n");
    const Opened seen = open();
    EXPECT_EQ(seen.entries, (std::vector<std::string>{"Skin number 0", "skin1.qbs"}));
}

TEST_F(SkinDlgTest, SelectsTheStoredSkinOrElseTheFirst) {
    writeSkins(folder, {0, 1, 2});
    app.WriteProfileInt("ZephraTray", "Skin", 2);
    EXPECT_EQ(open().selected, 2);
    // Beyond the three entries, so the selection falls back to index 0 instead of staying empty.
    app.WriteProfileInt("ZephraTray", "Skin", 12);
    EXPECT_EQ(open().selected, 0);
}

TEST_F(SkinDlgTest, StartsWithTheCallersModeAndTransparency) {
    const Opened seen = open(1, 35);
    EXPECT_TRUE(seen.checked);
    EXPECT_EQ(seen.slider, 35);
    EXPECT_EQ(seen.low, 10);
    EXPECT_EQ(seen.high, 100);
    EXPECT_FALSE(open(0, 80).checked);
}

TEST_F(SkinDlgTest, OkHandsBackTheChoices) {
    writeSkins(folder, {0, 1, 2});
    CSkinDlg dialog;
    dialog.m_bAlwaysOnTop = 0;
    dialog.m_nTransparency = 50;
    whileModal([&] {
        dialog.m_comboSkin.SetCurSel(1);
        ::SendDlgItemMessageA(dialog.m_hWnd, IDC_ALWAYSONTOP, BM_SETCHECK, BST_CHECKED, 0);
        // The lowest position the slider's range of 10 to 100 allows.
        dialog.m_sliderTransparency.SetPos(10);
        clickButton(dialog.m_hWnd, IDOK);
    });
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(dialog.m_nSkin, 1);
    EXPECT_EQ(dialog.m_bAlwaysOnTop, 1);
    EXPECT_EQ(dialog.m_nTransparency, 10);
}

TEST_F(SkinDlgTest, OkWithAnEmptyListChoosesNone) {
    // No skin files are written, so the combo box has no selection and its -1 comes back as the
    // skin. The transparency still passes through the slider unchanged.
    CSkinDlg dialog;
    dialog.m_nTransparency = 60;
    whileModal([&] { clickButton(dialog.m_hWnd, IDOK); });
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(dialog.m_nSkin, -1);
    EXPECT_EQ(dialog.m_nTransparency, 60);
}

TEST_F(SkinDlgTest, CancelHandsBackNothing) {
    writeSkins(folder, {0, 1, 2});
    CSkinDlg dialog;
    dialog.m_bAlwaysOnTop = 0;
    dialog.m_nTransparency = 50;
    whileModal([&] {
        dialog.m_comboSkin.SetCurSel(2);
        ::SendDlgItemMessageA(dialog.m_hWnd, IDC_ALWAYSONTOP, BM_SETCHECK, BST_CHECKED, 0);
        dialog.m_sliderTransparency.SetPos(90);
        clickButton(dialog.m_hWnd, IDCANCEL);
    });
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    // Not set above, so 0 is the value from before the dialog opened, not the 2 picked in the
    // list.
    EXPECT_EQ(dialog.m_nSkin, 0);
    EXPECT_EQ(dialog.m_bAlwaysOnTop, 0);
    EXPECT_EQ(dialog.m_nTransparency, 50);
}
