// gen_ringtones --lame LAME --out FOLDER: writes the device's sounds into FOLDER (the program's
// "\Windows\" folder): one ringtone package for every row of the built-in package list, a short
// chime synthesised here and encoded to MP3 by the lame program, and the touch sounds as WAV
// files. Every sound is made from the note tables below, so the build needs no recorded audio
// and the output is the same on every machine.
#include <spawn.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/shell/RingtonePackages.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr int kSampleRate = 22050;
// Peak level of a finished sound, of full scale: leaves room for the decoder's overshoot.
constexpr double kPeak = 0.7;

enum class Voice {
    Bell,     // struck bell: inharmonic partials, long decay
    Marimba,  // wooden bar: fundamental and fourth harmonic, short decay
    Digital,  // gated odd harmonics, as a phone's beeper
    Soft,     // a single partial with a gentle attack
};

struct Note {
    double start;      // seconds
    double length;     // seconds the note sounds (its decay is cut there)
    double frequency;  // Hz
};

struct Chime {
    std::u16string_view package;  // the package file name of the built-in list
    Voice voice;
    std::vector<Note> notes;
};

// Equal-tempered pitch of a MIDI note number.
double Pitch(int midi) { return 440.0 * std::pow(2.0, (midi - 69) / 12.0); }

std::vector<Note> Sequence(std::initializer_list<int> midi, double step, double length, double start = 0.0) {
    std::vector<Note> notes;
    double at = start;
    for (const int m : midi) {
        if (m > 0) notes.push_back({at, length, Pitch(m)});
        at += step;
    }
    return notes;
}

