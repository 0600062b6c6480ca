#include "WinApp.h"

// The per-user profile store of CWinApp: one registry key per section under
// HKCU\Software\<company>\<profile name>, integers as REG_DWORD values.

void CWinApp::SetRegistryKey(const char* company) {
    m_strRegistryKey = company != nullptr ? company : "";
    m_strProfileName = m_strAppName;
}

void CWinApp::SetRegistryKey(UINT companyStringId) {
    SetRegistryKey(AfxLoadString(companyStringId).c_str());
}

std::string CWinApp::sectionKeyPath(const char* section) const {
    return "Software\\" + m_strRegistryKey + "\\" + m_strProfileName + "\\" + section;
}

int CWinApp::GetProfileInt(const char* section, const char* entry, int defaultValue) const {
    if (m_strRegistryKey.empty() || section == nullptr || entry == nullptr)
        return defaultValue;
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, sectionKeyPath(section).c_str(), 0, KEY_QUERY_VALUE,
                      &key) != ERROR_SUCCESS)
        return defaultValue;
    DWORD type = 0;
    DWORD value = 0;
    DWORD size = sizeof value;
    const LONG status =
        RegQueryValueExA(key, entry, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS || type != REG_DWORD || size != sizeof value)
        return defaultValue;
    return static_cast<int>(value);
}

bool CWinApp::WriteProfileInt(const char* section, const char* entry, int value) {
    if (m_strRegistryKey.empty() || section == nullptr || entry == nullptr)
        return false;
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, sectionKeyPath(section).c_str(), 0, nullptr,
                        REG_OPTION_NON_VOLATILE, KEY_SET_VALUE, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
        return false;
    const DWORD data = static_cast<DWORD>(value);
    const LONG status =
        RegSetValueExA(key, entry, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&data), sizeof data);
    RegCloseKey(key);
    return status == ERROR_SUCCESS;
}
