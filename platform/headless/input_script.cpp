/*
 * Parses the conformance input format, a JSON list of events, into InputSteps the headless host
 * replays. A small recursive parser builds a Json tree; parse_input_script then walks the
 * top-level list and turns each event by its "type" into a step. Events the host cannot replay are
 * kept as Unsupported steps named after the event, while malformed mouse, text and clock events
 * fail the whole parse with a message. Key names, characters and clock texts are mapped by the
 * helper functions alongside.
 */
#include "platform/headless/input_script.h"

#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>

#include "platform/utf.h"

namespace {

// Just enough JSON for the input format: objects, arrays, strings, numbers, literals. Nesting is
// bounded so a hostile file cannot exhaust the stack.
struct Json {
    enum Type { Null, Bool, Number, String, Array, Object } type = Null;
    double number = 0;
    std::string text;
    std::vector<Json> items;
    // An object's members as keys and values in step (a pair holding the type itself would need
    // it complete here).
    std::vector<std::string> keys;
    std::vector<Json> values;

    const Json* get(const std::string& key) const {
        for (size_t i = 0; i < keys.size(); ++i) {
            // With duplicate keys the first one wins.
            if (keys[i] == key) return &values[i];
        }
        return nullptr;
    }
};

constexpr int kMaxDepth = 32;

class Parser {
public:
    explicit Parser(const std::string& s) : s_(s) {}

    bool parse(Json* out, std::string* error) {
        if (!value(out, 0)) {
            *error = "bad JSON near offset " + std::to_string(pos_);
            return false;
        }
        skip();
        // Anything but whitespace after the single top value fails the parse.
        if (pos_ != s_.size()) {
            *error = "trailing data at offset " + std::to_string(pos_);
            return false;
        }
        return true;
    }

private:
    void skip() {
        while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\n' || s_[pos_] == '\r' || s_[pos_] == '\t')) {
            ++pos_;
        }
    }
    bool eat(char c) {
        skip();
        if (pos_ < s_.size() && s_[pos_] == c) {
            ++pos_;
            return true;
        }
        return false;
    }
    bool literal(const char* word) {
        const std::string w(word);
        // The compare stops at the end of the text, so a cut-off word just fails to match.
        if (s_.compare(pos_, w.size(), w) != 0) return false;
        pos_ += w.size();
        return true;
    }
    // Exactly four hex digits (no sign, blank or prefix, which strtoul would let through).
    bool hex4(uint32_t* value) {
        // On any failure `pos_` is left where it was.
        if (pos_ + 4 > s_.size()) return false;
        uint32_t v = 0;
        for (size_t k = 0; k < 4; ++k) {
            const char h = s_[pos_ + k];
            const int d = h >= '0' && h <= '9'   ? h - '0'
                          : h >= 'a' && h <= 'f' ? h - 'a' + 10
                          : h >= 'A' && h <= 'F' ? h - 'A' + 10
                                                 : -1;
            if (d < 0) return false;
            v = v << 4 | static_cast<uint32_t>(d);
        }
        pos_ += 4;
        *value = v;
        return true;
    }
    bool string(std::string* out) {
        if (!eat('"')) return false;
        while (pos_ < s_.size()) {
            const char c = s_[pos_++];
            if (c == '"') return true;
            if (c != '\\') {
                // Bytes other than escapes, control characters included, are copied as they stand.
                out->push_back(c);
                continue;
            }
            if (pos_ >= s_.size()) return false;
            const char e = s_[pos_++];
            switch (e) {
                case 'n':
                    out->push_back('\n');
                    break;
                case 't':
                    out->push_back('\t');
                    break;
                case 'r':
                    out->push_back('\r');
                    break;
                case 'b':
                    out->push_back('\b');
                    break;
                case 'f':
                    out->push_back('\f');
                    break;
                case 'u': {
                    uint32_t c16 = 0;
                    if (!hex4(&c16)) return false;
                    // A character beyond the 16-bit plane is written as its surrogate pair; a
                    // surrogate without its partner stands for no character.
                    if (c16 >= 0xD800 && c16 < 0xDC00 && s_.compare(pos_, 2, "\\u") == 0) {
                        const size_t back = pos_;
                        pos_ += 2;
                        uint32_t low = 0;
                        if (hex4(&low) && low >= 0xDC00 && low < 0xE000) {
                            platform::append_utf8(*out, 0x10000 + ((c16 - 0xD800) << 10) + (low - 0xDC00));
                            break;
                        }
                        pos_ = back;
                    }
                    // Any surrogate left unpaired becomes U+FFFD.
                    platform::append_utf8(*out, c16 >= 0xD800 && c16 < 0xE000 ? 0xFFFD : c16);
                    break;
                }
                default:
                    out->push_back(e);
                    break;
            }
        }
        return false;
    }
    bool value(Json* out, int depth) {
        // Every nesting step adds one to depth, so values more than 32 levels below the top are
        // refused.
        if (depth > kMaxDepth) return false;
        skip();
        if (pos_ >= s_.size()) return false;
        const char c = s_[pos_];
        if (c == '{') {
            ++pos_;
            out->type = Json::Object;
            if (eat('}')) return true;
            do {
                std::string key;
                Json v;
                if (!string(&key) || !eat(':') || !value(&v, depth + 1)) return false;
                out->keys.push_back(std::move(key));
                out->values.push_back(std::move(v));
            } while (eat(','));
            return eat('}');
        }
        if (c == '[') {
            ++pos_;
            out->type = Json::Array;
            if (eat(']')) return true;
            do {
                Json v;
                if (!value(&v, depth + 1)) return false;
                out->items.push_back(std::move(v));
            } while (eat(','));
            return eat(']');
        }
        if (c == '"') {
            out->type = Json::String;
            return string(&out->text);
        }
        if (literal("true")) {
            out->type = Json::Bool;
            out->number = 1;
            return true;
        }
        if (literal("false")) {
            out->type = Json::Bool;
            return true;
        }
        // "null" leaves the value at its default Null type.
        if (literal("null")) return true;
        const char* start = s_.c_str() + pos_;
        char* end = nullptr;
        // Any text strtod accepts is taken as a number; nothing read means no value at all.
        out->number = std::strtod(start, &end);
        if (end == start) return false;
        out->type = Json::Number;
        pos_ += static_cast<size_t>(end - start);
        return true;
    }

