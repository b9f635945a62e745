// Test certificate authorities made with the openssl command: an authority and a certificate
// for 127.0.0.1 that it issued, and the name OpenSSL's folder lookup gives a certificate.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace test_authority {

inline bool runQuietly(const std::string& command)
{
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// dir/name-ca.pem and -ca.key, an authority whose subject is CN=subject (by default its
// name), and dir/name-peer.pem and -peer.key, a certificate for 127.0.0.1 that it issued.
inline bool make(const std::string& dir, const std::string& name, const std::string& subject = "")
{
    const std::string ec = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
    const std::string p = dir + "/" + name;
    std::error_code made;
    std::filesystem::create_directories(dir, made);
    if (!(std::ofstream(dir + "/san.cnf", std::ios::binary | std::ios::trunc) << "subjectAltName=IP:127.0.0.1\n"))
        return false;
    return runQuietly("openssl req -x509" + ec + " -days 2 -subj /CN=" + (subject.empty() ? name : subject) +
                      " -keyout " + p + "-ca.key -out " + p + "-ca.pem") &&
           runQuietly("openssl req" + ec + " -subj /CN=127.0.0.1 -keyout " + p + "-peer.key -out " + p + "-peer.csr") &&
           runQuietly("openssl x509 -req -days 2 -in " + p + "-peer.csr -CA " + p + "-ca.pem -CAkey " + p +
                      "-ca.key -CAcreateserial -extfile " + dir + "/san.cnf -out " + p + "-peer.pem");
}

// The name OpenSSL's folder lookup gives the certificate: "<subject hash>.0"; "" when unread.
inline std::string hashedName(const std::string& pem)
{
    FILE* out = popen(("openssl x509 -hash -noout -in '" + pem + "'").c_str(), "r");
    if (!out) return "";
    char line[64] = {};
    const bool read = std::fgets(line, sizeof line, out) != nullptr;
    pclose(out);
    std::string hash = read ? line : "";
    while (!hash.empty() && (hash.back() == '\n' || hash.back() == '\r'))
        hash.pop_back();
    return hash.size() == 8 ? hash + ".0" : "";
}

} // namespace test_authority
