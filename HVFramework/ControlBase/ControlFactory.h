#pragma once

#include "Application/StringTable.h"
#include "ControlBase/Descriptors.h"
#include "ObjectBase/ConstRCPtr.h"
#include "ObjectBase/RCPtr.h"
#include "ObjectBase/RefCountedObject.h"
#include "ObjectBase/TypeName.h"
#include "Utilities/Storage/RCPtrArray.h"
#include "Utilities/Storage/StringT.h"
#include "WinTypes.h"

#include <cstdint>
#include <map>
#include <unordered_set>

struct XML_ParserStruct;

namespace HV {

class LControl;
class LRootWindow;

// The attributes of one start tag as the XML parser hands them over: UTF-8
// names and values, alternating, ended by a null. A name given twice finds
// its first value.
class XmlAttributes
{
public:
    explicit XmlAttributes(const char* const* pairs) : m_pairs(pairs) {}

    // The value of `name`, or null when the tag does not carry it.
    const char* Find(const char* name) const;

private:
    const char* const* m_pairs;
};

// The one source of skins, control descriptors and texts of the program, and
// the registry of control classes. It reads the skin and layout document into
// descriptor trees (one per skin) and the string-table documents into
// tables, either from the program's "HVXML" resources or from a folder.
//
// Used on the user-interface thread only; it has no lock.
class LControlFactory : public virtual LRefCountedObject
{
public:
    using Skins = RCPtrArray<LControlDescriptor, 1, 0>;

    // The deepest a skin's controls nest (a top-level control is at depth
    // 1). The shipped skins nest about ten deep; every walk of a control
    // tree, from building it to releasing it, goes down one call per level,
    // so a deeper SubControl ends the parse as a broken one does.
    static constexpr std::uint32_t kMaxControlDepth = 256;

    explicit LControlFactory(const String& applicationName);
    ~LControlFactory() override;

    // Loads the application's strings, the framework's strings and the
    // skins, from the program's resources when `location` is "::", else from
    // that folder. A failed string load is returned before the skins are
    // read; otherwise the result is the skin load's. A second call adds to
    // what the first read.
    HRESULT Initialize(const String& location, std::uint32_t localeId);
    // Reads a skin document ("::NAME" for a resource, else a file path). 0,
    // E_FAIL for a missing, empty or unreadable document or a failed parse,
    // E_OUTOFMEMORY when a file does not fit in memory. Leaves skin 0 current.
    HRESULT LoadSkins(const String& path);
    // Reads both string-table documents with the locale fallbacks: the
    // application's with `localeId`, its language, then English; the
    // framework's with the locale the application's texts were found in,
    // then English. A missing or empty resource is skipped; a file that
    // cannot be opened or read raises the file's exception. 0, or
    // E_OUTOFMEMORY.
    HRESULT LoadStringTables(const String& applicationPath, const String& frameworkPath, std::uint32_t localeId);
    // Parses one whole document held in memory (a length of 0: a
    // zero-terminated text) in the current mode. 0, or E_FAIL with the
    // parser's message and line kept as the last parse error; what was read
    // before a failure stays.
    HRESULT ParseXML(const char* bytes, std::uint32_t length);

    // Enters a creator for a class name; a name registered already keeps its
    // first creator. 0.
    HRESULT RegisterControlCreateFunction(const String& className, ControlCreateFunction creator);
    // The creator of a class; a class never registered raises a "Runtime
    // Error". 0.
    HRESULT GetControlCreateFunction(const String& className, ControlCreateFunction& creator) const;

    // The top-level control of the current skin of that name, the one
    // written last when several share it; null when none has it.
    RCPtr<LControlDescriptor> FindControlDescriptor(const String& controlName) const;
    // A copy of `source` named `newName` with `layout`, sharing the source's
    // children, skin, create parameters and creator; null for a null source.
    RCPtr<LControlDescriptor> CloneControlDescriptor(const RCPtr<LControlDescriptor>& source,
                                                     const RCPtr<LLayoutDescriptor>& layout,
                                                     const String& newName) const;
    // Writes what the current skin's font asks for: the face when not empty,
    // the size when 1 or more, the style when not -1. true when it wrote
    // none of them.
    bool GetSkinFont(String& faceName, float& size, int& style) const;

    // Copies of the table "|" + application name and of "Framework"; null
    // when the documents defined no such table.
    ConstRCPtr<LStringTable> GetApplicationStringTable() const;
    ConstRCPtr<LStringTable> GetFrameworkStringTable() const;
    // A copy of the table of that ID, or null.
    ConstRCPtr<LStringTable> GetStringTableById(const String& tableId) const;
    // The table "<owner's descriptor class name>|<id>", or "<application
    // name>|<id>" without an owner; null when there is none.
    ConstRCPtr<LStringTable> GetStringTable(const LControl* owner, const String& id) const;

    // A control of the descriptor's class, attached to the parent when one
    // is given. An unregistered class raises GetControlCreateFunction's
    // error.
    RCPtr<LControl> CreateControl(const RCPtr<LControlDescriptor>& descriptor, LControl* parent);
    // The top-level control of that name, shown in the root window; null
    // when no descriptor has the name.
    RCPtr<LControl> CreateRootControl(const String& controlName, const RCPtr<LRootWindow>& rootWindow);
    // Applies the current skin's descriptor of the control's name to it.
    HRESULT ApplySkinToControl(const RCPtr<LControl>& control);

    const String& GetApplicationName() const { return m_applicationName; }
    // "::" for resources, "<folder>\" for a folder: what image names of
    // parts are put behind.
    const String& GetLocationPrefix() const { return m_locationPrefix; }
    // The locale of the last string-table pass: the one whose font
    // translations apply.
    std::uint32_t GetLocaleId() const { return m_localeId; }

