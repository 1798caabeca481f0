#include "IniDocument.h"

#include "platform/SharedFile.h"

#include <algorithm>
#include <functional>
#include <cstdint>
#include <utility>
#include <vector>

namespace velmora::settings {

namespace {

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

std::string_view Trim(std::string_view text)
{
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

// Values keep every byte: the line's own breaks and the escape character
// are escaped, nothing else (spaces at either end stay as they are).
std::string Escape(std::string_view value)
{
    std::string out;
    out.reserve(value.size());
    for (const char c : value) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        default: out += c;
        }
    }
    return out;
}

std::string Unescape(std::string_view value)
{
    // Most values hold no escape: copied whole.
    if (value.find('\\') == std::string_view::npos)
        return std::string(value);
    std::string out;
    out.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '\\' || i + 1 == value.size()) {
            out += value[i];
            continue;
        }
        const char next = value[++i];
        out += next == 'n' ? '\n' : next == 'r' ? '\r' : next;
    }
    return out;
}

// Positions by name within a group (the nodes by name, the keys of each node
// by name), for a parse: open addressing over one array of small slots, the
// names in a second array in the order they came, so that a look-up touches
// one or two places whatever the number of names. The names are views of
// the parsed text.
class NameIndex {
public:
    // Room for `names` names without growing.
    explicit NameIndex(std::size_t names)
    {
        names_.reserve(names);
        std::size_t slots = 64;
        while (slots < names * 2)
            slots *= 2;
        slots_.assign(slots, Slot{});
    }

    // The position kept for the name in the group and false, or, for a name
    // not met before, `position` (kept from now on) and true.
    std::pair<std::uint32_t, bool> Insert(std::uint32_t group, std::string_view name, std::uint32_t position)
    {
        if ((names_.size() + 1) * 2 > slots_.size())
            Grow();
        const std::uint64_t hash = std::hash<std::string_view>{}(name) ^ (group * 0x9E3779B97F4A7C15ull);
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
            Slot& slot = slots_[at];
            if (slot.name == Empty) {
                slot = {std::uint32_t(hash >> 32), std::uint32_t(names_.size())};
                names_.push_back({hash, name, group, position});
                return {position, true};
            }
            const Name& kept = names_[slot.name];
            if (slot.hash == std::uint32_t(hash >> 32) && kept.group == group && kept.name == name)
                return {kept.position, false};
        }
    }

private:
    static constexpr std::uint32_t Empty = ~0u;
    struct Slot {
        std::uint32_t hash = 0; // the high half of the name's
        std::uint32_t name = Empty;
    };
    struct Name {
        std::uint64_t hash;
        std::string_view name;
        std::uint32_t group;
        std::uint32_t position;
    };

    void Grow()
    {
        slots_.assign(std::max<std::size_t>(slots_.size() * 2, 64), Slot{});
        const std::size_t mask = slots_.size() - 1;
        for (std::uint32_t name = 0; name < names_.size(); ++name) {
            std::size_t at = names_[name].hash & mask;
            while (slots_[at].name != Empty)
                at = (at + 1) & mask;
            slots_[at] = {std::uint32_t(names_[name].hash >> 32), name};
        }
    }

    std::vector<Slot> slots_;
    std::vector<Name> names_;
};

} // namespace

bool IniDocument::IsValidNodeName(std::string_view node)
{
    return node.find_first_of("]\r\n") == std::string_view::npos && Trim(node) == node &&
           node.find('\0') == std::string_view::npos;
}

bool IniDocument::IsValidKeyName(std::string_view name)
{
    if (name.empty() || IsBlank(name.front()) || IsBlank(name.back()) || name.front() == '[' ||
        name.front() == ';' || name.front() == '#')
        return false;
    return std::none_of(name.begin(), name.end(),
                        [](char c) { return c == '=' || c == '\r' || c == '\n' || c == '\0'; });
}

