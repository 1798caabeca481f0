#pragma once

#include "ObjectBase/ConstRCPtr.h"
#include "ObjectBase/RCPtr.h"
#include "ObjectBase/RefCountedObject.h"
#include "ObjectBase/TypeName.h"
#include "Utilities/Storage/RCPtrArray.h"
#include "Utilities/Storage/RCPtrMap.h"
#include "Utilities/Storage/StringT.h"
#include "WinTypes.h"

#include <cstdint>

namespace HV {

class LFont;

// The catalogue of the TrueType files in the system's fonts folder: one
// record per family with a file for each of its four styles, built by
// reading the naming table of every file and collection there. It gives a
// font its face ID, (record index << 2) | style (0 regular, 1 bold, 2
// italic, 3 bold italic), which the FreeType cache manager knows faces by.
//
// The catalogue and the font-to-record map are process-wide and belong to
// the user-interface thread.
class LFontFileInfo : public virtual LRefCountedObject
{
public:
    // Rescans the fonts folder into an empty catalogue (and empties the
    // font-to-record map): 0, or E_FAIL when the system version or the
    // folder cannot be read. Files that do not open, and damaged files, are
    // skipped; errors of reading a file that did open are thrown.
    static HRESULT BuildCatalogue();
    // The face ID of the font's family and style. A family without record is
    // looked for under its installed substitute, then the application's
    // default font is taken; throws when none has a record. A style the
    // family lacks is answered with another of its files, which the record
    // then keeps for that style.
    static std::int32_t GetFileID(const ConstRCPtr<LFont>& font);
    // The file of a face ID; empty for an ID that names no file.
    static const String& GetFileName(std::int32_t faceID);
    // Appends a record with no family and no files.
    static RCPtr<LFontFileInfo> CreateRecord();
    // The record of the family, searched from the newest; null when none.
    static RCPtr<LFontFileInfo> FindRecord(const String& family);
    // Empties the map and the catalogue.
    static void EmptyCatalogue();

    static RCPtrArray<LFontFileInfo, 1, 0>& GetCatalogue();

    const String& GetFamily() const { return m_family; }
    void SetFamily(const String& family) { m_family = family; }
    // The file of style 0 to 3 (regular, bold, italic, bold italic).
    const String& GetFile(int style) const { return m_files[style & 3]; }
    void SetFile(int style, const String& path) { m_files[style & 3] = path; }
    std::int32_t GetIndex() const { return m_index; }

private:
    explicit LFontFileInfo(std::int32_t index) : m_index(index) {}

    // The record of the face name itself or of its installed substitute.
    static RCPtr<LFontFileInfo> FindRecordOrSubstitute(const String& faceName);
    static RCPtrMap<LFont, LFontFileInfo, 8>& GetFontMap();

    String m_family;
    String m_files[4];
    std::int32_t m_index;
};

HV_TYPE_NAME("class HV::LFontFileInfo", LFontFileInfo);

} // namespace HV
