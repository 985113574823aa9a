#pragma once
// Keeps every pole of a ten-pole filter a minimum distance inside the unit
// circle before it is quantised for the speech chip: no resonance above
// 1800 Hz sharper than 100 Hz of bandwidth, none at or below it sharper than
// 40 Hz (frequencies at the chip's 8000 Hz).

#include <vector>

namespace qo {

/// `reflection` holds 11 values, entry 0 unused. Unchanged when no pole is
/// too sharp; otherwise the filter with the too-sharp poles pulled inwards
/// along their radius, every coefficient held within +-0.999.
std::vector<double> limitPoleBandwidths(const std::vector<double>& reflection);

/// The roots of z^n + a[1] z^(n-1) + ... + a[n] (a[0] = 1, n = a.size() - 1)
/// by Durand-Kerner iteration, into re[0..n-1] and im[0..n-1].
void polynomialRoots(const std::vector<double>& a, double* re, double* im);

} // namespace qo
