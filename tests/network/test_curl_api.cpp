// The engine's curl functions, which open libcurl on first use, against the loopback peer:
// each kind of option value (long, pointer, list, function, curl_off_t) and of information
// reaches libcurl intact, every form option arrives in the multipart body, curl's own form
// errors come back, and without libcurl each call fails as curl reports failure, with one
// log line and no crash.
#define CURL_DISABLE_DEPRECATION
#include "PeerProcess.h"

#include "talp/foundation/Log.h"
#include "talp/network/CurlApi.h"
#include "talp/network/HttpClient.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <mutex>

using namespace talp::network;

namespace {

// Serves as both write and header callback; out is the string set as WRITEDATA or HEADERDATA. The
// data has no closing zero, so the length must be used. Returning anything but size * count would
// make libcurl break off the transfer.
size_t appendText(char* data, size_t size, size_t count, void* out)
{
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

// The peer and its log are shared by all cases of the suite, while each case gets its own easy
// handle, so options set in one case can't leak into the next.
class CurlApiTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        logPath = new std::string(testFile("curl_api_peer.log"));
        // The name holds the process id, which the system can hand out again, so a file left by an
        // earlier run is removed before the peer starts logging.
        std::remove(logPath->c_str());
        peer = new PeerProcess("http_peer.py", {"--log", *logPath});
    }
    static void TearDownTestSuite()
    {
        delete peer;
        delete logPath;
    }
    void SetUp() override
    {
        // The port is parsed from the peer's first line of output, and atoi gives 0 when there is
        // no number in it.
        ASSERT_GT(peer->port, 0);
        // This call makes a handle and so opens libcurl if nothing has yet; the loaded check has
        // to come after it.
        curl = curl_easy_init();
        ASSERT_NE(curl, nullptr);
        EXPECT_TRUE(curlLibraryLoaded());
        // No 100-continue wait: the peer answers HTTP/1.0.
        noExpect = curl_slist_append(nullptr, "Expect:");
        ASSERT_NE(noExpect, nullptr);
        // These calls are variadic, so the compiler converts nothing: numbers need the L suffix to
        // arrive as long. body and headers are members because libcurl keeps their addresses for
        // the whole life of the handle.
        ASSERT_EQ(curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, appendText), CURLE_OK);
        ASSERT_EQ(curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body), CURLE_OK);
        ASSERT_EQ(curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, appendText), CURLE_OK);
        ASSERT_EQ(curl_easy_setopt(curl, CURLOPT_HEADERDATA, &headers), CURLE_OK);
        ASSERT_EQ(curl_easy_setopt(curl, CURLOPT_TIMEOUT, 20L), CURLE_OK);
        ASSERT_EQ(curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L), CURLE_OK);
    }
    void TearDown() override
    {
        // The handle goes first, since it may still point to the header list, which libcurl does
        // not copy.
        curl_easy_cleanup(curl);
        curl_slist_free_all(noExpect);
    }

    std::string url(const std::string& path) const { return peer->url("http", path); }

    static PeerProcess* peer;
    static std::string* logPath;
    CURL* curl = nullptr;
    curl_slist* noExpect = nullptr;
    std::string body;
    std::string headers;
};

PeerProcess* CurlApiTest::peer = nullptr;
std::string* CurlApiTest::logPath = nullptr;

