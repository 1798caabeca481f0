// The hive's tree, its two views of HKEY_LOCAL_MACHINE\SOFTWARE and its file.
#include "RegistryHive.h"
#include "RegistryControl.h"

#include "HiveFile.h"
#include "HiveFormat.h"
#include "HiveKey.h"
#include "HivePath.h"
#include "platform/DebugOutput.h"
#include "platform/FileReplace.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>

namespace velmora::platform {

// The hive's file is the platform's own (HivePath.h), in the data root's own
// folder where no program's path leads, so it is opened as it stands.
constexpr HostResolution HiveFileResolution = HostResolution::AsGiven;

// How long a change waits for the file: for a change of another process, and
// of another thread of this one. Far longer than another instance holds the
// file for a change, and short enough that one that hangs or is stopped while
// holding it costs a change of this one a few seconds, never the program.
constexpr std::chrono::milliseconds HiveChangeWait{5000};

namespace {

// HiveChangeWait, or what a test set in its place.
std::atomic<std::chrono::milliseconds::rep> hiveChangeWait{HiveChangeWait.count()};

std::chrono::steady_clock::time_point ChangeDeadline()
{
    return std::chrono::steady_clock::now() +
           std::chrono::milliseconds(hiveChangeWait.load(std::memory_order_relaxed));
}

} // namespace

std::chrono::milliseconds SetHiveChangeWaitForTests(std::chrono::milliseconds wait)
{
    return std::chrono::milliseconds(hiveChangeWait.exchange(wait.count(), std::memory_order_relaxed));
}

// ---- building and merging trees ---------------------------------------------------

namespace {

std::vector<std::u16string_view> Views(const std::vector<std::u16string>& components)
{
    return {components.begin(), components.end()};
}

// The roots with SOFTWARE and its WOW6432Node below HKEY_LOCAL_MACHINE: on
// 64-bit Windows the 32-bit view of SOFTWARE is stored there, and both always exist.
std::array<RegistryKey, RegistryRootCount> NewTree(const RegistryHive* owner)
{
    static constexpr std::array<std::u16string_view, RegistryRootCount> Names = {
        u"HKEY_CLASSES_ROOT", u"HKEY_CURRENT_USER", u"HKEY_LOCAL_MACHINE", u"HKEY_USERS"};
    std::array<RegistryKey, RegistryRootCount> roots;
    for (std::size_t i = 0; i < RegistryRootCount; ++i) {
        roots[i] = std::make_shared<HiveKey>(owner, nullptr, std::u16string(Names[i]));
        roots[i]->permanent = true;
    }
    HiveKey* software = roots[std::size_t(RegistryRoot::LocalMachine)]->AddChild(u"SOFTWARE");
    software->permanent = true;
    software->AddChild(u"WOW6432Node")->permanent = true;
    return roots;
}

// Builds a new tree from a file's text as it is read.
class TreeBuilder : public HiveTextReader {
public:
    explicit TreeBuilder(const RegistryHive* owner) : roots(NewTree(owner)) {}

    void Key(HiveTextOperation::Kind kind, RegistryRoot root, std::vector<std::u16string>& path) override
    {
        HiveKey* key = roots[std::size_t(root)].get();
        current_ = nullptr;
        for (std::u16string& component : path) {
            HiveKey* child = key->FindChild(FoldName(component));
            if (!child && kind == HiveTextOperation::Kind::DeleteTree)
                return;  // nothing to delete
            key = child ? child : key->AddChild(std::move(component));
        }
        if (kind == HiveTextOperation::Kind::CreateKey) {
            current_ = key;
        } else if (!key->permanent) {
            const RegistryKey keepAlive = key->shared_from_this();
            key->parent->RemoveChild(key);
            key->Detach();
        }
    }

    void Value(HiveTextOperation::Kind kind, std::u16string& name, RegistryValue& value) override
    {
        if (kind == HiveTextOperation::Kind::SetValue)
            current_->PutValue(name, FoldName(name), std::move(value));
        else
            current_->RemoveValue(FoldName(name));
    }

