#include "WakeSignal.h"

#include <windows.h>

#include <algorithm>

WakeSignal::WakeSignal() : event_(::CreateEventA(nullptr, FALSE, FALSE, nullptr)) {}

WakeSignal::~WakeSignal() {
    if (event_ != nullptr)
        ::CloseHandle(event_);
}

void WakeSignal::notify() {
    ::SetEvent(event_);
}

void WakeSignal::waitUntil(Clock::time_point due) {
    const Clock::time_point now = Clock::now();
    if (due <= now) {
        ::WaitForSingleObject(event_, 0); // takes a pending notification
        return;
    }
    // Rounded up, so the wait does not end just before `due`.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(due - now).count();
    const DWORD timeout = static_cast<DWORD>(std::min<long long>(left, INFINITE - 1));
    ::WaitForSingleObject(event_, timeout);
}
