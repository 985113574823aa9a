// Reading a state's blob: the state reader builds the tree in the same walk
// that measures the text. Two readers check it on every text it accepts: a
// reference reader written here for the plain shape (small, recursive,
// nothing shared with it) says what each text holds, and the framework's
// own XML reader, which the plug-in used before, must build that same tree.
#include "StateFixtures.h"
#include "plugin/StateText.h"
#include "plugin/StateXml.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using qotest::wrapText;

std::unique_ptr<juce::XmlElement> read(std::string_view text)
{
    const auto blob = wrapText(text);
    return qo::state::readStateXml(blob.getData(), static_cast<int>(blob.getSize()));
}

// ---------------------------------------------------------------- reference

struct Node {
    std::string name;
    std::vector<std::pair<std::string, std::string>> attributes;
    std::vector<Node> children;
    bool operator==(const Node&) const = default;
};

// A character as the framework's strings hold it, written by the
// framework's own encoder.
void appendUtf8(std::string& out, std::uint32_t c)
{
    char bytes[8] = {};
    juce::CharPointer_UTF8 end(bytes);
    end.write(static_cast<juce::juce_wchar>(c));
    out.append(bytes, static_cast<std::size_t>(end.getAddress() - bytes));
}

// Decodes the whole text as UTF-8 into code points, or nothing when it is
// not well formed (each code point re-encoded must give its own bytes back,
// which rules out overlong forms; surrogates and values past U+10FFFF are
// refused by value).
std::optional<std::u32string> decodeUtf8(std::string_view text)
{
    std::u32string out;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const int length = lead < 0x80 ? 1 : lead >= 0xF0 && lead < 0xF8 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
        if (length == 0 || i + static_cast<std::size_t>(length) > text.size())
            return std::nullopt;
        std::uint32_t c = length == 1 ? lead : lead & (0x7Fu >> length);
        for (int k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
            if ((next >> 6) != 2)
                return std::nullopt;
            c = (c << 6) | (next & 0x3Fu);
        }
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
            return std::nullopt;
        std::string again;
        appendUtf8(again, c);
        if (again != text.substr(i, static_cast<std::size_t>(length)))
            return std::nullopt;
        out += static_cast<char32_t>(c);
        i += static_cast<std::size_t>(length);
    }
    return out;
}

class ReferenceReader {
public:
    explicit ReferenceReader(std::u32string source) : s(std::move(source)) {}

    std::optional<Node> document()
    {
        blanks();
        // The writer's declaration, or none.
        if (ahead(U"<?xml version=\"1.0\" encoding=\"UTF-8\"?>"))
            pos += 38;
        blanks();
        Node root;
        if (!element(root, 1))
            return std::nullopt;
        blanks();
        if (pos != s.size())
            return std::nullopt;
        return root;
    }

private:
    std::u32string s;
    std::size_t pos = 0;

    char32_t at(std::size_t k = 0) const { return pos + k < s.size() ? s[pos + k] : 0; }
    bool ahead(std::u32string_view t) const { return s.compare(pos, t.size(), t) == 0; }
    static bool isBlank(char32_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
    void blanks()
    {
        while (isBlank(at()))
            ++pos;
    }
    static bool isNameChar(char32_t c)
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-'
               || c == ':' || c == '.';
    }
    bool name(std::string& out)
    {
        while (isNameChar(at()))
            out += static_cast<char>(s[pos++]);
        return !out.empty() && !std::isdigit(static_cast<unsigned char>(out[0])) && out[0] != '-' && out[0] != '.';
    }

    bool reference(std::string& out)
    {
        static const std::pair<std::u32string_view, char> named[] = {
            { U"amp;", '&' }, { U"lt;", '<' }, { U"gt;", '>' }, { U"quot;", '"' }, { U"apos;", '\'' }
        };
        for (const auto& [text, c] : named)
            if (ahead(text)) {
                pos += text.size();
                out += c;
                return true;
            }
        if (at() != '#')
            return false;
        ++pos;
        const bool hex = at() == 'x' || at() == 'X';
        pos += hex ? 1 : 0;
        std::u32string digits;
        while (hex ? std::isxdigit(static_cast<int>(at() < 128 ? at() : 0)) : (at() >= '0' && at() <= '9'))
            digits += s[pos++];
        if (digits.empty() || digits.size() > (hex ? 8u : 12u) || at() != ';')
            return false;
        ++pos;
        const auto value = std::stoull(std::string(digits.begin(), digits.end()), nullptr, hex ? 16 : 10);
        // Any character a String holds, surrogates and all, in the String's
        // own UTF-8 form.
        if (value == 0 || value > 0x3FFFFF)
            return false;
        appendUtf8(out, static_cast<std::uint32_t>(value));
        return true;
    }

