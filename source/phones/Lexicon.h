#pragma once
// The pronouncing dictionary: a read-only map from a lower-case word to one
// pronunciation, read straight from the bytes of a "QOLX" file.
//
// File layout (integers unsigned 32-bit big-endian, N = entry count):
//   0        "QOLX"
//   4        version, 1
//   5        N
//   9        keyOff[0..N]   relative to the key blob
//   13 + 4N  valOff[0..N]   relative to the value blob
//   17 + 8N  key blob       lower-case keys, sorted bytewise, unterminated
//   ...      value blob     one byte per phone: code in bits 0-5, stress
//                           field in bits 6-7 (0 none, 1..3 stress 0..2)
//
// Construction only checks the header, so start-up costs no parsing. A file
// that passes those checks but breaks an inner invariant still never makes a
// lookup read outside the bytes or yield a phone code of 39 or more: every
// entry's offsets are checked against its blob when it is read.

#include "phones/Phones.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace qo {

class Lexicon {
public:
    /// Takes over the file. Throws std::runtime_error with "Not a Quorvane
    /// lexicon", "Unknown lexicon version" or "Truncated lexicon".
    explicit Lexicon(std::vector<std::uint8_t> fileBytes);

    /// The word's pronunciation (ASCII case-insensitive), or nothing.
    std::optional<std::vector<Phone>> lookup(std::string_view word) const;

    /// The decoded value of entry `index` (0 to N - 1); empty when the index
    /// is out of range or the entry's offsets do not fit the file.
    std::vector<Phone> entry(std::int32_t index) const;

    std::uint32_t size() const noexcept { return count; }

private:
    std::uint32_t readU32(std::uint64_t pos) const noexcept;
    /// The key of entry i as a view into the bytes (empty when malformed).
    std::string_view key(std::int32_t i) const noexcept;

    std::vector<std::uint8_t> bytes;
    std::uint32_t count = 0;
    std::uint64_t keyOffsetsPos = 0;
    std::uint64_t valueOffsetsPos = 0;
    std::uint64_t keyBlobPos = 0;
    std::uint64_t valueBlobPos = 0;
    /// Length of the longest key. Lower-casing keeps a word's length, so a
    /// longer word cannot be in the file and is answered without a search:
    /// splitting a pasted run of thousands of letters into compounds looks up
    /// every head and tail, and copying each one made that quadratic.
    std::size_t longestKey = 0;
};

} // namespace qo
