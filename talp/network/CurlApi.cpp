// The curl functions the engine calls, each forwarding to libcurl's own, which is opened with
// the first call. The program links no libcurl: it and the two dozen libraries it needs stay
// out of the start-up. A curl function the engine starts to use must be added here, else the
// link fails. Without libcurl every function fails the way curl reports failure.
#include "talp/network/CurlApi.h"

// The form functions are deprecated in the headers, and these definitions must not warn.
#define CURL_DISABLE_DEPRECATION
// curl declares its option setters and its getter with an enum as the last parameter before
// the "...", and va_start after a parameter of a type that promotes is undefined. Here they
// are defined taking the option as an int, which is passed the same way; the rest of the
// program calls them through curl's declarations.
#define curl_easy_setopt talp_curl_easy_setopt_as_declared
#define curl_easy_getinfo talp_curl_easy_getinfo_as_declared
#define curl_share_setopt talp_curl_share_setopt_as_declared
#include <curl/curl.h>
#undef curl_easy_setopt
#undef curl_easy_getinfo
#undef curl_share_setopt
extern "C" {
CURL_EXTERN CURLcode curl_easy_setopt(CURL* curl, int option, ...);
CURL_EXTERN CURLcode curl_easy_getinfo(CURL* curl, int info, ...);
CURL_EXTERN CURLSHcode curl_share_setopt(CURLSH* share, int option, ...);
}

#include <dlfcn.h>

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <mutex>
#include <vector>

#include "talp/foundation/Log.h"

