/*
 * Checks FetchPage and its companion calls against local servers that record every request they
 * receive. It covers the request's form (header order, method, body), address encoding, proxy
 * choice from arguments and environment, and how responses come back: redirects, zero bytes, error
 * bodies, truncated header blocks. It then covers failures and limits (no connection, cut bodies,
 * idle, transfer, speed and size limits), connection reuse across threads, cookies and the wait
 * hook. Last come compressed bodies and a site port held by another program. LinesOutside, Fill
 * and ProxyEnvironment are helpers that split a request head, fill address placeholders and save
 * and restore the proxy variables.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "FetchTestFixture.h"
#include "net/Fetch.h"
#include "net/FetchSettings.h"
#include "net/SiteAddresses.h"
#include "net/UrlParts.h"
#include "tests/support/LoopbackServer.h"

namespace {

using namespace std::chrono_literals;

// Default Accept line, with its CRLF, that every request is expected to carry after the caller's
// own lines.
const std::string acceptLine =
    "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, application/x-shockwave-flash, "
    "application/vnd.ms-excel, application/vnd.ms-powerpoint, application/msword, */*\r\n";
// No CRLF here, because it is compared against lines that LinesOutside has already split off their
// CRLFs.
const std::string userAgentLine = "User-Agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)";

using FetchPageTest = FetchTest;

void Answer(int fd, const std::string& body) { SendAll(fd, HttpResponse("HTTP/1.1 200 OK", body)); }

// The request's header lines that are not part of the block given.
std::vector<std::string> LinesOutside(const std::string& head, const std::string& block) {
    // Only the first occurrence of the block is removed. If the block is absent, every header line
    // is returned.
    std::string rest = head;
    const auto at = rest.find(block);
    if (at != std::string::npos)
        rest.erase(at, block.size());
    std::vector<std::string> lines;
    // Skips the request line. For "GET / HTTP/1.1\r\nHost: h\r\n\r\n", start becomes 16 and the
    // loop yields "Host: h".
    size_t start = rest.find("\r\n") + 2;  // after the request line
    // The empty line that ends the head gives end equal to start, so it is skipped rather than
    // returned as an empty line.
    for (size_t end; (end = rest.find("\r\n", start)) != std::string::npos; start = end + 2)
        if (end > start)
            lines.push_back(rest.substr(start, end - start));
    return lines;
}

// ---- Request form -------------------------------------------------------------

struct FormCase {
    const char* name;
    // nullptr means no method argument is passed at all, as opposed to an empty one.
    const char* method;
    std::string headers;
    std::string body;
    // The method expected on the request line and written back into the caller's method text.
    const char* sentMethod;
    std::string extraLinesExpected;  // after the caller's lines and the defaults
    // The body expected on the wire; it is empty when the method turns into GET or none was given.
    std::string bodyOnWire;
};

class RequestForm : public FetchPageTest, public ::testing::WithParamInterface<FormCase> {};

TEST_P(RequestForm, SendsTheHeaderTextInOrderAndNothingElseButHostAndAgent) {
    const FormCase& c = GetParam();
    LoopbackServer server([](int fd, const ReceivedRequest&) { Answer(fd, "ok"); });
    const std::string address = server.Address("/form?q=1");
    Text method = c.method ? c.method : "";
    Text headers = c.headers;

    // The header text is passed by pointer and comes back as the full block that was sent.
    EXPECT_EQ(FetchPage(address, c.method ? &method : nullptr, nullptr, &headers, c.body), "ok");

    // "eferer" matches both "Referer" and "referer", so a caller's lower-case line also suppresses
    // the default one.
    const bool hasReferer = c.headers.find("eferer") != std::string::npos;
    // Expected order: the caller's lines, Accept, a Referer naming the address itself unless the
    // caller gave one, Accept-Language, then the method's extra lines.
    const std::string expectedText = c.headers + acceptLine + (hasReferer ? "" : "Referer: " + address + "\r\n") +
                                     "Accept-Language: zh-cn\r\n" + c.extraLinesExpected;
    if (c.method) {
        EXPECT_EQ(method, c.sentMethod);
    }
    EXPECT_EQ(headers, expectedText);
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    const ReceivedRequest& sent = requests[0];
    EXPECT_EQ(sent.requestLine, std::string(c.sentMethod) + " /form?q=1 HTTP/1.1");
    // Finding the whole block after a CRLF shows its lines went out together and in this order.
    EXPECT_NE(sent.head.find("\r\n" + expectedText), std::string::npos) << sent.head;
    // Only Host and User-Agent may appear outside the block. Any other added line fails the case.
    EXPECT_EQ(LinesOutside(sent.head, expectedText),
              (std::vector<std::string>{"Host: 127.0.0.1:" + std::to_string(server.Port()), userAgentLine}));
    EXPECT_EQ(sent.body, c.bodyOnWire);
}

