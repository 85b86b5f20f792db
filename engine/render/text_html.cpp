// Plain text and the HTML dialect in and out of a text model.
#include <cstdio>
#include <cstring>
#include <utility>

#include "player/host_shims.h"
#include "player/player.h"
#include "render/text_model.h"
#include "render/xml_tokenizer.h"
#include "runtime/heap.h"
#include "runtime/script_string.h"
#include "runtime/utf8_codec.h"
#include "runtime/version_profile.h"
#include "runtime/work_meter.h"

namespace {

bool strings_utf8(const TextModel* model) { return (model->player->context.profile.flags & PROFILE_UTF8) != 0; }

// Text set or read walks what it holds; its steps look at the player's stop (work_meter.h).
ScriptRuntime* runtime_of(TextModel* model) { return &model->player->runtime; }

// Script bytes to a new engine-heap UTF-16 buffer (null when empty, on shortage, or once `meter`
// ended the conversion). With a meter the bytes go by pieces cut where a character starts, each
// piece a step: the units are those of the whole converted at once.
char16_t* to_utf16(TextModel* model, const char* bytes, uint32_t length, uint32_t* count, WorkMeter* meter) {
    *count = 0;
    if (bytes == nullptr || length == 0) return nullptr;
    const bool utf8 = strings_utf8(model);
    char16_t* out = nullptr;
    uint32_t capacity = 0;
    if (meter == nullptr) {
        *count = utf8 ? engine_utf8_to_utf16(model->player, bytes, length, &out, &capacity)
                      : host_native_to_utf16(model->player, bytes, length, &out, &capacity);
    } else {
        out = script_text_to_utf16_looking(model->player, bytes, length, count, meter);
    }
    if (out != nullptr && *count == 0) {
        heap_free_block(out);
        out = nullptr;
    }
    return out;
}

// UTF-16 to script bytes appended to *s; false on shortage.
bool append_utf16(TextModel* model, ScriptString** s, const char16_t* text, uint32_t count) {
    if (count == 0) return true;
    char* out = nullptr;
    uint32_t capacity = 0;
    const uint32_t n = strings_utf8(model) ? engine_utf16_to_utf8(model->player, text, count, &out, &capacity)
                                           : host_utf16_to_native(model->player, text, count, &out, &capacity);
    if (out == nullptr) return false;
    const int ok = string_append_bytes(s, out, n, player_heap(model->player));
    heap_free_block(out);
    return ok != 0;
}

bool append_cstr(TextModel* model, ScriptString** s, const char* text) {
    return string_append_bytes(s, text, static_cast<uint32_t>(std::strlen(text)), player_heap(model->player)) != 0;
}

// The paragraph that appended text goes to: the last one, or a new one when there is none or the
// last already ends with its line break (text after "</p>" starts a paragraph of its own, so no
// paragraph holds a break before its end). Null when out of memory.
TextParagraph* open_paragraph(TextModel* model) {
    if (model->paragraph_count > 0) {
        TextParagraph* last = model->paragraphs[model->paragraph_count - 1];
        if (last->length == 0 || !text_is_line_break(last->text[last->length - 1])) return last;
    }
    return text_add_paragraph(model);
}

// After the text changed: redraw, and the bound variable takes the new text, unless the player
// was stopped meanwhile (no script sees the variable again, and the text is only part of it).
void text_changed(TextModel* model) {
    text_model_invalidate(model);
    if (runtime_of(model)->aborted == 0) text_model_sync_variable(model);
}

// Appends text in the default format to the last paragraph (or a new one, open_paragraph); false
// on shortage or once `meter` ended the copy.
bool append_with_default(TextModel* model, const char16_t* text, uint32_t count, WorkMeter* meter) {
    text_layout_stale(model);
    if (count == 0) return true;
    TextParagraph* last = open_paragraph(model);
    if (last == nullptr) return false;
    const uint8_t index = char_format_table_add(model, &model->default_char);
    return paragraph_append_from(last, model->player, text, nullptr, index, nullptr, count, meter);
}

// Cuts UTF-16 text after every line break; each piece goes to the last paragraph and a new
// paragraph follows a piece that ended with a break. A stop of the player ends it at a piece.
void append_pieces(TextModel* model, const char16_t* text, uint32_t count, bool with_format, WorkMeter* meter) {
    uint32_t start = 0;
    PassLook look(meter);
    for (uint32_t i = 0; i < count; ++i) {
        if (!look.goes_on(i)) return;
        if (!text_is_line_break(text[i])) continue;
        if (!meter->step()) return;
        if (with_format) {
            if (!append_with_default(model, text + start, i + 1 - start, meter)) return;
        } else {
            TextParagraph* p = text_add_paragraph(model);
            if (p == nullptr || !paragraph_append(p, model->player, text + start, i + 1 - start, meter)) return;
        }
        if (with_format && text_add_paragraph(model) == nullptr) return;
        start = i + 1;
    }
    if (start < count) {
        if (with_format) {
            append_with_default(model, text + start, count - start, meter);
        } else {
            TextParagraph* p = text_add_paragraph(model);
            if (p == nullptr) return;
            paragraph_append(p, model->player, text + start, count - start, meter);
        }
    }
}

// What a text set replaces: the paragraphs, both format tables and the default formats (the HTML
// reader leaves the styles of elements left open in them).
struct TextHeld {
    TextParagraph** paragraphs;
    uint32_t paragraph_count, paragraph_capacity, paragraph_front;
    CharFormat* char_formats;
    uint8_t char_count, char_capacity;
    ParaFormat* para_formats;
    uint8_t para_count, para_capacity;
    CharFormat default_char;
    ParaFormat default_para;
};

void swap_held(TextModel* m, TextHeld* h) {
    std::swap(m->paragraphs, h->paragraphs);
    std::swap(m->paragraph_count, h->paragraph_count);
    std::swap(m->paragraph_capacity, h->paragraph_capacity);
    std::swap(m->paragraph_front, h->paragraph_front);
    std::swap(m->char_formats, h->char_formats);
    std::swap(m->char_count, h->char_count);
    std::swap(m->char_capacity, h->char_capacity);
    std::swap(m->para_formats, h->para_formats);
    std::swap(m->para_count, h->para_count);
    std::swap(m->para_capacity, h->para_capacity);
    std::swap(m->default_char, h->default_char);
    std::swap(m->default_para, h->default_para);
}

// Frees what `h` holds (through the model, whose own are put back after).
void free_held(TextModel* m, TextHeld* h) {
    swap_held(m, h);
    text_model_free_paragraphs(m, true);
    text_model_release_formats(m, true);
    heap_free_block(m->para_formats);
    m->para_formats = nullptr;
    char_format_release(&m->default_char, m->player);
    swap_held(m, h);
}

// A text set reads the new text into an empty model while the old one waits aside: once the read
// is whole the old goes (keep_new); a read the host call's net ended lets what it made go and puts
// the old text and formats back, so a stopped set leaves the field as it was.
class TextAside {
public:
    explicit TextAside(TextModel* m) : m_(m), layout_current_((text_model_settle(m), m->layout_current)) {
        text_layout_stale(m);
        swap_held(m, &held_);
        char_format_copy(&m->default_char, &held_.default_char, m->player);
        m->default_para = held_.default_para;
    }
    ~TextAside() {
        if (kept_) return;
        swap_held(m_, &held_);
        free_held(m_, &held_);
        m_->layout_current = layout_current_;
        // The length and starts found meanwhile were the new text's.
        m_->offsets_valid = 0;
        m_->length_known = 0;
    }
    TextAside(const TextAside&) = delete;
    TextAside& operator=(const TextAside&) = delete;
    void keep_new() {
        free_held(m_, &held_);
        kept_ = true;
    }

private:
    TextModel* m_;
    TextHeld held_{};
    uint8_t layout_current_;
    bool kept_ = false;
};

// --- HTML reader ---------------------------------------------------------------------------------

struct HtmlFormatNode {
    HtmlFormatNode* next;
    ScriptString* name;  // null for the bottom entry
    CharFormat saved_char;
    ParaFormat saved_para;
};

struct HtmlReader {
    TextModel* model;
    HtmlFormatNode* top;
    CharFormat run;
    WorkMeter* meter;
};

void html_push_format(HtmlReader* r, ScriptString* name) {
    auto* node = static_cast<HtmlFormatNode*>(heap_alloc_zeroed(player_heap(r->model->player), sizeof(HtmlFormatNode)));
    if (node == nullptr) return;
    node->name = name != nullptr ? string_retain(name) : nullptr;
    char_format_copy(&node->saved_char, &r->model->default_char, r->model->player);
    node->saved_para = r->model->default_para;
    node->next = r->top;
    r->top = node;
}

void html_free_node(HtmlReader* r, HtmlFormatNode* node) {
    if (node->name != nullptr) string_release(node->name);
    char_format_release(&node->saved_char, r->model->player);
    heap_free_block(node);
}

void html_pop_format(HtmlReader* r) {
    HtmlFormatNode* node = r->top;
    if (node == nullptr || node->name == nullptr) return;
    r->top = node->next;
    char_format_release(&r->model->default_char, r->model->player);
    r->model->default_char = node->saved_char;
    node->saved_char = CharFormat{};
    r->model->default_para = node->saved_para;
    html_free_node(r, node);
}

int32_t attr_int(const ScriptString* value, bool* present) {
    *present = value != nullptr && value->length > 0;
    if (!*present) return 0;
    int32_t v = 0;
    string_to_int_radix(string_bytes(value), &v, 10, 0);
    return v;
}

int32_t clamp_i(int64_t v, int32_t lo, int32_t hi) { return v < lo ? lo : (v > hi ? hi : static_cast<int32_t>(v)); }

void html_on_element_start(void* context, ScriptString* name, ScriptString** attributes) {
    auto* r = static_cast<HtmlReader*>(context);
    TextModel* m = r->model;
    CharFormat& f = m->default_char;
    auto each_attribute = [&](auto&& fn) {
        for (ScriptString** a = attributes; a != nullptr && a[0] != nullptr; a += 2) fn(a[0], a[1]);
    };
    if (string_equals_cstr_nocase(name, "font")) {
        html_push_format(r, name);
        each_attribute([&](ScriptString* key, ScriptString* value) {
            bool present = false;
            if (string_equals_cstr_nocase(key, "color")) {
                if (value != nullptr && value->length > 1 && string_bytes(value)[0] == '#') {
                    int32_t rgb = 0;
                    string_to_int_radix(string_bytes(value) + 1, &rgb, 16, 0);
                    f.color[0] = static_cast<uint8_t>(rgb >> 16);
                    f.color[1] = static_cast<uint8_t>(rgb >> 8);
                    f.color[2] = static_cast<uint8_t>(rgb);
                }
            } else if (string_equals_cstr_nocase(key, "size")) {
                const int32_t px = attr_int(value, &present);
                if (present) {
                    f.size = static_cast<uint16_t>(
                        clamp_i(static_cast<int64_t>(px) * 20, CHAR_SIZE_MIN_TWIPS, CHAR_SIZE_MAX_TWIPS));
                    char_format_drop_font(&f, m->player);
                }
            } else if (string_equals_cstr_nocase(key, "face")) {
                if (value != nullptr) {
                    string_retain(value);
                    if (f.font_name != nullptr) string_release(f.font_name);
                    f.font_name = value;
                    if (strings_utf8(m)) {
                        f.style |= CHAR_STYLE_UTF8_NAME;
                    } else {
                        f.style &= ~CHAR_STYLE_UTF8_NAME;
                    }
                    char_format_drop_font(&f, m->player);
                }
            } else if (string_equals_cstr_nocase(key, "kerning")) {
                if (attr_int(value, &present) == 1) f.kerning = 1;
            } else if (string_equals_cstr_nocase(key, "letterspacing")) {
                const int32_t px = attr_int(value, &present);
                if (present) {
                    f.letter_spacing = static_cast<int16_t>(
                        clamp_i(static_cast<int64_t>(px) * 20, -CHAR_LETTER_SPACING_LIMIT, CHAR_LETTER_SPACING_LIMIT));
                }
            }
        });
    } else if (string_equals_cstr_nocase(name, "b") || string_equals_cstr_nocase(name, "i") ||
               string_equals_cstr_nocase(name, "u")) {
        html_push_format(r, name);
        const char c = string_bytes(name)[0] | 0x20;
        f.style |= c == 'b' ? CHAR_STYLE_BOLD : (c == 'i' ? CHAR_STYLE_ITALIC : CHAR_STYLE_UNDERLINE);
        if (c != 'u') char_format_drop_font(&f, m->player);
    } else if (string_equals_cstr_nocase(name, "a")) {
        html_push_format(r, name);
        each_attribute([&](ScriptString* key, ScriptString* value) {
            ScriptString** slot = string_equals_cstr_nocase(key, "href")     ? &f.url
                                  : string_equals_cstr_nocase(key, "target") ? &f.target
                                                                             : nullptr;
            if (slot == nullptr || value == nullptr) return;
            string_retain(value);
            if (*slot != nullptr) string_release(*slot);
            *slot = value;
        });
    } else if (string_equals_cstr_nocase(name, "p")) {
        text_add_paragraph(m);
    } else if (string_equals_cstr_nocase(name, "img")) {
        html_push_format(r, name);
        int32_t w = 0;
        int32_t h = 0;
        each_attribute([&](ScriptString* key, ScriptString* value) {
            bool present = false;
            if (string_equals_cstr_nocase(key, "width")) w = attr_int(value, &present);
            if (string_equals_cstr_nocase(key, "height")) h = attr_int(value, &present);
        });
        f.style |= CHAR_STYLE_FIXED_BOX;
        f.box_width = static_cast<uint16_t>(clamp_i(w, 0, CHAR_SIZE_MAX_TWIPS / 20));
        f.box_height = static_cast<uint16_t>(clamp_i(h, 0, CHAR_SIZE_MAX_TWIPS / 20));
        f.size = static_cast<uint16_t>(
            clamp_i(static_cast<int64_t>(f.box_height) * 20, CHAR_SIZE_MIN_TWIPS, CHAR_SIZE_MAX_TWIPS));
        char_format_drop_font(&f, m->player);
        const char16_t box = 0xFFFC;
        text_append_utf16(m, &box, 1);
        html_pop_format(r);
    } else if (string_equals_cstr_nocase(name, "br") || string_equals_cstr_nocase(name, "sbr")) {
        const char16_t brk = string_equals_cstr_nocase(name, "br") ? u'\n' : u'\r';
        text_append_utf16(m, &brk, 1);
        text_add_paragraph(m);
    }
}

void html_on_element_end(void* context, ScriptString* name) {
    auto* r = static_cast<HtmlReader*>(context);
    TextModel* m = r->model;
    if (string_equals_cstr_nocase(name, "p")) {
        if (m->paragraph_count > 0) {
            TextParagraph* last = open_paragraph(m);
            const char16_t lf = u'\n';
            if (last != nullptr && paragraph_append(last, m->player, &lf, 1)) {
                last->formats[last->length - 1] = char_format_table_add(m, &r->run);
            }
        }
    } else if (string_equals_cstr_nocase(name, "font")) {
        char_format_release(&r->run, m->player);
        char_format_copy(&r->run, &m->default_char, m->player);
    }
    if (r->top != nullptr && r->top->name != nullptr && r->top->name->length == name->length &&
        string_equals_cstr_nocase(r->top->name, string_bytes(name))) {
        html_pop_format(r);
    }
}

void html_on_text(void* context, const char* bytes, uint32_t length) {
    auto* r = static_cast<HtmlReader*>(context);
    TextModel* m = r->model;
    uint32_t count = 0;
    char16_t* units = to_utf16(m, bytes, length, &count, r->meter);
    if (units == nullptr) return;
    if ((m->flags & TEXT_FLAG_CONDENSE_WHITE) != 0) {
        uint32_t n = 0;
        bool in_space = false;
        for (uint32_t i = 0; i < count && units[i] != 0; ++i) {
            const char16_t c = units[i];
            const bool space = text_is_white(c);
            if (space) {
                if (!in_space) units[n++] = u' ';
                in_space = true;
            } else {
                units[n++] = c;
                in_space = false;
            }
        }
        text_append_utf16(m, units, n);
    } else {
        append_pieces(m, units, count, true, r->meter);
    }
    heap_free_block(units);
}

// Character references of code-page content become code-page bytes, as the rest of its text is.
uint32_t html_encode_native(void* context, uint32_t code, char out[4]) {
    auto* r = static_cast<HtmlReader*>(context);
    if (code > 0xFFFF) return 0;
    const char16_t c = static_cast<char16_t>(code);
    char buffer[4];
    char* dst = buffer;
    uint32_t capacity = sizeof(buffer);
    const uint32_t n = host_utf16_to_native(r->model->player, &c, 1, &dst, &capacity);
    std::memcpy(out, buffer, n > 4 ? 4 : n);
    return n > 4 ? 4 : n;
}

// --- HTML writer ---------------------------------------------------------------------------------

constexpr int32_t kFontStackMax = 128;

struct HtmlWriter {
    TextModel* model;
    ScriptString* out;
    uint8_t fonts[kFontStackMax];
    int32_t font_count;
    bool ok;
};

void w_cstr(HtmlWriter* w, const char* text) { w->ok = w->ok && append_cstr(w->model, &w->out, text); }

void html_close_styles(HtmlWriter* w, const CharFormat* f) {
    if (f->style & CHAR_STYLE_UNDERLINE) w_cstr(w, "</U>");
    if (f->style & CHAR_STYLE_ITALIC) w_cstr(w, "</I>");
    if (f->style & CHAR_STYLE_BOLD) w_cstr(w, "</B>");
}

void html_open_format(HtmlWriter* w, uint8_t index, const CharFormat* prev) {
    const CharFormat* f = text_char_format(w->model, index);
    char buffer[64];
    const bool colour_differs = prev == nullptr || std::memcmp(prev->color, f->color, 3) != 0;
    const bool size_differs = prev == nullptr || prev->size != f->size;
    // A run that differs only in face, letter spacing or kerning also gets its FONT element:
    // without one, reading the HTML back would give the run its neighbour's face.
    const bool other_differs =
        prev != nullptr && (!format_strings_equal(prev->font_name, f->font_name) ||
                            prev->letter_spacing != f->letter_spacing || prev->kerning != f->kerning);
    if (colour_differs || size_differs || other_differs) {
        int32_t found = -1;
        for (int32_t i = 0; i < w->font_count; ++i) {
            if (w->fonts[i] == index) found = i;
        }
        if (found >= 0) {
            while (w->font_count > found + 1) {
                w_cstr(w, "</FONT>");
                w->font_count -= 1;
            }
        } else {
            if (w->font_count < kFontStackMax) w->fonts[w->font_count++] = index;
            w_cstr(w, "<FONT FACE=\"");
            if (f->font_name != nullptr) {
                w->ok = w->ok && string_append_bytes(&w->out, string_bytes(f->font_name), f->font_name->length,
                                                     player_heap(w->model->player)) != 0;
            }
            w_cstr(w, "\"");
            if (size_differs) {
                std::snprintf(buffer, sizeof(buffer), " SIZE=\"%d\"", f->size / 20);
                w_cstr(w, buffer);
            }
            if (colour_differs) {
                std::snprintf(buffer, sizeof(buffer), " COLOR=\"#%02X%02X%02X\"", f->color[0], f->color[1],
                              f->color[2]);
                w_cstr(w, buffer);
            }
            std::snprintf(buffer, sizeof(buffer), " LETTERSPACING=\"%d\" KERNING=\"%d\">", f->letter_spacing / 20,
                          f->kerning);
            w_cstr(w, buffer);
        }
    }
    if (f->style & CHAR_STYLE_BOLD) w_cstr(w, "<B>");
    if (f->style & CHAR_STYLE_ITALIC) w_cstr(w, "<I>");
    if (f->style & CHAR_STYLE_UNDERLINE) w_cstr(w, "<U>");
}

}  // namespace