    const Skins& GetSkins() const { return m_skins; }
    std::int32_t GetCurrentSkinIndex() const { return m_currentSkinIndex; }
    void SetCurrentSkinIndex(std::int32_t index) { m_currentSkinIndex = index; }

    // Whether the last string-table load found the application's document
    // and read it to its end: the load itself goes on without it, keeping
    // what a damaged document held before its fault.
    bool IsApplicationStringDocumentWhole() const { return m_applicationStringsWhole; }

    // The parser's message and line of the last failed parse.
    const String& GetLastParseError() const { return m_lastParseError; }
    std::uint32_t GetLastParseErrorLine() const { return m_lastParseErrorLine; }

    // Definitions by name, null when none.
    RCPtr<LColorizer> FindColorizer(const String& name) const;
    RCPtr<LVisualPartDescriptor> FindPart(const String& name) const;
    RCPtr<LLookDescriptor> FindLook(const String& name) const;
    RCPtr<LookList> FindLookList(const String& name) const;

    // The reader's steps, reached through the parser's callbacks. A start
    // tag of a `SubControl` without "Class" or "Name", or outside every
    // control, raises a "Runtime Error" ("Bad Subcontrol Element"); so does
    // a `LookList` whose "NumLooks" is negative or above 65535.
    void XMLStartElement(const char* name, const XmlAttributes& attributes);
    void XMLEndElement(const char* name);
    void CharacterData(const char* text, int length);
    // The face name of the font translation table for `name`, or `name`.
    String TranslateFontName(const String& name) const;

    // Selects the reader's mode as the loaders do before a parse.
    void PrepareSkinParse();
    void PrepareStringTableParse(std::uint32_t localeId);

private:
    enum class Mode { Skin, StringTable };
    using Table = std::map<String, String>;

    // The whole document named by `path` ("::" for a resource), parsed. A
    // missing or empty resource, or an empty file, gives 1 without a parse;
    // a file that cannot be opened raises the file's error, or gives E_FAIL
    // unless `raiseWhenUnreadable`.
    HRESULT ParseDocument(const String& path, bool raiseWhenUnreadable);
    // Runs one string-table pass and counts the texts it kept: 0, 1 when the
    // document is missing or empty, E_OUTOFMEMORY when it does not fit in
    // memory. `whole` tells whether the document was found and parsed to its
    // end.
    HRESULT RunStringTablePass(const String& path, std::uint32_t localeId, std::int32_t& kept, bool& whole);

    void StartSkinElement(const char* name, const XmlAttributes& attributes);
    void StartStringTableElement(const char* name, const XmlAttributes& attributes);
    void StartColorizer(const XmlAttributes& attributes);
    void StartPart(const XmlAttributes& attributes);
    void StartClientPart(const XmlAttributes& attributes);
    void StartNonClientPart(const XmlAttributes& attributes);
    void StartTextProperties(const XmlAttributes& attributes);
    void StartLookList(const XmlAttributes& attributes);
    void StartLookListEntry(const XmlAttributes& attributes);
    void StartSkin(const XmlAttributes& attributes);
    void StartFontTranslation(const XmlAttributes& attributes);
    void StartSubControl(const XmlAttributes& attributes);
    void EndSubControl();

    RCPtr<LControlDescriptor> CurrentSkinRoot() const;
    // Records a failure met inside a callback and stops the parser.
    void AbortParse();

    static void XMLStartElementHandler(void* factory, const char* name, const char** attributes);
    static void XMLEndElementHandler(void* factory, const char* name);
    static void XMLCharacterData(void* factory, const char* text, int length);

    String m_applicationName;
    std::uint32_t m_localeId = 0;
    String m_locationPrefix;
    Skins m_skins;
    std::int32_t m_currentSkinIndex = 0;
    std::map<String, ControlCreateFunction> m_creators;
    std::map<String, Table> m_tables;

    // Reader state.
    Mode m_mode = Mode::Skin;
    bool m_skipRoot = false;
    XML_ParserStruct* m_parser = nullptr;
    bool m_failed = false;
    std::int32_t m_keptTexts = 0;
    bool m_applicationStringsWhole = false;
    Table* m_currentTable = nullptr;
    String m_currentStringId;
    String* m_textTarget = nullptr;
    // Entries made in the running pass: only their texts grow.
    std::unordered_set<const String*> m_passEntries;
    RCPtr<LControlDescriptor> m_currentControl;
    RCPtr<LLookDescriptor> m_currentLook;
    RCPtr<LookList> m_currentLookList;
    RCPtr<LStringTable> m_currentCreateParams;
    String m_currentParamId;
    bool m_inLooks = false;
    bool m_inCreateParam = false;
    String m_pendingFontFace;
    float m_pendingFontSize = 0;
    std::int32_t m_pendingFontStyle = -1;
    bool m_pendingFontInherits = false;
    bool m_pendingFontRelative = false;
    bool m_hasFontLocale = false;
    std::uint32_t m_fontLocaleId = 0;
    std::map<String, String> m_fontTranslations;
    std::map<String, RCPtr<LColorizer>> m_colorizers;
    std::map<String, RCPtr<LVisualPartDescriptor>> m_parts;
    std::map<String, RCPtr<LLookDescriptor>> m_looks;
    std::map<String, RCPtr<LookList>> m_lookLists;

    String m_lastParseError;
    std::uint32_t m_lastParseErrorLine = 0;
};

HV_TYPE_NAME("class HV::LControlFactory", LControlFactory);

} // namespace HV
