// The hive's tree, its two views of HKEY_LOCAL_MACHINE\SOFTWARE and its file.
#include "RegistryHive.h"

#include "HiveFormat.h"
#include "HiveKey.h"
#include "HivePath.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <unistd.h>

namespace velmora::platform {

// ---- keys ---------------------------------------------------------------------

HiveKey::HiveKey(const RegistryHive* owner, HiveKey* parent, std::u16string name)
    : owner(owner), parent(parent), name(std::move(name)), folded(FoldName(this->name)),
      depth(parent ? parent->depth + 1 : 0)
{
}

namespace {

auto ChildPosition(const std::vector<RegistryKey>& children, std::u16string_view folded)
{
    return std::lower_bound(children.begin(), children.end(), folded,
                            [](const RegistryKey& child, std::u16string_view f) { return child->folded < f; });
}

// Marks a detached key and everything below it deleted, and lets go of it all.
void MarkDeleted(HiveKey& key)
{
    key.deleted = true;
    key.parent = nullptr;
    for (const RegistryKey& child : key.children)
        MarkDeleted(*child);
    key.children.clear();
    key.values.clear();
}

std::vector<std::u16string_view> Views(const std::vector<std::u16string>& components)
{
    return {components.begin(), components.end()};
}

} // namespace

HiveKey* HiveKey::FindChild(std::u16string_view f) const
{
    const auto it = ChildPosition(children, f);
    return it != children.end() && (*it)->folded == f ? it->get() : nullptr;
}

HiveKey* HiveKey::AddChild(std::u16string childName)
{
    auto child = std::make_shared<HiveKey>(owner, this, std::move(childName));
    const auto it = ChildPosition(children, child->folded);
    return children.insert(it, std::move(child))->get();
}

void HiveKey::RemoveChild(HiveKey* child)
{
    const auto it = ChildPosition(children, child->folded);
    if (it != children.end() && it->get() == child)
        children.erase(it);
}

HiveValue* HiveKey::FindValue(std::u16string_view f)
{
    const auto it = std::find_if(values.begin(), values.end(), [&](const HiveValue& v) { return v.folded == f; });
    return it != values.end() ? &*it : nullptr;
}

// ---- the hive -----------------------------------------------------------------

RegistryHive::RegistryHive(std::filesystem::path file) : file_(std::move(file))
{
    std::lock_guard lock(mutex_);
    BuildSkeleton();
    LoadFile();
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
    static constexpr std::array<std::u16string_view, RegistryRootCount> Names = {
        u"HKEY_CLASSES_ROOT", u"HKEY_CURRENT_USER", u"HKEY_LOCAL_MACHINE", u"HKEY_USERS"};
    for (std::size_t i = 0; i < RegistryRootCount; ++i) {
        roots_[i] = std::make_shared<HiveKey>(this, nullptr, std::u16string(Names[i]));
        roots_[i]->permanent = true;
    }
    // On 64-bit Windows the 32-bit view of SOFTWARE is stored in its WOW6432Node;
    // both always exist.
    software_ = roots_[std::size_t(RegistryRoot::LocalMachine)]->AddChild(u"SOFTWARE");
    software_->permanent = true;
    wow6432Node_ = software_->AddChild(u"WOW6432Node");
    wow6432Node_->permanent = true;
}

void RegistryHive::DetachAll()
{
    for (RegistryKey& root : roots_) {
        if (root)
            MarkDeleted(*root);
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

DWORD RegistryHive::OpenKey(const RegistryKey& base, std::u16string_view path, RegistryView view,
                            RegistryKey& key) const
{
    std::lock_guard lock(mutex_);
    HiveKey* found = nullptr;
    const DWORD error = WalkPath(base, path, view, false, RegistryCreateMode::WithParents, found, nullptr);
    if (error == ERROR_SUCCESS)
        key = found->shared_from_this();
    return error;
}

DWORD RegistryHive::CreateKey(const RegistryKey& base, std::u16string_view path, RegistryView view,
                              RegistryCreateMode mode, RegistryKey& key, bool* created)
{
    std::lock_guard lock(mutex_);
    HiveKey* found = nullptr;
    bool isNew = false;
    if (const DWORD error = WalkPath(base, path, view, true, mode, found, &isNew))
        return error;
    if (isNew)
        SaveLocked();
    if (created)
        *created = isNew;
    key = found->shared_from_this();
    return ERROR_SUCCESS;
}

DWORD RegistryHive::DeleteKey(const RegistryKey& key)
{
    std::lock_guard lock(mutex_);
    DWORD error = ERROR_SUCCESS;
    HiveKey* target = Validate(key, error);
    if (!target)
        return error;
    if (target->permanent || !target->children.empty())
        return ERROR_ACCESS_DENIED;
    const RegistryKey keepAlive = target->shared_from_this();
    target->parent->RemoveChild(target);
    MarkDeleted(*target);
    SaveLocked();
    return ERROR_SUCCESS;
}

DWORD RegistryHive::QueryValue(const RegistryKey& key, std::u16string_view name, RegistryValue& value) const
{
    std::lock_guard lock(mutex_);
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
    std::lock_guard lock(mutex_);
    DWORD error = ERROR_SUCCESS;
    HiveKey* target = Validate(key, error);
    if (!target)
        return error;
    std::u16string folded = FoldName(name);
    if (HiveValue* existing = target->FindValue(folded)) {
        // The name keeps the spelling it was first written with.
        RegistryValue& value = existing->value;
        if (value.type == type && std::equal(value.data.begin(), value.data.end(), data.begin(), data.end()))
            return ERROR_SUCCESS;
        value.type = type;
        value.data.assign(data.begin(), data.end());
    } else {
        target->values.push_back({std::u16string(name), std::move(folded), {type, {data.begin(), data.end()}}});
    }
    SaveLocked();
    return ERROR_SUCCESS;
}

DWORD RegistryHive::DeleteValue(const RegistryKey& key, std::u16string_view name)
{
    std::lock_guard lock(mutex_);
    DWORD error = ERROR_SUCCESS;
    HiveKey* target = Validate(key, error);
    if (!target)
        return error;
    const HiveValue* found = target->FindValue(FoldName(name));
    if (!found)
        return ERROR_FILE_NOT_FOUND;
    target->values.erase(target->values.begin() + (found - target->values.data()));
    SaveLocked();
    return ERROR_SUCCESS;
}

DWORD RegistryHive::EnumKey(const RegistryKey& key, DWORD index, std::u16string& name) const
{
    std::lock_guard lock(mutex_);
    DWORD error = ERROR_SUCCESS;
    HiveKey* target = Validate(key, error);
    if (!target)
        return error;
    if (index >= target->children.size())
        return ERROR_NO_MORE_ITEMS;
    name = target->children[index]->name;
    return ERROR_SUCCESS;
}

DWORD RegistryHive::EnumValue(const RegistryKey& key, DWORD index, std::u16string& name, RegistryValue& value) const
{
    std::lock_guard lock(mutex_);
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
    DWORD error = ERROR_SUCCESS;
    HiveKey* target = Validate(key, error);
    if (!target)
        return error;
    info = {};
    info.subKeys = DWORD(target->children.size());
    for (const RegistryKey& child : target->children)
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
            continue;  // a key to delete that is not there, or one nested too deep
        switch (operation.kind) {
        case Kind::CreateKey:
            break;
        case Kind::DeleteTree:
            if (!key->permanent) {
                const RegistryKey keepAlive = key->shared_from_this();
                key->parent->RemoveChild(key);
                MarkDeleted(*key);
            }
            break;
        case Kind::SetValue:
            if (HiveValue* existing = key->FindValue(FoldName(operation.valueName)))
                existing->value = operation.value;
            else
                key->values.push_back({operation.valueName, FoldName(operation.valueName), operation.value});
            break;
        case Kind::DeleteValue:
            if (const HiveValue* found = key->FindValue(FoldName(operation.valueName)))
                key->values.erase(key->values.begin() + (found - key->values.data()));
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
    std::lock_guard lock(mutex_);
    Apply(operations);
    if (!operations.empty())
        SaveLocked();
    return result;
}

std::string RegistryHive::Export() const
{
    std::lock_guard lock(mutex_);
    return WriteHiveText(roots_);
}

// ---- the file -----------------------------------------------------------------

void RegistryHive::Reset()
{
    std::lock_guard lock(mutex_);
    DetachAll();
    BuildSkeleton();
    saveFailed_ = false;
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
    LoadFile();
}

void RegistryHive::LoadFile()
{
    if (file_.empty())
        return;
    std::ifstream in(file_, std::ios::binary);
    if (!in)
        return;  // no hive yet
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::vector<HiveTextOperation> operations;
    const RegistryImportResult result = ParseHiveText(text, operations);
    if (result.Ok()) {
        Apply(operations);
        return;
    }
    // Starting empty would overwrite the file at the next change; keep it aside
    // for whoever edited it by hand.
    std::filesystem::path aside = file_;
    aside += ".bad";
    std::error_code renameError;
    std::filesystem::rename(file_, aside, renameError);
    std::fprintf(stderr, "registry: %s, line %zu: %s; the hive starts empty%s%s\n", file_.c_str(), result.line,
                 result.message.c_str(), renameError ? "" : " and the file is kept as ",
                 renameError ? "" : aside.c_str());
}

void RegistryHive::SaveLocked()
{
    if (file_.empty())
        return;
    const std::string text = WriteHiveText(roots_);
    // Written beside the hive and renamed over it, so a reader (or a crash)
    // sees the old file or the new one, never a part of either.
    std::filesystem::path temporary = file_;
    temporary += ".tmp" + std::to_string(::getpid());
    std::error_code error;
    std::filesystem::create_directories(file_.parent_path(), error);
    bool written = false;
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(text.data(), std::streamsize(text.size()));
        out.close();
        written = !out.fail();
    }
    if (written)
        std::filesystem::rename(temporary, file_, error);
    if (written && !error) {
        saveFailed_ = false;
        return;
    }
    // The change stays in memory and the next change tries again, as Windows
    // keeps a change it has not yet flushed.
    std::filesystem::remove(temporary, error);
    if (!saveFailed_)
        std::fprintf(stderr, "registry: cannot write %s\n", file_.c_str());
    saveFailed_ = true;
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