// "post" keeps its lower case and gains a form Content-Type and Content-Length 3 for "a=1". PUT
// becomes GET and sends no body. POST with no body adds no content lines.
INSTANTIATE_TEST_SUITE_P(
    Cases, RequestForm,
    ::testing::Values(FormCase{"PlainGet", nullptr, "", "", "GET", "", ""},
                      FormCase{"CallerLinesFirstAndTheirRefererKept", "", "X-One: 1\r\nreferer: http://elsewhere/\r\n",
                               "", "GET", "", ""},
                      FormCase{"LowerCasePostWithBody", "post", "", "a=1", "post",
                               "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 3\r\n", "a=1"},
                      FormCase{"PostWithEmptyBody", "POST", "", "", "POST", "", ""},
                      FormCase{"OtherMethodBecomesGetAndDropsTheBody", "PUT", "", "a=1", "GET", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FetchPageTest, RequestsTheObjectOfAnAddressWithCapitalSchemeAndRawDoubleByteBytes) {
    LoopbackServer server([](int fd, const ReceivedRequest&) { Answer(fd, "ok"); });
    const std::string port = std::to_string(server.Port());
    // Upper-case scheme is accepted, and the existing %41 is passed through rather than encoded
    // again.
    EXPECT_EQ(FetchPage("HTTP://127.0.0.1:" + port + "/a/b?x=1&y=%41"), "ok");
    // Without a scheme the address still works. The raw bytes C7 E0 become %C7%E0 and the space
    // becomes %20.
    EXPECT_EQ(FetchPage("127.0.0.1:" + port + "/mk\xC7\xE0/a b.html?t=1"), "ok");
    // An address with no path asks for "/".
    EXPECT_EQ(FetchPage("http://127.0.0.1:" + port), "ok");
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].target, "/a/b?x=1&y=%41");
    EXPECT_EQ(requests[1].target, "/mk%C7%E0/a%20b.html?t=1");
    EXPECT_EQ(requests[2].target, "/");
}

TEST_F(FetchPageTest, SendsThroughTheProxyWhenOneIsGiven) {
    LoopbackServer proxy([](int fd, const ReceivedRequest&) { Answer(fd, "via proxy"); });
    const Text proxyText = "127.0.0.1:" + std::to_string(proxy.Port());
    // A .invalid host does not resolve, so only the given proxy can produce this answer.
    EXPECT_EQ(FetchPage("http://site.invalid/x", nullptr, &proxyText), "via proxy");
    const auto requests = proxy.Requests();
    ASSERT_EQ(requests.size(), 1u);
    // Through a proxy the request target is the whole address, not just the path.
    EXPECT_EQ(requests[0].target, "http://site.invalid/x");
}

