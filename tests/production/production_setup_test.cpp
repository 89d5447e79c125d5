// What a production run's set-up makes of what the line asks for, before anything is sent: a run
// ready with its map, log and store, or the one reason it is not, with the exit class a script
// reads.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "line/log_file.h"
#include "platform/system/sha256.h"
#include "production/job.h"
#include "production/production_setup.h"
#include "support/jedec_maps.h"
#include "support/temp_dir.h"

namespace {

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Joins the messages in their order, one to a line, each with its kind in front. An empty result
// therefore means neither an error nor a warning, which lets a test compare the whole text or
// search it for a part.
std::string Said(const line::ProductionSetup& setup) {
    std::string text;
    for (const line::SetupMessage& m : setup.messages)
        text += (m.error ? "error: " : "warning: ") + m.text + "\n";
    return text;
}

// A sink that keeps nothing; the opener records what it was asked to open.
class NoSink : public line::RecordSink {
  public:
    std::string Take(const line::LogRecord&) override { return ""; }
    std::string Finish() override { return ""; }
};

// GoogleTest builds a fresh fixture for each test, so a test starts from the constructor's order:
// a type, one port, a version and a station, with no map, job, log or store. Each test fills in
// what it asks for and then calls Prepare.
class ProductionSetupTest : public ::testing::Test {
  protected:
    ProductionSetupTest() {
        order.selection.SelectType(2);  // KT5530A, as the settings or -t chose it
        order.ports = {{"COM2", "/dev/ttyS1", "COM2 (/dev/ttyS1)", "COM2"}};
        order.programVersion = "2.4.0";
        order.station = "ST1";
    }

    // Runs the set-up on the order as it stands, with an opener that stands in for the real store.
    // The opener reaches the fixture through `this`, so what it was asked to open can be read from
    // `opened` afterwards.
    line::ProductionSetup Prepare() {
        return line::PrepareProduction(
            order, [this](const std::string& address, const std::string& log, std::string& why) {
                // Recorded before the address is judged, so a refused address leaves an entry too.
                opened.push_back(address + " " + log);
                if (address == "bad") {
                    why = "the store's URL cannot be read";
                    // A null sink together with a filled `why` is how the opener reports failure.
                    // The set-up passes that reason on as its error, which the case with the
                    // address "bad" looks for.
                    return std::unique_ptr<line::RecordSink>();
                }
                return std::unique_ptr<line::RecordSink>(std::make_unique<NoSink>());
            });
    }

    // A job of `map` for KT5530A at 9600 baud that stops a port after 2 failures.
    std::string Job(const std::string& name, const std::string& map) {
        line::Job job;
        job.type = "KT5530A";
        job.rate = 9600;
        job.stopAfterFailures = 2;
        // This path need not exist: the job carries the map's text itself. The name is what a run
        // from the job later reports as its file.
        job.mapName = "/maps/clock.jed";
        // The hash is taken over the very bytes stored as the job's map, so the two agree until
        // someone edits the job file.
        job.mapSha256 = Sha256Hex(reinterpret_cast<const uint8_t*>(map.data()), map.size());
        job.map = map;
        return dir.Write(name, line::FormatJob(job));
    }

