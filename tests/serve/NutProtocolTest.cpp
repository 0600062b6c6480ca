// The NUT server's lines and commands as plain data: framing, quoting, every
// error word, logins and the status words.
#include "NutLine.h"
#include "NutProtocol.h"
#include "NutUsers.h"
#include "NutVariables.h"

#include <gtest/gtest.h>

namespace {
NutUpsState connectedUps() {
    NutUpsState ups;
    ups.driverConnected = true;
    ups.variables = {{"input.voltage", "13.20", "Input voltage", true},
                     {"ups.status", "OL", "Status", false},
                     {"device.model", "ZEPHRA \"PSU\"", "Model", false}};
    return ups;
}

NutServerConfig config() {
    NutServerConfig config;
    config.serverVersion = "zephractl test";
    config.users = {{"mon", "pw", true}, {"viewer", "pw2", false}};
    return config;
}

std::string say(NutSession& session, const std::string& text, const NutUpsState& ups) {
    return session.handle({false, text}, ups).text;
}
} // namespace

TEST(NutLine, SplitsWordsWithQuotesAndEscapes) {
    struct Case {
        const char* line;
        bool ok;
        std::vector<std::string> words;
    };
    const Case cases[] = {
        {"GET VAR zephra ups.status", true, {"GET", "VAR", "zephra", "ups.status"}},
        {"  LIST\tUPS  ", true, {"LIST", "UPS"}},
        {"PASSWORD \"two words\"", true, {"PASSWORD", "two words"}},
        {"PASSWORD \"a \\\"q\\\" and \\\\\"", true, {"PASSWORD", "a \"q\" and \\"}},
        {"PASSWORD \"\"", true, {"PASSWORD", ""}},
        {"USERNAME a\\ b", true, {"USERNAME", "a b"}},
        {"", true, {}},
        {"PASSWORD \"open", false, {}},
        {"PASSWORD \"x\"y", false, {}},
        {"PASSWORD ab\"c", false, {}},
        {"PASSWORD abc\\", false, {}},
        {"V\x01R", false, {}},
        {"VER\x7f", false, {}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> words;
        EXPECT_EQ(splitNutWords(c.line, words), c.ok) << c.line;
        if (c.ok) {
            EXPECT_EQ(words, c.words) << c.line;
        }
    }
    std::vector<std::string> words;
    EXPECT_FALSE(splitNutWords(std::string("VER\0X", 5), words)) << "a NUL inside a line";
    EXPECT_EQ(nutQuote("plain"), "\"plain\"");
    EXPECT_EQ(nutQuote("say \"hi\" \\o/"), "\"say \\\"hi\\\" \\\\o/\"");
    std::vector<std::string> back;
    ASSERT_TRUE(splitNutWords("X " + nutQuote("say \"hi\" \\o/"), back));
    EXPECT_EQ(back.at(1), "say \"hi\" \\o/");
}

TEST(NutLine, FramesLinesAndSkipsOverlongOnesWhole) {
    NutLineReader reader(8);
    std::vector<NutLineReader::Line> lines;
    const std::string input = "VER\r\nNET"
                              "VER\n0123456789abcdef\nHELP\n\npart";
    // Byte by byte and at once give the same lines.
    for (bool bytewise : {true, false}) {
        NutLineReader r(8);
        std::vector<NutLineReader::Line> got;
        if (bytewise)
            for (char c : input)
                r.feed(&c, 1, got);
        else
            r.feed(input.data(), input.size(), got);
        ASSERT_EQ(got.size(), 5u) << bytewise;
        EXPECT_EQ(got[0].text, "VER");
        EXPECT_EQ(got[1].text, "NETVER");
        EXPECT_TRUE(got[2].tooLong);
        EXPECT_EQ(got[3].text, "HELP");
        EXPECT_EQ(got[4].text, "");
        EXPECT_EQ(r.pending(), 4u);
    }
    // A flood without newline holds at most the limit.
    const std::string flood(100000, 'x');
    reader.feed(flood.data(), flood.size(), lines);
    EXPECT_EQ(lines.size(), 1u);
    EXPECT_LE(reader.pending(), 8u);
}

TEST(NutProtocol, AnswersEachCommandAndErrorWord) {
    const NutServerConfig cfg = config();
    NutServerShared shared;
    NutSession session(cfg, shared, "192.0.2.7");
    const NutUpsState ups = connectedUps();
    NutUpsState none;
    struct Case {
        std::string line;
        std::string answer;
        const NutUpsState* ups;
    };
    const std::vector<Case> cases = {
        {"VER", "zephractl test\n", &ups},
        {"NETVER", "1.3\n", &ups},
        {"PROTVER", "1.3\n", &ups},
        {"STARTTLS", "ERR FEATURE-NOT-CONFIGURED\n", &ups},
        {"LIST UPS", "BEGIN LIST UPS\nUPS zephra \"Zephra DC-DC vehicle supply\"\nEND LIST UPS\n",
         &ups},
        {"LIST VAR zephra",
         "BEGIN LIST VAR zephra\nVAR zephra input.voltage \"13.20\"\nVAR zephra ups.status "
         "\"OL\"\nVAR zephra device.model \"ZEPHRA \\\"PSU\\\"\"\nEND LIST VAR zephra\n",
         &ups},
        {"LIST RW zephra", "BEGIN LIST RW zephra\nEND LIST RW zephra\n", &ups},
        {"LIST CMD zephra", "BEGIN LIST CMD zephra\nEND LIST CMD zephra\n", &ups},
        {"LIST ENUM zephra ups.status",
         "BEGIN LIST ENUM zephra ups.status\nEND LIST ENUM zephra ups.status\n", &ups},
        {"LIST RANGE zephra input.voltage",
         "BEGIN LIST RANGE zephra input.voltage\nEND LIST RANGE zephra input.voltage\n", &ups},
        {"LIST CLIENT zephra", "BEGIN LIST CLIENT zephra\nEND LIST CLIENT zephra\n", &ups},
        {"GET VAR zephra ups.status", "VAR zephra ups.status \"OL\"\n", &ups},
        {"GET TYPE zephra input.voltage", "TYPE zephra input.voltage NUMBER\n", &ups},
        {"GET TYPE zephra ups.status", "TYPE zephra ups.status STRING:2\n", &ups},
        {"GET DESC zephra input.voltage", "DESC zephra input.voltage \"Input voltage\"\n", &ups},
        {"GET UPSDESC zephra", "UPSDESC zephra \"Zephra DC-DC vehicle supply\"\n", &ups},
        {"GET NUMLOGINS zephra", "NUMLOGINS zephra 0\n", &ups},
        // Error words.
        {"GET VAR other ups.status", "ERR UNKNOWN-UPS\n", &ups},
        {"LIST VAR other", "ERR UNKNOWN-UPS\n", &ups},
        {"GET VAR zephra no.such", "ERR VAR-NOT-SUPPORTED\n", &ups},
        {"GET DESC zephra no.such", "ERR VAR-NOT-SUPPORTED\n", &ups},
        {"LIST ENUM zephra no.such", "ERR VAR-NOT-SUPPORTED\n", &ups},
        {"FROB", "ERR UNKNOWN-COMMAND\n", &ups},
        {"", "ERR UNKNOWN-COMMAND\n", &ups},
        {"get var zephra ups.status", "ERR UNKNOWN-COMMAND\n", &ups},
        {"GET VAR zephra ups.status", "ERR DRIVER-NOT-CONNECTED\n", &none},
        {"LIST VAR zephra", "ERR DRIVER-NOT-CONNECTED\n", &none},
        {"GET TYPE zephra ups.status", "ERR DRIVER-NOT-CONNECTED\n", &none},
        {"LIST UPS", "BEGIN LIST UPS\nUPS zephra \"Zephra DC-DC vehicle supply\"\nEND LIST UPS\n",
         &none},
        {"GET VAR zephra", "ERR INVALID-ARGUMENT\n", &ups},
        {"GET VAR zephra a b", "ERR INVALID-ARGUMENT\n", &ups},
        {"GET", "ERR INVALID-ARGUMENT\n", &ups},
        {"GET FOO zephra x", "ERR INVALID-ARGUMENT\n", &ups},
        {"LIST", "ERR INVALID-ARGUMENT\n", &ups},
        {"LIST UPS extra", "ERR INVALID-ARGUMENT\n", &ups},
        {"LIST FOO zephra", "ERR INVALID-ARGUMENT\n", &ups},
        {"VER extra", "ERR INVALID-ARGUMENT\n", &ups},
        {"GET VAR \"zephra ups.status", "ERR INVALID-ARGUMENT\n", &ups},
        {"PASSWORD \"open", "OK\n", &ups}, // the rest of the line, as upsmon sends it
        {"\x01\x02\xff", "ERR INVALID-ARGUMENT\n", &ups},
        {"LOGIN zephra", "ERR USERNAME-REQUIRED\n", &ups},
        {"FSD zephra", "ERR ACCESS-DENIED\n", &ups},
        {"PRIMARY zephra", "ERR ACCESS-DENIED\n", &ups},
        {"SET VAR zephra ups.status OB", "ERR READONLY\n", &ups},
        {"SET VAR zephra no.such 1", "ERR VAR-NOT-SUPPORTED\n", &ups},
        {"INSTCMD zephra shutdown.return", "ERR CMD-NOT-SUPPORTED\n", &ups},
        {"GET CMDDESC zephra shutdown.return", "ERR CMD-NOT-SUPPORTED\n", &ups},
    };
    for (const Case& c : cases)
        EXPECT_EQ(say(session, c.line, *c.ups), c.answer) << "'" << c.line << "'";
    EXPECT_EQ(session.handle({true, {}}, ups).text, "ERR INVALID-ARGUMENT\n") << "too long";
    const auto logout = session.handle({false, "LOGOUT"}, ups);
    EXPECT_EQ(logout.text, "OK Goodbye\n");
    EXPECT_TRUE(logout.close);
}

TEST(NutProtocol, LoginsNeedAUserFromTheFileAndFsdAPrimary) {
    const NutServerConfig cfg = config();
    NutServerShared shared;
    const NutUpsState ups = connectedUps();
    {
        NutSession wrong(cfg, shared, "192.0.2.1");
        EXPECT_EQ(say(wrong, "USERNAME mon", ups), "OK\n");
        EXPECT_EQ(say(wrong, "USERNAME mon", ups), "ERR ALREADY-SET-USERNAME\n");
        EXPECT_EQ(say(wrong, "LOGIN zephra", ups), "ERR PASSWORD-REQUIRED\n");
        EXPECT_EQ(say(wrong, "PASSWORD nope", ups), "OK\n");
        EXPECT_EQ(say(wrong, "PASSWORD pw", ups), "ERR ALREADY-SET-PASSWORD\n");
        EXPECT_EQ(say(wrong, "LOGIN zephra", ups), "ERR ACCESS-DENIED\n");
        EXPECT_EQ(say(wrong, "PRIMARY zephra", ups), "ERR ACCESS-DENIED\n");
    }
    NutSession secondary(cfg, shared, "192.0.2.2");
    say(secondary, "USERNAME viewer", ups);
    say(secondary, "PASSWORD pw2", ups);
    EXPECT_EQ(say(secondary, "LOGIN other", ups), "ERR UNKNOWN-UPS\n");
    EXPECT_EQ(say(secondary, "LOGIN zephra", ups), "OK\n");
    EXPECT_EQ(say(secondary, "LOGIN zephra", ups), "ERR ALREADY-LOGGED-IN\n");
    EXPECT_EQ(say(secondary, "PRIMARY zephra", ups), "ERR ACCESS-DENIED\n");
    EXPECT_EQ(say(secondary, "FSD zephra", ups), "ERR ACCESS-DENIED\n");
    EXPECT_FALSE(shared.forcedShutdown);
    {
        // upsmon sends a password with spaces unquoted.
        NutServerConfig spaced = cfg;
        spaced.users[0].password = "p w";
        NutSession primary(spaced, shared, "192.0.2.3");
        say(primary, "USERNAME mon", ups);
        say(primary, "PASSWORD p w ", ups);
        EXPECT_EQ(say(primary, "FSD zephra", ups), "ERR ACCESS-DENIED\n") << "not logged in";
        EXPECT_EQ(say(primary, "LOGIN zephra", ups), "OK\n");
        EXPECT_EQ(say(primary, "MASTER zephra", ups), "OK MASTER-GRANTED\n");
        EXPECT_EQ(say(primary, "PRIMARY zephra", ups), "OK PRIMARY-GRANTED\n");
        EXPECT_EQ(say(primary, "GET NUMLOGINS zephra", ups), "NUMLOGINS zephra 2\n");
        EXPECT_EQ(say(primary, "LIST CLIENT zephra", ups),
                  "BEGIN LIST CLIENT zephra\nCLIENT zephra 192.0.2.2\nCLIENT zephra "
                  "192.0.2.3\nEND LIST CLIENT zephra\n");
        EXPECT_EQ(say(primary, "FSD zephra", ups), "OK FSD-SET\n");
        EXPECT_TRUE(shared.forcedShutdown);
    }
    EXPECT_EQ(shared.logins, std::vector<std::string>{"192.0.2.2"}) << "a closed login goes";
}

TEST(NutUsers, ReadsUsersAndNamesTheBadLine) {
    std::vector<NutUser> users;
    std::string error;
    ASSERT_TRUE(
        parseNutUsers("# logins\n\nmon s3cret primary\r\nha other secondary\n", users, error))
        << error;
    ASSERT_EQ(users.size(), 2u);
    EXPECT_EQ(users[0].name, "mon");
    EXPECT_EQ(users[0].password, "s3cret");
    EXPECT_TRUE(users[0].primary);
    EXPECT_FALSE(users[1].primary);
    const struct {
        const char* text;
        const char* says;
    } bad[] = {
        {"mon pw\n", "line 1"},         {"mon pw boss\n", "primary|secondary"},
        {"a b primary\nx\n", "line 2"}, {"a b primary\na c secondary\n", "twice"},
        {"# nobody\n", "no users"},
    };
    for (const auto& c : bad) {
        EXPECT_FALSE(parseNutUsers(c.text, users, error)) << c.text;
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
    }
}

TEST(NutVariables, StatusIsTheIgnitionStateAndTheCutOffMargin) {
    LiveSample sample;
    sample.connected = true;
    sample.status.valid = true;
    sample.limits = SupplyLimits{10.0, 8.0, 7.0};
    struct Case {
        IgnitionState ignition;
        float input;
        bool fsd;
        const char* words;
    };
    const Case cases[] = {
        {IgnitionState::on, 13.0f, false, "OL"},     {IgnitionState::off, 13.0f, false, "OB"},
        {IgnitionState::off, 7.25f, false, "OB LB"}, {IgnitionState::off, 7.35f, false, "OB"},
        {IgnitionState::on, 7.1f, false, "OL LB"},   {IgnitionState::off, 7.1f, true, "FSD OB LB"},
        {IgnitionState::unknown, 13.0f, false, ""},
    };
    for (const Case& c : cases) {
        sample.ignition = c.ignition;
        sample.status.inputVoltage = c.input;
        EXPECT_EQ(nutStatusWords(sample, 0.3, c.fsd), c.words) << c.input;
    }
    sample.limits.reset();
    sample.ignition = IgnitionState::on;
    EXPECT_EQ(nutStatusWords(sample, 0.3, false), "") << "no limits, no reading";
    EXPECT_FALSE(nutUpsState(LiveSample{}, 0.3, false).driverConnected);
}
