#pragma once

// The phone's message-box program: started with the message as its arguments, it shows it and
// answers through one of four named events. The shell uses it for the low-memory notice at
// start-up and other short notices.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/process.h"

// The program beside the executable, and the events it sets.
inline constexpr char kNotiqProgram[] = "Notiq2";
inline constexpr char kNotiqEventButton1[] = "Subway/Button1";
inline constexpr char kNotiqEventButton2[] = "Subway/Button2";
inline constexpr char kNotiqEventCancel[] = "Subway/Cancel";
inline constexpr char kNotiqEventTimeout[] = "Subway/Timeout";

// Message types: a notice without buttons that closes itself, and a question with two buttons.
inline constexpr int kNotiqNoButtons = 0;
inline constexpr int kNotiqTwoButtons = 1;
// The wait allows the program this long beyond its own time-out to answer.
inline constexpr std::uint32_t kNotiqAnswerGraceMs = 1000;

// Answers of ShowNotiqMessage.
inline constexpr int kNotiqFirstButton = 1;
inline constexpr int kNotiqOther = 2;

// Shows `text` (lines separated by '^') under `title` and blocks until the program answers or
// `timeoutMs` + 1000 ms pass. 1 when the first button was chosen; 2 for every other outcome,
// including a program that cannot be started. Title and text reach the program as arguments of
// their own, whatever characters they hold.
int ShowNotiqMessage(platform::ProgramLauncher& launcher, int type, std::u16string_view title, std::u16string_view text,
                     std::uint32_t timeoutMs);

// `text` as the message-box program shows it written: that program reads '_' as a blank and '^'
// as a line break (the phone's took blanks as field separators), so blanks become '_', and a '_',
// '^' or '\' of the text is escaped with '\'. For texts that are not the program's own, such as a
// line naming a file.
std::u16string NotiqLiteralText(std::u16string_view text);
