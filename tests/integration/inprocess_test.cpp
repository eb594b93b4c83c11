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

#include "chain_checks.h"
#include "examples_app_checks.h"
#include "http_client.h"
#include "sample_app_checks.h"
#include "server_process.h"
#include "test_paths.h"

using testsupport::HttpResponse;

namespace {

// One web server with the connector: an install home of its own, its registry, a site.
class InProcessSite {
  public:
    explicit InProcessSite(const std::string& javaHome) {
        std::filesystem::create_directories(home() + "/Brevant Data");
        std::filesystem::create_directories(home() + "/Servlets");
        std::filesystem::create_directories(scratch_.file("scripts"));
        std::filesystem::create_directories(scratch_.file("www"));
        std::filesystem::copy_file(out_ + "/modules/Brevant_ISAPI.dll", module());
        testsupport::writeFile(scratch_.file("www/index.html"), "<p>static</p>\n");
        writeData("Classpath.pref", out_ + "/java/Brevant30.jar\n");
        testsupport::writeFile(scratch_.file("users.txt"), "alice:secret\nmallory:secret\n");
        testsupport::writeFile(
            scratch_.file("registry.reg"),
            "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Orlena\\Brevant ISAPI]\n\"Home\"=\"" +
                home() + "\"\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\JavaSoft\\JDK]\n" +
                "\"CurrentVersion\"=\"17\"\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\JavaSoft\\JDK\\17]\n" +
                "\"JavaHome\"=\"" + javaHome + "\"\n\n");
    }

    std::string home() const { return scratch_.file("home"); }
    std::string module() const { return scratch_.file("scripts/Brevant_ISAPI.dll"); }
    void writeData(const std::string& name, const std::string& text) const {
        testsupport::writeFile(home() + "/Brevant Data/" + name, text);
    }

    bool start() {
        return host.startIsapihost({"--port", "0", "--root", scratch_.file("www"), "--vdir",
                                    "/Scripts=" + scratch_.file("scripts") + ",execute", "--filter",
                                    module(), "--default-doc", "Snoop,index.html", "--users",
                                    scratch_.file("users.txt"), "--access-log", accessLogPath()},
                                   scratch_.path(), {}, std::chrono::seconds(60));
    }
    HttpResponse get(const std::string& target, const std::string& headers = "") {
        return testsupport::httpRequest(host.port(), "GET", target, headers);
    }
    std::string nativeLog() const { return testsupport::readFile(home() + "/BrevantNative.log"); }
    std::string accessLogPath() const { return scratch_.file("access.log"); }
    std::string logs() const { return host.output() + "\nnative log:\n" + nativeLog(); }

    testsupport::ServerProcess host;

  private:
    testsupport::ScratchDir scratch_{"inprocess"};
    std::string out_ = testsupport::buildOutputFolder();
};

class InProcessTest : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        site_ = std::make_unique<InProcessSite>(BREVANT_TEST_JDK_HOME);
        site_->writeData("aliases.txt", "/Servlet/\n/app/Snoop\n");
        site_->writeData("access.txt", "/servlet/Cert alice\n");
        // The sample web application beside a broken WAR: the container's jars come through
        // Classpath.pref, and the heap is set for it (16 MB by default).
        const std::string java = testsupport::buildOutputFolder() + "/java/";
        site_->writeData("Classpath.pref", java + "Brevant30.jar\n" + java + "BrevantTomcat.jar\n");
        site_->writeData("VMSettings.pref", "maxHeapSize=262144\n");
        std::filesystem::copy(testsupport::buildOutputFolder() + "/webapps", webapps(),
                              std::filesystem::copy_options::recursive);
        sample::addBrokenWar(webapps());
        examples::deployInto(webapps());
        started_ = site_->start();
    }
    static void TearDownTestSuite() { site_.reset(); }
    void SetUp() override { ASSERT_TRUE(started_) << site_->logs(); }

    static std::string body(const std::string& target, const std::string& headers = "") {
        return site_->get(target, headers).body;
    }
    static int status(const std::string& target, const std::string& headers = "") {
        return site_->get(target, headers).status;
    }

    static std::string webapps() { return site_->home() + "/Brevant Data/webapps"; }

    static std::unique_ptr<InProcessSite> site_;
    static bool started_;
};

std::unique_ptr<InProcessSite> InProcessTest::site_;
bool InProcessTest::started_ = false;

TEST_F(InProcessTest, ServletsAnswerFromTheEngineInsideTheWebServer) {
    EXPECT_NE(body("/servlet/Hello").find("<h1>Hello from Brevant</h1>"), std::string::npos)
        << site_->logs();
    EXPECT_NE(body("http://example.com/servlet/Snoop?colour=blue")
                  .find("Requested URL: /servlet/Snoop?colour=blue\n"),
              std::string::npos);
    // A forged marker does not change what the engine sees.
    EXPECT_NE(body("/servlet/Snoop", "X-Brevant-Request: /servlet/Admin\r\n")
                  .find("Requested URL: /servlet/Snoop\n"),
              std::string::npos);
    // Decided by the engine: its own 404 text, not the web server's page.
    EXPECT_EQ(body("/Servlet/x"), "No servlet at /Servlet/x\n");
    EXPECT_EQ(body("/app/?page=2"), "No servlet at /app/Snoop\n");
    EXPECT_EQ(body("/index.html"), "<p>static</p>\n");
}

TEST_F(InProcessTest, BodiesPassWholeBothWays) {
    chain::expectBodiesPassWhole(site_->host.port());
}

