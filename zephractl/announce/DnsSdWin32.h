#pragma once

// The few types of Windows' DNS-SD registration (dnsapi.dll, Windows 10 1903
// and later) that AnnouncerWin32.cpp loads at run time, declared here as the
// API documents them: the build needs no SDK that has them, and the program
// starts on a Windows without them.
#include <windows.h>

namespace dnssd {

// DnsServiceRegister / DnsServiceDeRegister accepted the request; the
// completion callback follows.
inline constexpr DWORD requestPending = 9506;
inline constexpr ULONG requestVersion1 = 1;

struct ServiceInstance {
    PWSTR instanceName; // "NAME._http._tcp.local"
    PWSTR hostName;     // "HOST.local"
    DWORD* ip4Address;  // null: the host's addresses
    void* ip6Address;
    WORD port;
    WORD priority;
    WORD weight;
    DWORD propertyCount; // TXT: keys[i]=values[i]
    PWSTR* keys;
    PWSTR* values;
    DWORD interfaceIndex;
};

using RegisterComplete = void(WINAPI*)(DWORD status, void* context, ServiceInstance* instance);

struct RegisterRequest {
    ULONG version;        // requestVersion1
    ULONG interfaceIndex; // 0: every interface
    ServiceInstance* serviceInstance;
    RegisterComplete registerCompletionCallback;
    void* queryContext;
    HANDLE credentials;  // unused: null
    BOOL unicastEnabled; // FALSE: mDNS
};

struct Cancel {
    void* reserved;
};

using ConstructInstanceFunction = ServiceInstance*(WINAPI*)(PCWSTR serviceName, PCWSTR hostName,
                                                            DWORD* ip4, void* ip6, WORD port,
                                                            WORD priority, WORD weight,
                                                            DWORD propertyCount, PCWSTR* keys,
                                                            PCWSTR* values);
using FreeInstanceFunction = void(WINAPI*)(ServiceInstance* instance);
using RegisterFunction = DWORD(WINAPI*)(RegisterRequest* request, Cancel* cancel);
using DeRegisterFunction = DWORD(WINAPI*)(RegisterRequest* request, Cancel* cancel);

} // namespace dnssd
