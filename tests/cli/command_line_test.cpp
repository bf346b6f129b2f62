// The units of vlmupload that need no server: the command-line parser, the password source,
// the progress line and the retry answers.
#include "cli/command_line.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>

#include "cli/cli_prompter.h"
#include "cli/console.h"
#include "cli/password_source.h"
#include "support/played_worker.h"
#include "support/temp_stream.h"

namespace vlm::cli {
namespace {

using test::TempStream;
using test::WithRun;

// Splits a command line at whitespace so that a case reads as it would be typed. An empty word or
// a word holding a blank cannot be written this way, which is why UsageErrors lists its words
// directly.
std::vector<std::string> Words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> words;
    // Extraction skips runs of whitespace, so no empty word is ever pushed and an all-blank text
    // gives an empty vector.
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

// Each case is a command line that must parse, paired with a check of the fields it is meant to
// set; a field that a case does not check is not tested by it.
TEST(CommandLineParser, AcceptedCommandLines) {
    struct Case {
        std::string args;
        // Each case's lambda captures nothing, so it converts to this plain function pointer and
        // the table can stay a const array.
        void (*check)(const CommandLine&);
    };
    const Case cases[] = {
        {"--login demo verify",
         [](const CommandLine& c) {
             // The command word may come after global options: here --login comes before verify.
             EXPECT_EQ(c.command, Command::kVerify);
             EXPECT_EQ(c.loginId, "demo");
             // With no --retry given, retries is 0; serverAddress tests false while no --server
             // names one.
             EXPECT_EQ(c.retries, 0);
             EXPECT_FALSE(c.deployment.serverAddress);
         }},
        {"--server 10.0.0.5:8080 --web-host=web.example --domain example.com --login=a "
         "--password-stdin --retry 3 --log /tmp/r.txt --quiet folders",
         [](const CommandLine& c) {
             EXPECT_EQ(c.command, Command::kFolders);
             // Both forms, with a blank and with =, are accepted, and a host:port address is kept
             // as written.
             EXPECT_EQ(c.deployment.serverAddress, "10.0.0.5:8080");
             EXPECT_EQ(c.deployment.webHost, "web.example");
             EXPECT_EQ(c.deployment.serviceDomain, "example.com");
             EXPECT_EQ(c.loginId, "a");
             EXPECT_TRUE(c.passwordFromStdin);
             EXPECT_EQ(c.retries, 3);
             EXPECT_EQ(c.logPath, "/tmp/r.txt");
             EXPECT_TRUE(c.quiet);
         }},
        {"--server https://upload.example:8443 --web-host http://web.example --ca-file ca.pem "
         "version",
         [](const CommandLine& c) {
             // A scheme given on --server or --web-host stays in the address rather than being
             // stripped.
             EXPECT_EQ(c.deployment.serverAddress, "https://upload.example:8443");
             EXPECT_EQ(c.deployment.webHost, "http://web.example");
             EXPECT_EQ(c.deployment.caFile, "ca.pem");
         }},
        {"--login a upload ./Work MyFiles\\Work",
         [](const CommandLine& c) {
             EXPECT_EQ(c.command, Command::kUpload);
             EXPECT_EQ(c.localFolder, "./Work");
             EXPECT_EQ(c.destination, "MyFiles\\Work");
             EXPECT_TRUE(c.files.empty());
             // Subfolders are included unless --no-subfolders is given.
             EXPECT_TRUE(c.includeSubfolders);
             EXPECT_EQ(c.transfers, std::nullopt);   // the worker's default
             EXPECT_EQ(c.speedLimit, std::nullopt);  // no limit
         }},
        // Global options may follow the command; names after --files run to the next option.
        {"upload Work Top --files a.txt b.txt --no-subfolders --login a",
         [](const CommandLine& c) {
             // The names after --files stopped at --no-subfolders, the next option, so exactly two
             // names were taken.
             EXPECT_EQ(c.files, (std::vector<std::string>{"a.txt", "b.txt"}));
             EXPECT_FALSE(c.includeSubfolders);
             EXPECT_EQ(c.loginId, "a");
         }},
        {"--login a upload Work Top --files -- -odd.txt",
         [](const CommandLine& c) { EXPECT_EQ(c.files, (std::vector<std::string>{"-odd.txt"})); }},
        {"--login a download 123456789012345 out.bin",
         [](const CommandLine& c) {
             EXPECT_EQ(c.command, Command::kDownload);
             // Fifteen digits are taken as an id; UsageErrors shows that sixteen are refused.
             EXPECT_EQ(c.fileId, "123456789012345");
             EXPECT_EQ(c.targetPath, "out.bin");
         }},
        {"--login a download MyFiles\\Work\\a.txt out",
         [](const CommandLine& c) { EXPECT_EQ(c.fileId, "MyFiles\\Work\\a.txt"); }},
        {"version", [](const CommandLine& c) { EXPECT_EQ(c.command, Command::kVersion); }},
        {"--login a folders", [](const CommandLine& c) { EXPECT_FALSE(c.paths); }},
        {"--login a folders --paths",
         [](const CommandLine& c) {
             EXPECT_EQ(c.command, Command::kFolders);
             EXPECT_TRUE(c.paths);
         }},
        {"help-file /tmp/h.chm",
         [](const CommandLine& c) {
             EXPECT_EQ(c.command, Command::kHelpFile);
             EXPECT_EQ(c.targetPath, "/tmp/h.chm");
         }},
        {"--json --login a upload Work Top --dry-run",
         [](const CommandLine& c) {
             EXPECT_TRUE(c.json);
             // --json is a global option given before the command, while --dry-run is an upload
             // option given after it.
             EXPECT_TRUE(c.dryRun);
         }},
        {"--retry 1000 version", [](const CommandLine& c) { EXPECT_EQ(c.retries, 1000); }},
        {"-v --server [::1]:8780 version",
         [](const CommandLine& c) {
             EXPECT_TRUE(c.verbose);
             // A bracketed IPv6 literal with a port passes the address check, which refuses host:0
             // and an address with a path (see UsageErrors).
             EXPECT_EQ(c.deployment.serverAddress, "[::1]:8780");
         }},
        {"version --verbose", [](const CommandLine& c) { EXPECT_TRUE(c.verbose); }},
        {"version", [](const CommandLine& c) { EXPECT_FALSE(c.verbose); }},
        {"--login a upload Work Top --transfers 1",
         [](const CommandLine& c) { EXPECT_EQ(c.transfers, 1); }},
        {"--transfers=32 --login a upload Work Top --dry-run",
         [](const CommandLine& c) { EXPECT_EQ(c.transfers, 32); }},
        {"--login a upload Work Top --limit-rate 1.5M",
         [](const CommandLine& c) { EXPECT_EQ(c.speedLimit, 1536 * 1024); }},
        {"--limit-rate=0 --login a upload Work Top",
         [](const CommandLine& c) { EXPECT_EQ(c.speedLimit, 0); }},
        {"verify --help", [](const CommandLine& c) { EXPECT_EQ(c.command, Command::kHelp); }},
        {"--version", [](const CommandLine& c) { EXPECT_EQ(c.command, Command::kProgramVersion); }},
        {"upload --version",
         [](const CommandLine& c) { EXPECT_EQ(c.command, Command::kProgramVersion); }},
    };
    for (const Case& c : cases) {
        // SCOPED_TRACE adds the case's args to every failure reported in this iteration, including
        // failures raised inside the case's check.
        SCOPED_TRACE(c.args);
        const auto parsed = ParseCommandLine(Words(c.args));
        // ASSERT_TRUE returns from the whole test, so a line that fails to parse hides the cases
        // after it. The streamed message is built only on failure, when parsed holds a UsageError,
        // and it says why the line was refused.
        ASSERT_TRUE(std::holds_alternative<CommandLine>(parsed))
            << std::get<UsageError>(parsed).message;
        c.check(std::get<CommandLine>(parsed));
    }
}

// Each case pairs raw arguments with the exact usage message expected. Messages are compared
// whole, so any change of wording fails here.
TEST(CommandLineParser, UsageErrors) {
    // The shared head of every --limit-rate refusal, followed by the refused value in quotes. Both
    // '100' and 'fast' get it, while 0 is accepted, as AcceptedCommandLines shows.
    const std::string kNotASpeed =
        "--limit-rate needs bytes per second, with K, M or G for 1024, 1024K or 1024M (500K, "
        "1.5M), from 1K to 1024G, or 0 for no limit; not ";
    // Arguments are given as vectors rather than as Words text, so that an empty argument, a
    // leading blank, control characters and a 512-byte name each reach the parser as one word.
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{}, "no command given"},
        {{"frobnicate"}, "unknown command 'frobnicate'"},
        {{"--bogus", "version"}, "unknown option --bogus"},
        {{"-x", "version"}, "unknown option -x"},
        {{"version", "--server"}, "option --server needs a value"},
        {{"--server", "host:0", "version"},
         "--server: 'host:0' is not [https://|http://]HOST[:PORT]"},
        {{"--web-host", ":80", "version"},
         "--web-host: ':80' is not [https://|http://]HOST[:PORT]"},
        {{"--server", "https://host/path", "version"},
         "--server: 'https://host/path' is not [https://|http://]HOST[:PORT]"},
        {{"--server", "host\r\nX-Injected:1", "version"},
         "--server: the address holds a control character"},
        {{"--web-host", "web\x1b[2J.example", "version"},
         "--web-host: the address holds a control character"},
        {{"--proxy", "proxy.example:3128\r\nX-Injected:1", "version"},
         "--proxy: the proxy address 'proxy.example:3128\\r\\nX-Injected:1' holds a control "
         "character"},
        {{"--ca-file=", "version"}, "--ca-file needs a value"},
        {{"--retry", "-1", "version"}, "--retry needs a whole number from 0 to 1000, not '-1'"},
        {{"--retry", "1001", "version"}, "--retry needs a whole number from 0 to 1000, not '1001'"},
        {{"--retry", "2x", "version"}, "--retry needs a whole number from 0 to 1000, not '2x'"},
        {{"--login=", "verify"}, "--login needs a value"},
        {{"--quiet=yes", "version"}, "option --quiet takes no value"},
        {{"verify"}, "verify needs --login ID"},
        {{"--login", "a", "upload", "Work"}, "upload needs LOCAL_FOLDER DEST"},
        {{"--login", "a", "upload", "", "Top"}, "upload: an empty argument"},
        {{"version", "now"}, "too many arguments for version: 'now'"},
        {{"--login", "a", "folders", "--files", "x"},
         "--files, --no-subfolders, --dry-run, --transfers and --limit-rate belong to the upload "
         "command"},
        {{"--login", "a", "upload", "W", "T", "--paths"}, "--paths belongs to the folders command"},
        {{"--login", "a", "folders", "--paths=yes"}, "option --paths takes no value"},
        {{"--login", "a", "verify", "--dry-run"},
         "--files, --no-subfolders, --dry-run, --transfers and --limit-rate belong to the upload "
         "command"},
        {{"--login", "a", "download", "1", "x", "--transfers", "2"},
         "--files, --no-subfolders, --dry-run, --transfers and --limit-rate belong to the upload "
         "command"},
        {{"--login", "a", "upload", "W", "T", "--transfers", "0"},
         "--transfers needs a whole number from 1 to 32, not '0'"},
        {{"--login", "a", "upload", "W", "T", "--transfers", "33"},
         "--transfers needs a whole number from 1 to 32, not '33'"},
        {{"--login", "a", "upload", "W", "T", "--transfers", "-3"},
         "--transfers needs a whole number from 1 to 32, not '-3'"},
        {{"--login", "a", "upload", "W", "T", "--transfers", "four"},
         "--transfers needs a whole number from 1 to 32, not 'four'"},
        {{"--login", "a", "upload", "W", "T", "--transfers", " 8"},
         "--transfers needs a whole number from 1 to 32, not ' 8'"},
        {{"--login", "a", "upload", "W", "T", "--transfers="},
         "--transfers needs a whole number from 1 to 32, not ''"},
        {{"--login", "a", "upload", "W", "T", "--transfers"}, "option --transfers needs a value"},
        {{"--login", "a", "verify", "--limit-rate", "2M"},
         "--files, --no-subfolders, --dry-run, --transfers and --limit-rate belong to the upload "
         "command"},
        {{"--login", "a", "upload", "W", "T", "--limit-rate", "fast"}, kNotASpeed + "'fast'"},
        {{"--login", "a", "upload", "W", "T", "--limit-rate", "100"}, kNotASpeed + "'100'"},
        {{"--login", "a", "upload", "W", "T", "--limit-rate"}, "option --limit-rate needs a value"},
        {{"--login", "a", "upload", "W", "T", "--files"}, "--files needs at least one file name"},
        {{"--login", "a", "upload", "W", "T", "--files", "../secret"},
         "--files takes names of files in LOCAL_FOLDER, not paths: '../secret'"},
        {{"--login", "a", "upload", "W", "T", "--files", ".."}, "--files: '..' is not a file name"},
        {{"--login", "a", "upload", "W", "T", "--files", std::string(512, 'n')},
         "--files: a name is longer than 511 bytes"},
        {{"--login", "a", "download", "12a", "x"},
         "FILE must be a stored file's id (a number of up to 15 digits) or its path "
         "(MyFiles\\A\\NAME), not '12a'"},
        {{"--login", "a", "download", "1234567890123456", "x"},
         "FILE must be a stored file's id (a number of up to 15 digits) or its path "
         "(MyFiles\\A\\NAME), not '1234567890123456'"},
        {{"--login", "a", "download", "MyFiles\\", "x"},
         "FILE must be a stored file's id (a number of up to 15 digits) or its path "
         "(MyFiles\\A\\NAME), not 'MyFiles\\'"},
        {{"--login", "a", "download", "\\a.txt", "x"},
         "FILE must be a stored file's id (a number of up to 15 digits) or its path "
         "(MyFiles\\A\\NAME), not '\\a.txt'"},
        {{"help-file"}, "help-file needs PATH"},
    };
    // The message doubles as the trace label, since the cases have no names of their own.
    for (const auto& [args, message] : cases) {
        SCOPED_TRACE(message);
        const auto parsed = ParseCommandLine(args);
        // ASSERT rather than EXPECT: if the line had parsed, std::get<UsageError> below would
        // throw std::bad_variant_access.
        ASSERT_TRUE(std::holds_alternative<UsageError>(parsed));
        EXPECT_EQ(std::get<UsageError>(parsed).message, message);
    }
}