    std::array<RegistryKey, RegistryRootCount> roots;

private:
    HiveKey* current_ = nullptr;
};

// Makes `live` hold what `fresh` holds while the keys present in both stay the
// live objects, so handles opened before a reload keep working: keys only in
// `fresh` move over, keys only in `live` are deleted.
void Merge(HiveKey& live, HiveKey& fresh)
{
    live.name = fresh.name;  // an editor may have changed its case
    live.TakeValues(fresh);
    std::vector<HiveKey*> gone;
    for (const auto& [folded, child] : live.children) {
        const auto match = fresh.children.find(folded);
        if (match == fresh.children.end()) {
            gone.push_back(child.get());
            continue;
        }
        Merge(*child, *match->second);
        fresh.children.erase(match);
    }
    for (HiveKey* child : gone) {
        const RegistryKey keepAlive = child->shared_from_this();
        live.RemoveChild(child);
        child->Detach();
    }
    // What is left in `fresh` is new.
    for (auto& [folded, child] : fresh.children)
        live.AdoptChild(std::move(child));
    fresh.children.clear();
}

// The number of the last line that holds anything.
std::size_t LastLine(std::string_view text)
{
    text = text.substr(0, text.find_last_not_of(" \t\r\n") + 1);
    return std::size_t(std::count(text.begin(), text.end(), '\n')) + 1;
}

} // namespace

// ---- the hive -----------------------------------------------------------------

RegistryHive::RegistryHive(std::filesystem::path file) : file_(std::move(file))
{
    std::lock_guard lock(mutex_);
    BuildSkeleton();
    if (file_.empty())
        return;
    // Only what saves of processes that ended left is removed (as the hive
    // named them before, too): a start-up takes no lock, and waits for none.
    RemoveStaleReplacements(file_, HiveFileResolution, StaleNames::EarlierHiveNames);
    RefreshLocked(true);
}

RegistryHive::~RegistryHive()
{
    std::lock_guard lock(mutex_);
    DetachAll();
}

RegistryHive& RegistryHive::Process()
{
    // Intentionally leaked: keys and handles may be used until the process ends.
    static RegistryHive* const hive = new RegistryHive(DataRootHiveFile());
    return *hive;
}

void RegistryHive::BuildSkeleton()
{
    roots_ = NewTree(this);
    software_ = roots_[std::size_t(RegistryRoot::LocalMachine)]->FindChild(u"SOFTWARE");
    wow6432Node_ = software_->FindChild(u"WOW6432NODE");
}

void RegistryHive::DetachAll()
{
    for (RegistryKey& root : roots_) {
        if (root)
            root->Detach();
        root.reset();
    }
    software_ = wow6432Node_ = nullptr;
}

RegistryKey RegistryHive::Root(RegistryRoot root) const
{
    std::lock_guard lock(mutex_);
    return roots_[std::size_t(root)];
}

HiveKey* RegistryHive::Validate(const RegistryKey& key, DWORD& error) const
{
    if (!key || key->owner != this) {
        error = ERROR_INVALID_HANDLE;
        return nullptr;
    }
    if (key->deleted) {
        error = ERROR_KEY_DELETED;
        return nullptr;
    }
    error = ERROR_SUCCESS;
    return key.get();
}

HiveKey* RegistryHive::Redirect(HiveKey* key, RegistryView view) const
{
    return view == RegistryView::Wow32 && key == software_ ? wow6432Node_ : key;
}

DWORD RegistryHive::Walk(HiveKey* base, const std::vector<std::u16string_view>& components, RegistryView view,
                         bool create, RegistryCreateMode mode, HiveKey*& key, bool* created) const
{
    HiveKey* current = Redirect(base, view);
    std::size_t i = 0;
    // In the 32-bit view, SOFTWARE already means its WOW6432Node; naming that
    // again stays where it is.
    auto skipped = [&](const std::u16string& folded) {
        return view == RegistryView::Wow32 && current == wow6432Node_ && folded == u"WOW6432NODE";
    };
    for (; i < components.size(); ++i) {
        const std::u16string folded = FoldName(components[i]);
        if (skipped(folded))
            continue;
        HiveKey* child = current->FindChild(folded);
        if (!child)
            break;
        current = Redirect(child, view);
    }
    if (created)
        *created = i < components.size();
    if (i == components.size()) {
        key = current;
        return ERROR_SUCCESS;
    }
    if (!create || (mode == RegistryCreateMode::ParentMustExist && i + 1 < components.size()))
        return ERROR_FILE_NOT_FOUND;
    if (current->depth + (components.size() - i) > MaxKeyDepth)
        return ERROR_INVALID_PARAMETER;
    for (; i < components.size(); ++i) {
        if (skipped(FoldName(components[i])))
            continue;
        current = Redirect(current->AddChild(std::u16string(components[i])), view);
    }
    key = current;
    return ERROR_SUCCESS;
}

DWORD RegistryHive::WalkPath(const RegistryKey& base, std::u16string_view path, RegistryView view, bool create,
                             RegistryCreateMode mode, HiveKey*& key, bool* created) const
{
    std::vector<std::u16string_view> components;
    if (const DWORD error = SplitKeyPath(path, components))
        return error;
    DWORD error = ERROR_SUCCESS;
    HiveKey* start = Validate(base, error);
    if (!start)
        return error;
    return Walk(start, components, view, create, mode, key, created);
}

template <typename Change>
DWORD RegistryHive::Modify(Change&& change)
{
    bool changed = false;
    if (file_.empty()) {
        std::lock_guard lock(mutex_);
        return change(changed);
    }
    // The turn and the file's lock are waited for without the mutex, so that
    // reads go on meanwhile.
    const auto deadline = ChangeDeadline();
    auto timedOut = [this] {
        WriteDebugOutput("registry: " + file_.string() +
                         ": the change is refused: another change holds the file longer than a change takes\n");
        return ERROR_TIMEOUT;
    };
    const ChangeTurn turn(turns_, deadline);
    if (!turn.Had())
        return timedOut();
    if (!MakeHostFolders(file_.parent_path(), HiveFileResolution))
        return ERROR_REGISTRY_IO_FAILED;
    // Held from reading the file to replacing it: no other process changes it
    // in between, so the file saved is the file read plus this change.
    const FileLock fileLock(file_, HiveFileResolution, deadline);
    if (fileLock.Outcome() == FileLock::Result::TimedOut)
        return timedOut();
    if (!fileLock.Held())
        return ERROR_REGISTRY_IO_FAILED;
    std::lock_guard lock(mutex_);
    RefreshLocked(true);
    if (damaged_)
        return ERROR_REGISTRY_CORRUPT;
    if (const DWORD error = change(changed))
        return error;
    if (!changed)
        return ERROR_SUCCESS;
    if (const DWORD error = SaveLocked()) {
        // A change the file does not hold would be lost at the next reload,
        // or undo another process's change at the next save: read it back.
        ReloadLocked();
        return error;
    }
    return ERROR_SUCCESS;
}

DWORD RegistryHive::OpenKey(const RegistryKey& base, std::u16string_view path, RegistryView view,
                            RegistryKey& key) const
{
    std::lock_guard lock(mutex_);
    Refresh();
    HiveKey* found = nullptr;
    const DWORD error = WalkPath(base, path, view, false, RegistryCreateMode::WithParents, found, nullptr);
    if (error == ERROR_SUCCESS)
        key = found->shared_from_this();
    return error;
}

DWORD RegistryHive::CreateKey(const RegistryKey& base, std::u16string_view path, RegistryView view,
                              RegistryCreateMode mode, RegistryKey& key, bool* created)
{
    RegistryKey result;
    bool isNew = false;
    const DWORD error = Modify([&](bool& changed) {
        HiveKey* found = nullptr;
        const DWORD walked = WalkPath(base, path, view, true, mode, found, &isNew);
        if (walked == ERROR_SUCCESS)
            result = found->shared_from_this();
        changed = walked == ERROR_SUCCESS && isNew;
        return walked;
    });
    if (error != ERROR_SUCCESS)
        return error;
    if (created)
        *created = isNew;
    key = std::move(result);
    return ERROR_SUCCESS;
}

DWORD RegistryHive::DeleteKey(const RegistryKey& key)
{
    return Modify([&](bool& changed) {
        DWORD error = ERROR_SUCCESS;
        HiveKey* target = Validate(key, error);
        if (!target)
            return error;
        if (target->permanent || !target->children.empty())
            return DWORD(ERROR_ACCESS_DENIED);
        const RegistryKey keepAlive = target->shared_from_this();
        target->parent->RemoveChild(target);
        target->Detach();
        changed = true;
        return DWORD(ERROR_SUCCESS);
    });
}

DWORD RegistryHive::QueryValue(const RegistryKey& key, std::u16string_view name, RegistryValue& value) const
{
    std::lock_guard lock(mutex_);
    Refresh();
    DWORD error = ERROR_SUCCESS;
    HiveKey* target = Validate(key, error);
    if (!target)
        return error;
    const HiveValue* found = target->FindValue(FoldName(name));
    if (!found)
        return ERROR_FILE_NOT_FOUND;
    value = found->value;
    return ERROR_SUCCESS;
}

DWORD RegistryHive::SetValue(const RegistryKey& key, std::u16string_view name, DWORD type,
                             std::span<const BYTE> data)
{
    if (const DWORD error = CheckValueName(name))
        return error;
    // Sizes travel as DWORDs.
    if (std::uint64_t(data.size()) >> 32 != 0)
        return ERROR_INVALID_PARAMETER;
    return Modify([&](bool& changed) {
        DWORD error = ERROR_SUCCESS;
        HiveKey* target = Validate(key, error);
        if (!target)
            return error;
        std::u16string folded = FoldName(name);
        if (const HiveValue* existing = target->FindValue(folded)) {
            const RegistryValue& value = existing->value;
            if (value.type == type && std::equal(value.data.begin(), value.data.end(), data.begin(), data.end()))
                return DWORD(ERROR_SUCCESS);
        }
        // The name keeps the spelling it was first written with.
        target->PutValue(name, std::move(folded), {type, {data.begin(), data.end()}});
        changed = true;
        return DWORD(ERROR_SUCCESS);
    });
}

DWORD RegistryHive::DeleteValue(const RegistryKey& key, std::u16string_view name)
{
    return Modify([&](bool& changed) {
        DWORD error = ERROR_SUCCESS;
        HiveKey* target = Validate(key, error);
        if (!target)
            return error;
        changed = target->RemoveValue(FoldName(name));
        return changed ? DWORD(ERROR_SUCCESS) : DWORD(ERROR_FILE_NOT_FOUND);
    });
}

DWORD RegistryHive::EnumKey(const RegistryKey& key, DWORD index, std::u16string& name) const
{
    std::lock_guard lock(mutex_);
    Refresh();
    DWORD error = ERROR_SUCCESS;
    HiveKey* target = Validate(key, error);
    if (!target)
        return error;
    const std::vector<HiveKey*>& children = target->SortedChildren();
    if (index >= children.size())
        return ERROR_NO_MORE_ITEMS;
    name = children[index]->name;
    return ERROR_SUCCESS;
}

DWORD RegistryHive::EnumValue(const RegistryKey& key, DWORD index, std::u16string& name, RegistryValue& value) const
{
    std::lock_guard lock(mutex_);
    Refresh();
    DWORD error = ERROR_SUCCESS;
    HiveKey* target = Validate(key, error);
    if (!target)
        return error;
    if (index >= target->values.size())
        return ERROR_NO_MORE_ITEMS;
    name = target->values[index].name;
    value = target->values[index].value;
    return ERROR_SUCCESS;
}

DWORD RegistryHive::QueryInfo(const RegistryKey& key, RegistryKeyInfo& info) const
{
    std::lock_guard lock(mutex_);
    Refresh();
    DWORD error = ERROR_SUCCESS;
    HiveKey* target = Validate(key, error);
    if (!target)
        return error;
    info = {};
    info.subKeys = DWORD(target->children.size());
    for (const auto& [folded, child] : target->children)
        info.maxSubKeyNameLength = std::max(info.maxSubKeyNameLength, DWORD(child->name.size()));
    info.values = DWORD(target->values.size());
    for (const HiveValue& value : target->values) {
        info.maxValueNameLength = std::max(info.maxValueNameLength, DWORD(value.name.size()));
        info.maxValueDataSize = std::max(info.maxValueDataSize, DWORD(value.value.data.size()));
    }
    return ERROR_SUCCESS;
}

// ---- text ---------------------------------------------------------------------

void RegistryHive::Apply(const std::vector<HiveTextOperation>& operations)
{
    using Kind = HiveTextOperation::Kind;
    for (const HiveTextOperation& operation : operations) {
        HiveKey* root = roots_[std::size_t(operation.root)].get();
        const std::vector<std::u16string_view> path = Views(operation.path);
        const bool create = operation.kind == Kind::CreateKey || operation.kind == Kind::SetValue;
        HiveKey* key = nullptr;
        if (Walk(root, path, RegistryView::Native, create, RegistryCreateMode::WithParents, key, nullptr) !=
            ERROR_SUCCESS)
            continue;  // a key to delete that is not there
        switch (operation.kind) {
        case Kind::CreateKey:
            break;
        case Kind::DeleteTree:
            if (!key->permanent) {
                const RegistryKey keepAlive = key->shared_from_this();
                key->parent->RemoveChild(key);
                key->Detach();
            }
            break;
        case Kind::SetValue:
            key->PutValue(operation.valueName, FoldName(operation.valueName), operation.value);
            break;
        case Kind::DeleteValue:
            key->RemoveValue(FoldName(operation.valueName));
            break;
        }
    }
}

RegistryImportResult RegistryHive::Import(std::string_view text)
{
    std::vector<HiveTextOperation> operations;
    RegistryImportResult result = ParseHiveText(text, operations);
    if (!result.Ok())
        return result;
    result.error = Modify([&](bool& changed) {
        Apply(operations);
        changed = !operations.empty();
        return DWORD(ERROR_SUCCESS);
    });
    if (!result.Ok())
        result.message = "the registry's file cannot be changed";
    return result;
}

std::string RegistryHive::Export() const
{
    std::lock_guard lock(mutex_);
    Refresh();
    return WriteHiveText(roots_);
}

// ---- the file -----------------------------------------------------------------

void RegistryHive::Reset()
{
    // The file's lock before the mutex, as a change takes them.
    std::optional<FileLock> fileLock;
    if (!file_.empty())
        fileLock.emplace(file_, HiveFileResolution, ChangeDeadline());
    std::lock_guard lock(mutex_);
    DetachAll();
    BuildSkeleton();
    damaged_ = false;
    stamp_ = {};
    saveId_.clear();
    if (!file_.empty()) {
        std::error_code ignored;
        std::filesystem::remove(file_, ignored);
    }
}

void RegistryHive::Reload()
{
    std::lock_guard lock(mutex_);
    DetachAll();
    BuildSkeleton();
    ReloadLocked();
}

void RegistryHive::Refresh() const
{
    if (file_.empty())
        return;
    // Reading the file again only when it changed keeps a read to one stat()
    // when no other process writes. The tree in memory is a cache of the file,
    // so a const read may renew it.
    const FileStamp now = StampFile(file_, HiveFileResolution);
    if (damaged_ ? now == damagedStamp_ : now == stamp_)
        return;
    // The file is only ever replaced whole (renamed over), so a read takes
    // no lock: it never waits for another process's change.
    const_cast<RegistryHive*>(this)->RefreshLocked(false);
}

void RegistryHive::RefreshLocked(bool exact)
{
    const FileStamp now = StampFile(file_, HiveFileResolution);
    if (damaged_ ? now == damagedStamp_
                 : now == stamp_ && (!now.exists || !exact || ReadSaveId(file_, HiveFileResolution) == saveId_))
        return;
    ReloadLocked();
}

void RegistryHive::ReloadLocked()
{
    if (file_.empty())
        return;
    std::string text;
    FileStamp stamp;
    switch (ReadWholeFile(file_, HiveFileResolution, MaxHiveFileSize, text, stamp)) {
    case FileRead::Missing: {
        // Removed: the hive is empty, and may be written again.
        TreeBuilder empty(this);
        for (std::size_t i = 0; i < RegistryRootCount; ++i)
            Merge(*roots_[i], *empty.roots[i]);
        stamp_ = {};
        saveId_.clear();
        damaged_ = false;
        return;
    }
    case FileRead::TooLarge:
        Damaged({}, StampFile(file_, HiveFileResolution), 0,
                "the file is larger than " + std::to_string(MaxHiveFileSize >> 20) + " MiB");
        return;
    case FileRead::Failed:
        Damaged({}, StampFile(file_, HiveFileResolution), 0, "the file cannot be read");
        return;
    case FileRead::Read:
        break;
    }
    if (text.find_first_not_of(" \t\r\n") == std::string::npos) {
        Damaged(text, stamp, 1, "the file is empty");
        return;
    }
    TreeBuilder builder(this);
    RegistryImportResult result = ReadHiveText(text, builder);
    if (result.Ok() && !HiveFileIsWhole(text))
        result = {ERROR_INVALID_DATA, LastLine(text),
                  "the file ends before its last line \"" + std::string(HiveFileEndLine) + "\": it was cut short"};
    if (!result.Ok()) {
        Damaged(text, stamp, result.line, result.message);
        return;
    }
    for (std::size_t i = 0; i < RegistryRootCount; ++i)
        Merge(*roots_[i], *builder.roots[i]);
    stamp_ = stamp;
    saveId_ = SaveIdOf(text);
    damaged_ = false;
}

void RegistryHive::Damaged(const std::string& text, const FileStamp& stamp, std::size_t line,
                           const std::string& message)
{
    damaged_ = true;
    damagedStamp_ = stamp;
    std::string report = "registry: " + file_.string();
    if (line != 0)
        report += ", line " + std::to_string(line);
    report += ": " + message + ". ";
    if (!text.empty()) {
        const std::filesystem::path aside = SetHiveFileAside(file_, text);
        if (!aside.empty())
            report += "A copy is kept as " + aside.string() + ". ";
    }
    report += "Changes to the registry are refused until the file is repaired or removed.\n";
    WriteDebugOutput(report);
}

DWORD RegistryHive::SaveLocked()
{
    const std::string id = NewSaveId();
    std::string text = HiveFileHead(id);
    AppendHiveKeys(text, roots_);
    text += HiveFileEndLine;
    text += '\n';
    if (text.size() > MaxHiveFileSize) {
        WriteDebugOutput("registry: " + file_.string() + ": the change is refused: the file would be larger than " +
                         std::to_string(MaxHiveFileSize >> 20) + " MiB\n");
        return ERROR_REGISTRY_QUOTA_LIMIT;
    }
    if (const DWORD error = WriteHiveFile(file_, text)) {
        WriteDebugOutput("registry: cannot write " + file_.string() + "\n");
        return error;
    }
    stamp_ = StampFile(file_, HiveFileResolution);
    saveId_ = id;
    return ERROR_SUCCESS;
}

// ---- kernel object names ----------------------------------------------------------

DWORD ParseKernelRegistryPath(std::u16string_view objectName, RegistryRoot& root, std::u16string_view& path)
{
    static constexpr std::pair<std::u16string_view, RegistryRoot> Prefixes[] = {
        {u"\\REGISTRY\\MACHINE", RegistryRoot::LocalMachine}, {u"\\REGISTRY\\USER", RegistryRoot::Users}};
    for (const auto& [prefix, prefixRoot] : Prefixes) {
        if (objectName.size() < prefix.size() || FoldName(objectName.substr(0, prefix.size())) != prefix)
            continue;
        const std::u16string_view rest = objectName.substr(prefix.size());
        if (!rest.empty() && rest.front() != u'\\')
            continue;
        root = prefixRoot;
        path = rest.empty() ? rest : rest.substr(1);
        return ERROR_SUCCESS;
    }
    return ERROR_PATH_NOT_FOUND;
}

} // namespace velmora::platform
