#include "RuntimeEstimator.h"
#include "FallWindows.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {
constexpr double msPerHour = 3600'000.0;

// Window lengths tried besides all that is kept, shortest first, in minutes.
constexpr int windowMinutes[] = {5, 10, 15, 20, 30, 45, 60, 90};
} // namespace

void RuntimeEstimator::setCutOff(double volts) {
    settings_.cutOffVolts = volts;
    refit();
}

void RuntimeEstimator::setStep(double volts) {
    if (volts != settings_.stepVolts)
        reset(); // another supply: its readings are on another scale
    settings_.stepVolts = volts;
}

void RuntimeEstimator::reset() {
    offSinceMs_.reset();
    open_.reset();
    closed_.clear();
    estimate_ = {};
}

RuntimeEstimate RuntimeEstimator::update(const PowerSample& sample) {
    if (lastTimeMs_ && sample.timeMs < *lastTimeMs_)
        reset();
    lastTimeMs_ = sample.timeMs;
    if (!sample.connected || sample.ignition == IgnitionInput::unknown)
        return estimateAt(sample.timeMs);
    if (sample.ignition == IgnitionInput::on) {
        reset();
        return estimate_;
    }
    if (!offSinceMs_)
        offSinceMs_ = sample.timeMs;
    if (sample.timeMs - *offSinceMs_ >= settings_.settleMs)
        add(sample);
    return estimateAt(sample.timeMs);
}

void RuntimeEstimator::add(const PowerSample& sample) {
    const int64_t index = sample.timeMs / settings_.bucketMs;
    if (open_ && open_->index != index) {
        closed_.push_back(*open_);
        open_.reset();
        const double oldest =
            closed_.back().meanTime() - static_cast<double>(settings_.maxWindowMs);
        while (closed_.front().meanTime() < oldest)
            closed_.pop_front();
        refit();
    }
    if (!open_) {
        open_ = Bucket{};
        open_->index = index;
        open_->minVolts = open_->maxVolts = sample.inputVoltage;
    }
    Bucket& b = *open_;
    ++b.count;
    b.sumTime += static_cast<double>(sample.timeMs);
    b.sumVolts += sample.inputVoltage;
    b.sumSquares += sample.inputVoltage * sample.inputVoltage;
    b.minVolts = std::min(b.minVolts, sample.inputVoltage);
    b.maxVolts = std::max(b.maxVolts, sample.inputVoltage);
}

void RuntimeEstimator::refit() {
    estimate_ = {};
    if (closed_.empty())
        return;
    const double step = settings_.stepVolts;
    const double endTime = closed_.back().meanTime();
    estimateTimeMs_ = endTime;
    const double spanMs = endTime - closed_.front().meanTime();
    double lowest = closed_.front().minVolts;
    double highest = closed_.front().maxVolts;
    double varianceSum = 0;
    int varianceCount = 0;
    for (const Bucket& b : closed_) {
        lowest = std::min(lowest, b.minVolts);
        highest = std::max(highest, b.maxVolts);
        if (b.count >= 2) {
            const double mean = b.meanVolts();
            const double variance = std::max(0.0, b.sumSquares / b.count - mean * mean);
            varianceSum += variance / (step * step);
            ++varianceCount;
        }
    }
    if (spanMs < static_cast<double>(settings_.minDataMs) || highest - lowest < step / 2)
        return; // too little to tell anything
    const double amplitude =
        staircaseAmplitude(varianceCount > 0 ? varianceSum / varianceCount : 0.0);

    // Points in steps against hours before the newest point.
    std::vector<FitPoint> points;
    points.reserve(closed_.size());
    for (auto it = closed_.rbegin(); it != closed_.rend(); ++it)
        points.push_back({(it->meanTime() - endTime) / msPerHour, it->meanVolts() / step});

    const auto fitOver = [&](double windowMs) {
        size_t n = 0;
        while (n < points.size() && -points[n].x * msPerHour <= windowMs + 1)
            ++n;
        return fitSegment(points, 0, n, amplitude);
    };

    const WindowFit whole = fitOver(spanMs);
    if (!whole.line.valid)
        return;
    estimate_.windowMs = static_cast<int64_t>(whole.hours * msPerHour);
    estimate_.voltsPerHour = whole.line.slope * step;
    if (whole.line.slope > whole.slopeUncertainty) {
        estimate_.trend = RuntimeTrend::rising;
        return;
    }
    if (whole.line.slope >= -whole.slopeUncertainty) {
        estimate_.trend = RuntimeTrend::flat;
        return;
    }
    estimate_.trend = RuntimeTrend::falling;
    if (settings_.cutOffVolts <= 0)
        return;

    std::vector<WindowFit> fits; // shortest first
    for (int minutes : windowMinutes) {
        if (minutes * 60'000.0 < spanMs)
            fits.push_back(fitOver(minutes * 60'000.0));
    }
    fits.push_back(whole);
    const std::optional<size_t> chosen =
        chooseFallWindow(points, fits, amplitude, settings_.maxRelativeUncertainty);
    if (!chosen)
        return;
    setFigures(fits[*chosen], amplitude);
}

void RuntimeEstimator::setFigures(const WindowFit& fit, double amplitude) {
    const double step = settings_.stepVolts;
    const double fall = -fit.line.slope; // steps an hour
    const double headroom = fit.line.intercept - settings_.cutOffVolts / step;
    const double headroomError = 2 * fit.line.valueErrorAt(0) + amplitude;
    const double hours = std::max(0.0, headroom) / fall;
    estimate_.windowMs = static_cast<int64_t>(fit.hours * msPerHour);
    estimate_.voltsPerHour = fit.line.slope * step;
    if (hours * 3600 > settings_.maxRuntimeSeconds)
        return;
    const double low = std::max(0.0, headroom - headroomError) / (fall + fit.slopeUncertainty);
    const double high = std::max(0.0, headroom + headroomError) / (fall - fit.slopeUncertainty);
    estimate_.seconds = hours * 3600;
    estimate_.lowSeconds = low * 3600;
    estimate_.highSeconds = std::min(high * 3600, settings_.maxRuntimeSeconds);
}

RuntimeEstimate RuntimeEstimator::estimateAt(int64_t timeMs) const {
    RuntimeEstimate estimate = estimate_;
    const double elapsed = (static_cast<double>(timeMs) - estimateTimeMs_) / 1000.0;
    for (std::optional<double>* figure :
         {&estimate.seconds, &estimate.lowSeconds, &estimate.highSeconds}) {
        if (*figure)
            **figure = std::max(0.0, **figure - elapsed);
    }
    return estimate;
}