    TempDir dir;
    line::ProductionOrder order;
    // One entry for each call of the opener, in order: the address, a blank, then the log's path.
    std::vector<std::string> opened;
};

TEST_F(ProductionSetupTest, AWholeMapIsReadyWithItsLogAndStore) {
    const std::string map = Map884({30, 40});
    order.mapPath = dir.Write("clock.jed", map);
    order.rate = 19200;
    order.logPath = dir.File("chips.jsonl");
    order.storeAddress = "postgresql://line@db/line";
    line::ProductionSetup setup = Prepare();
    // An ASSERT, because the checks below read the plan and the optional values of a set-up that
    // is ready; the messages are printed if it is not.
    ASSERT_TRUE(setup.Ready()) << Said(setup);
    EXPECT_EQ(Said(setup), "");
    EXPECT_EQ(setup.start.file, order.mapPath);
    EXPECT_EQ(setup.start.fileSha256,
              Sha256Hex(reinterpret_cast<const uint8_t*>(map.data()), map.size()));
    EXPECT_EQ(setup.start.type, "KT5530A");
    EXPECT_EQ(setup.start.id.station, "ST1");
    // Has to hold before the checksum is dereferenced for the comparison with the plan's map.
    ASSERT_TRUE(setup.start.checksum.has_value());
    EXPECT_EQ(setup.plan.settings.activeBaudRate, 19200);
    EXPECT_EQ(setup.plan.map->checksum, *setup.start.checksum);
    ASSERT_TRUE(setup.gate.has_value());
    EXPECT_FALSE(setup.gate->refused);
    // The store is opened behind the log, whose path it is told.
    EXPECT_EQ(opened, std::vector<std::string>{"postgresql://line@db/line " + order.logPath});
}

TEST_F(ProductionSetupTest, WhatCannotRunSaysWhyWithTheExitClassOfItsCause) {
    const std::string whole = dir.Write("whole.jed", Map884({30}));
    // The C field states a fuse checksum of 0 although fuse 30 is set to 1. The file can be read,
    // so it is the gate that refuses it and not the reading.
    const std::string damaged = dir.Write("damaged.jed", "\x02\n*QF884*\nL00030 1*\nC0000*\n");
    const std::string other = dir.Write("other.jed", Map884({31}));
    const std::string job = Job("clock.ktjob", Map884({30}));
    std::string tampered = ReadFile(job);
    // One letter of the map inside the job is changed and the length stays the same, so the hash
    // recorded in the job no longer fits its map. The index is valid only while the job file holds
    // the map's line as plain text, since rfind would otherwise return npos.
    tampered[tampered.rfind("L00030 1")] = 'K';
    const std::string edited = dir.Write("edited.ktjob", tampered);
    struct Case {
        const char* name;
        std::function<void(line::ProductionOrder&)> ask;
        // In this table 3 goes with a file that cannot be used, be it map, job or log, and 64 with
        // options that contradict each other or cannot be understood.
        int exitCode;
        const char* said;  // part of the error; empty: the gate's findings say it
    } cases[] = {
        {"a map that is not there", [&](auto& o) { o.mapPath = dir.File("none.jed"); }, 3,
         "cannot read "},
        {"a map the gate refuses", [&](auto& o) { o.mapPath = damaged; }, 3, ""},
        {"a log that is a directory",
         [&](auto& o) {
             // The map is a good one here and in the store cases, so the log or the store is left
             // as the one reason to fail.
             o.mapPath = whole;
             o.logPath = dir.Path();
         },
         3, "cannot open the log "},
        {"a store without a log",
         [&](auto& o) {
             o.mapPath = whole;
             o.storeAddress = "postgresql://line@db/line";
         },
         64, "--store needs --log"},
        {"a store address that is none",
         [&](auto& o) {
             o.mapPath = whole;
             // A log is given so that the order gets past the rule that a store needs one and
             // reaches the opener.
             o.logPath = dir.File("a.jsonl");
             o.storeAddress = "bad";
         },
         64, "the store's URL cannot be read"},
        {"a job and another rate",
         [&](auto& o) {
             o.jobPath = job;
             // The job was made for 9600 baud, so 19200 contradicts it. A rate of 0 on the order
             // means none was asked for.
             o.rate = 19200;
         },
         64, "runs at 9600 baud; leave -b off"},
        {"a job and another count of failures",
         [&](auto& o) {
             o.jobPath = job;
             o.stopAfterFailures = 5;
         },
         64, "stops a port after 2 failures in a row; leave --stop-after-failures off"},
        {"a job and another type",
         [&](auto& o) {
             o.jobPath = job;
             o.selection.SelectType(0);
             // Another selected type is not enough to conflict, because the job replaces a type
             // that came from the settings. This flag marks the type as asked for on the line, and
             // that makes it an error.
             o.typeGiven = true;
         },
         64, "is for KT5530A; leave -t off"},
        {"a job and another map beside it",
         [&](auto& o) {
             o.jobPath = job;
             o.mapPath = other;
         },
         3, "is not the map of the job"},
        {"a job whose map was edited", [&](auto& o) { o.jobPath = edited; }, 3,
         "its map is not the one it was made with"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one fixture, so each field a case may set is put back first; otherwise a
        // job or store from one row would decide the next. A new field used by a row needs its
        // reset here.
        order.mapPath.clear();
        order.jobPath.clear();
        order.logPath.clear();
        order.storeAddress.clear();
        order.rate = 0;
        order.stopAfterFailures = 0;
        order.typeGiven = false;
        order.selection.SelectType(2);
        c.ask(order);
        line::ProductionSetup setup = Prepare();
        EXPECT_FALSE(setup.Ready());
        EXPECT_EQ(setup.exitCode, c.exitCode) << Said(setup);
        // A row with an empty text expects no particular message: the refusal is then read from
        // the gate, which must exist before its flag is looked at.
        if (*c.said)
            EXPECT_TRUE(Contains(Said(setup), c.said) && Contains(Said(setup), "error: "))
                << Said(setup);
        else
            EXPECT_TRUE(setup.gate && setup.gate->refused) << Said(setup);
    }
}

TEST_F(ProductionSetupTest, AJobGivesTheTypeRateAndOptionsAndItsOwnMapBesideItIsTaken) {
    const std::string map = Map884({30});
    order.jobPath = Job("clock.ktjob", map);
    order.mapPath = dir.Write("clock.jed", map);
    order.selection.SelectType(0);  // the settings' type: the job's replaces it
    line::ProductionSetup setup = Prepare();
    ASSERT_TRUE(setup.Ready()) << Said(setup);
    EXPECT_EQ(setup.start.type, "KT5530A");
    // The file reported is the name stored in the job, not the path of the copy given beside it.
    // That copy is accepted because its content is the job's map.
    EXPECT_EQ(setup.start.file, "/maps/clock.jed");
    EXPECT_EQ(setup.start.id.job, order.jobPath);
    // A SHA-256 is 32 bytes, written as 64 hex digits.
    EXPECT_EQ(setup.start.id.jobSha256.size(), 64u);
    EXPECT_EQ(setup.plan.stopAfterFailures, 2);
    // The order asked for no rate and no count of failures, so both values come from the job.
    EXPECT_EQ(setup.plan.settings.activeBaudRate, 9600);
}

TEST_F(ProductionSetupTest, ForcedARefusedMapGoesAndAnUnfinishedLogLineIsAWarning) {
    order.mapPath = dir.Write("damaged.jed", "\x02\n*QF884*\nL00030 1*\nC0000*\n");
    order.force = true;
    // The text has no closing brace and no line end, as a write cut off halfway would leave it.
    order.logPath = dir.Write("chips.jsonl", "{\"event\":\"chip\"");
    line::ProductionSetup setup = Prepare();
    ASSERT_TRUE(setup.Ready()) << Said(setup);
    EXPECT_TRUE(setup.gate->forced);
    // The whole text is compared, so the forced refusal adds no message of its own: it shows in
    // the gate's flag, and the warning is about the log alone.
    EXPECT_EQ(Said(setup), "warning: the last line of the log " + order.logPath +
                               " was unfinished (a run that ended abruptly); it is ended before "
                               "the new records\n");
}

}  // namespace
