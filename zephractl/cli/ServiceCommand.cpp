#include "Commands.h"
#include "ExitCodes.h"

#ifdef _WIN32
#include "FileAccessWin32.h"
#include "FirewallRule.h"
#include "OptionFields.h"
#include "PasswordCommand.h"
#include "ServeConfig.h"
#include "WindowsService.h"

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <chrono>
#include <thread>

namespace {

constexpr int exitStopped = 3;      // status: installed, not running
constexpr int exitNotInstalled = 4; // status: no such service

std::string utf8(const std::wstring& text) {
    const int bytes =
        WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string result(bytes > 0 ? static_cast<size_t>(bytes - 1) : 0, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, result.data(), bytes, nullptr, nullptr);
    return result;
}

// `service`'s own option besides serve's.
struct ServiceGiven {
    std::optional<std::string> serviceLog;
};

const OptionFields<ServiceGiven>& serviceOwnFields() {
    static const OptionFields<ServiceGiven> fields = {
        {{"--service-log", "FILE",
          "install: the service's lines also to FILE (FILE.1: the older MiB)"},
         &ServiceGiven::serviceLog}};
    return fields;
}

// The global options and serve's, as serve takes them.
std::vector<std::string> serveArguments(const GlobalOptions& global, const ServeGiven& serve) {
    std::vector<std::string> arguments;
    if (!global.device.empty())
        arguments.insert(arguments.end(), {"--device", global.device});
    if (global.timeoutMs != GlobalOptions{}.timeoutMs)
        arguments.insert(arguments.end(), {"--timeout", std::to_string(global.timeoutMs)});
    const std::vector<std::string> options = optionArguments(serve, serveOptionFields());
    arguments.insert(arguments.end(), options.begin(), options.end());
    return arguments;
}

// One argument of a command line as CommandLineToArgvW and the C runtime split it.
std::string quoted(const std::string& argument) {
    if (!argument.empty() && argument.find_first_of(" \t\"") == std::string::npos)
        return argument;
    std::string text = "\"";
    size_t backslashes = 0;
    for (char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        text.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
        backslashes = 0;
        text += c;
    }
    text.append(2 * backslashes, '\\');
    return text + "\"";
}

std::string programDataFolder() {
    wchar_t folder[MAX_PATH];
    const DWORD length = GetEnvironmentVariableW(L"ProgramData", folder, MAX_PATH);
    return length > 0 && length < MAX_PATH ? utf8(folder) : "C:\\ProgramData";
}

// %ProgramData%\Zephra for the service alone: SYSTEM, the Administrators and
// the service's own SID (not LocalService, which other services share),
// nothing inherited; its files too.
bool makeStateFolder(const std::string& folder, std::string& error) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(
            serviceFolderAccess().c_str(), SDDL_REVISION_1, &descriptor, nullptr)) {
        error = "cannot describe the state folder's access: " + windowsErrorText(GetLastError());
        return false;
    }
    SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
    const bool made = CreateDirectoryW(widePath(folder).c_str(), &attributes) ||
                      GetLastError() == ERROR_ALREADY_EXISTS;
    if (!made)
        error =
            "cannot create the state folder '" + folder + "': " + windowsErrorText(GetLastError());
    LocalFree(descriptor);
    return made;
}

// The Event Log's source: its messages are the table in this program.
void registerEventSource(const std::wstring& program) {
    HKEY key = nullptr;
    const std::wstring path =
        std::wstring(L"SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\") + eventSource;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                        &key, nullptr) != ERROR_SUCCESS)
        return;
    RegSetValueExW(key, L"EventMessageFile", 0, REG_EXPAND_SZ,
                   reinterpret_cast<const BYTE*>(program.c_str()),
                   static_cast<DWORD>((program.size() + 1) * sizeof(wchar_t)));
    const DWORD types = EVENTLOG_ERROR_TYPE | EVENTLOG_WARNING_TYPE | EVENTLOG_INFORMATION_TYPE;
    RegSetValueExW(key, L"TypesSupported", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&types),
                   sizeof types);
    RegCloseKey(key);
}

void removeEventSource() {
    const std::wstring path =
        std::wstring(L"SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\") + eventSource;
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, path.c_str());
}

// Runs Windows' netsh (from the system folder, not the search path) with
// arguments and says what it ran and how it ended.
void runNetsh(Invocation& invocation, const std::vector<std::string>& arguments) {
    wchar_t system[MAX_PATH];
    GetSystemDirectoryW(system, MAX_PATH);
    const std::string netsh = utf8(system) + "\\netsh.exe";
    std::string commandLine = quoted(netsh);
    for (const std::string& argument : arguments)
        commandLine.append(" ").append(quoted(argument));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    std::wstring wide = widePath(commandLine);
    DWORD code = 1;
    if (CreateProcessW(nullptr, wide.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                       nullptr, &startup, &process)) {
        WaitForSingleObject(process.hProcess, 30000);
        GetExitCodeProcess(process.hProcess, &code);
        CloseHandle(process.hProcess);
        CloseHandle(process.hThread);
    }
    invocation.io.out << "Firewall: " << commandLine;
    if (code != 0)
        invocation.io.out << " (failed, exit " << code << ")";
    invocation.io.out << '\n';
}

