#pragma once

#include <cstddef>
#include <span>

struct FitPoint {
    double x = 0;
    double y = 0;
};

// A least-squares line with its standard errors. The errors are widened for
// residuals that follow one another (lag-one autocorrelation), as a quantized
// series' residuals do, so that a staircase does not pass for a precise line.
struct LineFit {
    bool valid = false; // at least three points, not all at one x
    double slope = 0;
    double intercept = 0; // y at x = 0
    double slopeError = 0;

    // Standard error of the line's value at x.
    double valueErrorAt(double x) const;

    // What valueErrorAt needs.
    size_t count = 0;
    double meanX = 0;
    double sumSquaresX = 0; // sum of (x - meanX)^2
    double residualSd = 0;  // widened like slopeError
};

LineFit fitLine(std::span<const FitPoint> points);
