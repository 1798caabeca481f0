// An ini file in memory: nodes in file order, each with its keys in order.
#pragma once

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmora::settings {

struct IniNode {
    std::string name; // "" for the keys before the first node
    std::vector<std::pair<std::string, std::string>> keys;
};

class IniDocument {
public:
    // Reads what can be read: a line that is neither a node, a key, a comment
    // nor blank is passed over, and so is a line holding a zero byte.
    static IniDocument Parse(std::string_view text);
    // The file's text: a header of comments with the product, the save's id
    // (platform/SharedFile.h) and the version, the keys without node, then
    // every node.
    std::string Format(std::string_view product, std::string_view saveId, std::string_view version) const;

    const IniNode* FindNode(std::string_view name) const;
    std::optional<std::string> Get(std::string_view node, std::string_view name) const;
    // False when the name or node cannot be written so that it reads back.
    bool Set(std::string_view node, std::string_view name, std::string_view value);
    void Erase(std::string_view node, std::string_view name);
    // Walks the node's keys once, in order: `edit` may change a key's name
    // (to one the node does not hold and that reads back) and value, and
    // answers false for a key to drop. Nothing when the node does not exist.
    template <class Edit>
    void EditKeys(std::string_view node, Edit&& edit)
    {
        if (IniNode* found = MutableNode(node))
            std::erase_if(found->keys, [&](auto& key) { return !edit(key.first, key.second); });
    }
    // Adds a key the caller knows the node lacks, without looking for it;
    // false when the name or node cannot be written so that it reads back.
    bool Append(std::string_view node, std::string_view name, std::string_view value);

    static bool IsValidNodeName(std::string_view node);
    static bool IsValidKeyName(std::string_view name);

private:
    IniNode* MutableNode(std::string_view name);
    IniNode& NodeFor(std::string_view name);
    std::vector<IniNode> m_nodes{IniNode{}};
};

} // namespace velmora::settings