void text_append_utf16(TextModel* model, const char16_t* text, uint32_t count) {
    text_model_settle(model);
    append_with_default(model, text, count, nullptr);
}

void text_append(TextModel* model, const char* bytes, uint32_t length) {
    text_layout_stale(model);
    uint32_t count = 0;
    char16_t* units = to_utf16(model, bytes, length, &count, nullptr);
    if (units == nullptr) return;
    text_append_utf16(model, units, count);
    heap_free_block(units);
}

char16_t* text_to_utf16(TextModel* model, const char* bytes, uint32_t length, uint32_t* count, WorkMeter* meter) {
    return to_utf16(model, bytes, length, count, meter);
}

void text_set_plain(TextModel* model, const char* bytes, uint32_t length) {
    TextAside aside(model);
    char_format_table_add(model, &model->default_char);
    para_format_table_add(model, &model->default_para);
    uint32_t count = 0;
    WorkMeter meter(runtime_of(model), "text.plain_set");
    char16_t* units = to_utf16(model, bytes, length, &count, &meter);
    if (units != nullptr) {
        append_pieces(model, units, count, false, &meter);
        const bool editable = (model->flags & TEXT_FLAG_READ_ONLY) == 0 || text_caret_in_read_only(model);
        if (!meter.stopped() && editable && text_is_line_break(units[count - 1])) text_add_paragraph(model);
        heap_free_block(units);
    }
    if (meter.stopped()) return;
    aside.keep_new();
    text_changed(model);
}

