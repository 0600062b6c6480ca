#include "CQBSkin.h"

#include <cstring>

namespace {
bool isSeparator(char c) {
    return c == '=' || c == '|' || c == '\r' || c == '\n';
}
} // namespace

CQBSkin::CQBSkin() : m_pszValue{}, m_pFile(nullptr), m_szLine{} {}

CQBSkin::~CQBSkin() {
    if (m_pFile)
        fclose(m_pFile);
}

bool CQBSkin::Open(int index) {
    if (m_pFile) {
        fclose(m_pFile);
        m_pFile = nullptr;
    }
    char name[32];
    snprintf(name, sizeof name, "skin%d.qbs", index);
    m_pFile = fopen(name, "r");
    return m_pFile != nullptr;
}

bool CQBSkin::ReadLine() {
    if (!m_pFile || !fgets(m_szLine, maxReadLength + 1, m_pFile))
        return false;
    split();
    return true;
}

// Cuts the line at every separator and drops empty pieces: the first piece is
// the label, the next six are the values, any further ones are ignored.
void CQBSkin::split() {
    for (char*& value : m_pszValue)
        value = nullptr;
    int piece = 0;
    char* p = m_szLine;
    while (*p && piece <= valueCount) {
        if (isSeparator(*p)) {
            *p++ = '\0';
            continue;
        }
        char* start = p;
        while (*p && !isSeparator(*p))
            ++p;
        if (*p)
            *p++ = '\0';
        if (piece > 0)
            m_pszValue[piece - 1] = start;
        ++piece;
    }
}
