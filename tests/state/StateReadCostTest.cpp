// What reading a state costs: memory in proportion to its text, and a few
// allocations for each element and attribute, whatever the text holds. The
// framework's reader, which the plug-in used before, grew each value by
// exactly what it appended, so every reference in a long value copied the
// value read so far: a 2 MB song of CJK lyrics took it most of a minute.
#include "../plugin/AllocationCounter.h"
#include "StateFixtures.h"
#include "plugin/StateText.h"
#include "plugin/StateXml.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

struct CostCase {
    const char* name;
    std::function<std::string()> text;
};

// Named in test output by its case name, not by its bytes.
void PrintTo(const CostCase& c, std::ostream* out) { *out << c.name; }

const std::string declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> ";

// A song of `lines` lines of `characters` CJK characters each, as the
// writer spells them: every one a reference.
std::string cjkSong(int lines, int characters)
{
    std::string lyrics;
    std::string lineElements;
    for (int i = 0; i < lines; ++i) {
        std::string line;
        for (int c = 0; c < characters; ++c)
            line += "&#" + std::to_string(0x4E00 + (i * 131 + c * 7) % 0x5000) + ";";
        lyrics += (i > 0 ? "&#10;" : "") + line;
        lineElements += "<Line text=\"" + line + "\"/>";
    }
    return declaration + "<Quorvane version=\"1\" title=\"CJK\" lyrics=\"" + lyrics + "\"><Memory/><Lines>" + lineElements
           + "</Lines></Quorvane>";
}

std::vector<CostCase> costCases()
{
    return {
        // The song the reference-cost limit refused: 128 lines of 1,000 CJK
        // characters, 2 MB.
        { "CjkLyrics", [] { return cjkSong(128, 1000); } },
        // A value of a million one-letter lines, with the line feeds written
        // raw (by hand: the writer spells them as references).
        { "RawLineFeeds",
          [] {
              std::string lyrics;
              for (int i = 0; i < 1000000; ++i)
                  lyrics += "a\n";
              return "<Quorvane lyrics=\"" + lyrics + "\"/>";
          } },
        // As many lines as the elements allow, each with every line setting.
        { "LinesWithEverySetting",
          [] {
              std::string text = declaration + "<Quorvane version=\"1\"><Memory/><Lines>";
              for (std::size_t i = 0; i + 4 < qo::state::kMaxStateElements; ++i)
                  text += "<Line text=\"Don't stop " + std::to_string(i)
                          + "\" lineFlow=\"boom-bap\" bars=\"64\" locks=\"0:-1000 1:-1001\" notes=\"0:-127\" "
                            "stutters=\"0:16 1:16\" holds=\"3:1003\"/>";
              return text + "</Lines><Parameters/></Quorvane>";
          } },
        // The smallest elements, as many as a state may hold.
        { "EmptyElements",
          [] {
              std::string text = "<Quorvane>";
              for (std::size_t i = 1; i < qo::state::kMaxStateElements; ++i)
                  text += "<a/>";
              return text + "</Quorvane>";
          } },
        // The shortest attributes, as many as an element may hold, on as
        // many elements as the attributes allow.
        { "EmptyAttributes",
          [] {
              std::string text = "<Quorvane>";
              const auto most = qo::state::kMaxElementAttributes;
              for (std::size_t e = 0; (e + 1) * most <= qo::state::kMaxStateAttributes; ++e) {
                  text += "<a";
                  for (std::size_t i = 0; i < most; ++i)
                      text += " a" + std::to_string(i) + "=\"\"";
                  text += "/>";
              }
              return text + "</Quorvane>";
          } },
    };
}

class StateReadCost : public ::testing::TestWithParam<CostCase> {};

TEST_P(StateReadCost, IsInProportionToTheText)
{
    const auto text = GetParam().text();
    const auto shape = qo::state::inspectXml(text);
    ASSERT_TRUE(qo::state::withinLimits(shape));
    const auto blob = qotest::wrapText(text);
    std::unique_ptr<juce::XmlElement> xml;
    const auto spent = qotest::allocatedDuring(
        [&] { xml = qo::state::readStateXml(blob.getData(), static_cast<int>(blob.getSize())); });
    const auto allocations = spent.count;
    const auto bytes = spent.bytes;
    ASSERT_NE(xml, nullptr);
    std::printf("%s: %zu bytes of text, %zu bytes in %zu allocations\n", GetParam().name, text.size(), bytes,
                allocations);
    // An element, an attribute and a value take one allocation each; the
    // names, the buffer values are decoded in and the lists of children
    // grow geometrically, a few dozen times in all.
    EXPECT_LE(allocations, shape.elements + 2 * shape.attributes + 2 * shape.names + 200);
    // The largest share is the smallest element's: a few tens of bytes in
    // the tree for the four of "<a/>".
    EXPECT_LE(bytes, 16 * text.size());
}

INSTANTIATE_TEST_SUITE_P(Texts, StateReadCost, ::testing::ValuesIn(costCases()),
                         [](const ::testing::TestParamInfo<CostCase>& info) { return std::string(info.param.name); });

} // namespace