std::vector<Note> Join(std::vector<Note> a, const std::vector<Note>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// One chime for each row of the built-in package list (a 0 in a sequence is a rest).
std::vector<Chime> Chimes() {
    return {
        {u"Bell_Morning.pkg", Voice::Bell,
         Join(Sequence({72, 76, 79, 84}, 0.22, 1.2), Sequence({72, 76, 79, 84}, 0.22, 1.4, 1.1))},
        {u"Bell_Arrival.pkg", Voice::Bell, Sequence({79, 76, 72, 0, 79, 76, 72}, 0.35, 1.4)},
        {u"Bell_Chime.pkg", Voice::Bell, Sequence({76, 72, 74, 67, 0, 67, 74, 76, 72}, 0.4, 1.6)},
        {u"Bell_Platform.pkg", Voice::Soft, Sequence({81, 77, 0, 81, 77}, 0.5, 0.9)},
        {u"Bell_Wakeup.pkg", Voice::Digital, Sequence({93, 93, 93, 0, 93, 93, 93, 0, 93, 93, 93}, 0.12, 0.08)},
        {u"Bell_Marimba.pkg", Voice::Marimba, Sequence({72, 76, 79, 76, 81, 79, 76, 72, 0, 72, 79, 84}, 0.18, 0.6)},
        {u"Bell_Classic.pkg", Voice::Bell,
         Join(Sequence({81, 84, 81, 84, 81, 84, 81, 84, 81, 84}, 0.05, 0.3),
              Sequence({81, 84, 81, 84, 81, 84, 81, 84, 81, 84}, 0.05, 0.3, 1.2))},
        {u"Bell_Digital.pkg", Voice::Digital, Sequence({84, 91, 84, 91, 0, 84, 91, 84, 91, 96}, 0.15, 0.12)},
    };
}

// The touch sounds the program and the content name, each a short tick.
struct TouchSound {
    const char* file;
    double from;    // Hz at the start
    double to;      // Hz at the end
    double length;  // seconds
};
constexpr TouchSound kTouchSounds[] = {
    {"23_Select.wav", 2000, 2000, 0.04},
    {"12_List Popup.wav", 1200, 1800, 0.06},
    {"03_Tool bar.wav", 1500, 1500, 0.03},
    {"22_Cancel.wav", 900, 600, 0.06},
};

double VoiceSample(Voice voice, double frequency, double t) {
    const double w = 2.0 * std::numbers::pi * frequency * t;
    // A 5 ms attack keeps the note's start from clicking.
    const double attack = std::min(1.0, t / 0.005);
    switch (voice) {
        case Voice::Bell:
            return attack *
                   (std::sin(w) * std::exp(-2.5 * t) + 0.5 * std::sin(2.0 * w) * std::exp(-4.0 * t) +
                    0.35 * std::sin(2.76 * w) * std::exp(-6.0 * t) + 0.2 * std::sin(5.4 * w) * std::exp(-9.0 * t));
        case Voice::Marimba:
            return attack * (std::sin(w) * std::exp(-7.0 * t) + 0.3 * std::sin(4.0 * w) * std::exp(-20.0 * t));
        case Voice::Digital:
            return attack * (std::sin(w) + std::sin(3.0 * w) / 3.0 + std::sin(5.0 * w) / 5.0);
        case Voice::Soft:
            return std::min(1.0, t / 0.04) * std::sin(w) * std::exp(-2.0 * t);
    }
    return 0.0;
}

std::vector<int16_t> Normalised(const std::vector<double>& mix) {
    double peak = 0.0;
    for (const double v : mix) peak = std::max(peak, std::abs(v));
    std::vector<int16_t> samples(mix.size());
    const double gain = peak > 0.0 ? kPeak * 32767.0 / peak : 0.0;
    for (size_t i = 0; i < mix.size(); ++i) samples[i] = static_cast<int16_t>(std::lround(mix[i] * gain));
    return samples;
}

std::vector<int16_t> Render(const Chime& chime) {
    double end = 0.0;
    for (const Note& n : chime.notes) end = std::max(end, n.start + n.length);
    std::vector<double> mix(static_cast<size_t>((end + 0.1) * kSampleRate));
    for (const Note& n : chime.notes) {
        const size_t first = static_cast<size_t>(n.start * kSampleRate);
        const size_t count = static_cast<size_t>(n.length * kSampleRate);
        for (size_t i = 0; i < count && first + i < mix.size(); ++i) {
            const double t = static_cast<double>(i) / kSampleRate;
            // The last 10 ms fade out, so a cut decay does not click either.
            const double release = std::min(1.0, (n.length - t) / 0.01);
            mix[first + i] += release * VoiceSample(chime.voice, n.frequency, t);
        }
    }
    return Normalised(mix);
}

std::vector<int16_t> Render(const TouchSound& sound) {
    std::vector<double> mix(static_cast<size_t>(sound.length * kSampleRate));
    double phase = 0.0;
    for (size_t i = 0; i < mix.size(); ++i) {
        const double t = static_cast<double>(i) / kSampleRate;
        const double frequency = sound.from + (sound.to - sound.from) * t / sound.length;
        phase += 2.0 * std::numbers::pi * frequency / kSampleRate;
        mix[i] = std::min(1.0, t / 0.002) * std::exp(-60.0 * t) * std::sin(phase);
    }
    return Normalised(mix);
}

void PutLe(std::string& out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// A canonical 16-bit mono PCM WAV file.
bool WriteWav(const fs::path& file, std::span<const int16_t> samples) {
    const uint32_t data = static_cast<uint32_t>(samples.size() * 2);
    std::string out = "RIFF";
    PutLe(out, 36 + data, 4);
    out += "WAVEfmt ";
    PutLe(out, 16, 4);
    PutLe(out, 1, 2);  // PCM
    PutLe(out, 1, 2);  // mono
    PutLe(out, kSampleRate, 4);
    PutLe(out, kSampleRate * 2, 4);
    PutLe(out, 2, 2);
    PutLe(out, 16, 2);
    out += "data";
    PutLe(out, data, 4);
    for (const int16_t s : samples) PutLe(out, static_cast<uint16_t>(s), 2);
    std::ofstream stream(file, std::ios::binary | std::ios::trunc);
    stream.write(out.data(), static_cast<std::streamsize>(out.size()));
    return static_cast<bool>(stream);
}

// Runs lame on one file (argument vector, no shell); true when it succeeded.
bool Encode(const std::string& lame, const fs::path& wav, const fs::path& mp3) {
    std::vector<std::string> args = {lame, "--quiet", "--noreplaygain", "-m",        "m",
                                     "-b", "48",      wav.string(),     mp3.string()};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, lame.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return false;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string Utf8(std::u16string_view ascii) {
    std::string out;
    for (const char16_t c : ascii) out.push_back(static_cast<char>(c));
    return out;
}

int Fail(const std::string& line) {
    std::fprintf(stderr, "gen_ringtones: %s\n", line.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    std::string lame;
    fs::path out;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string_view option = argv[i];
        if (option == "--lame") {
            lame = argv[i + 1];
        } else if (option == "--out") {
            out = argv[i + 1];
        }
    }
    if (lame.empty() || out.empty()) {
        std::fprintf(stderr, "usage: gen_ringtones --lame LAME --out FOLDER\n");
        return 2;
    }
    std::error_code ec;
    fs::create_directories(out, ec);
    if (!fs::is_directory(out, ec)) return Fail("cannot make " + out.string());

    const std::vector<Chime> chimes = Chimes();
    for (const BuiltinRingtoneRow& row : BuiltinRingtonePackages()) {
        const std::u16string_view package = row.fileName;
        const Chime* chime = nullptr;
        for (const Chime& c : chimes) {
            if (c.package == package) chime = &c;
        }
        if (chime == nullptr) return Fail("no chime for the built-in package " + Utf8(package));
        const fs::path target = out / Utf8(package);
        const fs::path wav = out / (Utf8(package) + ".wav.tmp");
        if (!WriteWav(wav, Render(*chime))) return Fail("cannot write " + wav.string());
        const bool encoded = Encode(lame, wav, target);
        fs::remove(wav, ec);
        if (!encoded) return Fail(lame + " could not encode " + target.string());
    }
    for (const TouchSound& sound : kTouchSounds) {
        if (!WriteWav(out / sound.file, Render(sound))) return Fail(std::string("cannot write ") + sound.file);
    }
    return 0;
}
