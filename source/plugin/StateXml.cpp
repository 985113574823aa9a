#include "plugin/StateXml.h"

#include "plugin/StateText.h"

#include <algorithm>
#include <array>
#include <vector>

namespace qo::state {

namespace {

// Builds the framework's XML tree from what the reader tells, in time and
// memory in proportion to the text: every name becomes an identifier once,
// every value one string copied once from the reader's buffer, and the
// children of an element are collected and put in front of its (empty)
// child list in reverse when it ends, as appending walks the whole list.
class TreeBuilder final : public XmlSink {
public:
    std::unique_ptr<juce::XmlElement> root;

    void name(std::size_t index, std::string_view name) override
    {
        if (names.size() <= index)
            names.resize(index + 1);
        names[index] = juce::Identifier(stringOf(name));
    }

    void startElement(std::size_t name) override
    {
        auto& level = levels[depth++];
        level.element = std::make_unique<juce::XmlElement>(names[name]);
        level.children.clear();
    }

    // The reader has already refused a second attribute of the same name,
    // so this appends; its walk over the element's attributes so far is
    // bounded by the most one element may have.
    void attribute(std::size_t name, std::string_view value) override
    {
        levels[depth - 1].element->setAttribute(names[name], stringOf(value));
    }

    void endElement() override
    {
        auto& level = levels[--depth];
        for (auto child = level.children.rbegin(); child != level.children.rend(); ++child)
            level.element->prependChildElement(child->release());
        level.children.clear();
        if (depth == 0)
            root = std::move(level.element);
        else
            levels[depth - 1].children.push_back(std::move(level.element));
    }

private:
    struct Level {
        std::unique_ptr<juce::XmlElement> element;
        std::vector<std::unique_ptr<juce::XmlElement>> children;
    };
    std::array<Level, kMaxStateDepth> levels;
    std::size_t depth = 0;
    std::vector<juce::Identifier> names;

    // The bytes as they are: the reader has checked the text's own UTF-8
    // and decoded references the way the framework's strings hold them.
    static juce::String stringOf(std::string_view bytes)
    {
        if (bytes.empty())
            return {};
        return juce::String(juce::CharPointer_UTF8(bytes.data()), juce::CharPointer_UTF8(bytes.data() + bytes.size()));
    }
};

} // namespace

std::unique_ptr<juce::XmlElement> readXmlText(std::string_view text)
{
    TreeBuilder builder;
    if (!withinLimits(readXml(text, builder)))
        return {};
    return std::move(builder.root);
}

std::optional<std::string_view> stateText(const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes < 9 || static_cast<std::size_t>(sizeInBytes) > kMaxStateBytes)
        return {};
    const auto* bytes = static_cast<const char*>(data);
    const auto length = static_cast<int>(juce::ByteOrder::littleEndianInt(bytes + 4));
    if (juce::ByteOrder::littleEndianInt(bytes) != 0x21324356 || length < 1) // "VC2!"
        return {};
    const auto textLength = std::min(length, sizeInBytes - 8);
    return std::string_view(bytes + 8, static_cast<std::size_t>(textLength));
}

std::unique_ptr<juce::XmlElement> readStateXml(const void* data, int sizeInBytes)
{
    const auto text = stateText(data, sizeInBytes);
    if (!text)
        return {};
    auto xml = readXmlText(*text);
    if (xml == nullptr || xml->getTagName().toStdString() != kStateRoot)
        return {};
    return xml;
}

} // namespace qo::state
