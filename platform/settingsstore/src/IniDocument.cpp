#include "IniDocument.h"

#include "platform/SharedFile.h"

#include <algorithm>
#include <functional>
#include <unordered_map>
#include <utility>

namespace velmora::settings {

namespace {

std::string_view Trim(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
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

} // namespace

bool IniDocument::IsValidNodeName(std::string_view node)
{
    return node.find_first_of("]\r\n") == std::string_view::npos && Trim(node) == node &&
           node.find('\0') == std::string_view::npos;
}

bool IniDocument::IsValidKeyName(std::string_view name)
{
    return !name.empty() && Trim(name) == name && name.find_first_of("=\r\n") == std::string_view::npos &&
           name.find('\0') == std::string_view::npos && name.front() != '[' && name.front() != ';' &&
           name.front() != '#';
}

IniDocument IniDocument::Parse(std::string_view text)
{
    // Nodes and keys are found by name through tables, so that the parse
    // stays linear in the file however many nodes and keys it holds. Their
    // names are views of the text, which outlives the parse.
    struct KeyOf {
        std::size_t node;
        std::string_view name;
        bool operator==(const KeyOf&) const = default;
    };
    struct HashKey {
        std::size_t operator()(const KeyOf& key) const
        {
            return std::hash<std::string_view>{}(key.name) ^ (key.node * 0x9E3779B97F4A7C15ull);
        }
    };
    std::unordered_map<std::string_view, std::size_t> nodes{{std::string_view{}, 0}};
    std::unordered_map<KeyOf, std::size_t, HashKey> keys;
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
            const auto [found, added] = nodes.try_emplace(name, document.m_nodes.size());
            if (added)
                document.m_nodes.push_back(IniNode{std::string(name), {}});
            node = found->second;
            continue;
        }
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos)
            continue;
        const std::string_view name = Trim(line.substr(0, equals));
        if (!IsValidKeyName(name))
            continue;
        auto& nodeKeys = document.m_nodes[node].keys;
        const auto [found, added] = keys.try_emplace(KeyOf{node, name}, nodeKeys.size());
        // The last of repeated keys counts, as it would have been written last.
        if (added)
            nodeKeys.emplace_back(std::string(name), Unescape(line.substr(equals + 1)));
        else
            nodeKeys[found->second].second = Unescape(line.substr(equals + 1));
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
