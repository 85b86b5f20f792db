#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "../platform/temp_folder.h"
#include "app/shell/MessageBox.h"
#include "platform/headless/recording_launcher.h"
#include "platform/posix_launcher.h"
#include "../support/process_state.h"

namespace {

class MessageBoxTest : public ::testing::Test {
protected:
    platform::HeadlessClock clock;
    platform::RecordingProgramLauncher launcher{&clock};
};

TEST_F(MessageBoxTest, ANoticeStartsTheProgramWithItsFieldsAsSeparateArguments) {
    EXPECT_EQ(
        ShowNotiqMessage(launcher, kNotiqNoButtons, u"Tramwise -x \"quoted\"", u"메모리가_부족합니다.^다시", 5000), 2);
    ASSERT_EQ(launcher.calls().size(), 1u);
    const auto& call = launcher.calls()[0];
    EXPECT_EQ(call.program, "Notiq2");
    EXPECT_EQ(call.arguments, (std::vector<std::string>{"0", "Tramwise -x \"quoted\"", "Tramwise -x \"quoted\"",
                                                        "메모리가_부족합니다.^다시^", "5000"}));
    EXPECT_EQ(call.events,
              (std::vector<std::string>{"Subway/Button1", "Subway/Button2", "Subway/Cancel", "Subway/Timeout"}));
    EXPECT_EQ(call.timeout_ms, 6000u);
    // Nobody answered: the caller was blocked for the whole wait.
    EXPECT_EQ(clock.monotonic_ms(), 6000u);
}

TEST_F(MessageBoxTest, AQuestionAddsTheTwoButtonLabels) {
    launcher.queue_answer("Subway/Button1");
    EXPECT_EQ(ShowNotiqMessage(launcher, kNotiqTwoButtons, u"T", u"t", 0), 1);
    EXPECT_EQ(launcher.calls()[0].arguments, (std::vector<std::string>{"1", "T", "T", "t^", "확인", "취소", "0"}));
    EXPECT_EQ(clock.monotonic_ms(), 0u);

    ShowNotiqMessage(launcher, 7, u"T", u"t", 100);  // another type: no fields at all
    EXPECT_TRUE(launcher.calls()[1].arguments.empty());
    ShowNotiqMessage(launcher, 0, u"T", u"t", 0xFFFFFFFF);
    EXPECT_EQ(launcher.calls()[2].timeout_ms, 0xFFFFFFFFu);  // the wait saturates
}

TEST_F(MessageBoxTest, OnlyTheFirstButtonAnswersOne) {
    const std::pair<const char*, int> cases[] = {{"Subway/Button1", 1}, {"Subway/Button2", 2}, {"Subway/Cancel", 2},
                                                 {"Subway/Timeout", 2}, {"Other/Event", 2},    {"", 2}};
    for (const auto& [event, expected] : cases) {
        launcher.queue_answer(event);
        EXPECT_EQ(ShowNotiqMessage(launcher, kNotiqTwoButtons, u"T", u"t", 10), expected) << event;
    }
    launcher.set_start_fails(true);
    launcher.queue_answer("Subway/Button1");
    EXPECT_EQ(ShowNotiqMessage(launcher, kNotiqTwoButtons, u"T", u"t", 10), 2);
}

// The real launcher against small programs written by the test.
class PosixLauncherTest : public ::testing::Test {
protected:
    TempFolder folder;
    platform::PosixProgramLauncher launcher{folder.path()};

    void Program(const std::string& name, const std::string& body) {
        const auto path = folder.path() / name;
        std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
        ::chmod(path.c_str(), 0700);
    }
    std::string Read(const std::string& name) {
        std::ifstream in(folder.path() / name);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
};

TEST_F(PosixLauncherTest, ArgumentsArriveUnchangedAndTheAnswerNamesTheEvent) {
    Program("answer",
            "for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done > \"$(dirname \"$0\")/args\"\n"
            "printf 'Two\\n' >&$TRAMWISE_ANSWER_FD");
    const std::vector<std::string> args = {"-rf", "a b", "$(touch pwned)", "; echo x", "'\"", ""};
    EXPECT_EQ(launcher.run_and_wait("answer", args, {"One", "Two"}, 10000), 1);
    EXPECT_EQ(Read("args"), "[-rf]\n[a b]\n[$(touch pwned)]\n[; echo x]\n['\"]\n[]\n");
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "pwned"));
    EXPECT_FALSE(std::filesystem::exists("pwned"));
}

