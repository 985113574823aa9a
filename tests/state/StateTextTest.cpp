// The measure of a state's text, case by case: what it counts and what it
// refuses.
#include "StateFixtures.h"
#include "plugin/StateText.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

using qotest::nested;

// Runs short XML texts through inspectXml and compares the shape it returns with what each text is
// known to hold. A row of the table gives a text, whether it must be accepted and, if so, its
// depth; one parameterised test checks all the rows, and two plain tests after it check the counts
// that the rows leave out. Limits are taken from the state code's own constants, so the rows at
// the edge move with them.
struct TextCase {
    // Also the suffix of the test's name, so it must be unique in the table and made of letters,
    // digits and underscores, which is what GoogleTest accepts.
    const char* name;
    // A string and not a char pointer, because two rows carry a zero byte in the middle and give
    // their length, 15, by hand; a plain literal would stop at that byte.
    std::string text;
    bool plain;
    // The root counts as 1, so <Q><L/></Q> is 2. Refused rows hold 0 here, which is a filler and
    // is not compared.
    int depth;
};

// Named in test output by its case name, not by its bytes.
void PrintTo(const TextCase& c, std::ostream* out) { *out << c.name; }

class StateTextShape : public ::testing::TestWithParam<TextCase> {};

TEST_P(StateTextShape, CountsTheNestingAndRefusesWhatAStateNeverHolds)
{
    const auto shape = qo::state::inspectXml(GetParam().text);
    EXPECT_EQ(shape.plain, GetParam().plain);
    // Depth is compared for accepted texts alone; what the measure leaves there after a refusal is
    // not pinned by this test.
    if (GetParam().plain)
        EXPECT_EQ(shape.depth, GetParam().depth);
}