TEST_F(InProcessTest, AClientLeavingMidResponseLeavesTheServerServing) {
    for (int i = 0; i < 3; ++i) {
        testsupport::HttpConnection connection(site_->host.port());
        ASSERT_TRUE(
            connection.send("GET /servlet/Stream?bytes=100000000 HTTP/1.1\r\nHost: x\r\n\r\n"));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }  // closed with most of the body unsent: the engine's writes fail, no signal ends us
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_TRUE(site_->host.running());
    EXPECT_EQ(status("/servlet/Hello"), 200);
}

TEST_F(InProcessTest, WithIISSecurityOnTheEngineDecidesWhoGetsIn) {
    const std::string alice = "Authorization: Basic YWxpY2U6c2VjcmV0\r\n";        // alice:secret
    const std::string mallory = "Authorization: Basic bWFsbG9yeTpzZWNyZXQ=\r\n";  // mallory:secret
    EXPECT_EQ(status("/servlet/Cert", mallory), 200) << "security is still off";
    ASSERT_EQ(status("/servlet/Security?on"), 200);
    EXPECT_EQ(status("/servlet/Cert", mallory), 401);
    EXPECT_EQ(status("/servlet/Cert", alice), 200);
    ASSERT_EQ(status("/servlet/Security?off"), 200);
    EXPECT_EQ(status("/servlet/Cert", mallory), 200);
}

TEST_F(InProcessTest, TheAccessLogShowsTheRequestedURLAndTheEnginesStatus) {
    site_->get("/servlet/Status?code=404");
    EXPECT_TRUE(chain::fileSoonHolds(site_->accessLogPath(), " GET /servlet/Status code=404 404 "))
        << testsupport::readFile(site_->accessLogPath());
}

TEST_F(InProcessTest, ManyClientsAtOnceAllSucceed) {
    std::atomic<int> served{0};
    std::atomic<int> failed{0};
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    std::vector<std::thread> clients;
    for (int i = 0; i < 32; ++i) {
        clients.emplace_back([&, i] {
            while (std::chrono::steady_clock::now() < end) {
                (status(i % 2 == 0 ? "/servlet/Hello" : "/servlet/Snoop?n=1") == 200 ? served
                                                                                     : failed)++;
            }
        });
    }
    for (std::thread& client : clients) {
        client.join();
    }
    EXPECT_EQ(failed, 0);
    EXPECT_GT(served, 100);
}

TEST_F(InProcessTest, TheSamplePagesAnswerAsTomcatServesThem) {
    sample::expectPagesAnswer(site_->host.port());
}

TEST_F(InProcessTest, AnApplicationSeesTheUserTheWebServerAuthenticated) {
    const std::string alice = "Authorization: Basic YWxpY2U6c2VjcmV0\r\n";  // alice:secret
    EXPECT_NE(body("/sample/hello.jsp", alice).find("<p>User: alice</p>"), std::string::npos);
    EXPECT_NE(body("/sample/hello.jsp").find("<p>User: null</p>"), std::string::npos);
}

TEST_F(InProcessTest, ASessionCountsFiveRequestsWithOneCookie) {
    sample::expectSessionCountsOneToFive(site_->host.port());
}

TEST_F(InProcessTest, AMultipartUploadToTheSampleArrivesWhole) {
    sample::expectAMultipartUploadArrivesWhole(site_->host.port());
}

TEST_F(InProcessTest, ADownloadFromTheSampleStreamsInBoundedMemory) {
    sample::expectADownloadStreamsInBoundedMemory(site_->host.port(), {site_->host.pid()});
}

TEST_F(InProcessTest, TomcatsExamplePagesAnswer) {
    examples::expectPagesAnswer(site_->host.port());
}

TEST_F(InProcessTest, TomcatsSessionExampleKeepsAnAttribute) {
    examples::expectSessionKeepsAnAttribute(site_->host.port());
}

TEST_F(InProcessTest, TomcatsAsyncExamplesAreRefused) {
    examples::expectAsyncServletsAreRefused(site_->host.port());
}

TEST_F(InProcessTest, TomcatsWebSocketExamplesAreRefused) {
    examples::expectWebSocketUpgradesAreRefused(site_->host.port());
}

TEST_F(InProcessTest, ABrokenWarBesideTheSampleIsReportedInTheDataDirectory) {
    const std::string log = testsupport::readFile(site_->home() + "/Brevant Data/Tomcat.log");
    EXPECT_NE(log.find(sample::brokenWarReport(webapps())), std::string::npos) << log;
}

// Last of the suite (gtest keeps the order of a file): the stop ends the VM with the server.
TEST_F(InProcessTest, StopUnloadsTheConnectorAndEndsTheVMWithExitCodeZero) {
    EXPECT_EQ(site_->host.stop(), 0) << site_->logs();
    std::string log = site_->nativeLog();
    EXPECT_EQ(log.find("Brevant: Logging started\r\n"), 27u) << log;
    EXPECT_NE(log.find("Brevant: Classpath         = "), std::string::npos);
    EXPECT_NE(log.find("Brevant: Java VM exit code = 0\r\n"), std::string::npos) << log;
}

// A connector whose VM cannot start explains why on servlet requests, and the server keeps
// serving its files. How an engine's own failure reads is the engine bridge's unit tests'.
TEST(InProcessFailedStart, AWrongJavaHomeIsExplainedToServletRequests) {
    InProcessSite site("/nonexistent/jdk");
    ASSERT_TRUE(site.start()) << site.logs();
    EXPECT_NE(site.get("/servlet/Hello")
                  .body.find("Initialization Failed</font></h2></center>Failed to get JNI "
                             "environment (JavaHome =/nonexistent/jdk).<p>The JavaHome"),
              std::string::npos)
        << site.logs();
    EXPECT_EQ(site.get("/index.html").body, "<p>static</p>\n");
    EXPECT_EQ(site.host.stop(), 0);
}

}  // namespace