// The program blocks the signal a second start sends on every thread but one; a helper it
// starts must not inherit that.
TEST_F(PosixLauncherTest, TheHelperStartsWithNoSignalBlocked) {
    Program("mask",
            "m=$(sed -n 's/^SigBlk:[[:space:]]*//p' /proc/$$/status)\n"
            "case \"$m\" in *[!0]*) printf 'Blocked\\n' ;; *) printf 'Clear\\n' ;; esac >&$TRAMWISE_ANSWER_FD");
    sigset_t usr1, previous;
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &usr1, &previous), 0);
    const int answer = launcher.run_and_wait("mask", {}, {"Clear", "Blocked"}, 10000);
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    EXPECT_EQ(answer, 0);
}

// A helper that leaves a process of its own behind (a message box drawn by a process the helper
// forked) has it ended with the helper, whether the helper answered or ended without a word.
TEST_F(PosixLauncherTest, WhatTheHelperStartedEndsWithIt) {
    // The process left behind does not hold the answer's descriptor, so the helper's end is the
    // end of the answer.
    Program("forks",
            "eval \"sleep 30 $TRAMWISE_ANSWER_FD>&- &\"\n"
            "printf '%s' $! > \"$(dirname \"$0\")/$1\"\n"
            "[ \"$1\" = answered ] && printf 'One\\n' >&$TRAMWISE_ANSWER_FD\n"
            "exit 0");
    // Gone, or ended and waiting only to be reaped by whoever took it over.
    const auto ended = [&](const std::string& pidFile) {
        const std::string pid = Read(pidFile);
        if (pid.empty()) return false;
        for (int wait = 0; wait < 500; ++wait) {
            if (!test_support::StillRuns(static_cast<pid_t>(std::stol(pid)))) return true;
            ::usleep(20000);
        }
        return false;
    };
    EXPECT_EQ(launcher.run_and_wait("forks", {"silent"}, {"One"}, 10000), platform::kProgramNoAnswer);
    EXPECT_TRUE(ended("silent"));
    EXPECT_EQ(launcher.run_and_wait("forks", {"answered"}, {"One"}, 10000), 0);
    EXPECT_TRUE(ended("answered"));
}

TEST_F(PosixLauncherTest, NoAnswerTimeOutAndRefusedNames) {
    Program("silent", "exit 0");
    Program("stray", "printf 'Nobody\\n' >&3");
    Program("slow", "exec sleep 30");
    EXPECT_EQ(launcher.run_and_wait("silent", {}, {"One"}, 10000), platform::kProgramNoAnswer);
    EXPECT_EQ(launcher.run_and_wait("stray", {}, {"One"}, 10000), platform::kProgramNoAnswer);
    EXPECT_EQ(launcher.run_and_wait("slow", {}, {"One"}, 50), platform::kProgramNoAnswer);
    // A child that exits with 127 unanswered is how a forking posix_spawn (valgrind's among them)
    // reports a program it could not execute.
    Program("unexecutable", "exit 127");
    EXPECT_EQ(launcher.run_and_wait("unexecutable", {}, {"One"}, 10000), platform::kProgramNotStarted);
    for (const char* name : {"missing", "", ".", "..", "../answer", "/bin/sh", "sub/answer"})
        EXPECT_EQ(launcher.run_and_wait(name, {}, {"One"}, 100), platform::kProgramNotStarted) << name;
    EXPECT_EQ(launcher.run_and_wait("silent", {std::string("a\0b", 3)}, {"One"}, 100), platform::kProgramNotStarted);
}

}  // namespace