ScriptString* text_get_plain(TextModel* model) {
    text_model_settle(model);
    ScriptString* s = string_new("", 0, player_heap(model->player));
    if (s == nullptr) return nullptr;
    // Each paragraph and each piece of a long one is a step toward the net (a piece never ends
    // between the two halves of a surrogate pair); a copy it ends gives no text.
    WorkMeter meter(runtime_of(model), "text.plain_get");
    for (uint32_t i = 0; i < model->paragraph_count && meter.step(); ++i) {
        const TextParagraph* p = model->paragraphs[i];
        bool appended = true;
        for (uint32_t at = 0; at < p->length && appended && meter.step();) {
            uint32_t n = p->length - at < WorkMeter::kPassBytesPerStep
                             ? p->length - at
                             : static_cast<uint32_t>(WorkMeter::kPassBytesPerStep);
            if (at + n < p->length && (p->text[at + n - 1] >= 0xD800 && p->text[at + n - 1] <= 0xDBFF)) ++n;
            appended = append_utf16(model, &s, p->text + at, n);
            at += n;
        }
        if (!appended) break;
    }
    if (meter.stopped()) {
        string_release(s);
        return nullptr;
    }
    return s;
}

void text_set_html(TextModel* model, const char* bytes, uint32_t length) {
    if ((model->flags & TEXT_FLAG_HTML) == 0) {
        text_set_plain(model, bytes, length);
        return;
    }
    TextAside aside(model);
    // The tokenizer names the loops it steps this meter in (its tags and its text runs).
    WorkMeter meter(runtime_of(model));
    if (bytes != nullptr && length > 0) {
        HtmlReader reader{};
        reader.model = model;
        reader.meter = &meter;
        html_push_format(&reader, nullptr);
        char_format_copy(&reader.run, &model->default_char, model->player);
        XmlTokenizer t;
        xml_tokenizer_init(&t, bytes, length, player_heap(model->player));
        t.context = &reader;
        t.on_element_start = html_on_element_start;
        t.on_element_end = html_on_element_end;
        t.on_text = html_on_text;
        t.lenient_end_tags = 1;
        t.keep_prolog_space = 1;
        if (!strings_utf8(model)) t.encode_char = html_encode_native;
        t.meter = &meter;
        xml_parse(&t);
        xml_tokenizer_free(&t);
        char_format_release(&reader.run, model->player);
        // Elements left open keep their style in the default format: the stack is dropped, not
        // restored.
        while (reader.top != nullptr) {
            HtmlFormatNode* next = reader.top->next;
            html_free_node(&reader, reader.top);
            reader.top = next;
        }
    }
    if (meter.stopped()) return;
    aside.keep_new();
    text_changed(model);
}

