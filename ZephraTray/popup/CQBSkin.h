#pragma once

#include <cstdio>

// Reads a skin file "skin%d.qbs" from the current directory line by line and
// splits each line into a label and up to six values. One reader serves one
// pass over one file; it is neither copied nor shared.
class CQBSkin {
public:
    static constexpr int valueCount = 6;
    static constexpr int lineBufferSize = 256;
    // Characters one read takes at most, counting the line end; a longer line
    // is cut there and its remainder is read as the next line.
    static constexpr int maxReadLength = 254;

    CQBSkin();
    virtual ~CQBSkin();

    CQBSkin(const CQBSkin&) = delete;
    CQBSkin& operator=(const CQBSkin&) = delete;

    // Opens "skin<index>.qbs" read-only in text mode; true when it is open.
    bool Open(int index);
    // Reads and splits the next line. False when no file is open or no line
    // is left; the value pointers then keep what they held.
    bool ReadLine();

    // Values 1 to 6 of the line last read, pointing into m_szLine; null when absent.
    char* m_pszValue[valueCount];
    FILE* m_pFile;
    char m_szLine[lineBufferSize];

private:
    void split();
};
