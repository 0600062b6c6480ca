#include "ReconnectPolicy.h"

#include <algorithm>

ReconnectStep nextReconnect(ReconnectState& state, LinkEnd end,
                            std::chrono::milliseconds connectedFor) {
    using P = ReconnectPolicy;
    const bool repeat = state.saidAny && end == state.lastEnd;
    state.lastEnd = end;
    state.saidAny = true;
    ReconnectStep step{P::firstRetry, repeat ? LinkNews::none : LinkNews::firstOfKind};
    switch (end) {
    case LinkEnd::refused:
    case LinkEnd::tlsFailed:
        step.wait = P::refusedRetry;
        return step;
    case LinkEnd::unreachable:
    case LinkEnd::closedEarly:
        step.wait = state.retry;
        state.retry = std::min(state.retry * 2, P::longestRetry);
        return step;
    case LinkEnd::lost:
        break;
    }
    if (connectedFor >= P::stableLink) {
        // A link that held: the next loss is news again.
        state = ReconnectState{};
        state.lastEnd = end;
        state.saidAny = true;
        step.news = LinkNews::firstOfKind;
        step.wait = P::firstRetry;
        state.retry = P::firstRetry * 2;
        return step;
    }
    if (state.quickLosses++ == 0)
        state.retry = P::firstRetry;
    step.wait = state.retry;
    state.retry = std::min(state.retry * 2, P::longestRetry);
    if (state.quickLosses >= P::quickLossesForTakeOver && !state.saidTakenOver) {
        state.saidTakenOver = true;
        step.news = LinkNews::takenOver;
    }
    return step;
}
