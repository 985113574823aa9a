#pragma once
// Hand-made timed phones for the take post-processing tests.

#include "phones/Phones.h"
#include "voices/TimedPhone.h"

#include <cstdint>

namespace qotest {

inline qo::TimedPhone timedPhone(qo::Ph ph, std::int64_t start, std::int64_t end, std::int32_t syllable = 0,
                                 double f0 = 100.0)
{
    qo::TimedPhone p;
    p.ph = ph;
    p.start = start;
    p.end = end;
    p.syllable = syllable;
    p.f0 = f0;
    p.vowel = qo::isVowel(ph);
    return p;
}

} // namespace qotest