const char* stateName(DWORD state) {
    switch (state) {
    case SERVICE_STOPPED:
        return "STOPPED";
    case SERVICE_START_PENDING:
        return "START_PENDING";
    case SERVICE_STOP_PENDING:
        return "STOP_PENDING";
    case SERVICE_RUNNING:
        return "RUNNING";
    default:
        return "PAUSED";
    }
}

class Handle {
public:
    explicit Handle(SC_HANDLE handle) : handle_(handle) {}
    ~Handle() {
        if (handle_ != nullptr)
            CloseServiceHandle(handle_);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    operator SC_HANDLE() const { return handle_; }

private:
    SC_HANDLE handle_;
};

int failed(Invocation& invocation, const std::string& message, DWORD code = ERROR_SUCCESS) {
    invocation.io.err << "zephractl: service: " << message;
    if (code != ERROR_SUCCESS)
        invocation.io.err << ": " << windowsErrorText(code);
    if (code == ERROR_ACCESS_DENIED)
        invocation.io.err << " (run it from a command prompt opened as administrator)";
    invocation.io.err << '\n';
    return exitFailure;
}

SC_HANDLE openService(DWORD access, DWORD& error) {
    Handle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    SC_HANDLE service = manager ? OpenServiceW(manager, serviceName, access) : nullptr;
    error = service ? ERROR_SUCCESS : GetLastError();
    return service;
}

bool queryState(SC_HANDLE service, SERVICE_STATUS_PROCESS& status) {
    DWORD size = 0;
    return QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&status),
                                sizeof status, &size) != 0;
}

// Until the service is in state (or no longer pending), 60 s at most.
bool waitFor(SC_HANDLE service, DWORD state, SERVICE_STATUS_PROCESS& status) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (queryState(service, status)) {
        if (status.dwCurrentState == state ||
            (status.dwCurrentState != SERVICE_START_PENDING &&
             status.dwCurrentState != SERVICE_STOP_PENDING && state != SERVICE_STOPPED) ||
            std::chrono::steady_clock::now() > end)
            return status.dwCurrentState == state;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return false;
}

std::string exitText(const SERVICE_STATUS_PROCESS& status) {
    if (status.dwWin32ExitCode == ERROR_SERVICE_SPECIFIC_ERROR)
        return "serve ended with exit code " + std::to_string(status.dwServiceSpecificExitCode) +
               "; the Event Log (source Zephra) says why";
    if (status.dwWin32ExitCode != NO_ERROR)
        return windowsErrorText(status.dwWin32ExitCode);
    return "";
}