ScriptString* text_get_html(TextModel* model) {
    if ((model->flags & TEXT_FLAG_HTML) == 0) return text_get_plain(model);
    text_model_settle(model);
    HtmlWriter w{};
    w.model = model;
    w.ok = true;
    w.out = string_new("", 0, player_heap(model->player));
    if (w.out == nullptr) return nullptr;
    static const char* const kAlign[] = {"LEFT", "RIGHT", "CENTER", "JUSTIFY"};
    // Each paragraph, each change of format and each piece of a long run of one format is a step
    // toward the net; a read it ends gives no text.
    WorkMeter meter(runtime_of(model), "text.html_get");
    for (uint32_t i = 0; i < model->paragraph_count && w.ok && meter.step(); ++i) {
        const TextParagraph* p = model->paragraphs[i];
        const ParaFormat* pf = text_para_format(model, p->para_format);
        if (pf->bullet) {
            w_cstr(&w, "<LI>");
        } else {
            w_cstr(&w, "<P ALIGN=\"");
            w_cstr(&w, pf->align < 4 ? kAlign[pf->align] : "LEFT");
            w_cstr(&w, "\">");
        }
        int32_t current = -1;
        // Ordinary characters go out in stretches, converted and appended at once: one by one,
        // each took a buffer of its own and made the read of a large field several times slower
        // than its plain text.
        uint32_t plain_from = 0;
        const auto flush = [&](uint32_t upto) {
            if (upto > plain_from) w.ok = w.ok && append_utf16(model, &w.out, p->text + plain_from, upto - plain_from);
        };
        PassLook look(&meter);
        for (uint32_t k = 0; k < p->length && w.ok; ++k) {
            if (!look.goes_on(k)) {
                w.ok = false;
                break;
            }
            const uint8_t index = p->formats[k];
            if (index != current) {
                if (!meter.step()) {
                    w.ok = false;
                    break;
                }
                flush(k);
                plain_from = k;
                const CharFormat* prev = current < 0 ? nullptr : text_char_format(model, static_cast<uint8_t>(current));
                if (prev != nullptr) html_close_styles(&w, prev);
                html_open_format(&w, index, prev);
                current = index;
            }
            const char16_t c = p->text[k];
            const char* entity = nullptr;
            switch (c) {
                case u'\r':
                case u'\n':
                    entity = "";
                    break;
                case u'<':
                    entity = "&lt;";
                    break;
                case u'>':
                    entity = "&gt;";
                    break;
                case u'&':
                    entity = "&amp;";
                    break;
                case u'\'':
                    entity = "&apos;";
                    break;
                case u'"':
                    entity = "&quot;";
                    break;
                default:
                    break;
            }
            if (entity != nullptr) {
                flush(k);
                plain_from = k + 1;
                w_cstr(&w, entity);
            }
        }
        flush(p->length);
        if (current >= 0) html_close_styles(&w, text_char_format(model, static_cast<uint8_t>(current)));
        for (; w.font_count > 0; --w.font_count) w_cstr(&w, "</FONT>");
        w_cstr(&w, pf->bullet ? "</LI>" : "</P>");
    }
    if (meter.stopped()) {
        string_release(w.out);
        return nullptr;
    }
    return w.out;
}
