#pragma once

#include "Utilities/Storage/StringT.h"
#include "win32/Libraries.h"

#include <memory>

namespace HV {

// The version block of a module's file, read once at construction, with the
// (language, code page) pair whose texts the user should see: the first
// whose primary language is the user's, else the system's, else English,
// else the first of all.
class Version
{
public:
    // Throws "Runtime Error" (900 to 903, see StartupErrorText) when the
    // module's file, its block or the block's translations cannot be had,
    // and "bad allocation" when the block does not fit into memory.
    explicit Version(HMODULE module);
    Version(const Version&) = delete;
    Version& operator=(const Version&) = delete;
    ~Version();

    // The chosen translation's texts; empty when the key is missing.
    String GetCompanyName() const;
    String GetProductName() const;
    String GetProductVersion() const;
    String GetText(const char16_t* key) const;

    WORD GetLanguage() const { return m_language; }
    WORD GetCodePage() const { return m_codePage; }

private:
    std::unique_ptr<unsigned char[]> m_block;
    WORD m_language = 0;
    WORD m_codePage = 0;
};

// The text a start-up failure with error number `code` is reported with:
// the framework table's "EXCEPTION_ID" with the number while an application
// with that entry exists, else the built-in English text.
String StartupErrorText(int code);

} // namespace HV