    bool value(std::string& out)
    {
        const char32_t quote = at();
        if (quote != '"' && quote != '\'')
            return false;
        ++pos;
        while (at() != quote) {
            if (pos >= s.size() || at() == '<')
                return false;
            if (at() == '&') {
                ++pos;
                if (!reference(out))
                    return false;
            } else {
                appendUtf8(out, static_cast<std::uint32_t>(s[pos++]));
            }
        }
        ++pos;
        return true;
    }

    bool element(Node& node, int depth)
    {
        if (depth > qo::state::kMaxStateDepth || at() != '<')
            return false;
        ++pos;
        if (!name(node.name))
            return false;
        for (;;) {
            const auto before = pos;
            blanks();
            if (ahead(U"/>")) {
                pos += 2;
                return true;
            }
            if (at() == '>') {
                ++pos;
                break;
            }
            std::pair<std::string, std::string> attribute;
            if (pos == before || !name(attribute.first))
                return false;
            for (const auto& [other, ignored] : node.attributes)
                if (other == attribute.first)
                    return false;
            blanks();
            if (at() != '=')
                return false;
            ++pos;
            blanks();
            if (!value(attribute.second))
                return false;
            node.attributes.push_back(std::move(attribute));
        }
        for (;;) {
            blanks();
            if (ahead(U"</")) {
                pos += 2;
                std::string closing;
                if (!name(closing) || closing != node.name)
                    return false;
                blanks();
                if (at() != '>')
                    return false;
                ++pos;
                return true;
            }
            node.children.emplace_back();
            if (!element(node.children.back(), depth + 1))
                return false;
        }
    }
};

std::optional<Node> referenceRead(std::string_view text)
{
    const auto zero = text.find('\0');
    const auto decoded = decodeUtf8(text.substr(0, zero));
    if (!decoded)
        return std::nullopt;
    return ReferenceReader(*decoded).document();
}

Node fromJuce(const juce::XmlElement& xml)
{
    Node node { xml.getTagName().toStdString(), {}, {} };
    for (int i = 0; i < xml.getNumAttributes(); ++i)
        node.attributes.emplace_back(xml.getAttributeName(i).toStdString(), xml.getAttributeValue(i).toStdString());
    for (const auto* child : xml.getChildIterator())
        node.children.push_back(fromJuce(*child));
    return node;
}

void countTree(const Node& node, int depth, qo::state::XmlShape& shape, std::vector<std::string>& names)
{
    const auto note = [&](const std::string& name) {
        if (std::find(names.begin(), names.end(), name) == names.end())
            names.push_back(name);
    };
    note(node.name);
    shape.depth = std::max(shape.depth, depth);
    ++shape.elements;
    shape.attributes += node.attributes.size();
    shape.mostAttributes = std::max(shape.mostAttributes, node.attributes.size());
    for (const auto& [name, value] : node.attributes)
        note(name);
    for (const auto& child : node.children)
        countTree(child, depth + 1, shape, names);
}

// The framework's reader, as the oracle: the tree it builds from a text.
std::optional<Node> juceRead(const std::string& text)
{
    const auto parsed = juce::parseXML(juce::String::fromUTF8(text.data(), static_cast<int>(text.size())));
    if (parsed == nullptr)
        return std::nullopt;
    return fromJuce(*parsed);
}

// One text through the measure, the state reader, the reference reader and
// the framework's reader. Returns whether it was accepted.
bool checkAgreement(const std::string& text)
{
    const auto shape = qo::state::inspectXml(text);
    const auto expected = referenceRead(text);
    EXPECT_EQ(shape.plain, expected.has_value()) << "measure and reference disagree on: " << ::testing::PrintToString(text);
    const auto tree = qo::state::readXmlText(text);
    const auto state = read(text);
    if (!qo::state::withinLimits(shape)) {
        EXPECT_EQ(tree, nullptr) << ::testing::PrintToString(text);
        EXPECT_EQ(state, nullptr);
        return false;
    }
    EXPECT_EQ(state != nullptr, expected && expected->name == "Quorvane") << ::testing::PrintToString(text);
    EXPECT_NE(tree, nullptr) << ::testing::PrintToString(text);
    if (tree == nullptr || !expected)
        return false;
    // Whatever the root, the state reader builds the reference's tree from
    // an accepted text, and so does the framework's reader.
    const auto built = fromJuce(*tree);
    EXPECT_EQ(built, *expected) << ::testing::PrintToString(text);
    EXPECT_EQ(juceRead(text), built) << ::testing::PrintToString(text);
    qo::state::XmlShape counted;
    std::vector<std::string> names;
    countTree(built, 1, counted, names);
    EXPECT_EQ(counted.depth, shape.depth);
    EXPECT_EQ(counted.elements, shape.elements);
    EXPECT_EQ(counted.attributes, shape.attributes);
    EXPECT_EQ(counted.mostAttributes, shape.mostAttributes);
    EXPECT_EQ(names.size(), shape.names);
    return true;
}