namespace {

#define TALP_CURL_FUNCTIONS(X)                                                                                         \
    X(global_init)                                                                                                     \
    X(easy_init)                                                                                                       \
    X(easy_cleanup)                                                                                                    \
    X(easy_setopt)                                                                                                     \
    X(easy_perform)                                                                                                    \
    X(easy_getinfo)                                                                                                    \
    X(easy_strerror)                                                                                                   \
    X(easy_escape)                                                                                                     \
    X(free)                                                                                                            \
    X(slist_append)                                                                                                    \
    X(slist_free_all)                                                                                                  \
    X(multi_init)                                                                                                      \
    X(multi_cleanup)                                                                                                   \
    X(multi_add_handle)                                                                                                \
    X(multi_remove_handle)                                                                                             \
    X(multi_perform)                                                                                                   \
    X(multi_wait)                                                                                                      \
    X(multi_info_read)                                                                                                 \
    X(multi_strerror)                                                                                                  \
    X(formadd)                                                                                                         \
    X(formfree)                                                                                                        \
    X(mime_init)                                                                                                       \
    X(mime_addpart)                                                                                                    \
    X(mime_name)                                                                                                       \
    X(mime_data)                                                                                                       \
    X(mime_filedata)                                                                                                   \
    X(mime_type)                                                                                                       \
    X(mime_free)                                                                                                       \
    X(share_init)                                                                                                      \
    X(share_setopt)                                                                                                    \
    X(share_cleanup)                                                                                                   \
    X(version_info)

struct CurlFunctions
{
#define TALP_CURL_MEMBER(name) decltype(&::curl_##name) name = nullptr;
    TALP_CURL_FUNCTIONS(TALP_CURL_MEMBER)
#undef TALP_CURL_MEMBER
};

// What the failing functions answer for a description.
const char* const kUnavailable = "libcurl could not be loaded";

std::mutex& nameMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::string& libraryName()
{
    static std::string name = talp::network::kCurlLibrary;
    return name;
}

std::once_flag gLoadOnce;
std::atomic<const CurlFunctions*> gLoaded{nullptr};

void loadCurl()
{
    std::string name;
    {
        std::lock_guard<std::mutex> lock(nameMutex());
        name = libraryName();
    }
    // Local: its symbols must not stand in for another library's.
    void* handle = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = dlerror();
        talp::logError("CurlApi: cannot load %s (%s); HTTP requests and downloads fail", name.c_str(),
                       why ? why : "unknown error");
        return;
    }
    // Kept for the rest of the process, as curl's global state lives in it.
    static CurlFunctions functions;
#define TALP_CURL_RESOLVE(fn)                                                                                          \
    functions.fn = reinterpret_cast<decltype(functions.fn)>(dlsym(handle, "curl_" #fn));                               \
    if (!functions.fn) {                                                                                               \
        const char* why = dlerror();                                                                                   \
        talp::logError("CurlApi: cannot load %s (no curl_" #fn ": %s); HTTP requests and downloads fail",              \
                       name.c_str(), why ? why : "unknown error");                                                     \
        return;                                                                                                        \
    }
    TALP_CURL_FUNCTIONS(TALP_CURL_RESOLVE)
#undef TALP_CURL_RESOLVE
    gLoaded.store(&functions, std::memory_order_release);
}

// Opens libcurl on the first call; null when it cannot be used.
const CurlFunctions* curlApi()
{
    std::call_once(gLoadOnce, loadCurl);
    return gLoaded.load(std::memory_order_acquire);
}

// For functions that release what curl made: before libcurl is open nothing of curl's exists,
// so they need not open it.
const CurlFunctions* loadedCurlApi()
{
    return gLoaded.load(std::memory_order_acquire);
}

using AnyFunction = void (*)(void);

} // namespace

namespace talp {
namespace network {

void setCurlLibraryName(const std::string& name)
{
    std::lock_guard<std::mutex> lock(nameMutex());
    libraryName() = name;
}

bool curlLibraryLoaded()
{
    return loadedCurlApi() != nullptr;
}

} // namespace network
} // namespace talp

extern "C" {

CURLcode curl_global_init(long flags)
{
    const CurlFunctions* f = curlApi();
    return f ? f->global_init(flags) : CURLE_FAILED_INIT;
}

CURL* curl_easy_init(void)
{
    const CurlFunctions* f = curlApi();
    return f ? f->easy_init() : nullptr;
}

void curl_easy_cleanup(CURL* curl)
{
    if (const CurlFunctions* f = loadedCurlApi()) f->easy_cleanup(curl);
}

// The one value's type follows from the option's number range, as curl itself reads it.
CURLcode curl_easy_setopt(CURL* curl, int option, ...)
{
    const CurlFunctions* f = curlApi();
    if (!f) return CURLE_FAILED_INIT;
    va_list args;
    va_start(args, option);
    CURLcode code;
    if (option < CURLOPTTYPE_OBJECTPOINT)
        code = f->easy_setopt(curl, option, va_arg(args, long));
    else if (option < CURLOPTTYPE_FUNCTIONPOINT)
        code = f->easy_setopt(curl, option, va_arg(args, void*));
    else if (option < CURLOPTTYPE_OFF_T)
        code = f->easy_setopt(curl, option, va_arg(args, AnyFunction));
    else if (option < CURLOPTTYPE_BLOB)
        code = f->easy_setopt(curl, option, va_arg(args, curl_off_t));
    else
        code = f->easy_setopt(curl, option, va_arg(args, void*));
    va_end(args);
    return code;
}

CURLcode curl_easy_perform(CURL* curl)
{
    const CurlFunctions* f = curlApi();
    return f ? f->easy_perform(curl) : CURLE_FAILED_INIT;
}

// Every piece of information is read through one pointer.
CURLcode curl_easy_getinfo(CURL* curl, int info, ...)
{
    const CurlFunctions* f = curlApi();
    if (!f) return CURLE_FAILED_INIT;
    va_list args;
    va_start(args, info);
    void* out = va_arg(args, void*);
    va_end(args);
    return f->easy_getinfo(curl, info, out);
}

const char* curl_easy_strerror(CURLcode code)
{
    const CurlFunctions* f = curlApi();
    return f ? f->easy_strerror(code) : kUnavailable;
}

char* curl_easy_escape(CURL* curl, const char* text, int length)
{
    const CurlFunctions* f = curlApi();
    return f ? f->easy_escape(curl, text, length) : nullptr;
}

void curl_free(void* p)
{
    if (const CurlFunctions* f = loadedCurlApi()) f->free(p);
}

curl_slist* curl_slist_append(curl_slist* list, const char* text)
{
    const CurlFunctions* f = curlApi();
    return f ? f->slist_append(list, text) : nullptr;
}

void curl_slist_free_all(curl_slist* list)
{
    if (const CurlFunctions* f = loadedCurlApi()) f->slist_free_all(list);
}

CURLM* curl_multi_init(void)
{
    const CurlFunctions* f = curlApi();
    return f ? f->multi_init() : nullptr;
}

CURLMcode curl_multi_cleanup(CURLM* multi)
{
    const CurlFunctions* f = loadedCurlApi();
    return f ? f->multi_cleanup(multi) : CURLM_BAD_HANDLE;
}

CURLMcode curl_multi_add_handle(CURLM* multi, CURL* curl)
{
    const CurlFunctions* f = curlApi();
    return f ? f->multi_add_handle(multi, curl) : CURLM_BAD_HANDLE;
}

CURLMcode curl_multi_remove_handle(CURLM* multi, CURL* curl)
{
    const CurlFunctions* f = loadedCurlApi();
    return f ? f->multi_remove_handle(multi, curl) : CURLM_BAD_HANDLE;
}

CURLMcode curl_multi_perform(CURLM* multi, int* running)
{
    const CurlFunctions* f = curlApi();
    return f ? f->multi_perform(multi, running) : CURLM_BAD_HANDLE;
}

CURLMcode curl_multi_wait(CURLM* multi, struct curl_waitfd extraFds[], unsigned int extraCount, int timeoutMs,
                          int* ready)
{
    const CurlFunctions* f = curlApi();
    return f ? f->multi_wait(multi, extraFds, extraCount, timeoutMs, ready) : CURLM_BAD_HANDLE;
}

CURLMsg* curl_multi_info_read(CURLM* multi, int* queued)
{
    const CurlFunctions* f = curlApi();
    if (!f) {
        if (queued) *queued = 0;
        return nullptr;
    }
    return f->multi_info_read(multi, queued);
}

const char* curl_multi_strerror(CURLMcode code)
{
    const CurlFunctions* f = curlApi();
    return f ? f->multi_strerror(code) : kUnavailable;
}

// A variadic list cannot be passed on, so the (option, value) pairs go to curl as one
// CURLFORM_ARRAY, which takes every option but another array. Length options carry their
// number in the value pointer, as curl documents for arrays.
CURLFORMcode curl_formadd(struct curl_httppost** first, struct curl_httppost** last, ...)
{
    const CurlFunctions* f = curlApi();
    if (!f) return CURL_FORMADD_DISABLED;
    std::vector<curl_forms> forms;
    va_list args;
    va_start(args, last);
    for (bool more = true; more;) {
        const CURLformoption option = CURLformoption(va_arg(args, int));
        switch (option) {
        case CURLFORM_END:
            more = false;
            break;
        case CURLFORM_ARRAY:
            for (const curl_forms* a = va_arg(args, const curl_forms*); a && a->option != CURLFORM_END; ++a)
                forms.push_back(*a);
            break;
        case CURLFORM_NAMELENGTH:
        case CURLFORM_CONTENTSLENGTH:
        case CURLFORM_BUFFERLENGTH:
            forms.push_back({option, reinterpret_cast<const char*>(size_t(va_arg(args, long)))});
            break;
        case CURLFORM_CONTENTLEN:
            forms.push_back({option, reinterpret_cast<const char*>(size_t(va_arg(args, curl_off_t)))});
            break;
        case CURLFORM_COPYNAME:
        case CURLFORM_PTRNAME:
        case CURLFORM_COPYCONTENTS:
        case CURLFORM_PTRCONTENTS:
        case CURLFORM_FILECONTENT:
        case CURLFORM_FILE:
        case CURLFORM_BUFFER:
        case CURLFORM_BUFFERPTR:
        case CURLFORM_CONTENTTYPE:
        case CURLFORM_CONTENTHEADER:
        case CURLFORM_FILENAME:
        case CURLFORM_STREAM:
            forms.push_back({option, static_cast<const char*>(va_arg(args, void*))});
            break;
        default:
            // Its value's width is unknown: curl is handed the option alone and refuses it.
            forms.push_back({option, nullptr});
            more = false;
            break;
        }
    }
    va_end(args);
    forms.push_back({CURLFORM_END, nullptr});
    return f->formadd(first, last, CURLFORM_ARRAY, forms.data(), CURLFORM_END);
}

void curl_formfree(struct curl_httppost* form)
{
    if (const CurlFunctions* f = loadedCurlApi()) f->formfree(form);
}

curl_mime* curl_mime_init(CURL* curl)
{
    const CurlFunctions* f = curlApi();
    return f ? f->mime_init(curl) : nullptr;
}

curl_mimepart* curl_mime_addpart(curl_mime* mime)
{
    const CurlFunctions* f = curlApi();
    return f ? f->mime_addpart(mime) : nullptr;
}

CURLcode curl_mime_name(curl_mimepart* part, const char* name)
{
    const CurlFunctions* f = curlApi();
    return f ? f->mime_name(part, name) : CURLE_FAILED_INIT;
}

CURLcode curl_mime_data(curl_mimepart* part, const char* data, size_t size)
{
    const CurlFunctions* f = curlApi();
    return f ? f->mime_data(part, data, size) : CURLE_FAILED_INIT;
}

CURLcode curl_mime_filedata(curl_mimepart* part, const char* path)
{
    const CurlFunctions* f = curlApi();
    return f ? f->mime_filedata(part, path) : CURLE_FAILED_INIT;
}

CURLcode curl_mime_type(curl_mimepart* part, const char* type)
{
    const CurlFunctions* f = curlApi();
    return f ? f->mime_type(part, type) : CURLE_FAILED_INIT;
}

void curl_mime_free(curl_mime* mime)
{
    if (const CurlFunctions* f = loadedCurlApi()) f->mime_free(mime);
}

CURLSH* curl_share_init(void)
{
    const CurlFunctions* f = curlApi();
    return f ? f->share_init() : nullptr;
}

// As curl reads them: what to share as an int, the lock hooks as functions, else a pointer.
CURLSHcode curl_share_setopt(CURLSH* share, int option, ...)
{
    const CurlFunctions* f = curlApi();
    if (!f) return CURLSHE_NOT_BUILT_IN;
    va_list args;
    va_start(args, option);
    CURLSHcode code;
    if (option == CURLSHOPT_SHARE || option == CURLSHOPT_UNSHARE)
        code = f->share_setopt(share, option, va_arg(args, int));
    else if (option == CURLSHOPT_LOCKFUNC || option == CURLSHOPT_UNLOCKFUNC)
        code = f->share_setopt(share, option, va_arg(args, AnyFunction));
    else
        code = f->share_setopt(share, option, va_arg(args, void*));
    va_end(args);
    return code;
}

CURLSHcode curl_share_cleanup(CURLSH* share)
{
    const CurlFunctions* f = loadedCurlApi();
    return f ? f->share_cleanup(share) : CURLSHE_INVALID;
}

curl_version_info_data* curl_version_info(CURLversion age)
{
    const CurlFunctions* f = curlApi();
    return f ? f->version_info(age) : nullptr;
}

} // extern "C"