int install(Invocation& invocation, const ServeGiven& serve, const ServiceGiven& own) {
    wchar_t program[MAX_PATH];
    GetModuleFileNameW(nullptr, program, MAX_PATH);
    std::vector<std::string> arguments = serveArguments(invocation.global, serve);
    const std::string folder = serve.stateDir.value_or(programDataFolder() + "\\Zephra");
    if (!serve.stateDir)
        arguments.insert(arguments.end(), {"--state-dir", folder});
    std::string commandLine = quoted(utf8(program)) + " service run";
    for (const std::string& argument : optionArguments(own, serviceOwnFields()))
        commandLine.append(" ").append(quoted(argument));
    for (const std::string& argument : arguments)
        commandLine.append(" ").append(quoted(argument));

    Handle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CREATE_SERVICE));
    if (!manager)
        return failed(invocation, "cannot reach the service manager", GetLastError());
    std::string error;
    if (!makeStateFolder(folder, error))
        return failed(invocation, error);
    // LocalService: the least of Windows' service accounts; it opens the
    // supply (HID devices are open to every account) and has no network
    // identity, which serve needs none of.
    Handle service(CreateServiceW(manager, serviceName, L"Zephra supply (zephractl serve)",
                                  SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START,
                                  SERVICE_ERROR_NORMAL, widePath(commandLine).c_str(), nullptr,
                                  nullptr, nullptr, L"NT AUTHORITY\\LocalService", L""));
    if (!service) {
        const DWORD code = GetLastError();
        return failed(invocation,
                      code == ERROR_SERVICE_EXISTS
                          ? "ZephraServe is installed already: 'zephractl service uninstall' "
                            "first to install it with other options"
                          : "cannot install the service",
                      code == ERROR_SERVICE_EXISTS ? ERROR_SUCCESS : code);
    }
    wchar_t description[] = L"The Zephra DC-DC supply's live page, API, NUT server and MQTT "
                            L"publisher (zephractl serve).";
    SERVICE_DESCRIPTIONW describe{description};
    ChangeServiceConfig2W(service, SERVICE_CONFIG_DESCRIPTION, &describe);
    SERVICE_PRESHUTDOWN_INFO preshutdown{15000};
    ChangeServiceConfig2W(service, SERVICE_CONFIG_PRESHUTDOWN_INFO, &preshutdown);
    SC_ACTION restart[2] = {{SC_ACTION_RESTART, 5000}, {SC_ACTION_RESTART, 60000}};
    SERVICE_FAILURE_ACTIONSW failures{86400, nullptr, nullptr, 2, restart};
    ChangeServiceConfig2W(service, SERVICE_CONFIG_FAILURE_ACTIONS, &failures);
    // Its own SID, NT SERVICE\ZephraServe, in its token beside LocalService:
    // the state folder and the password are granted to it alone.
    SERVICE_SID_INFO sidInfo{SERVICE_SID_TYPE_UNRESTRICTED};
    // A service manager without service SIDs (Wine's) answers with an
    // invalid level; its files then have no access lists to enforce either.
    if (!ChangeServiceConfig2W(service, SERVICE_CONFIG_SERVICE_SID_INFO, &sidInfo)) {
        const DWORD code = GetLastError();
        if (code != ERROR_INVALID_LEVEL) {
            DeleteService(service);
            return failed(invocation, "cannot give ZephraServe its own SID", code);
        }
        invocation.io.err << "zephractl: service: warning: this service manager gives services "
                             "no SID of their own, so NT SERVICE\\ZephraServe is not in the "
                             "service's token\n";
    }
    registerEventSource(program);
    // Reached from other computers: their way in through Windows Firewall.
    const std::vector<int> ports = portsBeyondLoopback(serve);
    if (!ports.empty())
        runNetsh(invocation, firewallAddArguments(ports, utf8(program)));
    invocation.io.out << "Installed the service ZephraServe: zephractl serve at every boot, as "
                         "LocalService with its own SID (NT SERVICE\\ZephraServe), its state in "
                      << folder << ", its lines in the Event Log (source Zephra).\n"
                      << "Start it now with: zephractl service start\n";
    return exitOk;
}

int stop(Invocation& invocation, SC_HANDLE service, bool quietWhenStopped) {
    SERVICE_STATUS_PROCESS status{};
    if (queryState(service, status) && status.dwCurrentState == SERVICE_STOPPED) {
        if (!quietWhenStopped)
            invocation.io.out << "ZephraServe is not running\n";
        return exitOk;
    }
    SERVICE_STATUS plain{};
    if (!ControlService(service, SERVICE_CONTROL_STOP, &plain) &&
        GetLastError() != ERROR_SERVICE_NOT_ACTIVE)
        return failed(invocation, "cannot stop ZephraServe", GetLastError());
    if (!waitFor(service, SERVICE_STOPPED, status))
        return failed(invocation, std::string("ZephraServe did not stop within 60 s (") +
                                      stateName(status.dwCurrentState) + ")");
    invocation.io.out << "ZephraServe stopped\n";
    return exitOk;
}

int uninstall(Invocation& invocation) {
    DWORD error = 0;
    Handle service(openService(SERVICE_STOP | SERVICE_QUERY_STATUS | DELETE, error));
    if (!service) {
        if (error == ERROR_SERVICE_DOES_NOT_EXIST) {
            invocation.io.out << "ZephraServe is not installed\n";
            return exitOk;
        }
        return failed(invocation, "cannot open the service ZephraServe", error);
    }
    if (const int code = stop(invocation, service, true); code != exitOk)
        return code;
    if (!DeleteService(service))
        return failed(invocation, "cannot remove ZephraServe", GetLastError());
    removeEventSource();
    runNetsh(invocation, firewallDeleteArguments());
    invocation.io.out << "Removed the service ZephraServe. Its state folder stays ("
                      << programDataFolder() << "\\Zephra unless it was installed with "
                      << "--state-dir): the history, periods and password; delete it by hand "
                         "if they are no longer wanted.\n";
    return exitOk;
}

