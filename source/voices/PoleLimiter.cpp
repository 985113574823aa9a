/*
 * Converts a filter from reflection coefficients to its direct polynomial, finds the poles as that
 * polynomial's roots, shrinks the radius of those that ring too sharply and converts the result
 * back. The root finder works on a monic polynomial of any degree, while the limiter is fixed at
 * order ten. Neither keeps state between calls.
 */
#include "voices/PoleLimiter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <numbers>

namespace qo {

namespace {

constexpr int kOrder = 10;
constexpr double kChipRate = 8000.0;
constexpr int kMaxSweeps = 500;

} // namespace

void polynomialRoots(const std::vector<double>& a, double* re, double* im)
{
    const int n = static_cast<int>(a.size()) - 1;
    if (n <= 0)
        return;
    using C = std::complex<double>;
    std::vector<C> z(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        const double theta = 2.0 * std::numbers::pi * i / n + 0.4;
        // The 0.4 rad offset keeps the ten starting points from being mirror images across the
        // real axis. With real coefficients a mirrored start would stay mirrored and could not
        // settle on an arbitrary mix of real and complex roots.
        z[static_cast<std::size_t>(i)] = 0.9 * C(std::cos(theta), std::sin(theta));
    }
    for (int sweep = 0; sweep < kMaxSweeps; ++sweep) {
        double largest = 0.0;
        for (int i = 0; i < n; ++i) {
            C& zi = z[static_cast<std::size_t>(i)];
            C v = 1.0;
            for (int m = 1; m <= n; ++m)
                v = v * zi + a[static_cast<std::size_t>(m)];
            C d = 1.0;
            for (int j = 0; j < n; ++j)
                if (j != i)
                    d *= zi - z[static_cast<std::size_t>(j)];
            // Coinciding estimates give no step this sweep; the others move
            // them apart.
            if (std::norm(d) >= 1e-300) {
                const C delta = v / d;
                // Updated in place, so the estimates after this one already use the new value
                // within the same sweep.
                zi -= delta;
                largest = std::max(largest, std::abs(delta));
            }
        }
        if (largest < 1e-12)
            break;
    }
    for (int i = 0; i < n; ++i) {
        re[i] = z[static_cast<std::size_t>(i)].real();
        im[i] = z[static_cast<std::size_t>(i)].imag();
    }
}

std::vector<double> limitPoleBandwidths(const std::vector<double>& reflection)
{
    // Step up: reflection coefficients to the filter polynomial.
    std::vector<double> a{1.0};
    for (int i = 1; i <= kOrder; ++i) {
        std::vector<double> next(static_cast<std::size_t>(i) + 1, 0.0);
        std::copy(a.begin(), a.end(), next.begin());
        const double k = static_cast<std::size_t>(i) < reflection.size() ? reflection[static_cast<std::size_t>(i)] : 0.0;
        // Order i adds k times the reversed previous polynomial. With a = {1, 0.5} and k = 0.2 the
        // result is {1, 0.6, 0.2}.
        for (int j = 0; j < i; ++j)
            next[static_cast<std::size_t>(i - j)] += a[static_cast<std::size_t>(j)] * k;
        a = std::move(next);
    }

    std::array<double, kOrder> re{};
    std::array<double, kOrder> im{};
    polynomialRoots(a, re.data(), im.data());

    bool moved = false;
    for (int i = 0; i < kOrder; ++i) {
        // The absolute angle gives both poles of a conjugate pair the same limit, so they move
        // together and the polynomial stays real.
        const double f = std::abs(std::atan2(im[static_cast<std::size_t>(i)], re[static_cast<std::size_t>(i)]))
                         * kChipRate / (2.0 * std::numbers::pi);
        const double bandwidth = f > 1800.0 ? 100.0 : 40.0;
        // A bandwidth of 40 Hz allows a radius of about 0.984, and 100 Hz about 0.961.
        const double rmax = std::exp(-std::numbers::pi * bandwidth / kChipRate);
        const double radius = std::hypot(re[static_cast<std::size_t>(i)], im[static_cast<std::size_t>(i)]);
        if (radius > rmax) {
            re[static_cast<std::size_t>(i)] *= rmax / radius;
            im[static_cast<std::size_t>(i)] *= rmax / radius;
            moved = true;
        }
    }
    if (!moved)
        return reflection;

    // Rebuild the polynomial from the roots.
    using C = std::complex<double>;
    std::array<C, kOrder + 1> p{};
    p[0] = 1.0;
    for (int i = 0; i < kOrder; ++i) {
        const C zi(re[static_cast<std::size_t>(i)], im[static_cast<std::size_t>(i)]);
        // Runs downwards because p[m - 1] must still hold the value from before this root was
        // multiplied in.
        for (int m = i + 1; m >= 1; --m)
            p[static_cast<std::size_t>(m)] -= p[static_cast<std::size_t>(m - 1)] * zi;
    }
    // The imaginary parts of conjugate pairs cancel up to rounding, so only the real part is kept.
    for (int m = 0; m <= kOrder; ++m)
        a[static_cast<std::size_t>(m)] = p[static_cast<std::size_t>(m)].real();

    // Step down: the polynomial back to reflection coefficients.
    std::vector<double> r(kOrder + 1, 0.0);
    for (int m = kOrder; m >= 1; --m) {
        // The clamp also keeps the divisor 1 - k * k at 0.001999 or more. Undoing the step-up
        // example, k = 0.2 gives (0.6 - 0.2 * 0.6) / 0.96 = 0.5.
        const double k = std::clamp(a[static_cast<std::size_t>(m)], -0.999, 0.999);
        r[static_cast<std::size_t>(m)] = k;
        std::vector<double> lower(static_cast<std::size_t>(m), 0.0);
        lower[0] = 1.0;
        for (int j = 1; j < m; ++j)
            lower[static_cast<std::size_t>(j)] =
                (a[static_cast<std::size_t>(j)] - k * a[static_cast<std::size_t>(m - j)]) / (1.0 - k * k);
        a = std::move(lower);
    }
    return r;
}

} // namespace qo
