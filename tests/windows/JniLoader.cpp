// Loads Corvane.dll and Sernova.dll as a Java virtual machine would (LoadLibrary, then each entry
// point by its JNI name) and calls a few entry points through a JNI function table of its own:
// the exports must load, resolve and run on Windows although no Windows JVM is at hand. The
// table provides only the functions these calls use; every other slot reports its number and
// counts as a failure.
//
//   windows_jni_loader LIBRARY_FOLDER present|absent
//
// "absent" expects a machine without a capture library (under Wine: WINEDLLOVERRIDES=wpcap=):
// the driver probe answers false and the adapter scan -1, and nothing crashes.
#include <windows.h>

#include <jni.h>

#include <bit>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <utility>

#include "tests/windows/Figures.h"

using wintest::check;

namespace {

// ---- the fake virtual machine ----

// A Java object of this table: a string, or a class found by name.
struct FakeObject {
    // Holds either the characters of a string or the name passed to FindClass. Strings and classes
    // are the same struct, so a jstring, jclass or jobject made here can be read by textOf.
    std::string text;
};

// push_back on a deque leaves the addresses of earlier elements in place, unlike a vector. Objects
// are never removed, so every handle given to the libraries stays valid until the program ends.
std::deque<FakeObject> objects;  // references stay valid as objects are added
// Set by throwNew and cleared by exceptionClear or by hand in callSernova. noException reads it.
std::string pendingException;    // "class: message" of the exception the natives raised, or ""

// The handle is simply the address of the stored FakeObject.
jobject newObject(std::string text)
{
    objects.push_back(FakeObject{std::move(text)});
    return reinterpret_cast<jobject>(&objects.back());
}

// The object must be a handle made by newObject, because the handle is read back as a FakeObject
// pointer.
const std::string& textOf(jobject object)
{
    return reinterpret_cast<FakeObject*>(object)->text;
}

// Every call adds a new object, so two lookups of the same name give different handles. No class
// is checked to exist.
jclass JNICALL findClass(JNIEnv*, const char* name)
{
    return static_cast<jclass>(newObject(name));
}

// For example, a NullPointerException class with "null string" stores
// "java/lang/NullPointerException: null string", which callSernova compares against. A null
// message leaves only "class: ". A second throw replaces the first.
jint JNICALL throwNew(JNIEnv*, jclass type, const char* message)
{
    pendingException = textOf(type) + ": " + (message != nullptr ? message : "");
    return 0;
}

void JNICALL exceptionClear(JNIEnv*)
{
    pendingException.clear();
}

// Objects live until the program ends, so dropping a local reference has nothing to do.
void JNICALL deleteLocalRef(JNIEnv*, jobject) {}

jstring JNICALL newStringUtf(JNIEnv*, const char* text)
{
    return static_cast<jstring>(newObject(text));
}

// Hands out the stored string's own buffer and reports it as no copy. The pointer lasts as long as
// the object, which here is the whole run.
const char* JNICALL getStringUtfChars(JNIEnv*, jstring text, jboolean* isCopy)
{
    if (isCopy != nullptr) {
        *isCopy = JNI_FALSE;
    }
    return textOf(text).c_str();
}

// Nothing was copied, so there is nothing to release.
void JNICALL releaseStringUtfChars(JNIEnv*, jstring, const char*) {}

// Every slot nobody provided: says which one was called and fails the run.
template <std::size_t Slot>
void* JNICALL unprovided(void*, ...)
{
    // Slot is a template argument, so each table entry gets its own function, and the message
    // names the index that was called.
    std::printf("FAILED: JNI function table slot %zu called, which this table does not provide\n", Slot);
    ++wintest::failures();
    return nullptr;
}

// Treats the table as an array of pointer-sized slots and writes unprovided<N> into slot N for
// every N in the sequence, using a fold over the comma operator.
template <typename Table, std::size_t... Slot>
void fillWithUnprovided(Table& table, std::index_sequence<Slot...>)
{
    void** slots = reinterpret_cast<void**>(&table);
    ((slots[Slot] = reinterpret_cast<void*>(&unprovided<Slot>)), ...);
}

// These are file-scope objects, so the addresses handed to JNI_OnLoad and to the natives stay
// valid for the whole run.
JNINativeInterface_ functions;
JNIEnv_ environment;
JNIInvokeInterface_ invocation;
JavaVM_ machine;

// Whatever version is asked for, it gives the single environment and JNI_OK.
jint JNICALL getEnv(JavaVM*, void** env, jint)
{
    *env = &environment;
    return JNI_OK;
}

// Every slot is filled with a reporting stub first, and then the few provided functions overwrite
// theirs. This must run before any library entry point is called.
void makeVirtualMachine()
{
    // One slot for each pointer-sized member of the table.
    constexpr std::size_t kFunctionSlots = sizeof(JNINativeInterface_) / sizeof(void*);
    fillWithUnprovided(functions, std::make_index_sequence<kFunctionSlots>());
    functions.FindClass = &findClass;
    functions.ThrowNew = &throwNew;
    functions.ExceptionClear = &exceptionClear;
    functions.DeleteLocalRef = &deleteLocalRef;
    functions.NewStringUTF = &newStringUtf;
    functions.GetStringUTFChars = &getStringUtfChars;
    functions.ReleaseStringUTFChars = &releaseStringUtfChars;
    environment.functions = &functions;

    constexpr std::size_t kInvocationSlots = sizeof(JNIInvokeInterface_) / sizeof(void*);
    fillWithUnprovided(invocation, std::make_index_sequence<kInvocationSlots>());
    invocation.GetEnv = &getEnv;
    machine.functions = &invocation;
}

// ---- the libraries ----

class Library {
public:
    // prefix keeps the pointer it is given, not a copy. main passes string literals.
    Library(const std::string& folder, const char* name, const char* javaClass) : prefix(javaClass)
    {
        // A Linux path (as CTest gives it) names the same file on Wine's drive Z:.
        const std::string path = (folder.starts_with("/") ? "Z:" : "") + folder + "\\" + name;
        module = LoadLibraryA(path.c_str());
        std::printf("LoadLibrary %s: %s\n", path.c_str(), module != nullptr ? "loaded" : "FAILED");
        if (module == nullptr) {
            // Read straight after the failed load, so it is LoadLibrary's error code.
            std::printf("  error %lu\n", GetLastError());
        }
    }
    ~Library()
    {
        if (module != nullptr) {
            FreeLibrary(module);
        }
    }
    // Copying is deleted so that a module is freed by one object only.
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    bool loaded() const { return module != nullptr; }

