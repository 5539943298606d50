// The capture library on Windows, loaded at run time. Every pcap_* function the bus library and
// the primer call is defined here with the capture header's own signature and forwards to
// wpcap.dll, so neither the DLL nor the program imports the capture library: both load and run
// on a machine without it, and then each call answers failure (-1, or no handle, with the error
// text naming the missing library) instead of the process failing to start.
//
// Npcap installs its library in System32\Npcap (loaded from there with its own folder searched
// for its helper DLL); WinPcap, and Npcap in its compatible mode, put wpcap.dll in System32.
// Only functions that every such library implements are forwarded: some export the rest as
// stubs that end the process when called.
#include <pcap/pcap.h>
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr const char* kLibraryName = "wpcap.dll";
constexpr const char* kNpcapFolder = "\\Npcap\\";

// The start of the error text every call answers with when the library is missing.
constexpr const char* kNoLibraryText = "no packet capture library (wpcap.dll) could be loaded";

using ActivateFn = int (*)(pcap_t*);
using CloseFn = void (*)(pcap_t*);
using CompileFn = int (*)(pcap_t*, bpf_program*, const char*, int, bpf_u_int32);
using CreateFn = pcap_t* (*)(const char*, char*);
using FindAllDevsFn = int (*)(pcap_if_t**, char*);
using FindAllDevsExFn = int (*)(const char*, pcap_rmtauth*, pcap_if_t**, char*);
using FreeAllDevsFn = void (*)(pcap_if_t*);
using FreeCodeFn = void (*)(bpf_program*);
using GetErrFn = char* (*)(pcap_t*);
using NextExFn = int (*)(pcap_t*, pcap_pkthdr**, const u_char**);
using SendPacketFn = int (*)(pcap_t*, const u_char*, int);
using SetIntFn = int (*)(pcap_t*, int);
using SetFilterFn = int (*)(pcap_t*, bpf_program*);
using SetNonBlockFn = int (*)(pcap_t*, int, char*);

struct CaptureLibrary {
    HMODULE module = nullptr;
    std::string failure;  // why the library is not there, empty when it is
    ActivateFn activate = nullptr;
    CloseFn close = nullptr;
    CompileFn compile = nullptr;
    CreateFn create = nullptr;
    FindAllDevsFn findAllDevs = nullptr;
    FindAllDevsExFn findAllDevsEx = nullptr;
    FreeAllDevsFn freeAllDevs = nullptr;
    FreeCodeFn freeCode = nullptr;
    GetErrFn getErr = nullptr;
    NextExFn nextEx = nullptr;
    SendPacketFn sendPacket = nullptr;
    SetIntFn setSnaplen = nullptr;
    SetIntFn setPromisc = nullptr;
    SetIntFn setTimeout = nullptr;
    SetFilterFn setFilter = nullptr;
    SetNonBlockFn setNonBlock = nullptr;
};

