// Checking the signature of a large update script archive, as the start-up does before its
// scripts may run. Peak memory is the figure that matters: run it under `/usr/bin/time -v`.
// The archive (TALP_BENCH_ARCHIVE_MIB MiB, 500 by default, of pseudo-random bytes, with its
// Ed25519 signature) is made by a first run into TALP_BENCH_ARCHIVE_DIR (default /tmp): that
// run only makes it, so its own memory never counts in a measured run.
#include "game/Classes/startup/ScriptArchiveSignature.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

const unsigned char kPrivateKey[32] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16,
                                       17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};

std::string archivePath()
{
    const char* dir = getenv("TALP_BENCH_ARCHIVE_DIR");
    const char* mib = getenv("TALP_BENCH_ARCHIVE_MIB");
    return std::string(dir ? dir : "/tmp") + "/bench_archive_" + (mib ? mib : "500") + "MiB.zip";
}

size_t archiveBytes()
{
    const char* mib = getenv("TALP_BENCH_ARCHIVE_MIB");
    return size_t(mib ? atol(mib) : 500) << 20;
}

std::string publicKeyHex()
{
    EVP_PKEY* key = EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, kPrivateKey, sizeof(kPrivateKey));
    unsigned char raw[32];
    size_t len = sizeof(raw);
    std::string hex;
    if (key && EVP_PKEY_get_raw_public_key(key, raw, &len) == 1) {
        static const char* digits = "0123456789abcdef";
        for (size_t i = 0; i < len; ++i) {
            hex += digits[raw[i] >> 4];
            hex += digits[raw[i] & 15];
        }
    }
    EVP_PKEY_free(key);
    return hex;
}

bool writeAll(const std::string& path, const std::string& bytes)
{
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return fclose(f) == 0 && ok;
}

// In a child process: its memory is not this one's.
bool makeArchive(const std::string& path)
{
    const pid_t pid = fork();
    if (pid == 0) {
        std::string data(archiveBytes(), '\0');
        uint64_t seed = 88172645463325252ull;
        for (size_t i = 0; i + 8 <= data.size(); i += 8) {
            seed ^= seed << 13;
            seed ^= seed >> 7;
            seed ^= seed << 17;
            for (int b = 0; b < 8; ++b)
                data[i + b] = char(seed >> (8 * b));
        }
        EVP_PKEY* key = EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, kPrivateKey, sizeof(kPrivateKey));
        EVP_MD_CTX* ctx = EVP_MD_CTX_new();
        unsigned char sig[64];
        size_t len = sizeof(sig);
        const bool ok =
            key && ctx && EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key) == 1 &&
            EVP_DigestSign(ctx, sig, &len, reinterpret_cast<const unsigned char*>(data.data()), data.size()) == 1 &&
            writeAll(path, data) && writeAll(path + ".sig", std::string(reinterpret_cast<char*>(sig), len));
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void BM_VerifyLargeArchive(benchmark::State& state)
{
    const std::string path = archivePath();
    struct stat st
    {
    };
    if (stat(path.c_str(), &st) != 0 || size_t(st.st_size) != archiveBytes() || stat((path + ".sig").c_str(), &st)) {
        state.SkipWithError(makeArchive(path) ? "archive made: run again to measure" : "the archive could not be made");
        return;
    }
    const std::string key = publicKeyHex();
    for (auto _ : state) {
        std::string why;
        std::string verified;
        const bool ok = ScriptArchiveSignature::verifyFile(path, key, &why, &verified);
        if (!ok || verified.size() != archiveBytes()) {
            state.SkipWithError(("not verified: " + why).c_str());
            return;
        }
        benchmark::DoNotOptimize(verified.data());
    }
    struct rusage usage
    {
    };
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_rss_MiB"] = double(usage.ru_maxrss) / 1024.0;
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(archiveBytes()));
}
BENCHMARK(BM_VerifyLargeArchive)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