    // The entry point Java_<prefix>_<method>; a missing one fails the run.
    template <typename Function>
    Function entry(const char* method)
    {
        // For example, the prefix com_ethercat_lib_CorvaneJavaJNI with new_1Corvane gives
        // Java_com_ethercat_lib_CorvaneJavaJNI_new_1Corvane. In JNI names, "_1" stands for an
        // underscore of the Java name.
        const std::string name = std::string("Java_") + prefix + "_" + method;
        auto address = GetProcAddress(module, name.c_str());
        check(address != nullptr, ("exported: " + name).c_str());
        // A missing export comes back as a null Function. The callers check the failure count
        // before they call anything.
        return std::bit_cast<Function>(address);
    }

    // The JVM calls JNI_OnLoad first; it must accept the machine and name a JNI version.
    void onLoad()
    {
        using OnLoad = jint(JNICALL*)(JavaVM*, void*);
        auto onLoad = std::bit_cast<OnLoad>(GetProcAddress(module, "JNI_OnLoad"));
        check(onLoad != nullptr, "exported: JNI_OnLoad");
        if (onLoad == nullptr) {
            return;
        }
        // The library gets the fake machine and may call GetEnv through it.
        const jint version = onLoad(&machine, nullptr);
        std::printf("  JNI_OnLoad: 0x%lx\n", static_cast<unsigned long>(version));
        // JNI version numbers grow with each release, so >= accepts 1.2 and every later version.
        check(version >= JNI_VERSION_1_2, "JNI_OnLoad names a JNI version");
    }

private:
    HMODULE module = nullptr;
    const char* prefix;
};

JNIEnv* env()
{
    return &environment;
}

// Does not clear the exception, so one that is left pending also fails every later noException
// call.
bool noException(const char* call)
{
    if (!pendingException.empty()) {
        std::printf("  %s raised %s\n", call, pendingException.c_str());
    }
    return check(pendingException.empty(), call);
}

void callCorvane(Library& corvane, bool captureLibrary)
{
    corvane.onLoad();
    const auto create = corvane.entry<jlong(JNICALL*)(JNIEnv*, jclass)>("new_1Corvane");
    const auto destroy = corvane.entry<void(JNICALL*)(JNIEnv*, jclass, jlong)>("delete_1Corvane");
    const auto levelDebug = corvane.entry<jint(JNICALL*)(JNIEnv*, jclass)>("LogLevel_1Debug_1get");
    const auto setLevel =
        corvane.entry<void(JNICALL*)(JNIEnv*, jclass, jlong, jobject, jint)>("Corvane_1setLoggingLevel");
    const auto probe =
        corvane.entry<jboolean(JNICALL*)(JNIEnv*, jclass, jlong, jobject)>("Corvane_1probeWinPcapDriver");
    const auto scan = corvane.entry<jint(JNICALL*)(JNIEnv*, jclass, jlong, jobject)>(
        "Corvane_1scanEthernetHardwareDevices");
    const auto list = corvane.entry<jlong(JNICALL*)(JNIEnv*, jclass, jlong, jobject)>(
        "Corvane_1getEthernetDevicesDescriptionList");
    const auto size = corvane.entry<jlong(JNICALL*)(JNIEnv*, jclass, jlong, jobject)>(
        "EthernetDevicesDescriptionVector_1size");
    const auto at = corvane.entry<jlong(JNICALL*)(JNIEnv*, jclass, jlong, jobject, jint)>(
        "EthernetDevicesDescriptionVector_1get");
    const auto name = corvane.entry<jstring(JNICALL*)(JNIEnv*, jclass, jlong, jobject)>(
        "EthernetDevicesDescription_1getName");
    const auto description = corvane.entry<jstring(JNICALL*)(JNIEnv*, jclass, jlong, jobject)>(
        "EthernetDevicesDescription_1getDescription");
    const auto dropList =
        corvane.entry<void(JNICALL*)(JNIEnv*, jclass, jlong)>("delete_1EthernetDevicesDescriptionVector");
    // The failure count covers every check so far, so one missing export stops the run here,
    // before a null entry point could be called.
    if (wintest::failures() != 0) {
        return;
    }

    // The native object comes back as a jlong address, where 0 means there is none.
    const jlong self = create(env(), nullptr);
    if (!noException("new Corvane") || !check(self != 0, "new Corvane gives an object")) {
        return;
    }
    const jint debug = levelDebug(env(), nullptr);
    check(debug == 2, "LogLevel.Debug is 2");
    // The jobject argument is null because this table has no Java proxy object to pass.
    setLevel(env(), nullptr, self, nullptr, debug);
    noException("setLoggingLevel");

    const bool probed = probe(env(), nullptr, self, nullptr) == JNI_TRUE;
    std::printf("  probeWinPcapDriver: %s\n", probed ? "true" : "false");
    check(probed == captureLibrary,
          captureLibrary ? "the capture driver is found" : "no capture driver is found");
    const jint adapters = scan(env(), nullptr, self, nullptr);
    std::printf("  scanEthernetHardwareDevices: %ld\n", static_cast<long>(adapters));
    // With a capture library any count from 0 up passes. Without one, only -1 passes.
    check(captureLibrary ? adapters >= 0 : adapters == -1,
          captureLibrary ? "the adapter scan succeeds" : "the adapter scan answers -1");
    noException("probe and scan");

    const jlong vector = list(env(), nullptr, self, nullptr);
    const jlong count = size(env(), nullptr, vector, nullptr);
    // A scan of -1 expects an empty list, for example adapters -1 gives an expected count of 0.
    check(count == (adapters > 0 ? adapters : 0), "the adapter list holds what the scan counted");
    for (jint i = 0; i < static_cast<jint>(count); ++i) {
        const jlong entry = at(env(), nullptr, vector, nullptr, i);
        // name and description return strings made by newStringUtf, so textOf can read them back.
        std::printf("    %s  [%s]\n", textOf(name(env(), nullptr, entry, nullptr)).c_str(),
                    textOf(description(env(), nullptr, entry, nullptr)).c_str());
    }
    // The vector is freed before the Corvane object it was taken from.
    dropList(env(), nullptr, vector);
    destroy(env(), nullptr, self);
    noException("adapter list and delete Corvane");
}

void callSernova(Library& sernova)
{
    sernova.onLoad();
    const auto create = sernova.entry<jlong(JNICALL*)(JNIEnv*, jclass)>("new_1IoLinkLib");
    const auto destroy = sernova.entry<void(JNICALL*)(JNIEnv*, jclass, jlong)>("delete_1IoLinkLib");
    const auto levelOff = sernova.entry<jint(JNICALL*)(JNIEnv*, jclass)>("off_1get");
    const auto connect = sernova.entry<jlong(JNICALL*)(JNIEnv*, jclass, jlong, jobject, jstring)>(
        "IoLinkLib_1connectToMaster");
    const auto result =
        sernova.entry<jboolean(JNICALL*)(JNIEnv*, jclass, jlong, jobject)>("Result_1getResult");
    const auto message =
        sernova.entry<jstring(JNICALL*)(JNIEnv*, jclass, jlong, jobject)>("Result_1getMessage");
    const auto dropResult = sernova.entry<void(JNICALL*)(JNIEnv*, jclass, jlong)>("delete_1Result");
    // Failures from callCorvane count here too, so an earlier failure skips every Sernova call
    // after the exports are resolved.
    if (wintest::failures() != 0) {
        return;
    }

    check(levelOff(env(), nullptr) == 6, "the file log level off is 6");
    const jlong self = create(env(), nullptr);
    if (!noException("new IoLinkLib") || !check(self != 0, "new IoLinkLib gives an object")) {
        return;
    }

    // A port that does not exist: a failed result with a reason, no exception.
    const jlong connected = connect(env(), nullptr, self, nullptr, static_cast<jstring>(newObject("COM97")));
    noException("connectToMaster(COM97)");
    // The native returns the address of a result object, which is freed by delete_1Result once it
    // has been read.
    if (check(connected != 0, "connectToMaster gives a result")) {
        const bool ok = result(env(), nullptr, connected, nullptr) == JNI_TRUE;
        const std::string text = textOf(message(env(), nullptr, connected, nullptr));
        std::printf("  connectToMaster(COM97): %s, \"%s\"\n", ok ? "true" : "false", text.c_str());
        check(!ok && !text.empty(), "connecting to a missing port fails with a reason");
        dropResult(env(), nullptr, connected);
    }

    // A null port name: NullPointerException "null string", no result.
    const jlong refused = connect(env(), nullptr, self, nullptr, nullptr);
    // For a null string the native raises through ThrowNew and returns 0 instead of a result.
    std::printf("  connectToMaster(null): %lld, %s\n", static_cast<long long>(refused),
                pendingException.c_str());
    check(refused == 0 && pendingException == "java/lang/NullPointerException: null string",
          "a null port name raises NullPointerException");
    // Clearing by hand keeps this expected exception from failing the noException call that
    // follows.
    pendingException.clear();
    destroy(env(), nullptr, self);
    noException("delete IoLinkLib");
}

}  // namespace

int main(int argc, char** argv)
{
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    // Exit status 2 marks a usage error, apart from the 0 or 1 that verdict returns.
    if (argc != 3 || (std::strcmp(argv[2], "present") != 0 && std::strcmp(argv[2], "absent") != 0)) {
        std::fprintf(stderr, "usage: %s LIBRARY_FOLDER present|absent\n", argv[0]);
        return 2;
    }
    const bool captureLibrary = std::strcmp(argv[2], "present") == 0;
    makeVirtualMachine();

    // Sernova.dll is loaded even when Corvane.dll fails. Both modules are freed when main returns,
    // in reverse order of construction.
    Library corvane(argv[1], "Corvane.dll", "com_ethercat_lib_CorvaneJavaJNI");
    if (check(corvane.loaded(), "Corvane.dll loads")) {
        callCorvane(corvane, captureLibrary);
    }
    Library sernova(argv[1], "Sernova.dll", "com_tavelin_iolink_lib_IoLinkLibJavaJNI");
    if (check(sernova.loaded(), "Sernova.dll loads")) {
        callSernova(sernova);
    }
    return wintest::verdict();
}