int start(Invocation& invocation) {
    DWORD error = 0;
    Handle service(openService(SERVICE_START | SERVICE_QUERY_STATUS, error));
    if (!service)
        return failed(invocation,
                      error == ERROR_SERVICE_DOES_NOT_EXIST
                          ? "ZephraServe is not installed: 'zephractl service "
                            "install [serve options]' first"
                          : "cannot open the service ZephraServe",
                      error == ERROR_SERVICE_DOES_NOT_EXIST ? ERROR_SUCCESS : error);
    if (!StartServiceW(service, 0, nullptr) && GetLastError() != ERROR_SERVICE_ALREADY_RUNNING)
        return failed(invocation, "cannot start ZephraServe", GetLastError());
    SERVICE_STATUS_PROCESS status{};
    if (!waitFor(service, SERVICE_RUNNING, status))
        return failed(invocation, std::string("ZephraServe did not start (") +
                                      stateName(status.dwCurrentState) + "): " + exitText(status));
    invocation.io.out << "ZephraServe is running (process " << status.dwProcessId << ")\n";
    return exitOk;
}

int status(Invocation& invocation) {
    DWORD error = 0;
    Handle service(openService(SERVICE_QUERY_STATUS, error));
    if (!service) {
        if (error == ERROR_SERVICE_DOES_NOT_EXIST) {
            invocation.io.out << "ZephraServe: not installed\n";
            return exitNotInstalled;
        }
        return failed(invocation, "cannot open the service ZephraServe", error);
    }
    SERVICE_STATUS_PROCESS state{};
    if (!queryState(service, state))
        return failed(invocation, "cannot ask ZephraServe", GetLastError());
    invocation.io.out << "ZephraServe: " << stateName(state.dwCurrentState);
    if (state.dwCurrentState == SERVICE_RUNNING)
        invocation.io.out << " (process " << state.dwProcessId << ")";
    const std::string ended = exitText(state);
    if (state.dwCurrentState == SERVICE_STOPPED && !ended.empty())
        invocation.io.out << ": " << ended;
    invocation.io.out << '\n';
    return state.dwCurrentState == SERVICE_STOPPED ? exitStopped : exitOk;
}

// The settings page's password for the service, in its state folder: the
// Administrators set it, the service (its own SID) reads it.
int passwd(Invocation& invocation, const ServeGiven& serve) {
    if (!runsAsAdministrator())
        return failed(invocation, "passwd sets the service's password for every user of this "
                                  "computer: run it from a command prompt opened as "
                                  "administrator ('zephractl passwd' sets your own serve's)");
    const std::string folder = serve.stateDir.value_or(programDataFolder() + "\\Zephra");
    std::string error;
    if (!makeStateFolder(folder, error))
        return failed(invocation, error);
    return runPasswordCommand(
        {}, folder,
        {invocation.io.in, invocation.io.inIsTerminal, invocation.io.out, invocation.io.err},
        writeServicePasswordFile);
}

} // namespace

int runService(Invocation& invocation) {
    const std::string action = invocation.arguments.empty() ? "" : invocation.arguments.front();
    if (invocation.arguments.size() != 1 ||
        (action != "install" && action != "uninstall" && action != "start" && action != "stop" &&
         action != "status" && action != "passwd" && action != "run"))
        return commandUsageError(invocation, "service",
                                 "expected one of install, uninstall, start, stop, status, passwd");
    const ServeGiven serve = givenOptions(invocation, serveOptionFields());
    const ServiceGiven own = givenOptions(invocation, serviceOwnFields());
    if (action == "passwd" && invocation.options.size() != (serve.stateDir ? 1U : 0U))
        return commandUsageError(invocation, "service",
                                 "'service passwd' takes --state-dir only (the folder that "
                                 "'service install' was given, if it was)");
    if (action != "install" && action != "run" && action != "passwd" &&
        invocation.options.size() != 0)
        return commandUsageError(invocation, "service",
                                 "serve's options go with 'service install' only");
    if (action == "install")
        return install(invocation, serve, own);
    if (action == "uninstall")
        return uninstall(invocation);
    if (action == "start")
        return start(invocation);
    if (action == "status")
        return status(invocation);
    if (action == "passwd")
        return passwd(invocation, serve);
    if (action == "stop") {
        DWORD error = 0;
        Handle service(openService(SERVICE_STOP | SERVICE_QUERY_STATUS, error));
        if (!service)
            return failed(invocation, "cannot open the service ZephraServe", error);
        return stop(invocation, service, false);
    }
    std::string error;
    const GlobalOptions global = invocation.global;
    const auto runServe = [&serve, &global](CliIo& io) {
        Invocation serveInvocation{io, global, {}, {}, {}};
        return runServeWith(serveInvocation, serve);
    };
    if (!runServiceDispatcher(runServe, own.serviceLog.value_or(""), error)) {
        invocation.io.err << "zephractl: service run: " << error << '\n';
        return exitUsage;
    }
    return exitOk;
}

const std::vector<OptionSpec>& serviceOptionSpecs() {
    static const std::vector<OptionSpec> options = [] {
        std::vector<OptionSpec> all = serveOptionSpecs();
        all.push_back(serviceOwnFields().front().spec);
        return all;
    }();
    return options;
}
#endif
