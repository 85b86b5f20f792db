// Notiq2: shows one message and answers which way it was closed.
//
// Arguments (each one field, never split or parsed as options):
//   type title caption text^ [button1 button2] timeout-ms
// type 0 is a notice without buttons, type 1 a question with two buttons. In the text '^' breaks
// lines, '_' stands for a blank (the phone's program took blanks as field separators) and '\'
// takes the character after it as it is, so a text can hold '_', '^' and '\' too.
// The answer is one of the event names below, written with a line break to the descriptor named
// by TRAMWISE_ANSWER_FD. With a display the message is an SDL message box; without one it is
// printed to standard output and answered at once (a notice times out, a question is cancelled).
#include <langinfo.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#ifdef MSGBOX_WITH_SDL
#include <SDL.h>
#endif

namespace {

[[maybe_unused]] constexpr const char* kButton1 = "Subway/Button1";
[[maybe_unused]] constexpr const char* kButton2 = "Subway/Button2";
constexpr const char* kCancel = "Subway/Cancel";
constexpr const char* kTimeout = "Subway/Timeout";

void Answer(const char* event) {
    const char* fd_text = std::getenv("TRAMWISE_ANSWER_FD");
    if (!fd_text) return;
    char* end = nullptr;
    const long fd = std::strtol(fd_text, &end, 10);
    if (end == fd_text || *end != '\0' || fd < 0 || fd > 1024) return;
    const std::string line = std::string(event) + "\n";
    if (::write(static_cast<int>(fd), line.data(), line.size()) < 0) return;
}

std::string Readable(std::string text) {
    if (!text.empty() && text.back() == '^') text.pop_back();  // the field's closing mark
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\\' && i + 1 < text.size())
            out.push_back(text[++i]);
        else if (c == '^')
            out.push_back('\n');
        else
            out.push_back(c == '_' ? ' ' : c);
    }
    return out;
}

// The box grows as wide as its longest line and does not break lines itself, so a long line (a
// failure's reason with a path in it) ran off the screen. Lines are broken at a blank before
// this many columns (a Hangul or other wide character takes two), or within a word that alone
// is longer.
constexpr std::size_t kBoxColumns = 64;

// The columns a character takes in the box.
std::size_t Columns(char32_t code) {
    const bool wide = (code >= 0x1100 && code <= 0x115F) || (code >= 0x2E80 && code <= 0xA4CF) ||
                      (code >= 0xAC00 && code <= 0xD7A3) || (code >= 0xF900 && code <= 0xFAFF) ||
                      (code >= 0xFE30 && code <= 0xFE4F) || (code >= 0xFF00 && code <= 0xFF60) ||
                      (code >= 0xFFE0 && code <= 0xFFE6);
    return wide ? 2 : 1;
}

// The length of the UTF-8 sequence at `at` and its code (a stray byte counts as one character).
std::size_t Sequence(const std::string& text, std::size_t at, char32_t* code) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    const std::size_t length = lead < 0x80           ? 1
                               : (lead >> 5) == 0x6  ? 2
                               : (lead >> 4) == 0xE  ? 3
                               : (lead >> 3) == 0x1E ? 4
                                                     : 1;
    if (at + length > text.size()) {
        *code = lead;
        return 1;
    }
    char32_t value = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) {
            *code = lead;
            return 1;
        }
        value = (value << 6) | (byte(at + i) & 0x3F);
    }
    *code = value;
    return length;
}

[[maybe_unused]] std::string Wrapped(const std::string& text) {
    std::string out;
    std::size_t columns = 0;                    // of the line being written
    std::size_t lastBlank = std::string::npos;  // in `out`, on this line
    std::size_t columnsAfterBlank = 0;
    for (std::size_t at = 0; at < text.size();) {
        char32_t code = 0;
        const std::size_t length = Sequence(text, at, &code);
        if (code == '\n') {
            out.push_back('\n');
            columns = 0;
            lastBlank = std::string::npos;
            at += length;
            continue;
        }
        const std::size_t width = Columns(code);
        if (columns + width > kBoxColumns && columns > 0) {
            if (code == ' ') {
                // The blank itself becomes the break.
                out.push_back('\n');
                columns = 0;
                lastBlank = std::string::npos;
                at += length;
                continue;
            }
            if (lastBlank != std::string::npos) {
                out[lastBlank] = '\n';
                columns = columnsAfterBlank;
            } else {
                out.push_back('\n');
                columns = 0;
            }
            lastBlank = std::string::npos;
        }
        out.append(text, at, length);
        columns += width;
        if (code == ' ') {
            lastBlank = out.size() - 1;
            columnsAfterBlank = 0;
        } else if (lastBlank != std::string::npos) {
            columnsAfterBlank += width;
        }
        at += length;
    }
    return out;
}

#ifdef MSGBOX_WITH_SDL
bool HasDisplay() { return std::getenv("DISPLAY") != nullptr || std::getenv("WAYLAND_DISPLAY") != nullptr; }

// Title and text arrive in UTF-8 whatever the user's locale, and the box draws its text in the
// character set of the locale it takes from the environment: in one that is not UTF-8 (the C
// locale) it draws none of it. Such a locale gives way to C.UTF-8.
void UseUtf8Locale() {
    const char* taken = std::setlocale(LC_ALL, "");
    const bool utf8 = taken != nullptr && std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
    std::setlocale(LC_ALL, "C");
    if (!utf8) ::setenv("LC_ALL", "C.UTF-8", 1);
}

const char* ShowWithSdl(int type, const std::string& title, const std::string& text, const std::string& first,
                        const std::string& second) {
    UseUtf8Locale();
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return nullptr;
    SDL_MessageBoxButtonData buttons[2] = {};
    int count = 0;
    if (type == 1) {
        buttons[0] = {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, 1, first.c_str()};
        buttons[1] = {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, 2, second.c_str()};
        count = 2;
    } else {
        buttons[0] = {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, 3, "OK"};
        count = 1;
    }
    const std::string wrapped = Wrapped(text);
    const SDL_MessageBoxData data = {
        SDL_MESSAGEBOX_INFORMATION, nullptr, title.c_str(), wrapped.c_str(), count, buttons, nullptr};
    int chosen = -1;
    const int shown = SDL_ShowMessageBox(&data, &chosen);
    SDL_Quit();
    if (shown != 0) return nullptr;
    if (chosen == 1) return kButton1;
    if (chosen == 2) return kButton2;
    return type == 1 ? kCancel : kTimeout;
}
#endif

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        Answer(kCancel);
        return 1;
    }
    const std::string type_text = argv[1];
    const int type = type_text == "1" ? 1 : type_text == "0" ? 0 : -1;
    const int expected = type == 1 ? 8 : 6;
    if (type < 0 || argc != expected) {
        std::fprintf(stderr, "Notiq2: unexpected arguments\n");
        Answer(kCancel);
        return 1;
    }
    const std::string title = argv[2];
    const std::string text = Readable(argv[4]);
    const std::string first = type == 1 ? argv[5] : "";
    const std::string second = type == 1 ? argv[6] : "";

#ifdef MSGBOX_WITH_SDL
    if (HasDisplay()) {
        if (const char* event = ShowWithSdl(type, title, text, first, second)) {
            Answer(event);
            return 0;
        }
    }
#endif
    std::printf("[%s]\n%s\n", title.c_str(), text.c_str());
    if (type == 1) std::printf("(%s / %s)\n", first.c_str(), second.c_str());
    std::fflush(stdout);
    Answer(type == 1 ? kCancel : kTimeout);
    return 0;
}