    const std::string& s_;
    size_t pos_ = 0;
};

bool read_pos(const Json& e, InputStep* step) {
    const Json* pos = e.get("pos");
    if (pos == nullptr || pos->type != Json::Array || pos->items.size() != 2) return false;
    for (const Json& v : pos->items) {
        // Both coordinates must be finite and within a million either way before they are rounded
        // to the nearest integer (10.5 becomes 11).
        if (v.type != Json::Number || !std::isfinite(v.number) || std::fabs(v.number) > 1e6) return false;
    }
    step->x = static_cast<int32_t>(std::lround(pos->items[0].number));
    step->y = static_cast<int32_t>(std::lround(pos->items[1].number));
    return true;
}

// The key of a KeyDown/KeyUp event as an engine code; 0 (and the name) when there is none.
int32_t read_key(const Json& e, std::string* name) {
    const Json* key = e.get("key");
    if (key == nullptr) return 0;
    if (key->type == Json::String) {
        *name = key->text;
        // The name is passed back even when it maps to 0, so the step can be named after it.
        return engine_key_of_name(key->text);
    }
    if (key->type == Json::Object) {
        const Json* ch = key->get("Char");
        if (ch != nullptr && ch->type == Json::String) {
            *name = ch->text;
            return engine_key_of_char(ch->text);
        }
    }
    *name = "?";
    return 0;
}

}  // namespace

int32_t engine_key_of_name(const std::string& name) {
    static const std::map<std::string, int32_t> kKeys = {
        {"Left", 1},
        {"Right", 2},
        {"Home", 3},
        {"End", 4},
        {"Insert", 5},
        {"Delete", 6},
        {"Backspace", 8},
        {"Enter", 13},
        {"Up", 14},
        {"Down", 15},
        // The conformance input format spells the arrows as the DOM's key names.
        {"ArrowLeft", 1},
        {"ArrowRight", 2},
        {"ArrowUp", 14},
        {"ArrowDown", 15},
        {"PageUp", 16},
        {"PageDown", 17},
        {"Tab", 18},
        {"Escape", 19},
        {"Space", 32},
        {"Shift", 204},
        {"LeftShift", 204},
        {"RightShift", 204},
        {"Control", 205},
        {"LeftControl", 205},
        {"RightControl", 205},
    };
    const auto it = kKeys.find(name);
    if (it != kKeys.end()) return it->second;
    // "F1" to "F12" map to 192 to 203; "F5", for instance, gives 191 + 5 = 196.
    if (name.size() >= 2 && name[0] == 'F') {
        const int n = std::atoi(name.c_str() + 1);
        if (n >= 1 && n <= 12) return 191 + n;
    }
    return 0;
}

int32_t engine_key_of_char(const std::string& utf8) {
    // Printable ASCII characters are their own codes; the engine has no codes beyond them.
    if (utf8.size() == 1 && static_cast<unsigned char>(utf8[0]) >= 0x20 && static_cast<unsigned char>(utf8[0]) < 0x7F) {
        return static_cast<unsigned char>(utf8[0]);
    }
    return 0;
}

