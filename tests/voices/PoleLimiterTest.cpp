/*
 * Checks the limit on how sharp the poles of a ten-stage reflection-coefficient filter may be, and
 * the polynomial root finder. The limiter tests build a filter with one known pole pair, pass it
 * through limitPoleBandwidths, then either step the result up to polynomial form, where radius and
 * angle can be read, or compare it with the input. The root test uses a quartic with known roots.
 */
#include "voices/PoleLimiter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace {

/// The reflection coefficients (11 values) of the filter whose only poles
/// are the pair at `radius` and `hz` (at 8000 Hz); the other eight stages are 0.
std::vector<double> polePair(double radius, double hz)
{
    const double theta = 2.0 * std::numbers::pi * hz / 8000.0;
    const double a1 = -2.0 * radius * std::cos(theta);
    const double a2 = radius * radius;
    std::vector<double> k(11, 0.0);
    // Step-down of 1 + a1/z + a2/z²: the second stage is a2 itself and the first is a1 / (1 + a2).
    // k[0] stays 0 because stages count from 1.
    k[2] = a2;
    k[1] = a1 / (1.0 + a2);
    return k;
}

/// Step up to the filter polynomial's coefficients a[1] and a[2].
std::pair<double, double> secondOrder(const std::vector<double>& k)
{
    std::vector<double> a{1.0};
    for (int i = 1; i <= 10; ++i) {
        // A copy, because the stage reads the old a while it writes; updating in place would mix
        // old and new coefficients.
        std::vector<double> next(a);
        next.push_back(0.0);
        for (int j = 0; j < i; ++j)
            next[static_cast<std::size_t>(i - j)] += a[static_cast<std::size_t>(j)] * k[static_cast<std::size_t>(i)];
        a = next;
    }
    return {a[1], a[2]};
}

TEST(PoleLimiter, PullsTooSharpPolesInToTheirBandwidth)
{
    struct Case {
        const char* name;
        double radius;
        double hz;
        double limited;
    };
    // A pole of bandwidth B Hz has radius exp(-pi * B / 8000), so a wider minimum bandwidth gives
    // a smaller largest radius.
    const double limit100 = std::exp(-std::numbers::pi * 100.0 / 8000.0); // 0.961491...
    const double limit40 = std::exp(-std::numbers::pi * 40.0 / 8000.0);   // 0.984414...
    for (const Case c : {Case{"high pole at 0.98", 0.98, 2500.0, limit100},
                         Case{"low pole at 0.995", 0.995, 500.0, limit40},
                         Case{"just above 1800 Hz", 0.97, 1805.0, limit100}}) {
        const auto out = qo::limitPoleBandwidths(polePair(c.radius, c.hz));
        const auto [a1, a2] = secondOrder(out);
        EXPECT_NEAR(a2, c.limited * c.limited, 1e-6) << c.name;
        EXPECT_NEAR(a1, -2.0 * c.limited * std::cos(2.0 * std::numbers::pi * c.hz / 8000.0), 1e-6) << c.name;
        for (double k : out)
            EXPECT_LE(std::abs(k), 0.999) << c.name;
    }
    EXPECT_NEAR(limit100, 0.961491, 1e-6);
}

TEST(PoleLimiter, LeavesPolesWithinTheirLimitsAsTheyWere)
{
    struct Case {
        const char* name;
        std::vector<double> k;
    };
    // Radius 0.97 passes at 1800 Hz but is pulled in at 1805 Hz, so 1800 itself still has the
    // looser limit of 0.984. The comparison is exact: a filter within its limits may not pick up
    // even rounding errors.
    for (const Case& c : {Case{"all zero", std::vector<double>(11, 0.0)},
                          Case{"0.98 at 1500 Hz", polePair(0.98, 1500.0)},
                          Case{"0.97 exactly at 1800 Hz", polePair(0.97, 1800.0)},
                          Case{"0.95 at 3000 Hz", polePair(0.95, 3000.0)}})
        EXPECT_EQ(qo::limitPoleBandwidths(c.k), c.k) << c.name;
}

TEST(PolynomialRoots, FindsTheRootsOfAKnownPolynomial)
{
    // (z - 0.5)(z + 0.25)(z - 0.8i)(z + 0.8i)
    const std::vector<double> a = {1.0, -0.25, 0.64 - 0.125, -0.16, -0.08};
    double re[4];
    double im[4];
    qo::polynomialRoots(a, re, im);
    std::vector<std::pair<double, double>> roots;
    // Rounding removes the root finder's small errors, which could otherwise change the sorted
    // order of the two roots whose real part is 0.
    for (int i = 0; i < 4; ++i)
        roots.push_back({std::round(re[i] * 1e6) / 1e6, std::round(im[i] * 1e6) / 1e6});
    std::sort(roots.begin(), roots.end());
    const std::vector<std::pair<double, double>> expected = {{-0.25, 0.0}, {0.0, -0.8}, {0.0, 0.8}, {0.5, 0.0}};
    EXPECT_EQ(roots, expected);
}

} // namespace