TEST_F(CurlApiTest, EachKindOfOptionAndInformationReachesLibcurl)
{
    const std::string target = url("/echo/options");
    // The tag is compared by address further down, which shows that the pointer itself went in and
    // came back, not just equal text.
    char privateTag[] = "tag";
    curl_slist* list = curl_slist_append(nullptr, "X-Listed: one");
    list = curl_slist_append(list, "Expect:");
    // Only the first five bytes go out: the size comes as a curl_off_t.
    const char payload[] = "abcdefgh";
    // libcurl copies the address, method and agent strings, but POSTFIELDS keeps only the pointer,
    // so payload must live until the transfer is over.
    ASSERT_EQ(curl_easy_setopt(curl, CURLOPT_URL, target.c_str()), CURLE_OK);
    // Changes only the method word. POSTFIELDS is what makes the request carry a body.
    ASSERT_EQ(curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, "PUT"), CURLE_OK);
    ASSERT_EQ(curl_easy_setopt(curl, CURLOPT_POSTFIELDS, payload), CURLE_OK);
    ASSERT_EQ(curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(5)), CURLE_OK);
    ASSERT_EQ(curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list), CURLE_OK);
    ASSERT_EQ(curl_easy_setopt(curl, CURLOPT_USERAGENT, "forwarded-agent/1"), CURLE_OK);
    ASSERT_EQ(curl_easy_setopt(curl, CURLOPT_PRIVATE, privateTag), CURLE_OK);
    ASSERT_EQ(curl_easy_perform(curl), CURLE_OK) << headers;

    for (const char* line : {"method=PUT\n", "path=/echo/options\n", "length=5\n", "header:x-listed=one\n",
                             "header:user-agent=forwarded-agent/1\n"})
        EXPECT_NE(body.find(line), std::string::npos) << line << "\n" << body;
    // The body comes last in the peer's echo, so comparing to the end also proves that nothing
    // after the fifth byte was sent.
    EXPECT_EQ(body.substr(body.find("body=")), "body=abcde");
    EXPECT_EQ(body.find("header:expect"), std::string::npos) << body;
    EXPECT_NE(headers.find("X-Peer: echo"), std::string::npos) << headers;

    // The start values differ from the expected ones, so a call that reports success without
    // writing its result is caught.
    long code = 0;
    curl_off_t downloaded = -1;
    char* tag = nullptr;
    char* effective = nullptr;
    double seconds = -1;
    EXPECT_EQ(curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code), CURLE_OK);
    EXPECT_EQ(curl_easy_getinfo(curl, CURLINFO_SIZE_DOWNLOAD_T, &downloaded), CURLE_OK);
    EXPECT_EQ(curl_easy_getinfo(curl, CURLINFO_PRIVATE, &tag), CURLE_OK);
    EXPECT_EQ(curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &effective), CURLE_OK);
    EXPECT_EQ(curl_easy_getinfo(curl, CURLINFO_TOTAL_TIME, &seconds), CURLE_OK);
    EXPECT_EQ(code, 200);
    EXPECT_EQ(downloaded, curl_off_t(body.size()));
    EXPECT_EQ(tag, privateTag);
    EXPECT_EQ(std::string(effective ? effective : ""), target);
    EXPECT_GE(seconds, 0.0);
    // Puts the fixture's list in place before the case's own list is freed; otherwise the handle
    // would keep a dangling pointer into the next transfer.
    ASSERT_EQ(curl_easy_setopt(curl, CURLOPT_HTTPHEADER, noExpect), CURLE_OK);
    curl_slist_free_all(list);

    // A long that changes the outcome: an error answer fails the transfer.
    body.clear();
    const std::string missing = url("/status/404");
    ASSERT_EQ(curl_easy_setopt(curl, CURLOPT_URL, missing.c_str()), CURLE_OK);
    // A null method drops the PUT, and HTTPGET turns the handle back from sending a body. Without
    // both, the settings of the first transfer would carry over.
    ASSERT_EQ(curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, nullptr), CURLE_OK);
    ASSERT_EQ(curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L), CURLE_OK);
    ASSERT_EQ(curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L), CURLE_OK);
    EXPECT_EQ(curl_easy_perform(curl), CURLE_HTTP_RETURNED_ERROR);
    EXPECT_STREQ(curl_easy_strerror(CURLE_HTTP_RETURNED_ERROR), "HTTP response code said error");
    ASSERT_EQ(curl_easy_setopt(curl, CURLOPT_FAILONERROR, 0L), CURLE_OK);

    // A curl_off_t beyond 32 bits arrives whole in the Range header.
    const std::string resumed = url("/echo/resume");
    ASSERT_EQ(curl_easy_setopt(curl, CURLOPT_URL, resumed.c_str()), CURLE_OK);
    // The value is above 4294967296; cut to 32 bits it would show up as 705032705.
    ASSERT_EQ(curl_easy_setopt(curl, CURLOPT_RESUME_FROM_LARGE, curl_off_t(5000000001LL)), CURLE_OK);
    // The result is ignored on purpose: an answer that does not honour the range may fail the
    // transfer, and only the request line in the peer's log matters here.
    curl_easy_perform(curl);
    EXPECT_NE(readFile(*logPath).find("GET /echo/resume range=bytes=5000000001-\n"), std::string::npos)
        << readFile(*logPath);

    // Options curl refuses are still refused.
    EXPECT_EQ(curl_easy_setopt(curl, CURLoption(CURLOPTTYPE_LONG + 9999), 1L), CURLE_UNKNOWN_OPTION);
    EXPECT_EQ(curl_easy_setopt(curl, CURLOPT_SSLVERSION, 999L), CURLE_BAD_FUNCTION_ARGUMENT);

    // Length 0 tells curl to measure the string. The result belongs to the caller and must go back
    // through curl_free.
    char* escaped = curl_easy_escape(curl, "a b&c", 0);
    ASSERT_NE(escaped, nullptr);
    EXPECT_STREQ(escaped, "a%20b%26c");
    curl_free(escaped);
}