// Proxy variables for one test; whatever the environment had is put back.
class ProxyEnvironment {
public:
    // All eight names are cleared first, so nothing from the outer environment decides a case.
    ProxyEnvironment() {
        for (const char* name : names) {
            const char* value = std::getenv(name);
            // nullopt marks a variable that was unset, so the destructor unsets it rather than
            // setting it empty.
            saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
            unsetenv(name);
        }
    }
    // Puts every saved variable back, including ones a case never set.
    ~ProxyEnvironment() {
        for (const auto& [name, value] : saved_)
            value ? setenv(name, value->c_str(), 1) : unsetenv(name);
    }
    void Set(const char* name, const std::string& value) { setenv(name, value.c_str(), 1); }

private:
    static constexpr const char* names[] = {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY",
                                            "all_proxy",  "ALL_PROXY",  "no_proxy",    "NO_PROXY"};
    std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

// In environment values and addresses "{proxy}" stands for the recording
// proxy's address, "{port}" for the site's port; "{unused}" for a port
// nothing listens on.
struct ProxyCase {
    const char* name;
    std::vector<std::pair<const char*, std::string>> environment;
    // When true, the recording proxy's address is passed as the fetch's proxy argument.
    bool givenProxy;
    std::string address;
    std::string expected;  // "" or what the proxy or the site answers
    // Whether the recording proxy must have received exactly one request, for this address.
    bool throughProxy;
};

class ProxyChoice : public FetchPageTest, public ::testing::WithParamInterface<ProxyCase> {};

std::string Fill(std::string text, const std::string& key, const std::string& value) {
    // Each occurrence of the key is replaced, so "{port}" may appear more than once in a text.
    for (size_t at; (at = text.find(key)) != std::string::npos;)
        text.replace(at, key.size(), value);
    return text;
}

TEST_P(ProxyChoice, TakesTheEnvironmentsProxyUnlessOneIsGivenAndReachesLoopbackDirectly) {
    const ProxyCase& c = GetParam();
    LoopbackServer proxy([](int fd, const ReceivedRequest& request) { Answer(fd, "via proxy " + request.target); });
    LoopbackServer site([](int fd, const ReceivedRequest& request) { Answer(fd, "direct " + request.target); });
    const auto fill = [&](std::string text) {
        text = Fill(std::move(text), "{proxy}", "127.0.0.1:" + std::to_string(proxy.Port()));
        text = Fill(std::move(text), "{port}", std::to_string(site.Port()));
        // UnusedPort is asked again for each filled text.
        return Fill(std::move(text), "{unused}", std::to_string(UnusedPort()));
    };
    // Declared before the variables are set, so its destructor restores them once the case ends.
    ProxyEnvironment environment;
    for (const auto& [name, value] : c.environment)
        environment.Set(name, fill(value));
    // Built for every case, but passed only when givenProxy is set.
    const Text given = fill("{proxy}");

    const std::string address = fill(c.address);
    EXPECT_EQ(FetchPage(address, nullptr, c.givenProxy ? &given : nullptr), fill(c.expected));
    const auto forwarded = proxy.Requests();
    if (c.throughProxy) {
        ASSERT_EQ(forwarded.size(), 1u);
        EXPECT_EQ(forwarded[0].target, address);
    } else {
        EXPECT_TRUE(forwarded.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ProxyChoice,
                         ::testing::Values(ProxyCase{"EnvironmentsProxyForAnOutsideHost",
                                                     {{"http_proxy", "http://{proxy}"}},
                                                     false,
                                                     "http://video.invalid/list/",
                                                     "via proxy http://video.invalid/list/",
                                                     true},
                                           ProxyCase{"EnvironmentsExceptionsInUpperCaseKept",
                                                     {{"http_proxy", "http://{proxy}"},
                                                      {"NO_PROXY", "other.invalid, video.invalid"}},
                                                     false,
                                                     "http://video.invalid/list/",
                                                     "",
                                                     false},
                                           ProxyCase{"LoopbackAddressDirect",
                                                     {{"http_proxy", "http://{proxy}"}},
                                                     false,
                                                     "http://127.0.0.1:{port}/x",
                                                     "direct /x",
                                                     false},
                                           ProxyCase{"LocalhostDirectBesideTheEnvironmentsExceptions",
                                                     {{"http_proxy", "http://{proxy}"}, {"no_proxy", "video.invalid"}},
                                                     false,
                                                     "http://localhost:{port}/x",
                                                     "direct /x",
                                                     false},
                                           // Nothing listens there, and the proxy must not answer for it.
                                           ProxyCase{"WholeLoopbackNetworkDirect",
                                                     {{"http_proxy", "http://{proxy}"}},
                                                     false,
                                                     "http://127.0.0.2:{port}/x",
                                                     "",
                                                     false},
                                           ProxyCase{"GivenProxyCarriesEverything",
                                                     {{"http_proxy", "http://127.0.0.1:{unused}"}, {"no_proxy", "*"}},
                                                     true,
                                                     "http://127.0.0.1:{port}/x",
                                                     "via proxy http://127.0.0.1:{port}/x",
                                                     true}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Responses ------------------------------------------------------------------

TEST_F(FetchPageTest, FollowsRedirectsAndReportsTheFinalResponseHeaders) {
    // "/old" answers 302 pointing to "/new", so a correct fetch makes two requests and returns the
    // second body.
    LoopbackServer server([](int fd, const ReceivedRequest& request) {
        if (request.target == "/old")
            SendAll(fd, HttpResponse("HTTP/1.1 302 Found", "moved", "Location: /new\r\n"));
        else
            SendAll(fd, HttpResponse("HTTP/1.1 200 OK", "new page", "X-Page: new\r\n"));
    });
    Text responseHeaders;
    EXPECT_EQ(FetchPage(server.Address("/old"), nullptr, nullptr, nullptr, {}, &responseHeaders), "new page");
    // rfind at position 0 tests that the text begins with the final status line, not the 302's.
    EXPECT_EQ(responseHeaders.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << responseHeaders;
    EXPECT_NE(responseHeaders.find("\r\nX-Page: new\r\n"), std::string::npos);
    // No Location line shows the redirect's own headers were not merged into the reported ones.
    EXPECT_EQ(responseHeaders.find("Location"), std::string::npos);
}

TEST_F(FetchPageTest, ReturnsABodyWithAZeroByteWholeAndItsTextUpToTheZero) {
    // A five-byte body with a zero in the middle, built with an explicit length so the zero is
    // kept.
    const std::string body("ab\0cd", 5);
    LoopbackServer server([&](int fd, const ReceivedRequest&) { Answer(fd, body); });
    EXPECT_EQ(FetchPage(server.Address("/z")), body);
    // FetchPageText stops at the zero byte, while FetchPage returns all five bytes.
    EXPECT_EQ(FetchPageText(server.Address("/z")), "ab");
}

TEST_F(FetchPageTest, ReturnsTheBodyOfAnErrorStatus) {
    LoopbackServer server(
        [](int fd, const ReceivedRequest&) { SendAll(fd, HttpResponse("HTTP/1.1 404 Not Found", "no such page")); });
    EXPECT_EQ(FetchPage(server.Address("/missing")), "no such page");
}

TEST_F(FetchPageTest, FillsResponseHeadersWhenThereIsNoBody) {
    LoopbackServer server([](int fd, const ReceivedRequest&) {
        // A 204 carries no body, so the headers must be filled from the head alone.
        SendAll(fd, "HTTP/1.1 204 No Content\r\nX-Test: yes\r\nConnection: close\r\n\r\n");
    });
    Text responseHeaders;
    EXPECT_EQ(FetchPage(server.Address("/"), nullptr, nullptr, nullptr, {}, &responseHeaders), "");
    // The reported text ends with the empty line that closes the head.
    EXPECT_EQ(responseHeaders, "HTTP/1.1 204 No Content\r\nX-Test: yes\r\nConnection: close\r\n\r\n");
}

TEST_F(FetchPageTest, CutsAnOversizedResponseHeaderBlockAfterItsLastWholeLineThatFits) {
    std::string many;
    // Each line is 36 bytes, so 40 of them make 1440, well past the 1023 the reported block may
    // hold.
    for (int i = 0; i < 40; ++i)
        many += "X-Filler-" + std::to_string(100 + i) + ": " + std::string(20, 'v') + "\r\n";
    LoopbackServer server(
        [&](int fd, const ReceivedRequest&) { SendAll(fd, HttpResponse("HTTP/1.1 200 OK", "b", many)); });
    Text responseHeaders;
    EXPECT_EQ(FetchPage(server.Address("/"), nullptr, nullptr, nullptr, {}, &responseHeaders), "b");
    EXPECT_LE(responseHeaders.size(), 1023u);
    // More than 900 but at most 1023, ending in CRLF, means the block was cut after the last whole
    // line that fit.
    EXPECT_GT(responseHeaders.size(), 900u);
    EXPECT_EQ(responseHeaders.substr(responseHeaders.size() - 2), "\r\n");
    EXPECT_EQ(responseHeaders.rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
}

// ---- Failures -------------------------------------------------------------------

TEST_F(FetchPageTest, GivesTheEmptyResultWhenNoConnectionComesAbout) {
    // Starts non-empty so the check below shows a failed fetch clears it.
    Text responseHeaders = "stale";
    EXPECT_EQ(FetchPage("http://127.0.0.1:" + std::to_string(UnusedPort()) + "/", nullptr, nullptr, nullptr, {},
                        &responseHeaders),
              "");
    EXPECT_EQ(responseHeaders, "");
    EXPECT_EQ(FetchPage("http://no-such-host.invalid/"), "");
    // An address with a user part yields the empty result.
    EXPECT_EQ(FetchPageText("http://user@127.0.0.1/"), "");
    EXPECT_EQ(FetchPage("/no/host"), "");
}

class CutShortBody : public FetchPageTest, public ::testing::WithParamInterface<bool> {};

TEST_P(CutShortBody, KeepsTheBytesThatArrived) {
    const bool reset = GetParam();
    LoopbackServer server([reset](int fd, const ReceivedRequest&) {
        // Declares 1000 bytes but sends only 10. The parameter then decides between a plain close
        // and a reset.
        SendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\nfirst part");
        if (reset)
            ResetConnection(fd);
    });
    // Both endings return the 10 bytes that did arrive, not an empty result.
    EXPECT_EQ(FetchPage(server.Address("/")), "first part");
}

INSTANTIATE_TEST_SUITE_P(ClosedOrReset, CutShortBody, ::testing::Bool());

TEST_F(FetchPageTest, EndsATransferThatGoesQuietAfterTheIdleLimitOnAReusedOrANewConnection) {
    // An idle limit of 300 ms, far below the 15 s the server would wait before answering.
    SetFetchIdleLimitForTesting(300ms);
    LoopbackServer server(
        [](int fd, const ReceivedRequest& request) {
            if (request.target == "/ok") {
                SendAll(fd, KeptAliveResponse("HTTP/1.1 200 OK", "ok"));
                return;
            }
            const bool trickle = request.target == "/trickle";
            if (trickle)
                SendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\nso far");
            // /silent never answers, unless the client waited far too long.
            if (!WaitForPeerClose(fd, 15s))
                SendAll(fd, trickle ? "too late" : KeptAliveResponse("HTTP/1.1 200 OK", "too late"));
        },
        LoopbackServer::Connections::KeepAlive);
    // "/ok" leaves a kept-alive connection for "/silent" to reuse.
    EXPECT_EQ(FetchPage(server.Address("/ok")), "ok");
    // "/silent" goes out on that reused connection, and the idle limit ends it with an empty
    // result.
    EXPECT_EQ(FetchPage(server.Address("/silent")), "");
    // The idle limit still returns the bytes that arrived before the transfer went quiet.
    EXPECT_EQ(FetchPage(server.Address("/trickle")), "so far");
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[1].connection, requests[0].connection);
    // The connection the idle limit ended is not reused, so "/trickle" needs a new one.
    EXPECT_NE(requests[2].connection, requests[1].connection);
}

TEST_F(FetchPageTest, ReusesOneConnectionForFetchesOneAfterAnotherFromAnyThread) {
    LoopbackServer server(
        [](int fd, const ReceivedRequest& request) {
            SendAll(fd, KeptAliveResponse("HTTP/1.1 200 OK", "page " + request.target));
        },
        LoopbackServer::Connections::KeepAlive);
    EXPECT_EQ(FetchPage(server.Address("/1")), "page /1");
    EXPECT_EQ(FetchPage(server.Address("/2"), FetchKind::Picture), "page /2");
    Bytes fromThread;
    // A fetch from another thread must still reuse the kept-alive connection.
    std::thread([&] { fromThread = FetchPage(server.Address("/3")); }).join();
    EXPECT_EQ(fromThread, "page /3");
    EXPECT_EQ(FetchPageText(server.Address("/4"), FetchKind::UpdatePage), "page /4");
    // Four fetches of different kinds, one of them from another thread, share a single accepted
    // connection.
    EXPECT_EQ(server.ConnectionsAccepted(), 1);
}

// A body of 20 bytes, one every 150 ms: 3 s in all unless a limit ends it.
struct LimitCase {
    const char* name;
    std::function<void()> shorten;
    std::function<Bytes(const std::string& address)> fetch;
    // Whether the limit must end the trickle early; when false the full 20 bytes must arrive.
    bool cut;
};

class TransferLimit : public FetchPageTest, public ::testing::WithParamInterface<LimitCase> {};

TEST_P(TransferLimit, EndsATrickleOfItsKindWithTheBytesThatArrived) {
    const LimitCase& c = GetParam();
    const std::string whole = "0123456789abcdefghij";
    LoopbackServer server([&](int fd, const ReceivedRequest&) {
        // The head goes out at once, so only the body is slowed.
        if (!SendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 20\r\nConnection: close\r\n\r\n"))
            return;
        for (char byte : whole) {
            std::this_thread::sleep_for(150ms);
            // A failed send means the client has closed, so the handler stops rather than sleeping
            // through the rest.
            if (!SendAll(fd, std::string(1, byte)))
                return;
        }
    });
    c.shorten();
    const Bytes body = c.fetch(server.Address("/trickle"));
    if (c.cut) {
        EXPECT_LT(body.size(), whole.size());
        // A cut result must be a prefix of the full body, with bytes neither lost nor reordered.
        EXPECT_EQ(whole.substr(0, body.size()), body);
    } else {
        EXPECT_EQ(body, whole);
    }
}

// A picture limit does not shorten a page, which waits the full 3 s. At one byte per 150 ms the
// trickle gives about 7 bytes per second, under a floor of 1000 bytes per second.
INSTANTIATE_TEST_SUITE_P(
    Kinds, TransferLimit,
    ::testing::Values(
        LimitCase{"PageLimitEndsAPage", [] { SetFetchTransferLimitForTesting(FetchKind::Page, 400ms); },
                  [](const std::string& a) { return FetchPage(a); }, true},
        LimitCase{"PictureLimitLeavesAPage", [] { SetFetchTransferLimitForTesting(FetchKind::Picture, 400ms); },
                  [](const std::string& a) { return FetchPage(a); }, false},
        LimitCase{"PictureLimitEndsAPicture", [] { SetFetchTransferLimitForTesting(FetchKind::Picture, 400ms); },
                  FetchOnePicture, true},
        LimitCase{"UpdatePageLimitEndsTheUpdatePage",
                  [] { SetFetchTransferLimitForTesting(FetchKind::UpdatePage, 400ms); },
                  [](const std::string& a) { return Bytes(FetchPageText(a, FetchKind::UpdatePage)); }, true},
        LimitCase{"SpeedFloorEndsAnyKind", [] { SetFetchSpeedFloorForTesting(1000, 1s); },
                  [](const std::string& a) { return FetchPage(a, FetchKind::Picture); }, true}),
    [](const auto& info) { return std::string(info.param.name); });

struct SizeCase {
    size_t size;
    // Whether a Content-Length header is sent. Without one, the size is only known as the bytes
    // arrive.
    bool declared;
    // When false, an empty body is expected rather than a cut one.
    bool kept;
    FetchKind kind = FetchKind::Page;
};

class BodySizeLimit : public FetchPageTest, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(BodySizeLimit, KeepsBodiesUpToTheKindsLimitAndGivesNothingForLarger) {
    const SizeCase c = GetParam();
    LoopbackServer server([c](int fd, const ReceivedRequest&) {
        std::string head = "HTTP/1.1 200 OK\r\nConnection: close\r\n";
        if (c.declared)
            head += "Content-Length: " + std::to_string(c.size) + "\r\n";
        if (!SendAll(fd, head + "\r\n"))
            return;
        const std::string piece(1 << 20, 'x');
        // Sent in 1 MiB pieces, the last trimmed by min. For 64 MiB + 1 that leaves a final piece
        // of 1 byte.
        for (size_t sent = 0; sent < c.size; sent += piece.size())
            if (!SendAll(fd, piece.substr(0, std::min(piece.size(), c.size - sent))))
                return;
    });
    const Bytes body = FetchPage(server.Address("/big"), c.kind);
    EXPECT_EQ(body.size(), c.kept ? c.size : 0u);
}

constexpr size_t mib = size_t{1} << 20;
// A page may be exactly 64 MiB; one byte more, with no Content-Length, gives nothing. A declared
// 65 MiB gives nothing either. Site pages stop at 8 MiB in the same way.
INSTANTIATE_TEST_SUITE_P(Sizes, BodySizeLimit,
                         ::testing::Values(SizeCase{64 * mib, false, true}, SizeCase{64 * mib + 1, false, false},
                                           SizeCase{65 * mib, true, false},
                                           SizeCase{8 * mib, true, true, FetchKind::SitePage},
                                           SizeCase{8 * mib + 1, false, false, FetchKind::SitePage},
                                           SizeCase{9 * mib, true, false, FetchKind::SitePage}));

// ---- Session ----------------------------------------------------------------------

TEST_F(FetchPageTest, KeepsCookiesAcrossFetches) {
    LoopbackServer server([](int fd, const ReceivedRequest& request) {
        if (request.target == "/jar/set")
            SendAll(fd, HttpResponse("HTTP/1.1 200 OK", "set", "Set-Cookie: visit=42; Path=/jar\r\n"));
        else
            Answer(fd, "checked");
    });
    EXPECT_EQ(FetchPage(server.Address("/jar/set")), "set");
    EXPECT_EQ(FetchPage(server.Address("/jar/check")), "checked");
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_NE(requests[1].head.find("\r\nCookie: visit=42\r\n"), std::string::npos) << requests[1].head;
}

TEST_F(FetchPageTest, RunsTheWaitHookOnTheFetchingThreadWhileWaiting) {
    std::mutex mutex;
    std::condition_variable changed;
    int calls = 0;
    std::thread::id callingThread;
    // The hook counts its calls under the mutex, records its thread and wakes the server's
    // handler.
    SetFetchWaitHook([&] {
        std::lock_guard lock(mutex);
        ++calls;
        callingThread = std::this_thread::get_id();
        changed.notify_all();
    });
    // The answer comes only after the hook has run several times, so the
    // fetch must have been waiting while it ran.
    LoopbackServer server([&](int fd, const ReceivedRequest&) {
        std::unique_lock lock(mutex);
        // The answer is held back until the hook has run at least 5 times, up to 20 s.
        changed.wait_for(lock, 20s, [&] { return calls >= 5; });
        lock.unlock();
        Answer(fd, "late");
    });
    EXPECT_EQ(FetchPage(server.Address("/slow")), "late");
    std::lock_guard lock(mutex);
    EXPECT_GE(calls, 5);
    // The hook ran on the thread that called FetchPage, which is this test's thread.
    EXPECT_EQ(callingThread, std::this_thread::get_id());
}

TEST_F(FetchPageTest, ServesFetchesFromSeveralThreadsAtOnce) {
    std::atomic<int> hookCalls{0};
    // Relaxed atomic, since the hook may run on several fetching threads at once.
    SetFetchWaitHook([&] { hookCalls.fetch_add(1, std::memory_order_relaxed); });
    LoopbackServer server([](int fd, const ReceivedRequest& request) { Answer(fd, "page " + request.target); });
    constexpr int threadCount = 6;
    constexpr int fetchesPerThread = 5;
    std::vector<std::thread> threads;
    // Each thread writes only its own slot and is joined before any read, so no lock is needed.
    std::vector<int> correct(threadCount, 0);
    for (int t = 0; t < threadCount; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < fetchesPerThread; ++i) {
                // Each path is unique to its thread and fetch, so a swapped answer shows up as a
                // miss.
                const std::string path = "/t" + std::to_string(t) + "/" + std::to_string(i);
                if (FetchPage(server.Address(path)) == "page " + path)
                    ++correct[t];
            }
        });
    for (auto& thread : threads)
        thread.join();
    for (int t = 0; t < threadCount; ++t)
        EXPECT_EQ(correct[t], fetchesPerThread) << "thread " << t;
    EXPECT_GT(hookCalls.load(), 0);
}

}  // namespace

namespace {

// The program's own fetches of site pages and pictures take a gzip body and
// get it decoded; the general form sends only the lines it was given.
TEST_F(FetchPageTest, SitePagesAndPicturesTakeACompressedBodyTheGeneralFormDoesNotAskForOne) {
    // 52 bytes sent as a gzip body to any request that asks for one.
    const std::string packed(
        "\x1F\x8B\x08\x00\x00\x00\x00\x00\x02\xFF\xB3\xC9\x28\xC9\xCD\xB1\x4B\x54\x28\x48\x4C\x4F\x55\x28\x4E\xCD\x2B"
        "\x51\x48\xCE\xCF\x2D\x28\x4A\x2D\x2E\x4E\x4D\xB1\xD1\x07\x4B\x02\x00\x27\x1D\x5A\x6F\x23\x00\x00\x00",
        52);
    LoopbackServer server([&](int fd, const ReceivedRequest& request) {
        // Only a request that carries exactly this Accept-Encoding line gets the compressed body.
        if (request.head.find("\r\nAccept-Encoding: gzip\r\n") != std::string::npos)
            SendAll(fd, HttpResponse("HTTP/1.1 200 OK", packed, "Content-Encoding: gzip\r\n"));
        else
            Answer(fd, "plain");
    });
    const std::string page = "<html>a page sent compressed</html>";
    EXPECT_EQ(FetchPage(server.Address("/list"), FetchKind::SitePage), page);
    std::vector<Bytes> pictures;
    // The callback receives each picture's body, and the batch is given 30 s.
    FetchPictures(
        {server.Address("/pic")},
        [&](size_t, Bytes body) {
            pictures.push_back(std::move(body));
            return true;
        },
        std::chrono::steady_clock::now() + std::chrono::seconds(30));
    EXPECT_EQ(pictures, std::vector<Bytes>{page});
    // "plain" shows the general form did not send the Accept-Encoding line.
    EXPECT_EQ(FetchPage(server.Address("/general")), "plain");
}

}  // namespace

namespace {

// Someone else's program on the bundled site's port is asked nothing once
// the program knows it for one: not the list, not the update page, not a
// picture. Each connection that does arrive is closed at once, so a fetch
// that should not have gone out fails fast and is counted.
TEST_F(FetchPageTest, NothingGoesToASitePortSomeoneElseHolds) {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Binds the same port the bundled site's address names, on loopback.
    address.sin_port = htons(static_cast<uint16_t>(UrlPort(SiteBase())));
    const int yes = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 16), 0);
    std::atomic<int> connections{0};
    std::atomic<bool> done{false};
    std::thread acceptor([&] {
        while (!done) {
            pollfd ready{listener, POLLIN, 0};
            // Polls every 20 ms, so the loop sees done soon after it is set.
            if (::poll(&ready, 1, 20) == 1)
                if (const int fd = ::accept(listener, nullptr, nullptr); fd >= 0) {
                    // Counted and closed at once, so a fetch that should not have gone out fails
                    // quickly instead of waiting.
                    ++connections;
                    ::close(fd);
                }
        }
    });

    struct Case {
        const char* what;
        bool taken;
        std::function<void()> fetch;
        bool reaches;
    };
    const Text list = SiteBase() + "/list/1.html";
    const Case cases[] = {
        {"the list, while no one is known to hold the port", false,
         [&] { FetchAnsweredPage(list, FetchKind::SitePage); }, true},
        {"the list", true, [&] { EXPECT_FALSE(FetchAnsweredPage(list, FetchKind::SitePage)); }, false},
        {"the update page", true, [] { FetchPage(UpdatePageAddress(), FetchKind::UpdatePage); }, false},
        {"a picture", true, [] { EXPECT_EQ(FetchOnePicture(SiteBase() + "/pic/1.jpg"), ""); }, false},
    };
    for (const Case& c : cases) {
        // Each case sets the state it needs before resetting the count and fetching.
        SetSitePortTaken(c.taken);
        connections = 0;
        c.fetch();
        EXPECT_EQ(connections > 0, c.reaches) << c.what;
    }
    // The state is set back to free before the listener closes.
    SetSitePortTaken(false);
    done = true;
    acceptor.join();
    ::close(listener);
}

}  // namespace
