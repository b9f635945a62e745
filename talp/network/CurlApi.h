// The curl functions the engine calls are defined in CurlApi.cpp, which opens libcurl (and
// its TLS, Kerberos, LDAP, SSH ... libraries) on the first call instead of at program start.
#pragma once

#include <string>

namespace talp {
namespace network {

// The shared object opened on first use.
constexpr const char* kCurlLibrary = "libcurl.so.4";

// Names another shared object to open; effective only before the first curl call of the
// process (tests use it to stand for a machine without libcurl).
void setCurlLibraryName(const std::string& name);

// True once libcurl has been opened and all its functions found; never opens it.
bool curlLibraryLoaded();

} // namespace network
} // namespace talp
