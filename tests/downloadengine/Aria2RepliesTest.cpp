// Answers from whoever listens on aria2's port, as the readers meet them:
// nothing of their shape may crash a reader.
#include <gtest/gtest.h>

#include <limits>

#include "downloadengine/Aria2Replies.h"
#include "downloadengine/Aria2Rpc.h"
#include "downloadengine/TaskRows.h"

namespace {

TEST(Aria2Replies, AnAnswerOfAnyShapeIsReadWithoutThrowing) {
    // An empty error string is expected for every answer read as ok.
    struct Case {
        std::string body;
        bool ok;
        const char* error;
    };
    // A non-string message falls back to "aria2 error". A megabyte of '[' is refused as too deep.
    // Brackets inside a string value are not nesting, so the last answer reads fine.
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
    // Each result is a list of lists of task lists. The third case counts a task even though its
    // status and files have the wrong types, while the bare string beside it does not count.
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
    // From the files in case four, only the entry whose "uri" is a string survives: the number 7,
    // the bare "u" and the non-string uri are dropped.
    const std::vector<KnownTask> tasks = ReadKnownTasks(parse(cases[3].result));
    ASSERT_EQ(tasks.size(), 1u);
    EXPECT_EQ(tasks[0].addresses, std::vector<std::string>{"http://s/y"});

    // Rows: any number too large saturates, so nothing later overflows.
    const nlohmann::json huge = nlohmann::json::parse(R"([[[{"gid":"g","status":"active",
        "totalLength":"99999999999999999999","completedLength":"-1","downloadSpeed":"9223372036854775807",
        "files":[{"path":5,"uris":"x"}]}, 7]]])");
    // "99999999999999999999" does not fit in int64 and saturates to its maximum. A negative
    // completed length reads as 0, and the 7 beside the task gives no row.
    const std::vector<TaskRow> rows = ReadTaskRows(huge);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].totalBytes, std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(rows[0].doneBytes, 0);
    // Lists nested deeper than a task, or holding only strings and numbers, give no rows.
    EXPECT_TRUE(ReadTaskRows(nlohmann::json::parse(R"([[[[[[1]]]]], "x", [7]])")).empty());
}

}  // namespace