TEST_F(CurlApiTest, MultiHandleRunsATransfer)
{
    const std::string target = url("/file/3000");
    ASSERT_EQ(curl_easy_setopt(curl, CURLOPT_URL, target.c_str()), CURLE_OK);
    CURLM* multi = curl_multi_init();
    ASSERT_NE(multi, nullptr);
    ASSERT_EQ(curl_multi_add_handle(multi, curl), CURLM_OK);
    int running = 1;
    // Starts as a failure, so the final check passes only if a DONE message really delivered
    // CURLE_OK.
    CURLcode result = CURLE_FAILED_INIT;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // running starts at 1 to enter the loop. In the last round it drops to 0, the messages are
    // still read, and the wait is skipped. The time limit keeps a stuck transfer from hanging the
    // test.
    while (running > 0 && std::chrono::steady_clock::now() < end) {
        ASSERT_EQ(curl_multi_perform(multi, &running), CURLM_OK);
        int left = 0;
        while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
            // The result is copied at once, because the message belongs to the multi handle and
            // doesn't outlive it.
            if (msg->msg == CURLMSG_DONE) result = msg->data.result;
        }
        if (running > 0) {
            // Sleeps until there is activity, for at most 100 ms, instead of spinning.
            ASSERT_EQ(curl_multi_wait(multi, nullptr, 0, 100, nullptr), CURLM_OK);
        }
    }
    EXPECT_EQ(result, CURLE_OK);
    // The pattern starts 3, 10, 17 and repeats only after 251 bytes, so lost or swapped blocks
    // show up.
    EXPECT_EQ(body, peerContent(3000));
    // The easy handle is taken out before the multi handle goes, since TearDown still has to clean
    // it up.
    EXPECT_EQ(curl_multi_remove_handle(multi, curl), CURLM_OK);
    EXPECT_EQ(curl_multi_cleanup(multi), CURLM_OK);
    EXPECT_STREQ(curl_multi_strerror(CURLM_BAD_HANDLE), "Invalid multi handle");
}

