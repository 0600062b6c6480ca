#include "FallWindows.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <span>

// The readings carry noise of some spread around the truth before they are
// rounded to a step. Their mean follows the truth but for a ripple with the
// step's period; its first harmonic has an amplitude of
// exp(-2 pi^2 sigma^2) / pi steps for a Gaussian spread of sigma steps (1/pi
// for the bare staircase). The spread is read from the variance within the
// points, which is sigma^2 plus the rounding's 1/12.
double staircaseAmplitude(double meanVarianceSteps) {
    const double spread = std::max(0.0, meanVarianceSteps - 1.0 / 12.0);
    return std::exp(-2 * std::numbers::pi * std::numbers::pi * spread) / std::numbers::pi;
}

// Any error bounded by A moves a least-squares slope over W by at most 3 A / W.
// A ripple of the step's period averages out over the N steps the window
// crosses, to at most (A / W) (1.91 / N + 0.61 / N^2) for a sinusoid. N is
// taken from the smallest slope the first bound allows, so that a slope the
// ripple made too steep cannot shrink its own bound.
double staircaseSlopeError(double amplitude, double hours, double slope) {
    const double bounded = 3 * amplitude / hours;
    const double stepsCrossed = std::max(0.0, std::abs(slope) - bounded) * hours;
    if (stepsCrossed <= 0)
        return bounded;
    const double averaged =
        amplitude / hours * (1.91 / stepsCrossed + 0.61 / (stepsCrossed * stepsCrossed));
    return std::min(bounded, averaged);
}

WindowFit fitSegment(const std::vector<FitPoint>& points, size_t begin, size_t end,
                     double amplitude) {
    WindowFit fit;
    fit.end = end;
    if (end <= begin || end > points.size())
        return fit;
    fit.line = fitLine(std::span<const FitPoint>(points.data() + begin, end - begin));
    fit.hours = points[begin].x - points[end - 1].x;
    if (!fit.line.valid || fit.hours <= 0) {
        fit.line.valid = false;
        return fit;
    }
    fit.slopeUncertainty =
        2 * fit.line.slopeError + staircaseSlopeError(amplitude, fit.hours, fit.line.slope);
    return fit;
}

std::optional<size_t> chooseFallWindow(const std::vector<FitPoint>& points,
                                       const std::vector<WindowFit>& fits, double amplitude,
                                       double precision) {
    std::optional<size_t> longest;
    for (size_t i = 0; i < fits.size(); ++i) {
        const WindowFit& fit = fits[i];
        const double fall = -fit.line.slope;
        if (!fit.line.valid || fall <= 0 || fit.slopeUncertainty > precision * fall)
            continue;
        bool steepened = false;
        for (size_t j = 0; j < i && !steepened; ++j) {
            const WindowFit& newer = fits[j];
            const WindowFit older = fitSegment(points, newer.end, fit.end, amplitude);
            if (!newer.line.valid || !older.line.valid)
                continue;
            const double allowed = std::hypot(newer.slopeUncertainty, older.slopeUncertainty);
            steepened = older.line.slope - newer.line.slope > allowed;
        }
        if (!steepened)
            longest = i;
    }
    return longest;
}
