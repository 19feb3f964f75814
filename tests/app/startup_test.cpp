// The program's start-up from first start to message loop, against the real engine library (a
// recording wrapper in front of it can replace one call's answer), each case in its own
// temporary working directory and engine configuration.
#include "app/startup.h"
#include "store/loader.h"
#include "store/schema.h"
#include "tests/app/apptestsupport.h"
#include "tests/app/fakeengine.h"
#include "tests/support/tempenv.h"
#include "ui/aboutbox.h"
#include "ui/courseselectionform.h"
#include "ui/mainform.h"

#include <gtest/gtest.h>

#include <QTimer>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using apptest::AppHarness;
using apptest::RecordingEngine;
using apptest::ScriptedEngine;

// The three table files the start-up makes in the alias's directory. Only their presence is
// checked here; the order does not matter.
const std::vector<std::string> kTableFiles = {"GOLFER.DB", "COURSE.DB", "RESULTS.DB"};

// How many of the three table files exist in dir, from 0 to 3. The scenarios expect 3 for a full
// set and 0 where nothing may have been made.
int tableFilesIn(const std::string& dir) {
    int count = 0;
    for (const std::string& file : kTableFiles) {
        count += fs::exists(fs::path(dir) / file) ? 1 : 0;
    }
    return count;
}

