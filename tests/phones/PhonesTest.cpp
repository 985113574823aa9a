/*
 * Checks the phone table by walking the enum from 0 to kPhoneCount - 1 and comparing names,
 * voicing, manner and vowel length with lists written out here. The walks need the enum values to
 * be contiguous from zero. The tests keep no shared state.
 */
#include "phones/Phones.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using qo::Ph;

TEST(Phones, NamesRoundTripThroughTheTable)
{
    for (int i = 0; i < qo::kPhoneCount; ++i) {
        const auto p = static_cast<Ph>(i);
        const auto back = qo::phoneFromName(qo::phoneName(p));
        // This must stop the test on an empty result, because the next line dereferences it.
        ASSERT_TRUE(back.has_value()) << i;
        EXPECT_EQ(*back, p);
    }
    EXPECT_EQ(qo::phoneFromName("AA"), Ph::AA);
    EXPECT_EQ(qo::phoneFromName("ZH"), Ph::ZH);
    // Pins the numeric value too, so reordering the enum fails here even if the names still round
    // trip.
    EXPECT_EQ(static_cast<int>(*qo::phoneFromName("ZH")), 38);
}

TEST(Phones, NamesThatAreNotPhones)
{
    // The lookup is exact: lower case, a stress digit, an inner blank or an extra letter each give
    // no phone.
    for (const char* name : {"aa", "AX", "AA1", "", "Z H", "ZHH"})
        EXPECT_FALSE(qo::phoneFromName(name).has_value()) << '"' << name << '"';
}

TEST(Phones, VoicingAndManner)
{
    // The blanks at both ends let a name be searched with a blank on each side. Without them "D"
    // would also be found inside "DH", and "N" inside "NG".
    const std::string voicedConsonants = " B D DH G JH L M N NG R V W Y Z ZH ";
    for (int i = 0; i < qo::kPhoneCount; ++i) {
        const auto p = static_cast<Ph>(i);
        const bool listed = voicedConsonants.find(std::string(" ") + qo::phoneName(p) + " ") != std::string::npos;
        EXPECT_EQ(qo::isVoiced(p), qo::isVowel(p) || listed) << qo::phoneName(p);
        EXPECT_EQ(qo::isVowel(p), qo::mannerOf(p) == qo::Manner::Vowel) << qo::phoneName(p);
        if (qo::mannerOf(p) == qo::Manner::Aspirate)
            EXPECT_EQ(p, Ph::HH);
    }
    EXPECT_EQ(qo::mannerOf(Ph::HH), qo::Manner::Aspirate);
    EXPECT_EQ(qo::mannerOf(Ph::CH), qo::Manner::Affricate);
    EXPECT_EQ(qo::mannerOf(Ph::NG), qo::Manner::Nasal);
    EXPECT_EQ(qo::mannerOf(Ph::Y), qo::Manner::Glide);
}

TEST(Phones, LongVowelsAreExactlyTheTenListed)
{
    int longCount = 0;
    for (int i = 0; i < qo::kPhoneCount; ++i) {
        const auto p = static_cast<Ph>(i);
        if (qo::isLongVowel(p)) {
            ++longCount;
            EXPECT_TRUE(qo::isVowel(p));
        }
    }
    // Together with the ten names below, this count proves that no other phone is long.
    EXPECT_EQ(longCount, 10);
    for (Ph p : {Ph::AE, Ph::AH, Ph::EH, Ph::IH, Ph::UH})
        EXPECT_FALSE(qo::isLongVowel(p));
    for (Ph p : {Ph::AA, Ph::AO, Ph::AW, Ph::AY, Ph::ER, Ph::EY, Ph::IY, Ph::OW, Ph::OY, Ph::UW})
        EXPECT_TRUE(qo::isLongVowel(p));
}

TEST(Phones, StressDigits)
{
    EXPECT_EQ(qo::stressOfDigit(1), 1);
    EXPECT_EQ(qo::stressOfDigit(2), 2);
    // Digits other than 1 and 2 fall back to 0, negative ones included.
    for (int d : {0, -1, 3, 9})
        EXPECT_EQ(qo::stressOfDigit(d), 0) << d;
}

} // namespace
