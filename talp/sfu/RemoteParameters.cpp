/*
 * Turns the server's three JSON texts into the fields of RemoteParameters and decides whether they
 * suffice for a transport. Unusable candidates are dropped one by one, while a bad fingerprint or
 * credential fails the whole parse. Entries are appended to the vectors, so each parse needs a
 * fresh object, and after false the object may be partly filled.
 */
#include "talp/sfu/RemoteParameters.h"

#include "talp/foundation/JsonText.h"
#include "talp/foundation/Log.h"
#include "talp/sfu/SfuWire.h"

#include <algorithm>

namespace talp {
namespace sfu {

using wire::member;
using wire::number;

bool RemoteParameters::parse(const std::string& ice, const std::string& candidatesJson, const std::string& dtls)
{
    rapidjson::Document i, c, d;
    const bool parsed = talp::json::parse(i, ice.c_str(), ice.size()) &&
                        talp::json::parse(c, candidatesJson.c_str(), candidatesJson.size()) &&
                        talp::json::parse(d, dtls.c_str(), dtls.size());
    if (!parsed || !i.IsObject() || !c.IsArray() || !d.IsObject()) {
        return refuse("[sfu] Transport parameters do not parse");
    }
    iceUfrag = member(i, "usernameFragment");
    icePwd = member(i, "password");
    dtlsRole = member(d, "role", "auto");
    // An entry lacking either half is skipped; member() gives "" for an entry that is not an
    // object, so that is skipped too.
    if (d.HasMember("fingerprints") && d["fingerprints"].IsArray())
        for (const auto& f : d["fingerprints"].GetArray())
            if (!member(f, "algorithm").empty() && !member(f, "value").empty())
                fingerprints.emplace_back(member(f, "algorithm"), member(f, "value"));
    for (const auto& e : c.GetArray()) {
        Candidate k;
        k.foundation = member(e, "foundation", "1");
        // An ICE priority is a 32-bit unsigned number.
        k.priority = std::min(std::max(number(e, "priority", 1), 0LL), 4294967295LL);
        k.ip = member(e, "ip", member(e, "address"));
        const long long port = number(e, "port", 0);
        // Checked before narrowing to int: 70000 becomes 0, and the test below then drops the
        // candidate.
        k.port = port > 0 && port <= 65535 ? int(port) : 0;
        k.protocol = member(e, "protocol", "udp");
        k.type = member(e, "type", "host");
        // Values go into session descriptions: nothing that could start another line.
        auto clean = [](const std::string& v) { return v.find_first_of("\r\n ") == std::string::npos; };
        if (k.ip.empty() || k.port <= 0 || k.port > 65535 || !clean(k.ip) || !clean(k.foundation) ||
            !clean(k.protocol) || !clean(k.type))
            continue;
        candidates.push_back(k);
    }
    // Stricter than the check in the loop: empty text fails as well, so a missing usernameFragment
    // or password, which member() reads as "", ends in refusal.
    auto clean = [](const std::string& v) { return !v.empty() && v.find_first_of("\r\n ") == std::string::npos; };
    bool fpOk = !fingerprints.empty();
    for (const auto& f : fingerprints)
        fpOk = fpOk && clean(f.first) && clean(f.second);
    if (!clean(iceUfrag) || !clean(icePwd) || !fpOk || candidates.empty()) {
        return refuse("[sfu] Transport parameters incomplete");
    }
    return true;
}

} // namespace sfu
} // namespace talp
