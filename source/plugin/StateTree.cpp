#include "plugin/StateTree.h"

#include "plugin/StateXml.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

namespace qo::state {

namespace {

// The characters the framework's XML writer keeps as they are: ASCII
// letters, digits, the blank and a few marks. It writes every other
// character as a reference, the four it names by name.
constexpr bool keptAsWritten(unsigned c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' || c == '.'
           || c == ',' || c == ';' || c == ':' || c == '-' || c == '(' || c == ')' || c == '_' || c == '+'
           || c == '=' || c == '?' || c == '!' || c == '$' || c == '#' || c == '@' || c == '[' || c == ']'
           || c == '/' || c == '|' || c == '*' || c == '%' || c == '~' || c == '{' || c == '}' || c == '\''
           || c == '\\';
}

struct KeptBytes {
    std::array<bool, 256> kept {};
    constexpr KeptBytes()
    {
        for (unsigned c = 0; c < 128; ++c)
            kept[c] = keptAsWritten(c);
    }
};
constexpr KeptBytes kKept;

constexpr std::string_view kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> ";
constexpr std::uint32_t kMagic = 0x21324356; // "VC2!"
// The magic and the text's length before the text, a zero byte after it.
constexpr std::size_t kWrapperBytes = 9;

// Counts what would be written, and the names written.
struct Counter {
    static constexpr bool counts = true;
    std::size_t bytes = 0;
    void put(const char*, std::size_t n) { bytes += n; }
    void put(char) { ++bytes; }
};

// Writes into a block already of the exact size.
struct Filler {
    static constexpr bool counts = false;
    char* at;
    void put(const char* s, std::size_t n)
    {
        std::memcpy(at, s, n);
        at += n;
    }
    void put(char c) { *at++ = c; }
};

template <typename Out>
void putCharacter(Out& out, std::uint32_t c)
{
    if (c < 128 && kKept.kept[c]) {
        out.put(static_cast<char>(c));
        return;
    }
    switch (c) {
    case '&': out.put("&amp;", 5); return;
    case '"': out.put("&quot;", 6); return;
    case '>': out.put("&gt;", 4); return;
    case '<': out.put("&lt;", 4); return;
    default: break;
    }
    // "&#", the decimal code and ';', without the framework's string for
    // every character.
    if constexpr (Out::counts) {
        std::size_t digits = 1;
        for (std::uint32_t rest = c; rest >= 10; rest /= 10)
            ++digits;
        out.bytes += 3 + digits;
        return;
    }
    char text[16];
    std::size_t end = sizeof text;
    text[--end] = ';';
    do {
        text[--end] = static_cast<char>('0' + c % 10);
        c /= 10;
    } while (c != 0);
    text[--end] = '#';
    text[--end] = '&';
    out.put(text + end, sizeof text - end);
}

// A value as the framework escapes it: runs of kept bytes go out as they
// are; every other character is read as the framework reads it (so a
// damaged sequence gives the same character, and one read as zero ends the
// value, as it ends the framework's).
template <typename Out>
void putEscaped(Out& out, const juce::String& value)
{
    const char* p = value.toRawUTF8();
    for (;;) {
        const char* run = p;
        while (kKept.kept[static_cast<unsigned char>(*p)])
            ++p;
        if (p != run)
            out.put(run, static_cast<std::size_t>(p - run));
        juce::CharPointer_UTF8 character(p);
        const auto code = static_cast<std::uint32_t>(character.getAndAdvance());
        if (code == 0)
            return;
        p = character.getAddress();
        putCharacter(out, code);
    }
}

// Walks the tree in the order of its text, with its own stack rather than
// recursion, writing it and, when counting, taking its figures.
template <typename Out>
class TreeWalk {
public:
    explicit TreeWalk(Out& destination) : out(destination) {}

    XmlShape walk(const juce::ValueTree& root)
    {
        open(root);
        while (!stack.empty()) {
            auto& top = stack.back();
            if (top.next < top.tree.getNumChildren()) {
                const auto child = top.tree.getChild(top.next++);
                open(child);
                continue;
            }
            out.put("</", 2);
            name(top.tree.getType());
            out.put('>');
            stack.pop_back();
        }
        shape.plain = true;
        shape.names = distinctNames;
        return shape;
    }

private:
    struct Open {
        juce::ValueTree tree;
        int next = 0;
    };

    Out& out;
    XmlShape shape;
    std::vector<Open> stack;
    // The distinct names met, by address: names are pooled, one address for
    // each distinct text. An open-addressed table, kept at most half full.
    std::vector<const char*> names = std::vector<const char*>(64, nullptr);
    std::size_t distinctNames = 0;

