// An alarm that rings on a registry that cannot keep its switching off: the run remembers the
// ring, so it rings once and the alarm page opened after it says that it rang, as after a ring the
// store kept. The start's line says that neither alarms nor their rings are kept.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "alarm_fixtures.h"
#include "app/shell/SubwayApp.h"
#include "app/shell/SubwayDataInterface.h"
#include "app/shell/SubwayHeadless.h"
#include "content_input.h"
#include "host_command.h"
#include "platform/headless/headless_platform.h"
#include "platform/registry_memory.h"
#include "program_fixtures.h"

using namespace program_test;

namespace {

constexpr char kCannotSave[] = "Subway: settings and recent searches cannot be saved: ";

// `count` waits in a row.
std::vector<std::string> Waits(int count) { return std::vector<std::string>(count, "{\"type\": \"Wait\"}"); }

// What the alarm page said from its last opening on: an opening asks for the arrival's alarm.
std::vector<std::string> ToldSinceThePageOpened(const std::vector<std::string>& trace) {
    std::vector<std::string> told;
    for (const std::string& line : trace) {
        if (line.rfind("command: GET_ARRIVAL_ALARM(", 0) == 0) told.clear();
        if (line.rfind("<Trace> message: ", 0) == 0) told.push_back(line.substr(17));
    }
    return told;
}

// The alarm set for 강남 at 00:05 in a first run, then a run from 00:03 on a registry that cannot be
// written: the alarm rings at 00:05, and the page of the route to 강남, opened at about 00:14 and
// again after it, says it rang at 12:05. Cannot be written: as on a read-only mount or a full disk
// (the program's stand-ins, on every machine), and on a real file system mounted read-only or
// filled up, where this machine lets a test mount one.
TEST(UnkeptRingTest, ARingTheRegistryCannotKeepIsRememberedForTheRun) {
    struct Case {
        const char* what;
        Unwritable how;
        const char* artefact;
    };
    const Case cases[] = {
        {"the program's read-only mount", Unwritable::programReadOnly, "alarm-page-rang-registry-read-only.png"},
        {"a file system mounted read-only", Unwritable::realReadOnly, nullptr},
        {"the program's full disk", Unwritable::programFull, "alarm-page-rang-registry-full.png"},
        {"a file system that is full", Unwritable::realFull, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder work;
        const std::filesystem::path data = work.path() / "data";
        UnwritableDataFolder folder(data, c.how);
        if (!folder.Ready(c.what)) continue;
        const ProcessResult first =
            RunHeadlessProgram(work.path(), Events({AlarmPageOfRouteTo("강남"), AlarmSetAtMinute("05")}), data);
        ASSERT_EQ(first.status, 0) << first.err;
        ASSERT_TRUE(HasLine(Lines(first.out), "<Trace> message: 알람을 맞췄습니다: 오전 12:05")) << first.out;
        std::vector<std::string> options = {"--wait-ms", "60000", "--start-time", "2024-01-01T00:03"};
        ASSERT_TRUE(folder.Spoil(&options)) << std::strerror(errno);
        const std::string kept = ReadFile(data / "registry.sqlite");

        // Three minutes (the ring at 00:05), the page, and the page opened again.
        std::vector<std::string> steps = Waits(3);
        steps.push_back(AlarmPageOfRouteTo("강남"));
        steps.push_back(Tap(kAlarmBackX, kAlarmBackY) + ", " + Tap(kAlarmButtonX, kAlarmButtonY));
        const ProcessResult run = RunHeadlessProgram(work.path(), Events(steps), data, "V_Tramwise.kpx", options);
        EXPECT_EQ(run.status, 0) << run.err;
        const std::vector<std::string> trace = Lines(run.out);
        const std::vector<std::string> told = Traced(trace, kCannotSave);
        ASSERT_EQ(told.size(), 1u) << run.out;
        EXPECT_TRUE(told[0].ends_with(" (nor are alarms kept, nor that they rang)")) << told[0];
        EXPECT_EQ(Traced(trace, "alarm: "), std::vector<std::string>{"00:05 강남 도착 (Morning)"}) << run.out;
        const std::vector<std::string> asked = Traced(trace, "command: GET_ARRIVAL_ALARM(강남 도착) -> ");
        ASSERT_EQ(asked.size(), 2u) << run.out;
        for (const std::string& answer : asked) EXPECT_EQ(answer.rfind("RANG^AM 12:05^20240101^", 0), 0u) << answer;
        EXPECT_EQ(ToldSinceThePageOpened(trace), std::vector<std::string>{"오전 12:05 알람이 울렸습니다"}) << run.out;
        EXPECT_EQ(Traced(trace, "<Trace> alarm: "), (std::vector<std::string>{"강남 도착", "강남 도착"}));
        EXPECT_EQ(ReadFile(data / "registry.sqlite"), kept) << "the file was changed";
        if (c.artefact != nullptr) KeepArtefact(work.path(), c.artefact);
    }
}

// A store that stops taking writes once `full` is set, as a disk that fills while the program
// runs: a write that would make a key is refused, and so is every value written and every unit
// kept.
class FillingStore : public platform::MemoryRegistryStore {
public:
    bool full = false;
    platform::RegResult create_key(platform::RegKey root, const std::u16string& path, bool* created) override {
        bool exists = false;
        if (full && (key_exists(root, path, &exists) != platform::ERROR_SUCCESS || !exists)) {
            *created = false;
            return platform::ERROR_CANTWRITE;
        }
        return MemoryRegistryStore::create_key(root, path, created);
    }
    platform::RegResult delete_key(platform::RegKey root, const std::u16string& path) override {
        return full ? platform::ERROR_CANTWRITE : MemoryRegistryStore::delete_key(root, path);
    }
    platform::RegResult set_value(platform::RegKey root, const std::u16string& path, const std::u16string& name,
                                  const platform::RegistryValue& value) override {
        return full ? platform::ERROR_CANTWRITE : MemoryRegistryStore::set_value(root, path, name, value);
    }
    platform::RegResult delete_value(platform::RegKey root, const std::u16string& path,
                                     const std::u16string& name) override {
        return full ? platform::ERROR_CANTWRITE : MemoryRegistryStore::delete_value(root, path, name);
    }
    platform::RegResult end_batch(bool keep) override {
        if (!full || !keep) return MemoryRegistryStore::end_batch(keep);
        MemoryRegistryStore::end_batch(false);
        return platform::ERROR_CANTWRITE;
    }
    std::string write_failure() const override { return full ? "database or disk is full" : ""; }
};

// The disk fills after the alarm was set (in the program, on the headless platform, its clock
// from Monday 2024-01-01 00:00): the alarm rings at 00:02 all the same, once, and the arrival's
// page is answered that it rang at 12:02 for the rest of the run; the refused switching off is
// told of once.
TEST(UnkeptRingTest, ARingAfterTheDiskFilledIsRememberedForTheRun) {
    TempFolder folder;
    CopyProgramFiles(folder.path(), {"V_Tramwise.kpx", "StationInfo.zip"});
    FillingStore store;
    platform::HeadlessPlatform headless(folder.path(), &store);
    SubwayAppOptions options;
    options.programFolder = folder.path();
    options.freeMemory = [] { return std::uint64_t{64} << 20; };
    options.trace = true;
    CSubwayApp app(headless.platform(), options);
    ASSERT_TRUE(app.Start());
    RunSubwayFor(headless, 1000);
    for (const auto& [path, value] :
         {std::pair<const char*, std::string>{"SubwayClass.ArrivedAlarm_F.title", "Gangnam"},
          {"SubwayClass.ArrivedAlarm_F.time", "AM 12:02"}}) {
        ASSERT_EQ(SubwayClassSetValue(nullptr, path, value.c_str(), static_cast<int>(value.size())), kSubwayDataOk);
    }
    ASSERT_EQ(HostCommand(app.Host(), u"SET_ARRIVAL_ALARM"), u"<none>");
    store.full = true;
    RunSubwayFor(headless, 3 * 60000);
    const std::vector<std::string> lines = headless.debug().lines();
    const std::vector<std::string> rang = Traced(lines, "alarm: ");
    ASSERT_EQ(rang.size(), 1u);
    EXPECT_EQ(rang[0].rfind("00:02 Gangnam ", 0), 0u) << rang[0];
    const std::vector<std::string> told = Traced(lines, kCannotSave);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0], "database or disk is full (nor are alarms kept, nor that they rang)");
    EXPECT_EQ(HostCommand(app.Host(), u"GET_ARRIVAL_ALARM", u"Gangnam").rfind(u"RANG^AM 12:02^20240101^", 0), 0u);
    RunSubwayFor(headless, 60 * 60000);
    EXPECT_EQ(Traced(headless.debug().lines(), "alarm: ").size(), 1u);
    EXPECT_EQ(HostCommand(app.Host(), u"GET_ARRIVAL_ALARM", u"Gangnam").rfind(u"RANG^AM 12:02^20240101^", 0), 0u);
}

}  // namespace
