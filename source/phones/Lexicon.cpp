#include "phones/Lexicon.h"

#include "phones/Text.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace qo {

Lexicon::Lexicon(std::vector<std::uint8_t> fileBytes)
    : bytes(std::move(fileBytes))
{
    const std::uint64_t size = bytes.size();
    if (size <= 9 || std::memcmp(bytes.data(), "QOLX", 4) != 0)
        throw std::runtime_error("Not a Quorvane lexicon");
    if (bytes[4] != 1)
        throw std::runtime_error("Unknown lexicon version");

    const std::uint32_t n = readU32(5);
    // Entry indices are signed 32-bit in lookup; a count of 2^31 or more
    // cannot be addressed and no real file is anywhere near that size.
    if (n >= 0x80000000u)
        throw std::runtime_error("Truncated lexicon");
    const std::uint64_t n64 = n;
    keyOffsetsPos = 9;
    valueOffsetsPos = 4 * n64 + 13;
    keyBlobPos = 8 * n64 + 17;
    if (size < keyBlobPos)
        throw std::runtime_error("Truncated lexicon");
    valueBlobPos = keyBlobPos + readU32(4 * n64 + 9);
    if (valueBlobPos > size)
        throw std::runtime_error("Truncated lexicon");
    count = n;
    for (std::int32_t i = 0; i < static_cast<std::int32_t>(count); ++i)
        longestKey = std::max(longestKey, key(i).size());
}

std::uint32_t Lexicon::readU32(std::uint64_t pos) const noexcept
{
    const std::uint8_t* p = bytes.data() + pos;
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | std::uint32_t(p[3]);
}

std::string_view Lexicon::key(std::int32_t i) const noexcept
{
    // The offset tables lie inside the file (checked at construction); the
    // offsets they hold are checked here so a malformed file reads nothing
    // beyond the key blob.
    const std::uint64_t begin = keyBlobPos + readU32(keyOffsetsPos + 4 * std::uint64_t(i));
    const std::uint64_t end = keyBlobPos + readU32(keyOffsetsPos + 4 * (std::uint64_t(i) + 1));
    if (begin > end || end > valueBlobPos)
        return {};
    return { reinterpret_cast<const char*>(bytes.data()) + begin, static_cast<std::size_t>(end - begin) };
}

std::optional<std::vector<Phone>> Lexicon::lookup(std::string_view word) const
{
    if (word.size() > longestKey)
        return std::nullopt;
    const std::string lower = toLower(word);
    std::int32_t lo = 0;
    std::int32_t hi = static_cast<std::int32_t>(count) - 1;
    while (lo <= hi) {
        const std::int32_t mid = lo + (hi - lo) / 2;
        const std::string_view k = key(mid);
        // Unsigned bytewise comparison, a proper prefix first; this is the
        // ordering of std::string_view::compare with char_traits<char>.
        const std::size_t common = std::min(k.size(), lower.size());
        int cmp = 0;
        for (std::size_t j = 0; j < common && cmp == 0; ++j)
            cmp = int(static_cast<unsigned char>(k[j])) - int(static_cast<unsigned char>(lower[j]));
        if (cmp == 0)
            cmp = k.size() < lower.size() ? -1 : (k.size() > lower.size() ? 1 : 0);
        if (cmp < 0)
            lo = mid + 1;
        else if (cmp > 0)
            hi = mid - 1;
        else
            return entry(mid);
    }
    return std::nullopt;
}

std::vector<Phone> Lexicon::entry(std::int32_t index) const
{
    std::vector<Phone> phones;
    if (index < 0 || static_cast<std::uint32_t>(index) >= count)
        return phones;
    const std::uint64_t i = static_cast<std::uint64_t>(index);
    const std::uint64_t begin = valueBlobPos + readU32(valueOffsetsPos + 4 * i);
    const std::uint64_t end = valueBlobPos + readU32(valueOffsetsPos + 4 * (i + 1));
    if (begin > end || end > bytes.size())
        return phones;
    phones.reserve(static_cast<std::size_t>(end - begin));
    for (std::uint64_t pos = begin; pos < end; ++pos) {
        const std::uint8_t b = bytes[pos];
        const std::uint8_t code = b & 63;
        // A code beyond the inventory can only come from a damaged file; it
        // is skipped so no caller ever indexes the phone table out of range.
        if (code >= kPhoneCount)
            continue;
        const Ph ph = static_cast<Ph>(code);
        const int field = b >> 6;
        phones.push_back({ ph, (isVowel(ph) && field >= 1) ? stressOfDigit(field - 1) : 0 });
    }
    return phones;
}

} // namespace qo