bool parse_local_time(const std::string& text, platform::LocalTime* time) {
    // Digits where the pattern has '9', the pattern's own character elsewhere.
    const std::string pattern = text.size() == 16 ? "9999-99-99T99:99" : "9999-99-99T99:99:99";
    if (text.size() != pattern.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool digit = text[i] >= '0' && text[i] <= '9';
        if (pattern[i] == '9' ? !digit : text[i] != pattern[i]) return false;
    }
    const auto number = [&](std::size_t at, std::size_t length) {
        // stoul cannot throw here since every position read holds a digit.
        return static_cast<unsigned>(std::stoul(text.substr(at, length)));
    };
    const unsigned year = number(0, 4), month = number(5, 2), day = number(8, 2), hour = number(11, 2),
                   minute = number(14, 2), second = text.size() == 19 ? number(17, 2) : 0;
    if (year < 1970 || month < 1 || month > 12 || day < 1 || hour > 23 || minute > 59 || second > 59) return false;
    platform::LocalTime asked{};
    asked.year = static_cast<std::uint16_t>(year);
    asked.month = static_cast<std::uint16_t>(month);
    asked.day = static_cast<std::uint16_t>(day);
    asked.hour = static_cast<std::uint16_t>(hour);
    asked.minute = static_cast<std::uint16_t>(minute);
    asked.second = static_cast<std::uint16_t>(second);
    // A day the month does not have (February 30) comes back as another date.
    *time = platform::local_time_from_epoch_ms(platform::epoch_ms_from_local_time(asked));
    return time->month == month && time->day == day;
}

bool parse_input_script(const std::string& text, std::vector<InputStep>* steps, std::string* error) {
    Json root;
    if (!Parser(text).parse(&root, error)) return false;
    if (root.type != Json::Array) {
        *error = "the input is no list of events";
        return false;
    }
    for (const Json& e : root.items) {
        const Json* type = e.type == Json::Object ? e.get("type") : nullptr;
        if (type == nullptr || type->type != Json::String) {
            *error = "an event without a type";
            return false;
        }
        InputStep step;
        // Steps start Unsupported and keep the event's type as their name, so unknown types pass
        // through without an error.
        step.kind = InputKind::Unsupported;
        step.name = type->text;
        const std::string& t = type->text;
        if (t == "Wait") {
            step.kind = InputKind::Wait;
        } else if (t == "MouseMove" || t == "MouseDown" || t == "MouseUp") {
            if (!read_pos(e, &step)) {
                *error = t + " without a usable pos";
                return false;
            }
            const Json* btn = e.get("btn");
            // A missing "btn" means the left button; a button that is not a string also leaves the
            // step Unsupported.
            const bool left = btn == nullptr || (btn->type == Json::String && btn->text == "Left");
            if (t == "MouseMove") {
                step.kind = InputKind::MouseMove;
            } else if (!left) {
                // The name then reads like "MouseDown Right".
                step.name = t + " " + btn->text;  // the engine's pointer has one button
            } else {
                step.kind = t == "MouseDown" ? InputKind::MouseDown : InputKind::MouseUp;
            }
        } else if (t == "TextInput") {
            // The character as a string (the format's own form) or as a code point number.
            const Json* c = e.get("codepoint");
            if (c != nullptr && c->type == Json::String && !c->text.empty()) {
                step.text = c->text;
            } else if (c != nullptr && c->type == Json::Number && c->number >= 1 && c->number < 0x10000 &&
                       !(c->number >= 0xD800 && c->number < 0xE000)) {
                platform::append_utf8(step.text, static_cast<char32_t>(c->number));
            } else {
                *error = "TextInput without a usable codepoint";
                return false;
            }
            step.kind = InputKind::TextInput;
        } else if (t == "ImePreedit" || t == "ImeCommit") {
            // The input method's composition and what it commits.
            const Json* piece = e.get("text");
            // An empty preedit is kept since it removes the composition; an empty commit stays
            // Unsupported.
            if (piece != nullptr && piece->type == Json::String && (t == "ImePreedit" || !piece->text.empty())) {
                step.kind = t == "ImePreedit" ? InputKind::Compose : InputKind::TextInput;
                step.text = piece->text;
            }
        } else if (t == "TextControl") {
            // The editing keys the host's edit control takes as typed characters; the other
            // commands (clipboard, selection, caret moves) have no counterpart in it.
            const Json* code = e.get("code");
            const std::string name = code != nullptr && code->type == Json::String ? code->text : "?";
            if (name == "Enter" || name == "Backspace") {
                step.kind = InputKind::TextInput;
                // Enter becomes a carriage return and Backspace character 8, the characters the
                // edit control takes for them.
                step.text = name == "Enter" ? "\r" : "\b";
            } else {
                step.name = t + " " + name;
            }
        } else if (t == "SetClock") {
            const Json* time = e.get("time");
            if (time == nullptr || time->type != Json::String || !parse_local_time(time->text, &step.time)) {
                *error = "SetClock without a usable time (YYYY-MM-DDTHH:MM[:SS])";
                return false;
            }
            step.kind = InputKind::SetClock;
        } else if (t == "KeyDown" || t == "KeyUp") {
            std::string key_name;
            step.key = read_key(e, &key_name);
            // A key without an engine code stays Unsupported, named as in "KeyDown ?".
            if (step.key != 0) {
                step.kind = t == "KeyDown" ? InputKind::KeyDown : InputKind::KeyUp;
            } else {
                step.name = t + " " + key_name;
            }
        }
        steps->push_back(std::move(step));
    }
    return true;
}
