#pragma once

#include "LineFit.h"

#include <cstddef>
#include <optional>
#include <vector>

// Lines through a quantized, flickering series, and the choice of the one
// that tells the present fall. Points are in measuring steps against hours,
// newest first (x = 0 is the newest, older ones negative).

// How far, in steps, the mean of readings can still stray from the truth,
// from the mean variance of readings within a point (in steps squared).
double staircaseAmplitude(double meanVarianceSteps);

// The error the staircase can leave in a slope (steps per hour) fitted over
// `hours`, for a ripple of `amplitude` steps.
double staircaseSlopeError(double amplitude, double hours, double slope);

struct WindowFit {
    LineFit line;
    double hours = 0;            // span of the points fitted
    double slopeUncertainty = 0; // two standard errors and the staircase's share
    size_t end = 0;              // the points fitted end before this index
};

// A line through points[begin, end) with the uncertainty of its slope.
WindowFit fitSegment(const std::vector<FitPoint>& points, size_t begin, size_t end,
                     double amplitude);

// The window that tells the present fall: the longest whose fall is known to
// within `precision` of itself and in which no newer part falls more steeply
// than the older part before it, within what the two parts can tell; the
// newer parts are the shorter windows. `fits` are the newest windows,
// shortest first. A fall that steepens near the end thus leaves the long
// windows for a shorter one that holds only the steeper fall. A fall that
// slows is followed only as the long windows take it in: the figure errs
// short meanwhile.
std::optional<size_t> chooseFallWindow(const std::vector<FitPoint>& points,
                                       const std::vector<WindowFit>& fits, double amplitude,
                                       double precision);