TEST_F(CurlApiTest, EveryFormOptionArrivesInTheMultipartBody)
{
    // The inner block closes the stream, so the text is on disk before curl reads the file.
    const std::string file = testFile("form-part.txt");
    {
        std::ofstream out(file, std::ios::binary);
        out << "file body";
    }
    // curl sends only the last part of the path as the file name.
    const std::string fileName = file.substr(file.rfind('/') + 1);
    curl_slist* partHeaders = curl_slist_append(nullptr, "X-Part: one");
    const curl_forms arrayed[] = {
        {CURLFORM_COPYNAME, "arrayed"}, {CURLFORM_COPYCONTENTS, "from an array"}, {CURLFORM_END, nullptr}};
    // Both must start as null. Each successful curl_formadd appends to the list and moves last, so
    // the parts go out in the order they were added.
    curl_httppost* first = nullptr;
    curl_httppost* last = nullptr;

    // code is the result of a curl_formadd call made while the array below is being filled, so the
    // table itself builds the form, row by row.
    struct Part
    {
        const char* what;
        CURLFORMcode code;
        // Texts the body must hold for the part.
        std::vector<std::string> expected;
    };
    // The lengths are shorter than the texts to prove that they arrive: 7 cuts "lengthy name" to
    // "lengthy", 4 leaves "0123", 3 leaves "abc" and "xyz". CONTENTLEN takes a curl_off_t where
    // the older length options take a long. Contents given by pointer are not copied, which works
    // here because literals live on.
    const Part parts[] = {
        {"copied name and contents",
         curl_formadd(&first, &last, CURLFORM_COPYNAME, "plain", CURLFORM_COPYCONTENTS, "value", CURLFORM_END),
         {"name=\"plain\"\r\n\r\nvalue\r\n"}},
        {"name and contents cut by long lengths",
         curl_formadd(&first, &last, CURLFORM_PTRNAME, "lengthy name", CURLFORM_NAMELENGTH, 7L, CURLFORM_COPYCONTENTS,
                      "0123456789", CURLFORM_CONTENTSLENGTH, 4L, CURLFORM_END),
         {"name=\"lengthy\"\r\n\r\n0123\r\n"}},
        {"contents cut by a curl_off_t length",
         curl_formadd(&first, &last, CURLFORM_COPYNAME, "large", CURLFORM_PTRCONTENTS, "abcdefgh", CURLFORM_CONTENTLEN,
                      curl_off_t(3), CURLFORM_END),
         {"name=\"large\"\r\n\r\nabc\r\n"}},
        {"a file with its type",
         curl_formadd(&first, &last, CURLFORM_COPYNAME, "upload", CURLFORM_FILE, file.c_str(), CURLFORM_CONTENTTYPE,
                      "text/plain", CURLFORM_END),
         {"name=\"upload\"; filename=\"" + fileName + "\"", "Content-Type: text/plain", "\r\n\r\nfile body\r\n"}},
        {"a file under another name",
         curl_formadd(&first, &last, CURLFORM_COPYNAME, "renamed", CURLFORM_FILE, file.c_str(), CURLFORM_FILENAME,
                      "other.txt", CURLFORM_END),
         {"name=\"renamed\"; filename=\"other.txt\""}},
        {"a buffer with a long length and part headers",
         curl_formadd(&first, &last, CURLFORM_COPYNAME, "buffer", CURLFORM_BUFFER, "named.bin", CURLFORM_BUFFERPTR,
                      "xyz123", CURLFORM_BUFFERLENGTH, 3L, CURLFORM_CONTENTHEADER, partHeaders, CURLFORM_END),
         {"name=\"buffer\"; filename=\"named.bin\"", "X-Part: one", "\r\n\r\nxyz\r\n"}},
        {"the caller's own array",
         curl_formadd(&first, &last, CURLFORM_ARRAY, arrayed, CURLFORM_END),
         {"name=\"arrayed\"\r\n\r\nfrom an array\r\n"}},
    };
    for (const Part& p : parts)
        EXPECT_EQ(p.code, CURL_FORMADD_OK) << p.what;

    // curl's own refusals, which add nothing.
    const curl_forms nested[] = {{CURLFORM_ARRAY, reinterpret_cast<const char*>(arrayed)}, {CURLFORM_END, nullptr}};
    // These calls use the same list as the good parts, so that anything a refused call left behind
    // would be sent and found by the name checks after the transfer.
    const struct
    {
        const char* what;
        CURLFORMcode code;
        CURLFORMcode expected;
    } refusals[] = {
        {"a name twice",
         curl_formadd(&first, &last, CURLFORM_COPYNAME, "a", CURLFORM_COPYNAME, "b", CURLFORM_COPYCONTENTS, "c",
                      CURLFORM_END),
         CURL_FORMADD_OPTION_TWICE},
        {"an array in an array", curl_formadd(&first, &last, CURLFORM_ARRAY, nested, CURLFORM_END),
         CURL_FORMADD_ILLEGAL_ARRAY},
        {"an unknown option", curl_formadd(&first, &last, CURLFORM_COPYNAME, "u", CURLFORM_OBSOLETE, CURLFORM_END),
         CURL_FORMADD_UNKNOWN_OPTION},
        {"a name alone", curl_formadd(&first, &last, CURLFORM_COPYNAME, "alone", CURLFORM_END),
         CURL_FORMADD_INCOMPLETE},
    };
    for (const auto& r : refusals)
        EXPECT_EQ(r.code, r.expected) << r.what;

    const std::string target = url("/echo/form");
    ASSERT_EQ(curl_easy_setopt(curl, CURLOPT_URL, target.c_str()), CURLE_OK);
    ASSERT_EQ(curl_easy_setopt(curl, CURLOPT_HTTPHEADER, noExpect), CURLE_OK);
    // Makes the request a POST. The handle refers to the list without copying it, so the list may
    // be freed only after the transfer.
    ASSERT_EQ(curl_easy_setopt(curl, CURLOPT_HTTPPOST, first), CURLE_OK);
    ASSERT_EQ(curl_easy_perform(curl), CURLE_OK) << headers;
    EXPECT_NE(body.find("method=POST\n"), std::string::npos) << body;
    EXPECT_NE(body.find("header:content-type=multipart/form-data; boundary="), std::string::npos) << body;
    for (const Part& p : parts)
        for (const std::string& text : p.expected)
            EXPECT_NE(body.find(text), std::string::npos) << p.what << ": " << text << "\n" << body;
    for (const char* refused : {"name=\"a\"", "name=\"u\"", "name=\"alone\""})
        EXPECT_EQ(body.find(refused), std::string::npos) << refused << "\n" << body;
    // Seven parts, each opened by the boundary, and the closing one.
    size_t boundaries = 0;
    // There are eight boundary lines, but the first follows "body=" directly, without a line break
    // before it. That leaves six openings and the closing one: 7.
    for (size_t at = body.find("\r\n--"); at != std::string::npos; at = body.find("\r\n--", at + 1))
        ++boundaries;
    EXPECT_EQ(boundaries, 7u) << body;

    // The form goes before partHeaders, which its buffer part refers to.
    curl_formfree(first);
    curl_slist_free_all(partHeaders);
    std::remove(file.c_str());
}