    void count(const char* name)
    {
        const std::size_t mask = names.size() - 1;
        const auto hash = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(name)) * 0x9E3779B97F4A7C15ull;
        auto slot = static_cast<std::size_t>(hash >> 32) & mask;
        for (; names[slot] != nullptr; slot = (slot + 1) & mask)
            if (names[slot] == name)
                return;
        names[slot] = name;
        if (2 * ++distinctNames > names.size()) {
            std::vector<const char*> met;
            for (const char* n : names)
                if (n != nullptr)
                    met.push_back(n);
            names.assign(2 * names.size(), nullptr);
            distinctNames = 0;
            for (const char* n : met)
                count(n);
        }
    }

    void name(const juce::Identifier& id)
    {
        const char* bytes = id.toString().toRawUTF8();
        out.put(bytes, std::strlen(bytes));
        if constexpr (Out::counts)
            count(bytes);
    }

    void attribute(const juce::Identifier& id, const juce::String& value)
    {
        out.put(' ');
        name(id);
        out.put("=\"", 2);
        putEscaped(out, value);
        out.put('"');
    }

    void open(const juce::ValueTree& tree)
    {
        ++shape.elements;
        shape.depth = std::max(shape.depth, static_cast<int>(stack.size()) + 1);
        out.put('<');
        name(tree.getType());
        const int properties = tree.getNumProperties();
        shape.attributes += static_cast<std::size_t>(properties);
        shape.mostAttributes = std::max(shape.mostAttributes, static_cast<std::size_t>(properties));
        for (int i = 0; i < properties; ++i) {
            const auto id = tree.getPropertyName(i);
            const juce::var& value = tree.getProperty(id);
            // Binary data goes out as the framework writes it: its own
            // base64 form under a marked name.
            if (const auto* block = value.getBinaryData())
                attribute(juce::Identifier("base64:" + id.toString()), block->toBase64Encoding());
            else
                attribute(id, value.toString());
        }
        if (tree.getNumChildren() == 0) {
            out.put("/>", 2);
            return;
        }
        out.put('>');
        stack.push_back({ tree, 0 });
    }
};

// Builds the tree from what the reader tells: every name becomes an
// identifier once, each value a text property; an element is appended to
// its parent once it is complete, so no listener up the tree hears of it
// before. The reader has refused a second attribute of the same name, and
// nests no deeper than a state may.
class TreeBuilder final : public XmlSink {
public:
    juce::ValueTree root;

    void name(std::size_t index, std::string_view name) override
    {
        if (names.size() <= index)
            names.resize(index + 1);
        names[index] = juce::Identifier(stringOf(name));
    }

    void startElement(std::size_t name) override { open.emplace_back(names[name]); }

    void attribute(std::size_t name, std::string_view value) override
    {
        open.back().setProperty(names[name], stringOf(value), nullptr);
    }

    void endElement() override
    {
        auto element = std::move(open.back());
        open.pop_back();
        if (open.empty())
            root = std::move(element);
        else
            open.back().appendChild(element, nullptr);
    }

private:
    std::vector<juce::ValueTree> open;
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

void putLittleEndian(Filler& out, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.put(static_cast<char>((value >> (8 * i)) & 0xFF));
}

} // namespace

juce::ValueTree readStateTree(const void* data, int sizeInBytes)
{
    const auto text = stateText(data, sizeInBytes);
    if (!text)
        return {};
    TreeBuilder builder;
    if (!withinLimits(readXml(*text, builder)) || builder.root.getType().toString().toStdString() != kStateRoot)
        return {};
    return builder.root;
}

SavedShape measureState(const juce::ValueTree& tree)
{
    SavedShape saved;
    if (!tree.isValid())
        return saved;
    Counter counter;
    saved.text = TreeWalk<Counter>(counter).walk(tree);
    saved.bytes = kWrapperBytes + kDeclaration.size() + counter.bytes;
    return saved;
}

bool readableState(const SavedShape& saved) noexcept
{
    return saved.bytes <= kMaxStateBytes && withinLimits(saved.text);
}

std::size_t writtenLength(const juce::String& value)
{
    Counter counter;
    putEscaped(counter, value);
    return counter.bytes;
}

void writeState(const juce::ValueTree& tree, juce::MemoryBlock& blob)
{
    if (!tree.isValid())
        return;
    Counter counter;
    TreeWalk<Counter>(counter).walk(tree);
    const std::size_t size = kWrapperBytes + kDeclaration.size() + counter.bytes;
    blob.setSize(size, false);
    Filler out { static_cast<char*>(blob.getData()) };
    putLittleEndian(out, kMagic);
    putLittleEndian(out, static_cast<std::uint32_t>(size - kWrapperBytes));
    out.put(kDeclaration.data(), kDeclaration.size());
    TreeWalk<Filler>(out).walk(tree);
    out.put('\0');
    jassert(out.at == static_cast<char*>(blob.getData()) + size);
}

} // namespace qo::state
