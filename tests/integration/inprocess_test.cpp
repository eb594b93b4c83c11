// The in-process connector for real: isapihost loads Brevant_ISAPI as its filter and as the
// extension of /Scripts, the connector starts the installed JDK inside isapihost and the
// reference engine (Brevant30.jar) answers through the connector's natives.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "http_client.h"
#include "response_checks.h"
#include "server_process.h"
#include "test_paths.h"

using testsupport::httpRequest;
using testsupport::HttpResponse;

namespace {

// One web server with the connector: an install home of its own, its registry, a site.
class InProcessSite {
  public:
    explicit InProcessSite(const std::string& javaHome) {
        const std::string out = testsupport::buildOutputFolder();
        std::filesystem::create_directories(dataDirectory());
        std::filesystem::create_directories(home() + "/Servlets");
        std::filesystem::create_directories(scratch_.file("scripts"));
        std::filesystem::create_directories(scratch_.file("www/docs"));
        std::filesystem::copy_file(out + "/modules/Brevant_ISAPI.dll", modulePath());
        testsupport::writeFile(scratch_.file("www/index.html"), "<p>static</p>\n");
        writeData("Classpath.pref", out + "/java/Brevant30.jar\n");
        testsupport::writeFile(scratch_.file("users.txt"), "alice:secret\nmallory:secret\n");
        testsupport::writeFile(
            scratch_.file("registry.reg"),
            "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Orlena\\Brevant ISAPI]\n\"Home\"=\"" +
                home() + "\"\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\JavaSoft\\JDK]\n" +
                "\"CurrentVersion\"=\"17\"\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\JavaSoft\\JDK\\17]\n" +
                "\"JavaHome\"=\"" + javaHome + "\"\n\n");
    }

    std::string home() const { return scratch_.file("home"); }
    std::string dataDirectory() const { return home() + "/Brevant Data"; }
    std::string modulePath() const { return scratch_.file("scripts/Brevant_ISAPI.dll"); }
    void writeData(const std::string& name, const std::string& text) const {
        testsupport::writeFile(dataDirectory() + "/" + name, text);
    }

    bool start() {
        const std::string out = testsupport::buildOutputFolder();
        return host.start(out + "/bin/isapihost",
                          {"--port", "0", "--root", scratch_.file("www"), "--vdir",
                           "/Scripts=" + scratch_.file("scripts") + ",execute", "--filter",
                           modulePath(), "--default-doc", "Snoop,index.html", "--users",
                           scratch_.file("users.txt"), "--access-log", scratch_.file("access.log")},
                          {{"STANDIN_REGISTRY", scratch_.file("registry.reg")},
                           {"STANDIN_DEBUG_OUTPUT", scratch_.file("debug.txt")}},
                          scratch_.file("isapihost.log"), "isapihost: listening on",
                          std::chrono::seconds(60));
    }
    HttpResponse get(const std::string& target, const std::string& headers = "") {
        return httpRequest(host.port(), "GET", target, headers);
    }
    std::string nativeLog() const { return testsupport::readFile(home() + "/BrevantNative.log"); }
    std::string accessLog() const { return testsupport::readFile(scratch_.file("access.log")); }
    std::string logs() const { return host.output() + "\nnative log:\n" + nativeLog(); }

    testsupport::ServerProcess host;

  private:
    testsupport::ScratchDir scratch_{"inprocess"};
};

class InProcessTest : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        site_ = std::make_unique<InProcessSite>(BREVANT_TEST_JDK_HOME);
        site_->writeData("aliases.txt", "/Servlet/\n/app/Snoop\n");
        site_->writeData("access.txt", "/servlet/Cert alice\n");
        started_ = site_->start();
    }
    static void TearDownTestSuite() { site_.reset(); }
    void SetUp() override { ASSERT_TRUE(started_) << site_->logs(); }

    static std::unique_ptr<InProcessSite> site_;
    static bool started_;
};

std::unique_ptr<InProcessSite> InProcessTest::site_;
bool InProcessTest::started_ = false;

TEST_F(InProcessTest, ServletsAnswerFromTheEngineInsideTheWebServer) {
    HttpResponse hello = site_->get("/servlet/Hello");
    EXPECT_EQ(hello.status, 200) << hello.raw << site_->logs();
    EXPECT_NE(hello.body.find("<h1>Hello from Brevant</h1>"), std::string::npos);

    HttpResponse snoop = site_->get("http://example.com/servlet/Snoop?colour=blue");
    EXPECT_NE(snoop.body.find("Requested URL: /servlet/Snoop?colour=blue\n"), std::string::npos)
        << snoop.body;
    // A forged marker does not change what the engine sees.
    HttpResponse forged = site_->get("/servlet/Snoop", "X-Brevant-Request: /servlet/Admin\r\n");
    EXPECT_NE(forged.body.find("Requested URL: /servlet/Snoop\n"), std::string::npos)
        << forged.body;

    // Decided by the engine: its own 404 text, not the web server's page.
    EXPECT_EQ(site_->get("/Servlet/x").body, "No servlet at /Servlet/x\n");
    EXPECT_EQ(site_->get("/app/?page=2").body, "No servlet at /app/Snoop\n");
    EXPECT_EQ(site_->get("/index.html").body, "<p>static</p>\n");
}

