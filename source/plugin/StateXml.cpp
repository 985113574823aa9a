#include "plugin/StateXml.h"

#include "plugin/StateText.h"

#include <algorithm>
#include <string_view>

namespace qo::state {

std::unique_ptr<juce::XmlElement> readStateXml(const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes < 9 || static_cast<std::size_t>(sizeInBytes) > kMaxStateBytes)
        return {};
    const auto* bytes = static_cast<const char*>(data);
    const auto length = static_cast<int>(juce::ByteOrder::littleEndianInt(bytes + 4));
    if (juce::ByteOrder::littleEndianInt(bytes) != 0x21324356 || length < 1) // "VC2!"
        return {};
    // The reader is given exactly the bytes that were measured.
    const auto textLength = std::min(length, sizeInBytes - 8);
    if (!withinLimits(inspectXml(std::string_view(bytes + 8, static_cast<std::size_t>(textLength)))))
        return {};
    auto xml = juce::parseXML(juce::String::fromUTF8(bytes + 8, textLength));
    // Compared exactly: the framework's tag test ignores case, and a
    // "quorvane" root is some other program's state.
    if (xml == nullptr || xml->getTagName() != "Quorvane")
        return {};
    return xml;
}

} // namespace qo::state
