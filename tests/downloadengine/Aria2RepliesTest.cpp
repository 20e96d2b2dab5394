// Answers from whoever listens on aria2's port, as the readers and a
// component's hand-off meet them: nothing of their shape may crash a reader,
// and a file that could not be queued is kept for later.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <mutex>

#include "components/ComponentCall.h"
#include "downloadengine/Aria2Engine.h"
#include "downloadengine/Aria2Replies.h"
#include "downloadengine/Aria2Rpc.h"
#include "downloadengine/TaskRows.h"
#include "tests/support/LoopbackSite.h"
#include "tests/support/TempFolder.h"

namespace fs = std::filesystem;

namespace {

TEST(Aria2Replies, AnAnswerOfAnyShapeIsReadWithoutThrowing) {
    struct Case {
        std::string body;
        bool ok;
        const char* error;
    };
    const Case cases[] = {
        {R"({"id":"1","result":"0123456789abcdef"})", true, ""},
        {R"({"error":{"code":1,"message":"Bad URI"}})", false, "Bad URI"},
        {R"({"error":{"code":1,"message":12345}})", false, "aria2 error"},
        {R"({"error":"text"})", false, "aria2 error"},
        {R"({"error":null,"result":[]})", true, ""},
        {R"([[[1,2,3]]])", false, "aria2 sent no JSON-RPC answer"},
        {R"({"id":1})", false, "aria2 sent no result"},
        {"not json", false, "aria2 sent no JSON-RPC answer"},
        {"", false, "aria2 sent no JSON-RPC answer"},
        {std::string(1 << 20, '['), false, "aria2's answer nests too deep"},
        {R"({"result":")" + std::string(100, '[') + R"("})", true, ""},
    };
    for (const Case& c : cases) {
        const Aria2Reply reply = ReadAria2Answer(c.body);
        EXPECT_EQ(reply.ok, c.ok) << c.body.substr(0, 60);
        EXPECT_EQ(reply.error, c.error) << c.body.substr(0, 60);
    }
}

TEST(Aria2Replies, TaskListsOfTheWrongShapeGiveOnlyWhatIsATask) {
    const auto parse = [](const char* text) { return nlohmann::json::parse(text); };
    struct Case {
        const char* result;
        std::size_t tasks;
    };
    const Case cases[] = {
        {R"([[[{"gid":"a","status":"active","files":[{"path":"/d/x","uris":[{"uri":"http://s/x"}]}]}]],[[]],[[]]])", 1},
        {R"([[[1,2,3]]])", 0},
        {R"([[["x",{"status":5,"files":"x"}]]])", 1},
        {R"([[[{"files":[7,{"path":3,"uris":[{"uri":7},"u",{"uri":"http://s/y"}]}]}]]])", 1},
        {R"({"a":1})", 0},
        {R"([{"faultCode":1}, [[{"gid":"b"}]]])", 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReadKnownTasks(parse(c.result)).size(), c.tasks) << c.result;
    const std::vector<KnownTask> tasks = ReadKnownTasks(parse(cases[3].result));
    ASSERT_EQ(tasks.size(), 1u);
    EXPECT_EQ(tasks[0].addresses, std::vector<std::string>{"http://s/y"});

    // Rows: any number too large saturates, so nothing later overflows.
    const nlohmann::json huge = nlohmann::json::parse(R"([[[{"gid":"g","status":"active",
        "totalLength":"99999999999999999999","completedLength":"-1","downloadSpeed":"9223372036854775807",
        "files":[{"path":5,"uris":"x"}]}, 7]]])");
    const std::vector<TaskRow> rows = ReadTaskRows(huge);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].totalBytes, std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(rows[0].doneBytes, 0);
    EXPECT_EQ(FormatTimeLeft(rows[0]), "0:01");
    EXPECT_TRUE(ReadTaskRows(nlohmann::json::parse(R"([[[[[[1]]]]], "x", [7]])")).empty());
}

// A component's hand-off against an aria2 that answers wrongly: it fails,
// and the file waits in the pending list.
TEST(Aria2Replies, AHandOffAWrongAnswerStopsIsKeptPending) {
    const fs::path home = MakeTempFolder("aria2-replies");
    ASSERT_FALSE(home.empty());
    setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    setenv("MOCHUAN_DOWNLOAD_WINDOW", "", 1);
    setenv("MOCHUAN_ITEM_NAME", "第01集", 1);
    fs::create_directories(home / "config");
    std::ofstream(home / "config/user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"" << (home / "下载").string() << "\"\n";

    std::mutex mutex;  // the answers are set here and read on the server's threads
    std::string listAnswer;
    std::string addAnswer;
    LoopbackSite aria2;
    aria2.Server().Post("/jsonrpc", [&](const httplib::Request& request, httplib::Response& response) {
        const std::lock_guard lock(mutex);
        const nlohmann::json call = nlohmann::json::parse(request.body, nullptr, false);
        const std::string method = call.is_object() ? call.value("method", std::string{}) : "";
        if (method == "aria2.getGlobalStat" || method == "aria2.saveSession")
            response.set_content(R"({"result":"OK"})", "application/json");
        else if (method == "system.multicall")
            response.set_content(listAnswer, "application/json");
        else
            response.set_content(addAnswer, "application/json");
    });
    ASSERT_TRUE(aria2.Start());
    // This process listens on the port, so it stands as the recorded aria2.
    const EngineFiles files = DefaultEngineFiles();
    fs::create_directories(files.folder);
    std::ofstream(files.record) << aria2.Port() << " secret " << ::getpid() << "\n";

    const std::string good = R"({"result":"0123456789abcdef"})";
    const std::string emptyList = R"({"result":[[[]],[[]],[[]]]})";
    struct Case {
        std::string list;
        std::string add;
        bool queued;
    };
    const Case cases[] = {
        {emptyList, good, true},
        {R"({"result":[[[1,2,3]]]})", good, true},
        {R"({"result":[[[{"status":5,"files":[{"uris":[{"uri":7}]}]}]]]})", good, true},
        {std::string(1 << 20, '['), good, true},
        {emptyList, R"({"error":{"code":1,"message":12345}})", false},
        {emptyList, "[[[1,2,3]]]", false},
        {emptyList, R"({"result":12})", false},
        {emptyList, std::string(16 << 20, '['), false},
    };
    int n = 0;
    for (const Case& c : cases) {
        {
            const std::lock_guard lock(mutex);
            listAnswer = c.list;
            addAnswer = c.add;
        }
        fs::remove(files.pending);
        const std::string address = "http://127.0.0.1:1/file/" + std::to_string(++n) + ".mp4";
        EXPECT_EQ(RunDownloadComponent(ComponentKind::FlashGet, {"AddUrl", address, "", address}), c.queued ? 0 : 1)
            << n;
        EXPECT_EQ(ReadWholeFile(files.pending).find(address) != std::string::npos, !c.queued) << n;
    }
    aria2.Stop();
    for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "MOCHUAN_DOWNLOAD_WINDOW", "MOCHUAN_ITEM_NAME"})
        unsetenv(name);
    fs::remove_all(home);
}

}  // namespace