std::string fileBytes(const std::string& file) {
    // Reads the file whole in binary, so the bytes compare exactly. A missing file gives an empty
    // string.
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Written over a table file, so the engine finds a file by that name that is not a table.
const std::string kNotADatabase = "not a database at all";
// The explicit length makes the literal count as exactly 16 bytes, including the zero byte inside
// it, rather than ending at that zero. "half a line" follows with no newline after it.
const std::string kDamagedAliases = std::string("\x01\x02QUILL\tPARA\x00DOX\n", 16) + "half a line";

// What one run of the program left behind.
struct ProgramRun {
    // Stays −1 unless RunProgram returned a status.
    int exitStatus = -1;
    std::vector<platform::RecordingServices::MessageBoxCall> boxes;
    std::vector<std::string> engineCalls;
    std::vector<std::string> addAliasCalls;
    std::vector<std::string> tableStatements;
    std::vector<std::string> deleteAliasCalls;
    // Set only when the timer posted in runProgram fires, which needs a running event loop. A
    // start-up that returns before its loop leaves it false.
    bool loopRan = false;
    bool formsInOrderInLoop = false; // all three references set, the main form first
    // Checked after the harness has been destroyed, so it shows that the global form references
    // were cleared on the way out.
    bool formReferencesClearedAfter = false;
    bool viewsOpenInLoop = false; // the main window's three views and the picker's own
};

// The bootstrap of an earlier start, made in `dir` (nothing shown).
void firstStartIn(const std::string& dir) {
    // The bootstrap is run with dir as the working directory, so the alias the first start
    // registers, PATH:<working directory> as in the first scenario, names dir. The previous
    // working directory is restored afterwards.
    const fs::path before = fs::current_path();
    fs::current_path(dir);
    RecordingEngine engine;
    platform::RecordingServices services;
    // A first start that is not Done ends this helper with a fatal failure. Runs checks
    // HasFatalFailure and then skips the program run.
    ASSERT_EQ(app::BootstrapDatabase(engine, services), app::Bootstrap::Done);
    fs::current_path(before);
}

// A golfer entered in the book of an earlier start.
void addGolfer(std::int32_t id) {
    // The engine's C functions are called directly, with no wrapper or log. They open the database
    // through the alias the first start registered. Ending with DbiExit leaves the library stopped
    // before the program is started.
    ASSERT_EQ(DbiInit(nullptr), DBIERR_NONE);
    hDBIDb db = nullptr;
    ASSERT_EQ(DbiOpenDatabase(store::kAliasName, nullptr, dbiREADWRITE, dbiOPENSHARED, nullptr, 0,
                              nullptr, nullptr, &db),
              DBIERR_NONE);
    hDBICur cursor = nullptr;
    ASSERT_EQ(DbiOpenTable(db, "GOLFER.DB", nullptr, dbiREADWRITE, dbiOPENSHARED, &cursor),
              DBIERR_NONE);
    CURProps props{};
    ASSERT_EQ(DbiGetCursorProps(cursor, &props), DBIERR_NONE);
    // The record buffer is sized from the cursor's properties. Field 1 receives id and field 2 the
    // name, then the record is inserted without a lock.
    std::vector<unsigned char> record(props.iRecBufSize);
    ASSERT_EQ(DbiInitRecord(cursor, record.data()), DBIERR_NONE);
    ASSERT_EQ(DbiPutField(cursor, 1, record.data(), &id), DBIERR_NONE);
    ASSERT_EQ(DbiPutField(cursor, 2, record.data(), "Bobby Jones"), DBIERR_NONE);
    ASSERT_EQ(DbiInsertRecord(cursor, dbiNOLOCK, record.data()), DBIERR_NONE);
    ASSERT_EQ(DbiCloseCursor(&cursor), DBIERR_NONE);
    ASSERT_EQ(DbiCloseDatabase(&db), DBIERR_NONE);
    ASSERT_EQ(DbiExit(), DBIERR_NONE);
}

// Removes the alias the way a user's engine administration would.
void deleteAlias() {
    // Goes through an unlogged LoadedEngine, so this deletion never appears in the
    // RecordingEngine's log used by the run.
    app::LoadedEngine engine;
    ASSERT_EQ(engine.Init(nullptr), DBIERR_NONE);
    ASSERT_EQ(engine.DeleteAlias(nullptr, store::kAliasName), DBIERR_NONE);
    ASSERT_EQ(engine.Exit(), DBIERR_NONE);
}

// Runs the whole start-up; the main form is closed from inside the loop as soon as it runs.
ProgramRun runProgram(RecordingEngine& engine,
                      const std::function<void(platform::RecordingServices&)>& prepare = {}) {
    ProgramRun run;
    {
        // The harness lives only inside this block. Everything read from its services must be
        // copied out before destroy at the end.
        AppHarness h;
        if (prepare) {
            prepare(h.services());
        }
        // A zero-delay single shot fires only once the application's event loop handles events. It
        // therefore runs only if RunProgram actually reaches its loop.
        QTimer::singleShot(0, &h.app(), [&] {
            run.loopRan = true;
            run.formsInOrderInLoop = MainForm != nullptr && CourseSelectionForm != nullptr &&
                                     AboutBox != nullptr && h.app().mainForm() == MainForm &&
                                     MainForm->isVisible();
            // Besides all the views being active, the picker's view must be a different object
            // from the main form's first view, so the two forms do not share one.
            run.viewsOpenInLoop = MainForm != nullptr && MainForm->Table1.Active() &&
                                  MainForm->Table2.Active() && MainForm->Table3.Active() &&
                                  CourseSelectionForm != nullptr &&
                                  CourseSelectionForm->Views.Table1.Active() &&
                                  &CourseSelectionForm->Views.Table1 != &MainForm->Table1;
            // Closing the main form ends the loop, so RunProgram returns; without this, the run
            // would wait for a user.
            MainForm->close();
        });
        // RunProgram drives the whole start-up through the given engine and returns the process
        // exit status.
        run.exitStatus = app::RunProgram(h.app(), engine);
        run.boxes = h.services().messageBoxes();
        h.destroy();
    }
    // Read after the harness is gone. All three global form references must be null by then.
    run.formReferencesClearedAfter =
        MainForm == nullptr && CourseSelectionForm == nullptr && AboutBox == nullptr;
    // The logs are taken after the run, so they also hold the calls made while closing down.
    run.engineCalls = engine.calls();
    run.addAliasCalls = engine.callsOf("AddAlias");
    run.tableStatements = engine.callsOf("QExecDirect");
    run.deleteAliasCalls = engine.callsOf("DeleteAlias");
    return run;
}

// Each box must be the engine-error kind: caption "BDE Error", style 0x30, no owner window, and
// text starting "  ERROR ". count is exact, and it is asserted before the loop.
void expectEngineBoxes(const ProgramRun& run, std::size_t count) {
    ASSERT_EQ(run.boxes.size(), count);
    for (const auto& box : run.boxes) {
        EXPECT_EQ(box.caption, "BDE Error");
        EXPECT_EQ(box.style, 0x30u);
        EXPECT_FALSE(box.hadOwner);
        EXPECT_EQ(box.text.rfind("  ERROR ", 0), 0u) << box.text;
    }
}

// A run that reached its loop with all forms and views, closed normally with status 0, and cleared
// the form references.
void expectWindowsRanAndEnded(const ProgramRun& run) {
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_TRUE(run.loopRan);
    EXPECT_TRUE(run.formsInOrderInLoop);
    EXPECT_TRUE(run.viewsOpenInLoop);
    EXPECT_TRUE(run.formReferencesClearedAfter);
}

// A run that stopped before its loop, with exit status 1, no main form left, and the form
// references cleared.
void expectGaveUpWithoutWindows(const ProgramRun& run) {
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_FALSE(run.loopRan);
    EXPECT_EQ(MainForm, nullptr);
    EXPECT_TRUE(run.formReferencesClearedAfter);
}

struct Scenario {
    const char* name;
    // Prepares the world before the run; returns nothing, may inject into the engine.
    std::function<void(testsupport::TempEnv&, RecordingEngine&)> arrange;
    // Runs on the harness's services just before the program starts. It can set the services'
    // answers, for example the working directory.
    std::function<void(platform::RecordingServices&)> prepareServices;
    // Always called, so every scenario must set it.
    std::function<void(const ProgramRun&, const testsupport::TempEnv&)> verify;
};

void PrintTo(const Scenario& scenario, std::ostream* out) {
    *out << scenario.name;
}

class Startup : public ::testing::TestWithParam<Scenario> {};

// TempEnv comes first, so the scenario's files and engine configuration live in a temporary place.
// Next come arrange and the run. The engine library is reloaded after verify; an ASSERT inside
// verify only leaves the lambda, so the reload still happens. A library swapped by one scenario
// therefore does not carry into the next.
TEST_P(Startup, Runs) {
    testsupport::TempEnv env;
    RecordingEngine engine;
    const Scenario& s = GetParam();
    if (s.arrange) {
        s.arrange(env, engine);
    }
    if (HasFatalFailure()) {
        return;
    }
    const ProgramRun run = runProgram(engine, s.prepareServices);
    s.verify(run, env);
    store::reloadEngineLibrary();
}

// Name of the sub-directory a later start is run from, away from the first start's directory.
const std::string kSecondDir = "second";

// The engine calls of a later start that finds the alias: `look` between asking for the
// database's directory and closing the database.
std::vector<std::string> laterStartCalls(const std::vector<std::string>& look) {
    // The calls of a start that finds the alias. Init, open, ask for the directory, then `look`,
    // then close and Exit. For example, laterStartCalls({}) has exactly five lines.
    std::vector<std::string> calls = {
        "Init", "OpenDatabase QUILLPAR type=(null) mode=0 share=0 password=(null) options=0",
        "GetDirectory"};
    calls.insert(calls.end(), look.begin(), look.end());
    calls.insert(calls.end(), {"CloseDatabase", "Exit"});
    return calls;
}

INSTANTIATE_TEST_SUITE_P(
    Scenarios, Startup,
    ::testing::Values(
        Scenario{"FirstStartInAnEmptyDirectory", nullptr, nullptr,
                 [](const ProgramRun& run, const testsupport::TempEnv& env) {
                     expectEngineBoxes(run, 1); // the engine's text for "no such database"
                     // One registration, persistent, with the alias's directory given as PATH:
                     // followed by the working directory.
                     EXPECT_EQ(run.addAliasCalls,
                               std::vector<std::string>{"AddAlias QUILLPAR PARADOX PATH:" +
                                                        env.workDir() + " persist=1"});
                     // The three create statements in order (golfer, course, results), each run as
                     // language 2.
                     EXPECT_EQ(run.tableStatements,
                               (std::vector<std::string>{
                                   std::string("QExecDirect lang=2 ") + store::kCreateGolfer,
                                   std::string("QExecDirect lang=2 ") + store::kCreateCourse,
                                   std::string("QExecDirect lang=2 ") + store::kCreateResults}));
                     EXPECT_EQ(tableFilesIn(env.workDir()), 3);
                     // Both opens ask for QUILLPAR read-write, shared, with nothing else.
                     EXPECT_EQ(run.engineCalls.at(1),
                               "OpenDatabase QUILLPAR type=(null) mode=0 share=0 "
                               "password=(null) options=0");
                     // The start-up's own engine session ends with Exit.
                     EXPECT_EQ(run.engineCalls.back(), "Exit");
                     expectWindowsRanAndEnded(run);
                 }},
        // With every table file there, the start-up opens none of them: the views do.
        Scenario{"LaterStartFindsTheAliasAndItsFiles",
                 [](testsupport::TempEnv& env, RecordingEngine& engine) {
                     // After a real first start, the recording engine answers GetDirectory with
                     // the working directory. The start-up then checks the files there, and
                     // nothing appears between GetDirectory and CloseDatabase in the log.
                     firstStartIn(env.workDir());
                     engine.directory = env.workDir();
                 },
                 nullptr,
                 [](const ProgramRun& run, const testsupport::TempEnv&) {
                     expectEngineBoxes(run, 0);
                     EXPECT_EQ(run.engineCalls, laterStartCalls({}));
                     expectWindowsRanAndEnded(run);
                 }},
        // An engine that cannot say where the database is: the tables are looked at through a
        // read-only handle of their own.
        Scenario{"LaterStartLooksThroughTheEngineWhenItGivesNoDirectory",
                 [](testsupport::TempEnv& env, RecordingEngine& engine) {
                     firstStartIn(env.workDir());
                     // With no directory from the engine, a second, read-only (mode=1) open of the
                     // alias is expected. Each table is opened and closed through it, and that
                     // database is closed before the first one.
                     engine.inject("GetDirectory", 1, DBIERR_ENTRYMISSING);
                 },
                 nullptr,
                 [](const ProgramRun& run, const testsupport::TempEnv&) {
                     expectEngineBoxes(run, 0);
                     EXPECT_EQ(run.engineCalls,
                               laterStartCalls({"OpenDatabase QUILLPAR type=(null) mode=1 share=0 "
                                                "password=(null) options=0",
                                                "OpenTable GOLFER.DB mode=1", "CloseCursor",
                                                "OpenTable COURSE.DB mode=1", "CloseCursor",
                                                "OpenTable RESULTS.DB mode=1", "CloseCursor",
                                                "CloseDatabase"}));
                     expectWindowsRanAndEnded(run);
                 }},
        // A book on a server keeps no files: its tables are looked at through the database
        // itself, not through another connection to the server.
        Scenario{"LaterStartOnADatabaseWithoutFilesLooksThroughItsOwnHandle",
                 [](testsupport::TempEnv& env, RecordingEngine& engine) {
                     firstStartIn(env.workDir());
                     // A different answer from GetDirectory takes a different path. No second open
                     // is made; the three tables are opened read-only through the already open
                     // database.
                     engine.inject("GetDirectory", 1, DBIERR_NOTSUPPORTED);
                 },
                 nullptr,
                 [](const ProgramRun& run, const testsupport::TempEnv&) {
                     expectEngineBoxes(run, 0);
                     EXPECT_EQ(run.engineCalls,
                               laterStartCalls({"OpenTable GOLFER.DB mode=1", "CloseCursor",
                                                "OpenTable COURSE.DB mode=1", "CloseCursor",
                                                "OpenTable RESULTS.DB mode=1", "CloseCursor"}));
                     expectWindowsRanAndEnded(run);
                 }},
        Scenario{"LaterStartFromAnotherDirectoryUsesTheFirst",
                 [](testsupport::TempEnv& env, RecordingEngine&) {
                     firstStartIn(env.workDir());
                     // The working directory changes to a new sub-directory after the first start,
                     // so the start-up runs away from the alias's directory.
                     testsupport::TempEnv::chdir(env.makeDir(kSecondDir));
                 },
                 nullptr,
                 [](const ProgramRun& run, const testsupport::TempEnv& env) {
                     expectEngineBoxes(run, 0);
                     EXPECT_TRUE(run.addAliasCalls.empty());
                     EXPECT_TRUE(run.tableStatements.empty());
                     // Nothing is made where the program was started; the first directory keeps
                     // its three files.
                     EXPECT_EQ(tableFilesIn(env.root() + "/" + kSecondDir), 0);
                     EXPECT_EQ(tableFilesIn(env.workDir()), 3);
                     expectWindowsRanAndEnded(run);
                 }},
        // A first start killed before all its tables were made leaves the alias with some or
        // none of them: the next start makes the missing ones, silently, and keeps the others.
        Scenario{"AliasPresentWithoutTablesFinishesTheSetUp",
                 [](testsupport::TempEnv& env, RecordingEngine&) {
                     firstStartIn(env.workDir());
                     // All three table files go, while the alias stays registered.
                     for (const std::string& file : kTableFiles) {
                         fs::remove(fs::path(env.workDir()) / file);
                     }
                 },
                 nullptr,
                 [](const ProgramRun& run, const testsupport::TempEnv& env) {
                     expectEngineBoxes(run, 0);
                     // All three tables are made again, and the alias is not registered a second
                     // time.
                     EXPECT_EQ(run.tableStatements.size(), 3u);
                     EXPECT_TRUE(run.addAliasCalls.empty());
                     EXPECT_EQ(tableFilesIn(env.workDir()), 3);
                     expectWindowsRanAndEnded(run);
                 }},
        Scenario{"UnreadableGolferTableEndsAtTheMainWindowsViews",
                 [](testsupport::TempEnv& env, RecordingEngine&) {
                     firstStartIn(env.workDir());
                     // GOLFER.DB is replaced by plain text. The start-up itself goes on, and the
                     // main window's views show one application box (style 0x10) and end the run
                     // before the loop, with exit status 0.
                     std::ofstream(fs::path(env.workDir()) / "GOLFER.DB", std::ios::trunc)
                         << "this is not a table";
                 },
                 nullptr,
                 [](const ProgramRun& run, const testsupport::TempEnv&) {
                     ASSERT_EQ(run.boxes.size(), 1u);
                     EXPECT_EQ(run.boxes[0].caption, "Quillpar");
                     EXPECT_EQ(run.boxes[0].style, 0x10u);
                     EXPECT_EQ(run.exitStatus, 0);
                     EXPECT_FALSE(run.loopRan);
                     EXPECT_TRUE(run.formReferencesClearedAfter);
                 }},
        Scenario{"AliasWithSomeTablesMakesOnlyTheMissingOnes",
                 [](testsupport::TempEnv& env, RecordingEngine&) {
                     firstStartIn(env.workDir());
                     // Two of the three files go, so only their two create statements are expected
                     // below.
                     fs::remove(fs::path(env.workDir()) / "COURSE.DB");
                     fs::remove(fs::path(env.workDir()) / "RESULTS.DB");
                 },
                 nullptr,
                 [](const ProgramRun& run, const testsupport::TempEnv& env) {
                     expectEngineBoxes(run, 0);
                     // Only the missing tables are created, in the usual order, and GOLFER.DB is
                     // kept.
                     EXPECT_EQ(run.tableStatements,
                               (std::vector<std::string>{
                                   std::string("QExecDirect lang=2 ") + store::kCreateCourse,
                                   std::string("QExecDirect lang=2 ") + store::kCreateResults}));
                     EXPECT_EQ(tableFilesIn(env.workDir()), 3);
                     expectWindowsRanAndEnded(run);
                 }},
        // A book with records that lost table files (moved, renamed, deleted): they are made
        // again so that the program runs, and the user is told once which ones and where.
        Scenario{"LostTablesOfABookWithRecordsAreMadeAgainAndNamedInOneBox",
                 [](testsupport::TempEnv& env, RecordingEngine& engine) {
                     // The directory is overridden so the box can be checked against the working
                     // directory. addGolfer gives the book a record before two files are removed.
                     firstStartIn(env.workDir());
                     engine.directory = env.workDir();
                     addGolfer(7);
                     fs::remove(fs::path(env.workDir()) / "COURSE.DB");
                     fs::remove(fs::path(env.workDir()) / "RESULTS.DB");
                 },
                 nullptr,
                 [](const ProgramRun& run, const testsupport::TempEnv& env) {
                     ASSERT_EQ(run.boxes.size(), 1u);
                     const auto& box = run.boxes[0];
                     EXPECT_EQ(box.caption, "Quillpar");
                     EXPECT_EQ(box.style, 0x30u);
                     EXPECT_FALSE(box.hadOwner);
                     // The text must begin with one sentence naming both lost files and the
                     // directory, and end that sentence with ".\n".
                     EXPECT_EQ(box.text.rfind("The table files COURSE.DB and RESULTS.DB were not "
                                              "found in " +
                                                  env.workDir() + ".\n",
                                              0),
                               0u)
                         << box.text;
                     // The file that was present is not named anywhere in the text.
                     EXPECT_EQ(box.text.find("GOLFER.DB"), std::string::npos) << box.text;
                     // Two create statements: one per lost file.
                     EXPECT_EQ(run.tableStatements.size(), 2u);
                     EXPECT_EQ(tableFilesIn(env.workDir()), 3);
                     expectWindowsRanAndEnded(run);
                 }},
        Scenario{"OneLostTableIsNamedAlone",
                 [](testsupport::TempEnv& env, RecordingEngine&) {
                     // No directory override here, so the library's own answer for the alias's
                     // directory has to be the working directory for the text below to match.
                     firstStartIn(env.workDir());
                     addGolfer(7);
                     fs::remove(fs::path(env.workDir()) / "RESULTS.DB");
                 },
                 nullptr,
                 [](const ProgramRun& run, const testsupport::TempEnv& env) {
                     ASSERT_EQ(run.boxes.size(), 1u);
                     // With one lost file, the wording changes to the singular ("The table file
                     // ... was not found").
                     EXPECT_EQ(run.boxes[0].text.rfind("The table file RESULTS.DB was not found "
                                                       "in " +
                                                           env.workDir() + ".\n",
                                                       0),
                               0u)
                         << run.boxes[0].text;
                     expectWindowsRanAndEnded(run);
                 }},
        // A table file the engine finds but cannot read is not made anew: the views report it.
        Scenario{"AliasWithADamagedTableLeavesItAlone",
                 [](testsupport::TempEnv& env, RecordingEngine&) {
                     firstStartIn(env.workDir());
                     // COURSE.DB is overwritten with text that is not a table, while the alias and
                     // the other two files stay.
                     std::ofstream(env.workDir() + "/COURSE.DB", std::ios::trunc) << kNotADatabase;
                 },
                 nullptr,
                 [](const ProgramRun& run, const testsupport::TempEnv& env) {
                     // The bootstrap shows nothing; the main window's views then report the file
                     // in the application's box and end the start-up (exit status 0 either way).
                     for (const auto& box : run.boxes) {
                         // Boxes may appear, but none of them from the engine check.
                         EXPECT_NE(box.caption, "BDE Error") << box.text;
                     }
                     EXPECT_TRUE(run.tableStatements.empty());
                     // The damaged file is left byte for byte as it was, and no create statement
                     // was run.
                     EXPECT_EQ(fileBytes(env.workDir() + "/COURSE.DB"), kNotADatabase);
                     EXPECT_EQ(run.exitStatus, 0);
                 }},
        // Bad configuration: a gone alias directory or an unreadable aliases file stops the
        // start-up after the engine's box, and nothing is written; a damaged file is read as
        // far as it goes (the alias then counts as missing and is registered anew, every other
        // line kept).
        Scenario{"AliasDirectoryGoneStops",
                 [](testsupport::TempEnv& env, RecordingEngine&) {
                     // The working directory moves to the temporary root before the rename, so the
                     // process is not inside the directory that is renamed. The alias still names
                     // the old path.
                     firstStartIn(env.workDir());
                     testsupport::TempEnv::chdir(env.root());
                     fs::rename(env.workDir(), env.workDir() + "-gone");
                 },
                 nullptr,
                 [](const ProgramRun& run, const testsupport::TempEnv& env) {
                     expectEngineBoxes(run, 1);
                     // The engine box names the alias's old directory after "Path: ".
                     EXPECT_NE(run.boxes[0].text.find("Path: " + env.workDir()), std::string::npos)
                         << run.boxes[0].text;
                     EXPECT_TRUE(run.addAliasCalls.empty());
                     EXPECT_TRUE(run.tableStatements.empty());
                     expectGaveUpWithoutWindows(run);
                 }},
        Scenario{"AliasesFileUnreadableStops",
                 [](testsupport::TempEnv& env, RecordingEngine&) {
                     // A directory where the file should be cannot be read as one, even by root.
                     fs::create_directories(env.configHome() + "/quillpar-engine/aliases.conf");
                 },
                 nullptr,
                 [](const ProgramRun& run, const testsupport::TempEnv& env) {
                     // One engine box, which names the aliases file.
                     expectEngineBoxes(run, 1);
                     EXPECT_NE(run.boxes[0].text.find("aliases.conf"), std::string::npos)
                         << run.boxes[0].text;
                     EXPECT_TRUE(run.addAliasCalls.empty());
                     // Nothing is registered and no table is made in the working directory.
                     EXPECT_EQ(tableFilesIn(env.workDir()), 0);
                     expectGaveUpWithoutWindows(run);
                 }},
        Scenario{
            "AliasesFileDamagedRegistersAgainKeepingItsLines",
            [](testsupport::TempEnv& env, RecordingEngine&) {
                fs::create_directories(env.configHome() + "/quillpar-engine");
                // Written in binary, so every byte of the damaged content, the zero included,
                // lands in the file.
                std::ofstream(env.configHome() + "/quillpar-engine/aliases.conf", std::ios::binary)
                    << kDamagedAliases;
            },
            nullptr,
            [](const ProgramRun& run, const testsupport::TempEnv& env) {
                // One engine box, then a fresh registration of the alias, followed by a full set
                // of tables.
                expectEngineBoxes(run, 1);
                EXPECT_EQ(run.addAliasCalls.size(), 1u);
                EXPECT_EQ(tableFilesIn(env.workDir()), 3);
                // The file must still start with its original bytes. The new registration leaves
                // the damaged lines in place ahead of whatever it writes.
                EXPECT_EQ(fileBytes(env.configHome() + "/quillpar-engine/aliases.conf")
                              .rfind(kDamagedAliases, 0),
                          0u);
                expectWindowsRanAndEnded(run);
            }},
        Scenario{"TablesPresentWithoutAliasShowsEachRejectedStatement",
                 [](testsupport::TempEnv& env, RecordingEngine&) {
                     firstStartIn(env.workDir());
                     // The alias is removed while the three table files stay in the working
                     // directory.
                     deleteAlias();
                 },
                 nullptr,
                 [](const ProgramRun& run, const testsupport::TempEnv& env) {
                     expectEngineBoxes(run, 4); // no such database, then three tables exist
                     EXPECT_EQ(run.addAliasCalls.size(), 1u);
                     // Each of the three create statements is still run and rejected, giving one
                     // box each after the first.
                     EXPECT_EQ(run.tableStatements.size(), 3u);
                     EXPECT_EQ(tableFilesIn(env.workDir()), 3);
                     expectWindowsRanAndEnded(run);
                 }},
        Scenario{"SecondOpenFailsTakesTheAliasBack",
                 [](testsupport::TempEnv&, RecordingEngine& engine) {
                     // The first open is the real one (the alias is unknown). The second open,
                     // after registration, is made to fail with DBIERR_INVALIDPATH.
                     engine.inject("OpenDatabase", 2, DBIERR_INVALIDPATH);
                 },
                 nullptr,
                 [](const ProgramRun& run, const testsupport::TempEnv& env) {
                     expectEngineBoxes(run, 2);
                     // The only deletion is of the alias just registered.
                     EXPECT_EQ(run.deleteAliasCalls,
                               std::vector<std::string>{"DeleteAlias QUILLPAR"});
                     EXPECT_TRUE(run.tableStatements.empty());
                     EXPECT_EQ(tableFilesIn(env.workDir()), 0);
                     // Exit is not the last logged call in this run.
                     EXPECT_NE(run.engineCalls.back(), "Exit");
                     expectGaveUpWithoutWindows(run);
                     // The alias really is gone: the next open does not know it.
                     app::LoadedEngine check;
                     hDBIDb db = nullptr;
                     // A fresh library instance must answer DBIERR_UNKNOWNDB for the alias, so the
                     // deletion reached the engine's configuration and not only the running
                     // session.
                     EXPECT_EQ(check.OpenDatabase(store::kAliasName, nullptr, dbiREADWRITE,
                                                  dbiOPENSHARED, nullptr, 0, nullptr, nullptr, &db),
                               DBIERR_UNKNOWNDB);
                     check.Exit();
                 }},
        Scenario{"EngineLibraryMissing",
                 [](testsupport::TempEnv&, RecordingEngine&) {
                     // Points the engine at a library file that does not exist before the run.
                     store::reloadEngineLibrary("libdoesnotexist.so");
                 },
                 nullptr,
                 [](const ProgramRun& run, const testsupport::TempEnv&) {
                     ASSERT_EQ(run.boxes.size(), 1u);
                     // The box holds only the "  ERROR " prefix, with nothing after it.
                     EXPECT_EQ(run.boxes.front().text, "  ERROR ");
                     EXPECT_EQ(run.boxes.front().caption, "BDE Error");
                     // Init is the only call logged; nothing after it is attempted.
                     EXPECT_EQ(run.engineCalls, std::vector<std::string>{"Init"});
                     expectGaveUpWithoutWindows(run);
                 }},
        Scenario{"EngineLibrarySkippedInTheWorkingDirectory",
                 [](testsupport::TempEnv& env, RecordingEngine&) {
                     // Anyone may write this file: it is not loaded, whatever it holds.
                     const fs::path planted = fs::path(env.workDir()) / "libquillplanted.so";
                     std::ofstream(planted) << "not a library";
                     // Mode 0666 makes the planted file writable by group and others.
                     fs::permissions(planted, fs::perms(0666));
                     store::reloadEngineLibrary("libquillplanted.so");
                 },
                 nullptr,
                 [](const ProgramRun& run, const testsupport::TempEnv& env) {
                     ASSERT_EQ(run.boxes.size(), 1u);
                     // The text names the library not found, the full path of the skipped file,
                     // and why it was skipped, including its mode.
                     EXPECT_EQ(run.boxes.front().text,
                               "  ERROR Engine library not found\r\n    File: " + env.workDir() +
                                   "/libquillplanted.so\r\n    Skipped: writable by others than "
                                   "its owner (mode 0666)");
                     EXPECT_EQ(run.engineCalls, std::vector<std::string>{"Init"});
                     expectGaveUpWithoutWindows(run);
                 }},
        Scenario{"EngineLibraryLinkInAWorkingDirectoryOthersCanWrite",
                 [](testsupport::TempEnv& env, RecordingEngine&) {
                     // Another user could have put the link there: the good library it leads
                     // to is not loaded through it.
                     fs::create_symlink(fs::path(testsupport::buildDir()) / "libquillengine.so",
                                        fs::path(env.workDir()) / "libquilllinked.so");
                     // The working directory becomes writable by everyone, which is the condition
                     // the link is judged by.
                     fs::permissions(env.workDir(), fs::perms(0777));
                     store::reloadEngineLibrary("libquilllinked.so");
                 },
                 nullptr,
                 [](const ProgramRun& run, const testsupport::TempEnv& env) {
                     // The directory's mode is restored before any ASSERT can leave verify.
                     fs::permissions(env.workDir(), fs::perms(0700));
                     ASSERT_EQ(run.boxes.size(), 1u);
                     // The skip reason names the directory and its mode, 0777.
                     EXPECT_EQ(run.boxes.front().text,
                               "  ERROR Engine library not found\r\n    File: " + env.workDir() +
                                   "/libquilllinked.so\r\n    Skipped: a symbolic link in a "
                                   "directory others can write (" +
                                   env.workDir() + ", mode 0777)");
                     expectGaveUpWithoutWindows(run);
                 }},
        Scenario{"DamagedAliasLineStopsTheStart",
                 [](testsupport::TempEnv& env, RecordingEngine&) {
                     // The user's book, behind a line with blanks around its tabs.
                     const std::string book = env.makeDir("book");
                     // A real first start in a separate "book" directory. The aliases file is then
                     // rewritten with one line for that book, with a blank before the first tab.
                     firstStartIn(book);
                     const std::string file = env.configHome() + "/quillpar-engine/aliases.conf";
                     std::ofstream(file, std::ios::trunc)
                         << "QUILLPAR \tPARADOX\tPATH:" << book << "\n";
                 },
                 nullptr,
                 [](const ProgramRun& run, const testsupport::TempEnv& env) {
                     ASSERT_EQ(run.boxes.size(), 1u);
                     EXPECT_NE(run.boxes.front().text.find(
                                   "\r\n    File: " + env.configHome() +
                                   "/quillpar-engine/aliases.conf\r\n    Line 1 (alias "
                                   "QUILLPAR) cannot be read: blanks around a tab"),
                               std::string::npos)
                         << run.boxes.front().text;
                     EXPECT_TRUE(run.addAliasCalls.empty());
                     // The working directory gets no tables: the start-up did not start a new book
                     // in place of the unreadable line.
                     EXPECT_EQ(tableFilesIn(env.workDir()), 0) << "a new book was made";
                     expectGaveUpWithoutWindows(run);
                 }},
        Scenario{"ConfigurationDirectoryThatCannotBeMadeIsNamed",
                 [](testsupport::TempEnv& env, RecordingEngine&) {
                     // As a read-only home would: the configuration directory cannot be made.
                     const std::string home = env.root() + "/home-file";
                     // A plain file takes the place of the configuration home, and setenv with
                     // overwrite 1 points XDG_CONFIG_HOME at it. The engine's sub-directory
                     // beneath it therefore cannot be created.
                     std::ofstream(home) << "in the way";
                     setenv("XDG_CONFIG_HOME", home.c_str(), 1);
                 },
                 nullptr,
                 [](const ProgramRun& run, const testsupport::TempEnv& env) {
                     // At least two boxes; the second must name the directory that could not be
                     // made and give the system's error text.
                     ASSERT_GE(run.boxes.size(), 2u);
                     EXPECT_NE(run.boxes[1].text.find("Cannot make the directory " + env.root() +
                                                      "/home-file/quillpar-engine: Not a "
                                                      "directory"),
                               std::string::npos)
                         << run.boxes[1].text;
                     // Exactly one box mentions "Cannot make", so the failure is reported once.
                     EXPECT_EQ(std::count_if(run.boxes.begin(), run.boxes.end(),
                                             [](const auto& box) {
                                                 return box.text.find("Cannot make") !=
                                                        std::string::npos;
                                             }),
                               1)
                         << "taking the alias back needs no directory";
                     EXPECT_EQ(tableFilesIn(env.workDir()), 0);
                     expectGaveUpWithoutWindows(run);
                 }},
        Scenario{"WorkingDirectoryTooLongRegistersNothing", nullptr,
                 [](platform::RecordingServices& services) {
                     // A 300-character path ("/" plus 299 characters) is given as the working
                     // directory.
                     services.setDirectoryAnswer({"/" + std::string(299, 'd'), false});
                 },
                 [](const ProgramRun& run, const testsupport::TempEnv&) {
                     // An engine box from the first open, then one application box with style
                     // 0x10, and no registration.
                     ASSERT_EQ(run.boxes.size(), 2u);
                     EXPECT_EQ(run.boxes[0].caption, "BDE Error");
                     EXPECT_EQ(run.boxes[1].caption, "Quillpar");
                     EXPECT_EQ(run.boxes[1].style, 0x10u);
                     EXPECT_TRUE(run.addAliasCalls.empty());
                     expectGaveUpWithoutWindows(run);
                 }},
        Scenario{"WorkingDirectoryUnreadableRegistersNothing", nullptr,
                 [](platform::RecordingServices& services) {
                     // An empty path with its second member true is given as the working
                     // directory.
                     services.setDirectoryAnswer({"", true});
                 },
                 [](const ProgramRun& run, const testsupport::TempEnv&) {
                     // The second of the two boxes is the application's, and no registration is
                     // attempted.
                     ASSERT_EQ(run.boxes.size(), 2u);
                     EXPECT_EQ(run.boxes[1].caption, "Quillpar");
                     EXPECT_TRUE(run.addAliasCalls.empty());
                     expectGaveUpWithoutWindows(run);
                 }}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// The directory is requested with 255 characters: 254 characters and the zero fit, 255 do not.
TEST(StartupDirectory, RequestedWithLength255AndUsedOnlyWhenWhole) {
    // 254 and 255 are the path lengths tried, paired with whether registration is expected.
    for (const auto& [length, registered] :
         std::vector<std::pair<std::size_t, bool>>{{254, true}, {255, false}}) {
        ScriptedEngine engine;
        // The first open is made to report an unknown database, so the bootstrap moves on to
        // registering the alias.
        engine.inject("OpenDatabase", 1, DBIERR_UNKNOWNDB);
        platform::RecordingServices services;
        // "/" plus length − 1 characters, so the path is exactly `length` characters long.
        const std::string path = "/" + std::string(length - 1, 'p');
        services.setDirectoryAnswer({path, false});

        const auto outcome = app::BootstrapDatabase(engine, services);

        // Exactly one directory request, with size 255.
        EXPECT_EQ(services.directoryRequests(), std::vector<std::uint32_t>{255});
        // 254 characters plus the terminating zero fit in 255, so the alias is registered. 255
        // characters plus the zero need 256, so nothing is registered and the bootstrap is not
        // Done.
        EXPECT_EQ(outcome == app::Bootstrap::Done, registered) << length;
        EXPECT_EQ(engine.callsOf("AddAlias").size(), registered ? 1u : 0u) << length;
    }
}

// An exception that escapes the start-up is shown in the application's box; the exit status
// stays 0. Not only the framework's: an out-of-memory or any other error must not end the
// process without a word.
TEST(StartupException, EscapingExceptionIsShownAndEndsWithZero) {
    // Each case throws a different kind of exception from inside Init and gives the text expected
    // in the box.
    struct Case {
        const char* name;
        std::function<void()> raise;
        const char* boxText;
    } const cases[] = {
        {"framework error", [] { throw datactl::EDatabaseError(QStringLiteral("Engine trouble")); },
         "Engine trouble."},
        {"out of memory", [] { throw std::bad_alloc(); }, "std::bad_alloc."},
        {"key out of range", [] { throw std::out_of_range("no such course"); }, "no such course."},
        {"not a standard exception", [] { throw 42; }, "Unknown error."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AppHarness h;
        ScriptedEngine engine;
        // The exception is thrown from inside Init, after Init has been logged, so it escapes from
        // the first engine call of the start-up.
        engine.onInit = c.raise;

        // The exit status is 0 whatever was thrown.
        EXPECT_EQ(app::RunProgram(h.app(), engine), 0);

        ASSERT_EQ(h.services().messageBoxes().size(), 1u);
        // The box shows the exception's message with a full stop added. For example, the
        // out_of_range case gives "no such course.", and a thrown int, which has no message, gives
        // "Unknown error.".
        EXPECT_EQ(h.services().messageBoxes().front().text, c.boxText);
        EXPECT_EQ(h.services().messageBoxes().front().caption, "Quillpar");
        EXPECT_EQ(h.services().messageBoxes().front().style, 0x10u);
        // No main form is left once the exception has been shown.
        EXPECT_EQ(MainForm, nullptr);
    }
}

} // namespace