HMODULE loadFromNpcapFolder()
{
    char system[MAX_PATH] = {};
    const UINT length = GetSystemDirectoryA(system, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return nullptr;
    const std::string path = std::string(system, length) + kNpcapFolder + kLibraryName;
    // The altered search path lets the library find its helper DLL in its own folder.
    return LoadLibraryExA(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

template <typename Function>
void resolve(HMODULE module, const char* name, Function& function)
{
    if (FARPROC address = GetProcAddress(module, name)) {
        // Through the generic function pointer type, which any function pointer converts to.
        function = reinterpret_cast<Function>(reinterpret_cast<void (*)()>(address));
    }
}

CaptureLibrary load()
{
    CaptureLibrary library;
    // A missing library or helper DLL is an answer here, not something to show the user a box for.
    DWORD previousMode = 0;
    SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &previousMode);
    library.module = loadFromNpcapFolder();
    if (library.module == nullptr) library.module = LoadLibraryA(kLibraryName);
    const DWORD loadError = GetLastError();
    SetThreadErrorMode(previousMode, nullptr);
    if (library.module == nullptr) {
        library.failure =
            std::string(kNoLibraryText) + " (Windows error " + std::to_string(loadError) + "); install Npcap";
        return library;
    }
    HMODULE m = library.module;
    resolve(m, "pcap_activate", library.activate);
    resolve(m, "pcap_close", library.close);
    resolve(m, "pcap_compile", library.compile);
    resolve(m, "pcap_create", library.create);
    resolve(m, "pcap_findalldevs", library.findAllDevs);
    resolve(m, "pcap_findalldevs_ex", library.findAllDevsEx);
    resolve(m, "pcap_freealldevs", library.freeAllDevs);
    resolve(m, "pcap_freecode", library.freeCode);
    resolve(m, "pcap_geterr", library.getErr);
    resolve(m, "pcap_next_ex", library.nextEx);
    resolve(m, "pcap_sendpacket", library.sendPacket);
    resolve(m, "pcap_set_snaplen", library.setSnaplen);
    resolve(m, "pcap_set_promisc", library.setPromisc);
    resolve(m, "pcap_set_timeout", library.setTimeout);
    resolve(m, "pcap_setfilter", library.setFilter);
    resolve(m, "pcap_setnonblock", library.setNonBlock);
    return library;
}

// Loaded on first use, once, whichever thread comes first; never unloaded.
const CaptureLibrary& library()
{
    static const CaptureLibrary loaded = load();
    return loaded;
}

// The reason a call cannot be forwarded, copied into the caller's error buffer when it has one.
void explain(char* errbuf, const char* function)
{
    if (errbuf == nullptr) return;
    const CaptureLibrary& l = library();
    if (!l.failure.empty())
        std::snprintf(errbuf, PCAP_ERRBUF_SIZE, "%s", l.failure.c_str());
    else
        std::snprintf(errbuf, PCAP_ERRBUF_SIZE, "%s has no function %s", kLibraryName, function);
}

}  // namespace

extern "C" {

int pcap_findalldevs(pcap_if_t** alldevs, char* errbuf)
{
    if (alldevs != nullptr) *alldevs = nullptr;
    const auto f = library().findAllDevs;
    if (f == nullptr) {
        explain(errbuf, "pcap_findalldevs");
        return PCAP_ERROR;
    }
    return f(alldevs, errbuf);
}

int pcap_findalldevs_ex(const char* source, pcap_rmtauth* auth, pcap_if_t** alldevs, char* errbuf)
{
    const auto f = library().findAllDevsEx;
    // A library without remote capture still lists the local adapters the same source asks for.
    if (f == nullptr && source != nullptr && std::strcmp(source, PCAP_SRC_IF_STRING) == 0 && auth == nullptr)
        return pcap_findalldevs(alldevs, errbuf);
    if (alldevs != nullptr) *alldevs = nullptr;
    if (f == nullptr) {
        explain(errbuf, "pcap_findalldevs_ex");
        return PCAP_ERROR;
    }
    return f(source, auth, alldevs, errbuf);
}

void pcap_freealldevs(pcap_if_t* alldevs)
{
    // A list exists only when the library listed it.
    if (const auto f = library().freeAllDevs; f != nullptr && alldevs != nullptr) f(alldevs);
}

pcap_t* pcap_create(const char* source, char* errbuf)
{
    const auto f = library().create;
    if (f == nullptr) {
        explain(errbuf, "pcap_create");
        return nullptr;
    }
    return f(source, errbuf);
}

// The calls below take a handle, which only a loaded library can have given out; they still
// answer failure rather than jump through a missing address.

int pcap_set_snaplen(pcap_t* p, int snaplen)
{
    const auto f = library().setSnaplen;
    return f != nullptr ? f(p, snaplen) : PCAP_ERROR;
}

int pcap_set_promisc(pcap_t* p, int promisc)
{
    const auto f = library().setPromisc;
    return f != nullptr ? f(p, promisc) : PCAP_ERROR;
}

int pcap_set_timeout(pcap_t* p, int timeoutMs)
{
    const auto f = library().setTimeout;
    return f != nullptr ? f(p, timeoutMs) : PCAP_ERROR;
}

int pcap_activate(pcap_t* p)
{
    const auto f = library().activate;
    return f != nullptr ? f(p) : PCAP_ERROR;
}

int pcap_compile(pcap_t* p, bpf_program* program, const char* expression, int optimize, bpf_u_int32 netmask)
{
    const auto f = library().compile;
    return f != nullptr ? f(p, program, expression, optimize, netmask) : PCAP_ERROR;
}

int pcap_setfilter(pcap_t* p, bpf_program* program)
{
    const auto f = library().setFilter;
    return f != nullptr ? f(p, program) : PCAP_ERROR;
}

void pcap_freecode(bpf_program* program)
{
    if (const auto f = library().freeCode; f != nullptr) f(program);
}

int pcap_setnonblock(pcap_t* p, int nonblock, char* errbuf)
{
    const auto f = library().setNonBlock;
    if (f == nullptr) {
        explain(errbuf, "pcap_setnonblock");
        return PCAP_ERROR;
    }
    return f(p, nonblock, errbuf);
}

int pcap_next_ex(pcap_t* p, pcap_pkthdr** header, const u_char** data)
{
    const auto f = library().nextEx;
    return f != nullptr ? f(p, header, data) : PCAP_ERROR;
}

int pcap_sendpacket(pcap_t* p, const u_char* data, int size)
{
    const auto f = library().sendPacket;
    return f != nullptr ? f(p, data, size) : PCAP_ERROR;
}

char* pcap_geterr(pcap_t* p)
{
    if (const auto f = library().getErr; f != nullptr) return f(p);
    static char missing[] = "the capture library has no function pcap_geterr";
    return missing;
}

void pcap_close(pcap_t* p)
{
    if (const auto f = library().close; f != nullptr && p != nullptr) f(p);
}

}  // extern "C"