// A state as the plug-in writes one (the framework's writer, on one line,
// after its declaration), with values that need every kind of escape.
std::string writtenState()
{
    juce::XmlElement root("Quorvane");
    root.setAttribute("version", 1);
    root.setAttribute("title", juce::String::fromUTF8("Caf\xC3\xA9 \"night\" & <day> \xF0\x9F\x8E\xA4"));
    root.setAttribute("lyrics", juce::String::fromUTF8("Line one, it's\nline two\r\n\tthree \x01\x1F\x7F \xE2\x82\xAC"));
    root.setAttribute("flow", "boom-bap");
    auto* memory = root.createNewChildElement("Memory");
    for (int i = 0; i < 3; ++i) {
        auto* note = memory->createNewChildElement("Note");
        note->setAttribute("key", 60 + i);
        note->setAttribute("start", 4.25 * i);
        note->setAttribute("end", -1);
    }
    auto* lines = root.createNewChildElement("Lines");
    for (int i = 0; i < 3; ++i) {
        auto* line = lines->createNewChildElement("Line");
        line->setAttribute("text", "line " + juce::String(i));
        line->setAttribute("locks", "0:1 3:-2");
    }
    auto* parameters = root.createNewChildElement("Parameters");
    auto* level = parameters->createNewChildElement("PARAM");
    level->setAttribute("id", "level");
    level->setAttribute("value", 0.0);
    return root.toString(juce::XmlElement::TextFormat().singleLine()).toStdString();
}

// ---------------------------------------------------------------- tests

TEST(StateRead, AStateAsWrittenReadsBackToTheSameTree)
{
    const auto text = writtenState();
    const auto xml = read(text);
    ASSERT_NE(xml, nullptr);
    const auto again = juce::parseXML(juce::String::fromUTF8(text.data(), static_cast<int>(text.size())));
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(xml->isEquivalentTo(again.get(), false));
    EXPECT_EQ(xml->getStringAttribute("lyrics").toStdString(),
              "Line one, it's\nline two\r\n\tthree \x01\x1F\x7F \xE2\x82\xAC");
    EXPECT_EQ(xml->getChildByName("Lines")->getNumChildElements(), 3);
    EXPECT_TRUE(checkAgreement(text));
}

TEST(StateRead, OnlyAQuorvaneRootIsAState)
{
    EXPECT_NE(read("<Quorvane/>"), nullptr);
    EXPECT_EQ(read("<quorvane/>"), nullptr);
    EXPECT_EQ(read("<Other/>"), nullptr);
}

TEST(StateRead, BlobsThatAreNotStates)
{
    const std::string text = "<Quorvane/>";
    auto blob = wrapText(text);
    EXPECT_EQ(qo::state::readStateXml(nullptr, 100), nullptr);
    EXPECT_EQ(qo::state::readStateXml(blob.getData(), 8), nullptr);
    // Cut short inside the text: the measure and the reader see the same cut.
    EXPECT_EQ(qo::state::readStateXml(blob.getData(), 8 + 5), nullptr);
    static_cast<char*>(blob.getData())[0] = 'X';
    EXPECT_EQ(qo::state::readStateXml(blob.getData(), static_cast<int>(blob.getSize())), nullptr);
}

class SurrogateSongRead : public ::testing::TestWithParam<qotest::SurrogateSong> {};

// Each song is read back character for character as the framework's reader
// read it: the String the user's text was, lone surrogates and all.
TEST_P(SurrogateSongRead, ReadsBackAsWritten)
{
    const auto text = qotest::songStateWith(GetParam().words);
    ASSERT_NE(text.find("title=\"" + GetParam().written + "\""), std::string::npos) << text;
    const auto xml = read(text);
    ASSERT_NE(xml, nullptr);
    const auto words = GetParam().words.toStdString();
    EXPECT_EQ(xml->getStringAttribute("title").toStdString(), words);
    EXPECT_EQ(xml->getStringAttribute("lyrics").toStdString(), "first line\n" + words);
    EXPECT_EQ(xml->getChildByName("Lines")->getChildElement(1)->getStringAttribute("text").toStdString(), words);
    EXPECT_TRUE(checkAgreement(text));
}

