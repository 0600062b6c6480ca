#include "WindowsService.h"

#include "Cli.h"
#include "FileAccessWin32.h"
#include "ServeStop.h"
#include "ZephractlEvents.h"

#include <windows.h>

#include <cstdio>
#include <iostream>
#include <mutex>
#include <sstream>
#include <streambuf>

namespace {

constexpr long long rotateAtBytes = 1024 * 1024;

// serve's output, one event or log line per line of text.
class EventLines : public std::streambuf {
public:
    EventLines(HANDLE source, std::string logFile)
        : source_(source), logFile_(std::move(logFile)) {}
    ~EventLines() override { sync(); }

    // An event of its own, outside serve's lines.
    void report(DWORD id, WORD type, const std::vector<std::string>& texts) {
        std::vector<std::wstring> wide;
        for (const std::string& text : texts)
            wide.push_back(widePath(text));
        std::vector<const wchar_t*> strings;
        for (const std::wstring& text : wide)
            strings.push_back(text.c_str());
        ReportEventW(source_, type, 0, id, nullptr, static_cast<WORD>(strings.size()), 0,
                     strings.data(), nullptr);
    }

protected:
    int overflow(int c) override {
        if (c == traits_type::eof())
            return 0;
        std::lock_guard<std::mutex> lock(mutex_);
        if (c == '\n') {
            emit(line_);
            line_.clear();
        } else {
            line_ += static_cast<char>(c);
        }
        return c;
    }
    std::streamsize xsputn(const char* text, std::streamsize count) override {
        for (std::streamsize k = 0; k < count; ++k)
            overflow(static_cast<unsigned char>(text[k]));
        return count;
    }
    int sync() override {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!line_.empty()) {
            emit(line_);
            line_.clear();
        }
        return 0;
    }

private:
    void emit(const std::string& line) {
        const bool warning = line.find("warning") != std::string::npos;
        report(warning ? ZEPHRA_EVENT_WARNING : ZEPHRA_EVENT_LINE,
               warning ? EVENTLOG_WARNING_TYPE : EVENTLOG_INFORMATION_TYPE, {line});
        if (logFile_.empty())
            return;
        WIN32_FILE_ATTRIBUTE_DATA info{};
        if (GetFileAttributesExW(widePath(logFile_).c_str(), GetFileExInfoStandard, &info) &&
            (static_cast<long long>(info.nFileSizeHigh) << 32 | info.nFileSizeLow) >= rotateAtBytes)
            MoveFileExW(widePath(logFile_).c_str(), widePath(logFile_ + ".1").c_str(),
                        MOVEFILE_REPLACE_EXISTING);
        if (FILE* file = _wfopen(widePath(logFile_).c_str(), L"ab")) {
            SYSTEMTIME now;
            GetLocalTime(&now);
            std::fprintf(file, "%04u-%02u-%02u %02u:%02u:%02u %s\r\n", now.wYear, now.wMonth,
                         now.wDay, now.wHour, now.wMinute, now.wSecond, line.c_str());
            std::fclose(file);
        }
    }

    HANDLE source_;
    std::string logFile_;
    std::mutex mutex_;
    std::string line_;
};

struct ServiceRun {
    std::function<int(CliIo&)> serve;
    std::string logFile;
    SERVICE_STATUS_HANDLE handle = nullptr;
    SERVICE_STATUS status{};
    std::mutex mutex;
    DWORD checkPoint = 0;

    void report(DWORD state, DWORD waitHintMs = 0, int exitCode = 0) {
        std::lock_guard<std::mutex> lock(mutex);
        status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
        status.dwCurrentState = state;
        status.dwControlsAccepted =
            state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_PRESHUTDOWN : 0;
        status.dwWin32ExitCode = exitCode == 0 ? NO_ERROR : ERROR_SERVICE_SPECIFIC_ERROR;
        status.dwServiceSpecificExitCode = static_cast<DWORD>(exitCode);
        status.dwCheckPoint =
            state == SERVICE_RUNNING || state == SERVICE_STOPPED ? 0 : ++checkPoint;
        status.dwWaitHint = waitHintMs;
        SetServiceStatus(handle, &status);
    }
};

ServiceRun run;

DWORD WINAPI onControl(DWORD control, DWORD, void*, void*) {
    switch (control) {
    case SERVICE_CONTROL_STOP:
    case SERVICE_CONTROL_PRESHUTDOWN:
    case SERVICE_CONTROL_SHUTDOWN:
        // The final writes take well under the pre-shutdown time given.
        run.report(SERVICE_STOP_PENDING, 10000);
        requestServeStop();
        return NO_ERROR;
    case SERVICE_CONTROL_INTERROGATE:
        return NO_ERROR;
    default:
        return ERROR_CALL_NOT_IMPLEMENTED;
    }
}

void WINAPI serviceMain(DWORD, wchar_t**) {
    run.handle = RegisterServiceCtrlHandlerExW(serviceName, onControl, nullptr);
    if (run.handle == nullptr)
        return;
    run.report(SERVICE_START_PENDING, 30000);
    HANDLE source = RegisterEventSourceW(nullptr, eventSource);
    EventLines lines(source, run.logFile);
    std::ostream log(&lines);
    std::istringstream noInput;
    CliIo io{log, log, noInput, false};
    serveRunsAsService([&lines] {
        run.report(SERVICE_RUNNING);
        lines.report(ZEPHRA_EVENT_SERVICE_RUNNING, EVENTLOG_INFORMATION_TYPE,
                     {"serve has started"});
    });
    const int code = run.serve(io);
    log.flush();
    if (code == 0)
        lines.report(ZEPHRA_EVENT_SERVICE_STOPPED, EVENTLOG_INFORMATION_TYPE, {});
    else
        lines.report(ZEPHRA_EVENT_SERVICE_FAILED, EVENTLOG_ERROR_TYPE,
                     {std::to_string(code), "see the lines before this one"});
    DeregisterEventSource(source);
    run.report(SERVICE_STOPPED, 0, code);
}

} // namespace

bool runServiceDispatcher(std::function<int(CliIo& io)> serve, const std::string& logFile,
                          std::string& error) {
    run.serve = std::move(serve);
    run.logFile = logFile;
    wchar_t name[32];
    wcscpy(name, serviceName);
    const SERVICE_TABLE_ENTRYW table[] = {{name, serviceMain}, {nullptr, nullptr}};
    if (StartServiceCtrlDispatcherW(table))
        return true;
    const DWORD code = GetLastError();
    error = code == ERROR_FAILED_SERVICE_CONTROLLER_CONNECT
                ? "'service run' is what the service manager starts; run serve itself "
                  "with 'zephractl serve', or the service with 'zephractl service start'"
                : "cannot reach the service manager: " + windowsErrorText(code);
    return false;
}