TEST_F(InProcessTest, BodiesPassWholeBothWays) {
    const std::string body = testsupport::uploadBody(20u * 1024 * 1024);
    HttpResponse upload = httpRequest(site_->host.port(), "POST", "/servlet/Upload",
                                      "Content-Type: application/octet-stream\r\n", body);
    EXPECT_EQ(upload.body.substr(0, upload.body.find_first_of("\r\n")),
              testsupport::uploadDigest(body))
        << upload.statusLine << site_->logs();

    const uint64_t size = 104857600;
    testsupport::CountedResponse stream =
        testsupport::countResponse(site_->host.port(),
                                   "GET /servlet/Stream?bytes=" + std::to_string(size) +
                                       " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n",
                                   testsupport::streamByte);
    EXPECT_EQ(stream.head.compare(0, 12, "HTTP/1.1 200"), 0) << stream.head;
    EXPECT_EQ(stream.bodyBytes, size);
    EXPECT_EQ(stream.firstWrong, size);
}

TEST_F(InProcessTest, AClientLeavingMidResponseLeavesTheServerServing) {
    for (int i = 0; i < 3; ++i) {
        testsupport::HttpConnection connection(site_->host.port());
        ASSERT_TRUE(
            connection.send("GET /servlet/Stream?bytes=100000000 HTTP/1.1\r\n"
                            "Host: 127.0.0.1\r\n\r\n"));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }  // closed with most of the body unsent: the engine's writes fail, no signal ends us
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_TRUE(site_->host.running());
    EXPECT_EQ(site_->get("/servlet/Hello").status, 200);
}

TEST_F(InProcessTest, WithIISSecurityOnTheEngineDecidesWhoGetsIn) {
    const std::string alice = "Authorization: Basic YWxpY2U6c2VjcmV0\r\n";        // alice:secret
    const std::string mallory = "Authorization: Basic bWFsbG9yeTpzZWNyZXQ=\r\n";  // mallory:secret
    EXPECT_EQ(site_->get("/servlet/Cert", mallory).status, 200) << "security is still off";
    ASSERT_EQ(site_->get("/servlet/Security?on").status, 200);
    EXPECT_EQ(site_->get("/servlet/Cert", mallory).status, 401);
    EXPECT_EQ(site_->get("/servlet/Cert", alice).status, 200);
    EXPECT_EQ(site_->get("/servlet/Hello", mallory).status, 200) << "no rule covers Hello";
    ASSERT_EQ(site_->get("/servlet/Security?off").status, 200);
    EXPECT_EQ(site_->get("/servlet/Cert", mallory).status, 200);
    EXPECT_NE(site_->nativeLog().find("Brevant: IIS Security is being used.\r\n"),
              std::string::npos);
}

TEST_F(InProcessTest, TheAccessLogShowsTheRequestedURLAndTheEnginesStatus) {
    site_->get("/servlet/Status?code=404");
    std::string log;
    for (int i = 0; i < 50 && log.find("/servlet/Status") == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        log = site_->accessLog();
    }
    EXPECT_NE(log.find(" GET /servlet/Status code=404 404 "), std::string::npos) << log;
}

TEST_F(InProcessTest, SixtyFourClientsForThirtySecondsAllSucceed) {
    std::atomic<int> served{0};
    std::atomic<int> failed{0};
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::vector<std::thread> clients;
    for (int i = 0; i < 64; ++i) {
        clients.emplace_back([&, i] {
            const std::string target = i % 2 == 0 ? "/servlet/Hello" : "/servlet/Snoop?n=1";
            while (std::chrono::steady_clock::now() < end) {
                HttpResponse response = site_->get(target);
                (response.status == 200 ? served : failed)++;
            }
        });
    }
    for (std::thread& client : clients) {
        client.join();
    }
    EXPECT_EQ(failed, 0);
    EXPECT_GT(served, 1000);
}

// Last of the suite (gtest keeps the order of a file): the stop ends the VM with the server.
TEST_F(InProcessTest, StopUnloadsTheConnectorAndEndsTheVMWithExitCodeZero) {
    EXPECT_EQ(site_->host.stop(), 0) << site_->logs();
    std::string log = site_->nativeLog();
    EXPECT_EQ(log.find("Brevant: Logging started\r\n"), 27u) << log;
    EXPECT_NE(log.find("Brevant: Classpath         = "), std::string::npos);
    EXPECT_NE(log.find("Brevant: Java VM exit code = 0\r\n"), std::string::npos) << log;
}

TEST(InProcessFailedStart, AWrongJavaHomeIsExplainedToServletRequests) {
    InProcessSite site("/nonexistent/jdk");
    ASSERT_TRUE(site.start()) << site.logs();
    HttpResponse page = site.get("/servlet/Hello");
    EXPECT_EQ(page.status, 200);
    EXPECT_NE(page.body.find("Initialization Failed</font></h2></center>Failed to get JNI "
                             "environment (JavaHome =/nonexistent/jdk).<p>The JavaHome"),
              std::string::npos)
        << page.raw << site.logs();
    EXPECT_EQ(site.get("/index.html").status, 200);
    EXPECT_EQ(site.host.stop(), 0);
}

TEST(InProcessFailedStart, TheEnginesReasonIsShownAndTheServerKeepsServing) {
    InProcessSite site(BREVANT_TEST_JDK_HOME);
    std::filesystem::remove(site.home() + "/Servlets");
    ASSERT_TRUE(site.start()) << site.logs();
    HttpResponse page = site.get("/servlet/Hello");
    EXPECT_NE(page.body.find("</center>Init failed, code = 1<br>The servlets directory <b>" +
                             site.home() + "/Servlets</b> does not exist.<p>"),
              std::string::npos)
        << page.raw << site.logs();
    EXPECT_EQ(site.get("/index.html").body, "<p>static</p>\n");
    EXPECT_EQ(site.host.stop(), 0);
}

}  // namespace