// Many rows come in pairs that mark an edge from both sides. A reference to 4194303 (0x3FFFFF) is
// accepted and one to 4194304 is not. A surrogate is accepted as the reference &#55296; but
// refused as the raw bytes ED A0 80, since the text itself must be well-formed UTF-8. The same
// attribute name may stand on several elements, but not twice on one. When a rule changes, look at
// both rows of its pair.
INSTANTIATE_TEST_SUITE_P(
    Texts, StateTextShape,
    ::testing::Values(
        TextCase { "LoneRoot", "<Quorvane/>", true, 1 },
        TextCase { "AsWritten",
                   "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <Quorvane a=\"1\"><Memory/><Lines><Line "
                   "text=\"x\"/></Lines></Quorvane>",
                   true, 3 },
        TextCase { "BlanksEverywhereTheyMayStand",
                   "\n <?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<Q\ta = 'x'\n\tb='y' >\n <L />\n</Q >\n", true, 2 },
        TextCase { "NoDeclaration", "<Q a=\"1\"/>", true, 1 },
        TextCase { "NamesOfEveryKindOfCharacter", "<_:Q.b-1 a:b_2.c-d=\"1\"/>", true, 1 },
        TextCase { "QuotesAndBracketsInsideValues", "<Q a='say \"hi\" />' b=\"it's > that\"><L/></Q>", true, 2 },
        TextCase { "EveryReferenceTheWriterUses", "<Q a=\"x&#10;y&#1;&#233;&#128512;&amp;&lt;&gt;&quot;&apos;\"/>",
                   true, 1 },
        TextCase { "HexadecimalReference", "<Q a=\"&#x41;&#X10FFFF;\"/>", true, 1 },
        TextCase { "CharactersBeyondAscii", "<Q a=\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\"/>", true, 1 },
        TextCase { "AsDeepAsAStateMayBe", nested(qo::state::kMaxStateDepth), true, qo::state::kMaxStateDepth },
        TextCase { "TheTextEndsAtAZeroByte", std::string("<Q><a/></Q>\0<b>", 15), true, 2 },
        TextCase { "AnElementCutOffByAZeroByte", std::string("<Q><a>\0</a></Q>", 15), false, 0 },
        // Shapes a state never has, which the framework reads its own way.
        TextCase { "DeeperThanAnyState", nested(qo::state::kMaxStateDepth + 1), false, 0 },
        TextCase { "AHundredDeep", nested(100), false, 0 },
        TextCase { "CommentBeforeTheRoot", "<!-- c --><Q/>", false, 0 },
        TextCase { "CommentInside", "<Q> <!-- <a><a><a> --> <L/> </Q>", false, 0 },
        TextCase { "InstructionInside", "<Q><?x?>b</Q>", false, 0 },
        TextCase { "InstructionAfterTheDeclaration", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><?x?><Q/>", false, 0 },
        TextCase { "DeclarationWithoutTheEncoding", "<?xml version=\"1.0\"?><Q/>", false, 0 },
        TextCase { "DeclarationOfAnotherEncoding", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><Q/>", false, 0 },
        TextCase { "DeclarationInSingleQuotes", "<?xml version='1.0' encoding='UTF-8'?><Q/>", false, 0 },
        TextCase { "DeclarationOfAnotherVersion", "<?xml version=\"1.1\" encoding=\"UTF-8\"?><Q/>", false, 0 },
        TextCase { "DeclarationTwice",
                   "<?xml version=\"1.0\" encoding=\"UTF-8\"?><?xml version=\"1.0\" encoding=\"UTF-8\"?><Q/>", false, 0 },
        TextCase { "InstructionNamedLikeTheDeclaration", "<?xml-stylesheet href=\"a\"?><Q/>", false, 0 },
        TextCase { "Cdata", "<Q><![CDATA[<a><a><a>]]></Q>", false, 0 },
        TextCase { "TextContent", "<Q>words</Q>", false, 0 },
        TextCase { "ReferenceAsContent", "<Q>&amp;</Q>", false, 0 },
        TextCase { "TextAfterTheRoot", "<Q/><a><a>", false, 0 },
        TextCase { "ClosingTagOfAnotherElement", "<Q><a></b></Q>", false, 0 },
        TextCase { "ClosingTagWithAnAttribute", "<Q></Q a=\"1\">", false, 0 },
        TextCase { "GapAfterTheBracket", "< Q/>", false, 0 },
        TextCase { "VerticalTabAsABlank", "<Q\va=\"1\"/>", false, 0 },
        TextCase { "NameBeyondAscii", "<Q\xC3\xA9/>", false, 0 },
        TextCase { "ElementNameStartingWithADigit", "<1Q/>", false, 0 },
        TextCase { "ElementNameStartingWithADot", "<Q><.a/></Q>", false, 0 },
        TextCase { "AttributeNameStartingWithAHyphen", "<Q -a=\"1\"/>", false, 0 },
        TextCase { "AttributeNameStartingWithADigit", "<Q 1=\"1\"/>", false, 0 },
        TextCase { "DuplicateAttribute", "<Q a=\"1\" b=\"2\" a=\"3\"/>", false, 0 },
        TextCase { "DuplicateAttributeOnAChild", "<Q a=\"1\"><L a=\"1\" a=\"1\"/></Q>", false, 0 },
        TextCase { "TheSameAttributeOnEachElement", "<Q a=\"1\"><L a=\"1\"/><L a=\"2\"><L a=\"3\"/></L></Q>", true, 3 },
        TextCase { "AttributesWithNoBlankBetween", "<Q a=\"1\"b=\"2\"/>", false, 0 },
        TextCase { "AttributesWithNoBlankBetweenInSingleQuotes", "<Q a='1'b='2'/>", false, 0 },
        TextCase { "ByteOrderMark", "\xEF\xBB\xBF<Q/>", false, 0 },
        TextCase { "DocumentTypeWithEntities", "<!DOCTYPE Q [<!ENTITY e \"<a><a>\">]><Q>&e;</Q>", false, 0 },
        TextCase { "UnknownNamedReference", "<Q a=\"&e;\"/>", false, 0 },
        TextCase { "NamedReferenceInCapitals", "<Q a=\"&AMP;\"/>", false, 0 },
        TextCase { "ReferenceRunningPastTheQuote", "<Q a=\"&#1\"><a><a>\"/>", false, 0 },
        TextCase { "TooManyDigits", "<Q a=\"&#1234567890123;\"/>", false, 0 },
        TextCase { "ReferenceToZero", "<Q a=\"&#0;\"/>", false, 0 },
        TextCase { "ReferenceToASurrogate", "<Q a=\"&#55296;&#xDFFF;\"/>", true, 1 },
        TextCase { "ReferenceBeyondUnicode", "<Q a=\"&#x110000;&#2162687;\"/>", true, 1 },
        TextCase { "ReferenceToTheLargestCharacterAStringHolds", "<Q a=\"&#4194303;&#x3fffff;\"/>", true, 1 },
        TextCase { "ReferenceBeyondWhatAStringHolds", "<Q a=\"&#4194304;\"/>", false, 0 },
        TextCase { "HexadecimalReferenceBeyondWhatAStringHolds", "<Q a=\"&#x400000;\"/>", false, 0 },
        TextCase { "BracketInsideAValue", "<Q a=\"<a>\"/>", false, 0 },
        TextCase { "StrayQuoteInATag", "<Q><a \"<a><a>\"></a></Q>", false, 0 },
        TextCase { "ValueWithoutQuotes", "<Q a=1/>", false, 0 },
        TextCase { "UnclosedRoot", "<Q><a></a>", false, 0 },
        TextCase { "NoRoot", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>", false, 0 },
        // UTF-8 that is not well formed, anywhere in the text.
        TextCase { "LeadByteBeforeTheQuote", "<Q a=\"\xC2\"/>", false, 0 },
        TextCase { "StrayContinuationByte", "<Q a=\"\x80\"/>", false, 0 },
        TextCase { "TruncatedSequenceAtTheEnd", "<Q/>\xE2\x82", false, 0 },
        TextCase { "OverlongSlash", "<Q a=\"\xC0\xAF\"/>", false, 0 },
        TextCase { "OverlongThreeBytes", "<Q a=\"\xE0\x80\xAF\"/>", false, 0 },
        TextCase { "EncodedSurrogate", "<Q a=\"\xED\xA0\x80\"/>", false, 0 },
        TextCase { "BeyondUnicode", "<Q a=\"\xF4\x90\x80\x80\"/>", false, 0 },
        TextCase { "BrokenBytesInTheDeclaration", "<?xml version=\"1.0\xFF\"?><Q/>", false, 0 },
        TextCase { "BrokenBytesAfterTheRoot", "<Q/> \xFF", false, 0 }),
    [](const ::testing::TestParamInfo<TextCase>& info) { return std::string(info.param.name); });

// The counts cover the whole text and not one element: the elements are Q, L and L, and the
// attributes are a and b on Q and one a on each L. Names are counted once, and element and
// attribute names share one count.
TEST(StateText, CountsElementsAttributesAndNames)
{
    const auto shape = qo::state::inspectXml("<Q a=\"x&#10;y\" b=\"z\"><L a=\"1\"/><L a=\"&amp;\"/></Q>");
    // Stops here if the text is refused, since the counts below are only meant for an accepted
    // text.
    ASSERT_TRUE(shape.plain);
    EXPECT_EQ(shape.elements, 3u);
    EXPECT_EQ(shape.attributes, 4u);
    // The largest number on a single element, here the two on Q, as against the four in the whole
    // text.
    EXPECT_EQ(shape.mostAttributes, 2u);
    EXPECT_EQ(shape.names, 4u); // Q, a, b, L
}

// The names a state may have are counted in a table of their own; one more
// is refused at once, whatever follows.
TEST(StateText, RefusesMoreNamesThanAStateMayHave)
{
    // Builds a text with exactly count different names for any count from 1 up. The root Q is the
    // first, so the loop starts at 1: a count of 3 gives <Q><n1/><n2/></Q>. The children stand
    // side by side at depth 2, so the depth limit cannot be what refuses a long text.
    const auto withNames = [](std::size_t count) {
        std::string text = "<Q>";
        for (std::size_t i = 1; i < count; ++i)
            text += "<n" + std::to_string(i) + "/>";
        return text + "</Q>";
    };
    // The limit itself is still allowed; the last line of the test adds a single name and expects
    // a refusal, which pins the edge exactly.
    const auto most = qo::state::inspectXml(withNames(qo::state::kMaxStateNames));
    EXPECT_TRUE(most.plain);
    EXPECT_EQ(most.names, qo::state::kMaxStateNames);
    EXPECT_FALSE(qo::state::inspectXml(withNames(qo::state::kMaxStateNames + 1)).plain);
}

} // namespace