// Lines written through the engine's log while a case runs.
std::mutex gLogMutex;
// Guarded by gLogMutex, as the engine may log from a thread other than the one that runs the
// checks.
std::string gLogged;

void keepLogLine(const char* text)
{
    std::lock_guard<std::mutex> lock(gLogMutex);
    gLogged += text;
}

// Runs in a process of its own, where no curl function has been called yet; writes what went
// wrong to standard error and exits with the number of failed checks.
void callEverythingWithoutLibcurl()
{
    // Must come before any curl call, since the library is opened on first use. The forwarder is
    // set equally early so that it catches the line about the failed load.
    setCurlLibraryName("libcurl-absent.so.4");
    talp::setLogForwarder(keepLogLine);
    std::string failures;
    // Collects failures instead of stopping, so one run reports every call that misbehaves.
    auto check = [&failures](bool ok, const char* what) {
        if (!ok) failures += std::string("failed: ") + what + "\n";
    };

    curl_easy_cleanup(nullptr);
    check(curl_global_init(CURL_GLOBAL_ALL) == CURLE_FAILED_INIT, "curl_global_init");
    check(curl_easy_init() == nullptr, "curl_easy_init");
    // Real libcurl answers a null handle with CURLE_BAD_FUNCTION_ARGUMENT, so CURLE_FAILED_INIT
    // shows that the answer comes from the missing library.
    check(curl_easy_setopt(nullptr, CURLOPT_URL, "http://127.0.0.1:9/") == CURLE_FAILED_INIT, "curl_easy_setopt");
    check(curl_easy_perform(nullptr) == CURLE_FAILED_INIT, "curl_easy_perform");
    // The 7 must survive: a failed query leaves the caller's variable alone.
    long code = 7;
    check(curl_easy_getinfo(nullptr, CURLINFO_RESPONSE_CODE, &code) == CURLE_FAILED_INIT && code == 7,
          "curl_easy_getinfo");
    // Callers print this text directly, so it must not be null even without the library.
    check(curl_easy_strerror(CURLE_OK) != nullptr, "curl_easy_strerror");
    check(curl_easy_escape(nullptr, "a b", 0) == nullptr, "curl_easy_escape");
    check(curl_slist_append(nullptr, "X: y") == nullptr, "curl_slist_append");
    check(curl_multi_init() == nullptr, "curl_multi_init");
    check(curl_multi_add_handle(nullptr, nullptr) == CURLM_BAD_HANDLE, "curl_multi_add_handle");
    int running = 5;
    check(curl_multi_perform(nullptr, &running) == CURLM_BAD_HANDLE, "curl_multi_perform");
    check(curl_multi_wait(nullptr, nullptr, 0, 0, nullptr) == CURLM_BAD_HANDLE, "curl_multi_wait");
    // The count has to be set to 0, not left at 5, so that a caller who loops while messages
    // remain comes to an end.
    int left = 5;
    check(curl_multi_info_read(nullptr, &left) == nullptr && left == 0, "curl_multi_info_read");
    check(curl_multi_strerror(CURLM_OK) != nullptr, "curl_multi_strerror");
    check(curl_multi_remove_handle(nullptr, nullptr) == CURLM_BAD_HANDLE, "curl_multi_remove_handle");
    check(curl_multi_cleanup(nullptr) == CURLM_BAD_HANDLE, "curl_multi_cleanup");
    curl_httppost* first = nullptr;
    curl_httppost* last = nullptr;
    // curl's own code for a build without form support. The list must stay empty, so first is
    // still null.
    check(curl_formadd(&first, &last, CURLFORM_COPYNAME, "a", CURLFORM_COPYCONTENTS, "b", CURLFORM_END) ==
                  CURL_FORMADD_DISABLED &&
              first == nullptr,
          "curl_formadd");
    curl_formfree(nullptr);
    check(curl_mime_init(nullptr) == nullptr, "curl_mime_init");
    check(curl_mime_addpart(nullptr) == nullptr, "curl_mime_addpart");
    check(curl_mime_name(nullptr, "a") == CURLE_FAILED_INIT, "curl_mime_name");
    check(curl_mime_data(nullptr, "b", CURL_ZERO_TERMINATED) == CURLE_FAILED_INIT, "curl_mime_data");
    check(curl_mime_filedata(nullptr, "/etc/hostname") == CURLE_FAILED_INIT, "curl_mime_filedata");
    check(curl_mime_type(nullptr, "text/plain") == CURLE_FAILED_INIT, "curl_mime_type");
    curl_mime_free(nullptr);
    curl_slist_free_all(nullptr);
    curl_free(nullptr);
    // Asked after all the calls above, so none of them may have left the library marked as loaded.
    check(!curlLibraryLoaded(), "curlLibraryLoaded");

    // A request through the engine fails and is answered.
    bool delivered = false;
    // Starts as true, so only a response that reports failure can turn it false.
    bool succeeded = true;
    auto* request = new HttpRequest();
    request->setRequestType(HttpRequest::Type::GET);
    request->setUrl("http://127.0.0.1:9/");
    // The callback writes to locals by reference, so this function must not leave before the
    // answer has come; the pump below waits for it.
    request->setResponseCallback([&](HttpClient*, HttpResponse* response) {
        delivered = true;
        succeeded = response->isSucceed();
    });
    HttpClient::getInstance()->sendNow(request);
    // Drops only this function's reference. The answer is still awaited after that.
    request->release();
    check(pumpUntil([&] { return delivered; }, 15000), "the request was answered");
    check(!succeeded, "the request failed");

    // Taken out before the lock is held: keepLogLine takes the same mutex, which can't be locked
    // twice by one thread.
    talp::setLogForwarder(nullptr);
    std::lock_guard<std::mutex> lock(gLogMutex);
    size_t lines = 0;
    // Counts the prefix, not the newlines. Dozens of calls failed above, yet the missing library
    // may be reported only once.
    for (size_t at = gLogged.find("CurlApi: "); at != std::string::npos; at = gLogged.find("CurlApi: ", at + 1))
        ++lines;
    check(lines == 1, "one CurlApi log line");
    // The parent matches its pattern against standard error, so the log goes there along with the
    // failures.
    std::fprintf(stderr, "%s%s", gLogged.c_str(), failures.c_str());
    std::fflush(stderr);
    // Leaves without running static destructors or exit handlers. The status is 0 if no check
    // failed and 1 otherwise, however many did.
    std::_Exit(failures.empty() ? 0 : 1);
}

