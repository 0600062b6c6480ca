#include "LineFit.h"

#include <algorithm>
#include <cmath>

namespace {
// Lag-one autocorrelation is clamped below this: beyond it the widening
// factor, sqrt((1 + r) / (1 - r)), grows without bound.
constexpr double maxAutocorrelation = 0.9;
} // namespace

double LineFit::valueErrorAt(double x) const {
    if (!valid)
        return 0;
    const double offset = x - meanX;
    return residualSd * std::sqrt(1.0 / static_cast<double>(count) + offset * offset / sumSquaresX);
}

LineFit fitLine(std::span<const FitPoint> points) {
    LineFit fit;
    const size_t n = points.size();
    if (n < 3)
        return fit;
    double sumX = 0;
    double sumY = 0;
    for (const FitPoint& p : points) {
        sumX += p.x;
        sumY += p.y;
    }
    const double meanX = sumX / static_cast<double>(n);
    const double meanY = sumY / static_cast<double>(n);
    double sxx = 0;
    double sxy = 0;
    for (const FitPoint& p : points) {
        sxx += (p.x - meanX) * (p.x - meanX);
        sxy += (p.x - meanX) * (p.y - meanY);
    }
    if (sxx <= 0)
        return fit;
    fit.valid = true;
    fit.slope = sxy / sxx;
    fit.intercept = meanY - fit.slope * meanX;
    fit.count = n;
    fit.meanX = meanX;
    fit.sumSquaresX = sxx;

    double squares = 0;
    double lagged = 0;
    double previous = 0;
    for (size_t i = 0; i < n; ++i) {
        const double residual = points[i].y - (fit.intercept + fit.slope * points[i].x);
        squares += residual * residual;
        if (i > 0)
            lagged += residual * previous;
        previous = residual;
    }
    const double r = squares > 0 ? std::clamp(lagged / squares, 0.0, maxAutocorrelation) : 0.0;
    const double widening = std::sqrt((1 + r) / (1 - r));
    fit.residualSd = std::sqrt(squares / static_cast<double>(n - 2)) * widening;
    fit.slopeError = fit.residualSd / std::sqrt(sxx);
    return fit;
}