// ReadPassword takes whether to read the stream, the stream itself, the environment value (null
// when unset) and a string for the problem. The same problem string is reused here, and each
// failing call overwrites it.
TEST(PasswordSource, FirstInputLineElseTheEnvironment) {
    std::string problem;
    std::istringstream crlf("s3cret\r\nsecond line\n");
    // Only the first line is taken, with its CR dropped along with the LF; the environment value
    // is not consulted when input is read.
    EXPECT_EQ(ReadPassword(true, crlf, "from-env", problem), "s3cret");
    std::istringstream emptyLine("\n");
    // An empty first line gives an empty password, not a failure: only input with no line at all
    // fails.
    EXPECT_EQ(ReadPassword(true, emptyLine, nullptr, problem), "");
    std::istringstream nothing("");
    // Input with no line at all fails even though the environment holds a value, so
    // --password-stdin never falls back to it.
    EXPECT_EQ(ReadPassword(true, nothing, "from-env", problem), std::nullopt);
    EXPECT_EQ(problem, "--password-stdin: no password on standard input");

    std::istringstream unused("ignored\n");
    // Without --password-stdin the stream is left alone and the environment value is returned as
    // is.
    EXPECT_EQ(ReadPassword(false, unused, "from-env", problem), "from-env");
    // With neither source there is no password, and the problem names both ways to give one.
    EXPECT_EQ(ReadPassword(false, unused, nullptr, problem), std::nullopt);
    EXPECT_EQ(problem, "no password: give --password-stdin or set VELLUMOR_PASSWORD");
}