TEST(CurlApiMissingTest, EveryCallFailsWithOneLogLineAndNoCrash)
{
    // A fresh process: the others' cases have opened libcurl in this one.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The expected text is a pattern, which is why the bracket is escaped. It also requires the
    // loader's own reason to be part of the line.
    EXPECT_EXIT(callEverythingWithoutLibcurl(), testing::ExitedWithCode(0),
                "CurlApi: cannot load libcurl-absent.so.4 \\(libcurl-absent.so.4: cannot open shared object file");
}

// In a fresh process with libcurl there to open: releasing what was never made is all that
// happens at the end of a run that sent nothing, and must not open the library (and the two
// dozen it needs) just to release nothing. The first call that makes something opens it.
void releaseEverythingBeforeAnyUse()
{
    std::string failures;
    auto check = [&failures](bool ok, const char* what) {
        if (!ok) failures += std::string("failed: ") + what + "\n";
    };
    // Lambdas without captures convert to plain function pointers, so calls with different
    // parameters fit one table.
    const struct
    {
        const char* name;
        void (*release)();
    } releases[] = {
        {"curl_easy_cleanup", [] { curl_easy_cleanup(nullptr); }},
        {"curl_free", [] { curl_free(nullptr); }},
        {"curl_slist_free_all", [] { curl_slist_free_all(nullptr); }},
        {"curl_multi_cleanup", [] { curl_multi_cleanup(nullptr); }},
        {"curl_multi_remove_handle", [] { curl_multi_remove_handle(nullptr, nullptr); }},
        {"curl_formfree", [] { curl_formfree(nullptr); }},
        {"curl_mime_free", [] { curl_mime_free(nullptr); }},
        {"curl_share_cleanup", [] { curl_share_cleanup(nullptr); }},
    };
    for (const auto& r : releases) {
        r.release();
        // Checked after each call, so the first name listed is the one that opened the library.
        check(!curlLibraryLoaded(), r.name);
    }
    // Shows that libcurl can be opened in this process; without it, the checks above would also
    // pass on a machine that has none.
    CURL* curl = curl_easy_init();
    check(curl != nullptr && curlLibraryLoaded(), "curl_easy_init opens libcurl");
    curl_easy_cleanup(curl);
    std::fprintf(stderr, "%s", failures.c_str());
    std::fflush(stderr);
    std::_Exit(failures.empty() ? 0 : 1);
}

TEST(CurlApiLazyTest, ReleaseCallsNeverOpenTheLibrary)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The exit status carries the verdict; the failed names on standard error are there for the
    // reader.
    EXPECT_EXIT(releaseEverythingBeforeAnyUse(), testing::ExitedWithCode(0), "");
}

} // namespace