INSTANTIATE_TEST_SUITE_P(Songs, SurrogateSongRead, ::testing::ValuesIn(qotest::surrogateSongs()),
                         [](const ::testing::TestParamInfo<qotest::SurrogateSong>& info) {
                             return std::string(info.param.name);
                         });

class DamagedStateRead : public ::testing::TestWithParam<qotest::DamagedState> {};

// No clock: a read that never returned fails the run by its time-out, and
// the sanitisers catch a read past the text or an overflowed stack.
TEST_P(DamagedStateRead, IsRefused)
{
    EXPECT_FALSE(qo::state::inspectXml(GetParam().text).plain);
    EXPECT_EQ(read(GetParam().text), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Texts, DamagedStateRead, ::testing::ValuesIn(qotest::damagedStates()),
                         [](const ::testing::TestParamInfo<qotest::DamagedState>& info) {
                             return std::string(info.param.name);
                         });

// The pieces random texts are made of: the bytes that steer an XML reader,
// bytes beyond ASCII, and whole tokens, so that texts come near the shape
// often enough to find where the readers part.
const std::vector<std::string>& pieces()
{
    static const std::vector<std::string> list = [] {
        std::vector<std::string> p;
        for (const char c : std::string("<>\"'?!-&;#=/ \n\tQuorvaneLx019[]"))
            p.emplace_back(1, c);
        for (int b = 0x80; b <= 0xFF; b += 0x0B)
            p.emplace_back(1, static_cast<char>(b));
        for (const char* t : { "<Quorvane", "</Quorvane>", "<Line", "</Line>", "/>", "<?xml version=\"1.0\"?>",
                               "<?xml version=\"1.0\" encoding=\"UTF-8\"?> ", " a=\"1\"", " b=\"\"", "\"a=\"",
                               "<1", " -a=\"", " _:a.b-1=\"",
                               "<?", "?>", "<!--", "-->", "<![CDATA[", "]]>", "<!DOCTYPE", "&#10;", "&amp;",
                               "&#x1F600;", "&#0;", "&#55357;", "&#2162687;", "&#x3FFFFF;",
                               "&#x400000;", " a=\"", "\"", "\xC2", "\xE2\x82", "\xF1", "\xC3\xA9", "\0" })
            p.emplace_back(t, std::char_traits<char>::length(t) + (t[0] == '\0' ? 1 : 0));
        return p;
    }();
    return list;
}

std::string randomText(std::mt19937& random)
{
    const auto& p = pieces();
    std::uniform_int_distribution<std::size_t> pick(0, p.size() - 1);
    std::string text = random() % 2 == 0 ? "<Quorvane" : "";
    const auto length = random() % 40;
    for (std::size_t i = 0; i < length; ++i)
        text += p[pick(random)];
    return text;
}

std::string mutated(std::string text, std::mt19937& random)
{
    const auto& p = pieces();
    const auto rounds = random() % 4 == 0 ? 2 + random() % 3 : 1;
    for (std::size_t r = 0; r < rounds && !text.empty(); ++r) {
        const auto where = random() % text.size();
        switch (random() % 6) {
        case 0: text[where] = static_cast<char>(random()); break;
        case 1: text.insert(where, p[random() % p.size()]); break;
        case 2: text.erase(where, 1 + random() % 8); break;
        case 3: text.resize(where); break;
        case 4: text.insert(where, text.substr(random() % text.size(), 1 + random() % 24)); break;
        default: text[where] = p[random() % p.size()][0]; break;
        }
    }
    return text;
}

// Many thousands of texts, random and mutated from a real state: every one
// returns, every accepted one gives the tree the reference reads and the
// measure counted, and no refused one reaches the framework's reader.
TEST(StateRead, RandomAndMutatedTextsReadAlikeOrAreRefused)
{
    std::mt19937 random(20261214);
    const auto state = writtenState();
    int accepted = 0;
    for (int i = 0; i < 30000; ++i) {
        const auto text = i % 2 == 0 ? randomText(random) : mutated(state, random);
        accepted += checkAgreement(text) ? 1 : 0;
        if (::testing::Test::HasFailure())
            break;
    }
    // Some of each kind must have been read, or the property proved nothing.
    std::printf("accepted %d of the texts\n", accepted);
    EXPECT_GT(accepted, 1000);
}

} // namespace