// What the worker shows: `status`, file `number` of `count` named `name`, `done` of `total` blocks.
TransferStatus Shown(const char* status, const char* name, int32_t number, int32_t count,
                     int32_t total, int32_t done) {
    // Fills only the fields the progress line reads. Note the order total, then done: Shown(...,
    // 8, 2) means 2 of 8 blocks.
    TransferStatus shown;
    shown.statusText = status;
    // An empty name leaves currentFileName unset rather than setting it to an empty string.
    if (*name) shown.currentFileName = name;
    shown.filesProcessed = number;
    shown.filesInFolder = count;
    shown.progressTotal = total;
    shown.progressDone = done;
    return shown;
}

// Each case gives a status, a terminal width in columns and the exact line expected.
TEST(ConsoleProgressLine, FileNumberNamePercentageAndStatusWithinTheWidth) {
    struct Case {
        TransferStatus snapshot;
        int columns;
        std::string line;
    };
    // Reading the cases: 2 of 8 blocks shows 25%, and 5 of 3 shows 100%, so the figure is held at
    // 100. A count of 0 drops the [number/count] part, a total of 0 drops the percentage, and with
    // no name only the status is left. Escape and newline bytes in a name come out as their
    // escaped text.
    const Case cases[] = {
        {Shown("Uploading File", "a.txt", 3, 10, 8, 2), 80, "[3/10] a.txt 25%  Uploading File"},
        {Shown("Uploading File", "a.txt", 1, 1, 3, 5), 80, "[1/1] a.txt 100%  Uploading File"},
        {Shown("Downloading File", "doc.bin", 1, 0, 0, 0), 80, "doc.bin  Downloading File"},
        {Shown("Connecting to localhost", "", 0, 0, 0, 0), 80, "Connecting to localhost"},
        // Cut to the width, never inside a character; control characters made harmless.
        {Shown("Uploading File", "\xc3\xa9t\xc3\xa9.txt", 0, 0, 0, 0), 4, "\xc3\xa9t\xc3\xa9"},
        {Shown("st", "a\x1b[2Jb\n", 2, 2, 0, 0), 80, "[2/2] a\\x1b[2Jb\\n  st"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(Console::ProgressLine(c.snapshot, c.columns), c.line);
    }
    // PrintableLine drops a trailing line end instead of writing it as \n, unlike the line break
    // inside a name in the last case.
    EXPECT_EQ(PrintableLine("Unable to open file x 2\n"), "Unable to open file x 2");
}

// One MB on these lines is 1,048,576 bytes, so 8,493,466 bytes show as 8.1 MB and 12,897,485 bytes
// as 12.3 MB.
constexpr int64_t kMB = 1 << 20;
// 12.3 MB of 40.0 MB done, 4.2 MB of them in the last two seconds: 2.1 MB/s, 14 seconds left.
const test::PlayedRun kEarlierRun{
    .files = 300, .bytes = 40 * kMB, .filesDone = 110, .bytesDone = 8493466};
// Ten files and 4,404,019 bytes (4.2 MB) more than kEarlierRun. Shown two seconds apart, that
// difference is the 2.1 MB/s of the comment above.
const test::PlayedRun kLaterRun{
    .files = 300, .bytes = 40 * kMB, .filesDone = 120, .bytesDone = 8493466 + 4404019};

// ProgressLine is handed its pace here, so these cases test only the layout; ConsoleOutput below
// tests the console timing a run by itself.
TEST(ConsoleProgressLine, TheWholeRunComesFirst) {
    const TransferStatus sending = Shown("Uploading File", "a.txt", 3, 10, 8, 2);
    // A pace of 2.1 MB per second with 14 seconds left, written as 2.1 MB/s and 0:14.
    const TransferPace known{2.1 * kMB, std::chrono::seconds(14)};
    struct Case {
        const char* name;
        TransferStatus snapshot;
        TransferPace pace;
        int columns;
        std::string line;
    };
    // The run's figures lead the line. While counting they are figures found so far, comma-grouped
    // (1,234). Without a pace they lack the rate and time left. At 40 columns the cut falls inside
    // the rate, so the file part is lost first. With no run, the pace is ignored.
    const Case cases[] = {
        {"counting",
         WithRun(Shown("Counting local files", "", 0, 0, 0, 0),
                 {.counting = true, .files = 1234, .bytes = 56 * kMB}),
         {},
         80,
         "1,234 files, 56.0 MB found so far  Counting local files"},
        {"no pace yet",
         WithRun(sending, kLaterRun),
         {},
         200,
         "12.3 MB of 40.0 MB, 120 of 300 files  [3/10] a.txt 25%  Uploading File"},
        {"rate and time left", WithRun(sending, kLaterRun), known, 200,
         "12.3 MB of 40.0 MB, 120 of 300 files, 2.1 MB/s, 0:14 left  [3/10] a.txt 25%  "
         "Uploading File"},
        {"a narrow terminal keeps the run's figures", WithRun(sending, kLaterRun), known, 40,
         "12.3 MB of 40.0 MB, 120 of 300 files, 2"},
        {"no run: as without a pace", sending, known, 80, "[3/10] a.txt 25%  Uploading File"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Console::ProgressLine(c.snapshot, c.columns, c.pace), c.line);
    }
}

// The console times the run by its clock on a terminal; elsewhere the lines stay the statuses.
TEST(ConsoleOutput, OnATerminalTheRunIsTimedByTheConsolesClock) {
    // The lambda reads now by reference, so adding to now below moves the clock that both consoles
    // share.
    auto now = std::chrono::steady_clock::time_point(std::chrono::hours(1));
    const auto clock = [&now] { return now; };
    const TransferStatus sending = Shown("Uploading File", "a.txt", 3, 10, 8, 2);
    const TempStream terminal, file;
    {
        // The nonzero width is the terminal case; width 0 gives the plain status lines checked at
        // the end.
        Console onTerminal(terminal.file(), 200, false, clock);
        Console toFile(file.file(), 0, false, clock);
        // Both consoles see the same two snapshots, two seconds apart on the shared clock.
        for (Console* console : {&onTerminal, &toFile})
            console->Show(WithRun(sending, kEarlierRun));
        now += std::chrono::seconds(2);
        for (Console* console : {&onTerminal, &toFile}) console->Show(WithRun(sending, kLaterRun));
        // EndProgress closes the redrawn line with the newline that ends the terminal text.
        onTerminal.EndProgress();
    }
    // The first draw rests on one sample and so has no rate; the second, 4.2 MB and two seconds
    // later, adds 2.1 MB/s and 0:14 left. Each draw starts with a carriage return and ends with
    // the erase-to-end-of-line sequence, so it overwrites the draw before.
    EXPECT_EQ(terminal.Text(),
              "\r8.1 MB of 40.0 MB, 110 of 300 files  [3/10] a.txt 25%  Uploading File\033[K"
              "\r12.3 MB of 40.0 MB, 120 of 300 files, 2.1 MB/s, 0:14 left  [3/10] a.txt 25%  "
              "Uploading File\033[K\n");
    // The file console writes the status text alone, and only once, because the text did not
    // change between the two snapshots.
    EXPECT_EQ(file.Text(), "Uploading File\n");
}

// A question on the terminal has it to itself: the progress line ends before it, and none is
// drawn until it has been answered.
TEST(ConsoleOutput, NoProgressIsDrawnOverAQuestion) {
    const TempStream terminal;
    {
        Console console(terminal.file(), 80, false);
        // Drawn at once; SuspendProgress then ends it with the newline that follows it in the
        // expected text.
        console.Show(Shown("Connecting", "", 0, 0, 0, 0));
        console.SuspendProgress();
        // A status shown while suspended is never drawn, not even after resuming, since Connected
        // does not appear in the output.
        console.Show(Shown("Connected", "", 0, 0, 0, 0));
        console.ResumeProgress();
        // Drawing starts again after ResumeProgress.
        console.Show(Shown("Verifying", "", 0, 0, 0, 0));
        console.EndProgress();
    }
    EXPECT_EQ(terminal.Text(), "\rConnecting\033[K\n\rVerifying\033[K\n");
}

TEST(ConsoleOutput, PlainLinesWhenNotATerminal) {
    const TempStream stream;
    {
        // With width 0, each status is a plain line, with no carriage return or erase sequence.
        Console console(stream.file(), 0, false);
        console.Show(Shown("Connecting", "", 0, 0, 0, 0));
        // The same status a second time writes nothing.
        console.Show(Shown("Connecting", "", 0, 0, 0, 0));
        // Only the status text is written; the file number, name and blocks are left out.
        console.Show(Shown("Uploading File", "a.txt", 1, 2, 4, 1));
        console.Error("failed");
        // A quiet console on the same stream drops statuses and Info lines but still writes
        // errors, so only "shown" follows.
        Console quiet(stream.file(), 0, true);
        quiet.Show(Shown("hidden", "", 0, 0, 0, 0));
        quiet.Info("hidden too");
        quiet.Error("shown");
    }
    EXPECT_EQ(stream.Text(), "Connecting\nUploading File\nfailed\nshown\n");
}

TEST(CliPrompterAnswers, YesForEachRetryThenNo) {
    const TempStream sink;
    Console console(sink.file(), 0, true);
    // Two retries and no wait between them: the answers are Yes, Yes, then No.
    CliPrompter twice(console, 2, std::chrono::milliseconds(0));
    EXPECT_TRUE(twice.AskYesNo("Vellumor Upload", "Connect to x failed. Retry?"));
    EXPECT_TRUE(twice.AskYesNo("Vellumor Upload", "Connect to x failed. Retry?"));
    EXPECT_FALSE(twice.AskYesNo("Vellumor Upload", "Connect to x failed. Retry?"));

    // Five retries remain, yet after Interrupt the answer is No. With an hour's wait set, the test
    // only ends quickly if an interrupted prompter does not wait that hour out.
    CliPrompter interrupted(console, 5, std::chrono::hours(1));
    interrupted.Interrupt();
    EXPECT_FALSE(interrupted.AskYesNo("Vellumor Upload", "Connect to x failed. Retry?"));
}

}  // namespace
}  // namespace vlm::cli
