// Resources of the program added at run time: tests hand their own
// documents and images to code that looks them up with FindResourceW, as the
// build does for the program's own. Entries live as long as the object.
#pragma once

#include "ui/Resources.h"

#include <list>
#include <memory>
#include <string>
#include <string_view>

namespace velmora::test {

class TestResources
{
public:
    TestResources() = default;
    TestResources(const TestResources&) = delete;
    TestResources& operator=(const TestResources&) = delete;

    // Enters `bytes` under the type and name in the program's module. A name
    // added twice finds the first bytes.
    void Add(std::u16string_view type, std::u16string_view name, std::string_view bytes)
    {
        Resource& resource = m_resources.emplace_back();
        resource.type = type;
        resource.name = name;
        resource.bytes = bytes;
        const auto* begin = reinterpret_cast<const unsigned char*>(resource.bytes.data());
        resource.entry = {resource.type.c_str(), resource.name.c_str(), begin, begin + resource.bytes.size()};
        resource.registration =
            std::make_unique<velmora::platform::ResourceTableRegistration>(nullptr, &resource.entry, 1);
    }

    // An "HVXML" document.
    void AddDocument(std::u16string_view name, std::string_view bytes) { Add(u"HVXML", name, bytes); }

private:
    struct Resource
    {
        std::u16string type;
        std::u16string name;
        std::string bytes;
        velmora::platform::ResourceEntry entry{};
        std::unique_ptr<velmora::platform::ResourceTableRegistration> registration;
    };
    // A list: entries stay where they are while others are added.
    std::list<Resource> m_resources;
};

} // namespace velmora::test