IniDocument IniDocument::Parse(std::string_view text)
{
    // Nodes and keys are found by name through an index, so that the parse
    // stays linear in the file however many nodes and keys it holds.
    // A key a line at most: the key index never grows.
    NameIndex nodes(0);
    NameIndex keys(std::size_t(std::count(text.begin(), text.end(), '\n')) + 1);
    nodes.Insert(0, {}, 0);
    IniDocument document;
    std::size_t node = 0;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.find('\0') != std::string_view::npos)
            continue;
        const std::string_view trimmed = Trim(line);
        if (trimmed.empty() || trimmed.front() == ';' || trimmed.front() == '#')
            continue;
        if (trimmed.front() == '[') {
            const std::size_t close = trimmed.find(']');
            if (close == std::string_view::npos)
                continue;
            const std::string_view name = Trim(trimmed.substr(1, close - 1));
            const auto [found, added] = nodes.Insert(0, name, std::uint32_t(document.m_nodes.size()));
            if (added)
                document.m_nodes.push_back(IniNode{std::string(name), {}});
            node = found;
            continue;
        }
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos)
            continue;
        const std::string_view name = Trim(line.substr(0, equals));
        if (!IsValidKeyName(name))
            continue;
        auto& nodeKeys = document.m_nodes[node].keys;
        const auto [found, added] = keys.Insert(std::uint32_t(node), name, std::uint32_t(nodeKeys.size()));
        // The last of repeated keys counts, as it would have been written last.
        if (added)
            nodeKeys.emplace_back(std::string(name), Unescape(line.substr(equals + 1)));
        else
            nodeKeys[found].second = Unescape(line.substr(equals + 1));
    }
    return document;
}

std::string IniDocument::Format(std::string_view product, std::string_view saveId, std::string_view version) const
{
    // The save line comes last in the header, after the lines readers of
    // the file know.
    std::string text = "; Settings of " + Escape(product) + "\n; version " + Escape(version) + "\n" +
                       velmora::platform::SaveLine(saveId);
    for (const IniNode& node : m_nodes) {
        if (!node.name.empty())
            text += "\n[" + node.name + "]\n";
        for (const auto& [name, value] : node.keys)
            text += name + "=" + Escape(value) + "\n";
    }
    return text;
}

const IniNode* IniDocument::FindNode(std::string_view name) const
{
    const auto found =
        std::find_if(m_nodes.begin(), m_nodes.end(), [&](const IniNode& node) { return node.name == name; });
    return found == m_nodes.end() ? nullptr : &*found;
}

IniNode* IniDocument::MutableNode(std::string_view name)
{
    return const_cast<IniNode*>(FindNode(name));
}

IniNode& IniDocument::NodeFor(std::string_view name)
{
    if (IniNode* node = MutableNode(name))
        return *node;
    return m_nodes.emplace_back(IniNode{std::string(name), {}});
}

std::optional<std::string> IniDocument::Get(std::string_view node, std::string_view name) const
{
    const IniNode* found = FindNode(node);
    if (found == nullptr)
        return std::nullopt;
    for (const auto& [key, value] : found->keys)
        if (key == name)
            return value;
    return std::nullopt;
}

bool IniDocument::Set(std::string_view node, std::string_view name, std::string_view value)
{
    if (!IsValidNodeName(node) || !IsValidKeyName(name))
        return false;
    IniNode& target = NodeFor(node);
    for (auto& [key, text] : target.keys)
        if (key == name) {
            text = value;
            return true;
        }
    target.keys.emplace_back(std::string(name), std::string(value));
    return true;
}

bool IniDocument::Append(std::string_view node, std::string_view name, std::string_view value)
{
    if (!IsValidNodeName(node) || !IsValidKeyName(name))
        return false;
    NodeFor(node).keys.emplace_back(std::string(name), std::string(value));
    return true;
}

void IniDocument::Erase(std::string_view node, std::string_view name)
{
    if (IniNode* found = MutableNode(node))
        std::erase_if(found->keys, [&](const auto& key) { return key.first == name; });
}

} // namespace velmora::settings
