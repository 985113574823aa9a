// A coverage-guided fuzzer (libFuzzer) of reading a saved state: any bytes as
// a state's text. Whatever the state reader accepts, the framework's XML
// reader (which the plug-in used before) must read into the same tree, with
// the figures the measure counted; whatever the measure refuses, the reader
// refuses too. Built with clang and -DQO_FUZZ=ON, run by hand:
//   build-fuzz/tests/state/QorvaneStateFuzz -max_total_time=600 -timeout=5
#include "StateFixtures.h"
#include "plugin/StateText.h"
#include "plugin/StateXml.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

void count(const juce::XmlElement& xml, int depth, qo::state::XmlShape& shape, juce::StringArray& names)
{
    names.addIfNotAlreadyThere(xml.getTagName());
    shape.depth = std::max(shape.depth, depth);
    ++shape.elements;
    const auto attributes = static_cast<std::size_t>(xml.getNumAttributes());
    shape.attributes += attributes;
    shape.mostAttributes = std::max(shape.mostAttributes, attributes);
    for (int i = 0; i < xml.getNumAttributes(); ++i)
        names.addIfNotAlreadyThere(xml.getAttributeName(i));
    for (const auto* child : xml.getChildIterator())
        count(*child, depth + 1, shape, names);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > (std::size_t { 1 } << 16))
        return 0;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto blob = qotest::wrapText(text);
    const auto shape = qo::state::inspectXml(text);
    const auto tree = qo::state::readXmlText(text);
    const auto state = qo::state::readStateXml(blob.getData(), static_cast<int>(blob.getSize()));
    if (!qo::state::withinLimits(shape)) {
        if (tree != nullptr || state != nullptr)
            std::abort(); // a refused text was read
        return 0;
    }
    if (tree == nullptr || (state != nullptr) != (tree->getTagName() == "Quorvane"))
        std::abort(); // the measure accepted a text the reader refused
    const auto parsed = juce::parseXML(juce::String::fromUTF8(text.data(), static_cast<int>(size)));
    if (parsed == nullptr || !qotest::sameTree(*tree, *parsed))
        std::abort(); // the framework reads another tree from the text
    qo::state::XmlShape counted;
    juce::StringArray names;
    count(*tree, 1, counted, names);
    if (counted.depth != shape.depth || counted.elements != shape.elements || counted.attributes != shape.attributes
        || counted.mostAttributes != shape.mostAttributes || static_cast<std::size_t>(names.size()) != shape.names)
        std::abort(); // the reader built another tree than the one measured
    return 0;
}
