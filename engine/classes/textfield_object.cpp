#include "classes/textfield_object.h"

#include <cstddef>
#include <cstring>

#include "classes/movieclip_object.h"
#include "classes/textfield_entry.h"
#include "player/define_tags.h"
#include "player/dictionary.h"
#include "player/movie_stream.h"
#include "player/player.h"
#include "player/stage_context.h"
#include "render/clip_properties.h"
#include "render/display_list.h"
#include "render/stage_view.h"
#include "runtime/action_queue.h"
#include "runtime/exec_context.h"
#include "runtime/global_object.h"
#include "runtime/heap.h"
#include "player/host_shims.h"
#include "runtime/member_access.h"
#include "runtime/member_table.h"
#include "runtime/script_runtime.h"
#include "runtime/script_string.h"
#include "runtime/script_value.h"
#include "runtime/version_profile.h"
#include "runtime/work_meter.h"

namespace {

void textfield_object_destroy(ScriptObject* o) {
    auto* field = reinterpret_cast<TextFieldObject*>(o);
    listener_slots_clear(&field->listeners);
    text_model_free(&field->model);
    clip_state_clear(&field->clip.state);
    string_release(field->restrict_text);
    field->restrict_text = nullptr;
    string_release(field->variable);
    field->variable = nullptr;
    textfield_forget_entry_text(field);
}

void textfield_object_mark(ScriptObject* o) { listener_slots_mark(&reinterpret_cast<TextFieldObject*>(o)->listeners); }

void textfield_object_break_links(ScriptObject* o) {
    auto* field = reinterpret_cast<TextFieldObject*>(o);
    listener_slots_clear(&field->listeners);
    clip_state_clear(&field->clip.state);
}

lqCore* player_of(const TextFieldObject* field) { return field->model.player; }

// The parent clip's member table that holds a variable named by `name`, and where the bare
// variable name starts. A name with a path ("_root.score", "/menu:title") names a variable of that
// timeline; a path that leads nowhere gives null.
MemberTable* variable_table(TextFieldObject* field, const char* name, const char** leaf) {
    ScriptObject* parent = field->clip.parent != nullptr ? &field->clip.parent->header : nullptr;
    if (parent == nullptr) return nullptr;
    const char* cut = nullptr;
    for (const char* p = name; *p != 0; ++p) {
        if (*p == ':' || *p == '.') cut = p;
    }
    *leaf = cut != nullptr ? cut + 1 : name;
    if (cut == nullptr) return parent->members;
    const size_t length = static_cast<size_t>(cut - name);
    EngineHeap* heap = player_heap(player_of(field));
    auto* path = static_cast<char*>(heap_alloc(heap, length + 1));
    if (path == nullptr) return nullptr;
    std::memcpy(path, name, length);
    path[length] = 0;
    // Slash paths name timelines like dotted ones ("/a/b" is "_root.a.b").
    ScriptObject* target = nullptr;
    ExecContextScope x(parent->runtime);
    if (x.ok()) {
        if (path[0] == '/') {
            target = parent;
            while (target != nullptr) {
                const ClipObjectPart* part = clip_object_part(target);
                if (part == nullptr || part->parent == nullptr) break;
                target = &part->parent->header;
            }
            char* rest = path + 1;
            for (char* p = rest; *p != 0; ++p) {
                if (*p == '/') *p = '.';
            }
            if (*rest != 0 && target != nullptr) target = variable_path_resolve(target, rest, x.get(), parent->runtime);
        } else if (length == 0) {
            target = parent;
        } else {
            target = variable_path_resolve(parent, path, x.get(), parent->runtime);
        }
    }
    heap_free_block(path);
    return target != nullptr ? target->members : nullptr;
}

}  // namespace

const ClassDescriptor kTextFieldObjectClass{
    sizeof(TextFieldObject), textfield_object_destroy,    clip_class_get, clip_class_set, clip_class_enumerate,
    textfield_object_mark,   textfield_object_break_links};

TextFieldObject* textfield_object_from(ScriptObject* o) {
    return o != nullptr && o->cls == &kTextFieldObjectClass ? reinterpret_cast<TextFieldObject*>(o) : nullptr;
}

TextFieldObject* textfield_live(ScriptObject* o) {
    TextFieldObject* field = textfield_object_from(o);
    if (field == nullptr || field->clip.display == nullptr) return nullptr;
    // A field reads as its variable's value even when a stop kept it from taking it then.
    text_model_catch_up(&field->model, true);
    return field;
}

ScriptObject* textfield_object_create(DisplayObject* obj, lqCore* player) {
    if (obj == nullptr || player == nullptr || obj->character == nullptr ||
        obj->character->type != CHARACTER_EDIT_TEXT) {
        return nullptr;
    }
    ScriptObject* o = clip_object_create(obj, &kTextFieldObjectClass, nullptr, player);
    if (o == nullptr) return nullptr;
    ScriptObject* proto = global_prototype(&player->runtime, GLOBAL_PROTO_TEXTFIELD);
    if (proto != nullptr) {
        object_set_proto(o, proto);
        ValueGuard ctor;
        object_get_member(proto, proto, "constructor", ctor.get(), nullptr);
        if (ctor.get()->tag == VALUE_OBJECT) object_set_constructor(o, ctor.get()->object);
    }
    auto* field = reinterpret_cast<TextFieldObject*>(o);
    const auto* character = reinterpret_cast<const EditTextCharacter*>(obj->character);
    const bool from_content = character->header.id != CHARACTER_ID_EMPTY;
    text_model_init(&field->model, obj, player);
    text_model_setup(&field->model, from_content ? character : nullptr);
    // Embedded fonts named by script are looked up in the movie that made the field.
    if (field->model.movie == nullptr) field->model.movie = character->header.owner;
    field->input_type = TEXT_INPUT_ANY;
    field->clip.pointer_handler = textfield_set_pointer_state;
    if (from_content && character->initial_text != nullptr) {
        const auto length = static_cast<uint32_t>(std::strlen(character->initial_text));
        // The initial text is in the character's own content version (its code page or UTF-8).
        RuntimeContext* context = &player->context;
        const VersionSelection previous = version_profile_select(context, field->model.version);
        if ((field->model.flags & TEXT_FLAG_HTML) != 0) {
            text_set_html(&field->model, character->initial_text, length);
        } else {
            text_set_plain(&field->model, character->initial_text, length);
        }
        version_profile_select(context, previous.previous_version);
    }
    return o;
}

void textfield_bind_variable(TextFieldObject* field, ScriptString* name, bool placement) {
    text_model_bind_variable(&field->model, nullptr);
    string_release(field->variable);
    field->variable = nullptr;
    if (name == nullptr || name->length == 0) return;
    field->variable = string_retain(name);
    const char* leaf = nullptr;
    MemberTable* table = variable_table(field, string_bytes(name), &leaf);
    if (table == nullptr || *leaf == 0) return;
    MemberEntry* entry = member_lookup_cstr(table, leaf, false);
    // At placement an undefined variable takes the field's initial text, as a missing one does.
    if (entry != nullptr && !(placement && entry->value.tag == VALUE_UNDEFINED)) {
        text_model_bind_variable(&field->model, entry);
        text_update_from_variable(&field->model);
        return;
    }
    entry = member_lookup_cstr(table, leaf, true);
    if (entry == nullptr) return;
    text_model_bind_variable(&field->model, entry);
    // A placed field without initial text leaves the variable undefined.
    const DisplayObject* d = field->clip.display;
    if (placement && d != nullptr && d->character != nullptr &&
        reinterpret_cast<const EditTextCharacter*>(d->character)->initial_text == nullptr) {
        return;
    }
    // The text goes out in the field's own content version (placement may run outside any).
    RuntimeContext* context = &player_of(field)->context;
    const VersionSelection previous = version_profile_select(context, field->model.version);
    text_model_sync_variable(&field->model);
    version_profile_select(context, previous.previous_version);
}

void textfield_set_bound_input_type(ScriptRuntime* runtime, MemberEntry* variable, uint32_t input_type) {
    if (variable == nullptr) return;
    // The walk over the fields looks at the net; the types are set once it is through, in a pass
    // over no more fields than it walked, so a stop leaves every field with its old type.
    WorkMeter meter(runtime, "textfield.bound_input_types");
    for (BoundTextField* b = variable->bound_fields; b != nullptr; b = b->next_bound) {
        if (!meter.step()) return;
    }
    for (BoundTextField* b = variable->bound_fields; b != nullptr; b = b->next_bound) {
        // The binding is embedded in the field's model, which is embedded in the field.
        auto* model = reinterpret_cast<TextModel*>(reinterpret_cast<char*>(b) - offsetof(TextModel, binding));
        auto* field =
            reinterpret_cast<TextFieldObject*>(reinterpret_cast<char*>(model) - offsetof(TextFieldObject, model));
        field->input_type = input_type;
    }
}

void textfield_forget_instance(ScriptObject* o) {
    TextFieldObject* field = textfield_object_from(o);
    if (field == nullptr) return;
    text_model_bind_variable(&field->model, nullptr);
    RenderView* view =
        field->clip.stage != nullptr ? static_cast<RenderView*>(field->clip.stage->render_view) : nullptr;
    if (view != nullptr && view->edited_field == field->clip.display && view->edited_field != nullptr) {
        // The host keeps no field that is gone. The field is forgotten before the host hears of
        // it, so the host's report of the end finds nothing to redraw in a list being freed.
        view->edited_field = nullptr;
        textfield_forget_entry_text(field);
        host_input_text_end(field->model.player, 0);
    }
    field->model.owner = nullptr;
    field->clip.display = nullptr;
    field->clip.parent = nullptr;
}

void textfield_notify_changed(TextFieldObject* field) {
    if (field == nullptr) return;
    ScriptObject* self = object_retain(&field->header);
    ScriptValue argument{};
    value_set_object(&argument, self);
    object_call_method_args(self, "onChanged", 1, &argument, nullptr);
    for (ScriptObject* listener : field->listeners.slots) {
        if (listener != nullptr) object_call_method_args(listener, "onChanged", 1, &argument, nullptr);
    }
    value_set_undefined(&argument);
    object_release(self);
}

void textfield_layout(TextModel* model) {
    // 16.16 scale of one pixel per 20 twips, rounded (65536 / 20 = 3276.8).
    static const AffineMatrix kFieldPixels{3277, 0, 0, 3277, 0, 0};
    text_relayout(model, &kFieldPixels, 0);
}

bool textfield_relayout_all(TextModel* model) {
    text_layout_stale(model);
    WorkMeter meter(&model->player->runtime, "textfield.relayout_marks");
    for (uint32_t i = 0; i < model->paragraph_count; ++i) {
        if (!meter.step()) return false;
        model->paragraphs[i]->relayout_start = 0;
        model->paragraphs[i]->relayout_end = TEXT_RELAYOUT_CLEAN_START;
    }
    return true;
}

bool textfield_current_bounds(ScriptObject* o, BoundsRect* out) {
    TextFieldObject* field = textfield_live(o);
    if (field == nullptr) return false;
    // Only autoSize moves the rectangle with the text; a fixed field is not laid out again here
    // (the renderer lays it out at its own scale, and switching scales re-measures every character).
    if (field->model.auto_size != 0) textfield_layout(&field->model);
    *out = field->model.rect;
    return true;
}

void textfield_set_bounds(ScriptObject* o, const BoundsRect* edges) {
    TextFieldObject* field = textfield_live(o);
    if (field == nullptr || edges == nullptr) return;
    if (!textfield_relayout_all(&field->model)) return;
    display_detach(field->clip.display);
    field->model.rect = *edges;
    text_model_invalidate(&field->model);
}

void textfield_forget_entry_text(TextFieldObject* field) {
    heap_free_block(field->entry_text);
    field->entry_text = nullptr;
    field->entry_count = 0;
}

bool textfield_draw_state(DisplayObject* obj, TextModel** model, TextSelection* selection) {
    TextFieldObject* field = obj != nullptr ? textfield_live(obj->script_object) : nullptr;
    if (field == nullptr) return false;
    *model = &field->model;
    *selection = TextSelection{};
    const StageContext* stage = field->clip.stage;
    const bool focused = stage != nullptr && stage->focus.focused == &field->header;
    if (focused && field->caret.editing != 0) {
        selection->begin = field->caret.begin < field->caret.end ? field->caret.begin : field->caret.end;
        selection->end = field->caret.begin < field->caret.end ? field->caret.end : field->caret.begin;
        selection->show_selection = field->caret.begin != field->caret.end ? 1 : 0;
        // The frame step counts the blink: the caret shows for the first half of each period.
        selection->show_caret =
            textfield_caret_active(&field->header) && stage->focus.caret_blink_count < stage->focus.caret_blink_period;
        selection->caret_style = field->caret.caret_style;
    }
    // A focused editable field the host is not editing is shaded while the stage shows focus
    // rectangles; the host's control covers the one it edits.
    const auto* view = stage != nullptr ? static_cast<const RenderView*>(stage->render_view) : nullptr;
    selection->focus_overlay = focused && stage->focus.focus_rect == FOCUS_RECT_TEXT_FIELD &&
                                       (view == nullptr || view->edited_field != obj) &&
                                       (field->model.flags & TEXT_FLAG_READ_ONLY) == 0
                                   ? 1
                                   : 0;
    return true;
}

namespace {

RenderView* view_of(const TextFieldObject* field) {
    return field->clip.stage != nullptr ? static_cast<RenderView*>(field->clip.stage->render_view) : nullptr;
}

// The stage pointer in canvas sub-pixels.
bool pointer_sub_pixels(const TextFieldObject* field, int32_t* x, int32_t* y) {
    const StageContext* stage = field->clip.stage;
    const RenderView* view = view_of(field);
    if (stage == nullptr || view == nullptr || stage->focus.pointer_x == FOCUS_NO_POINTER) return false;
    *x = static_cast<int32_t>(static_cast<int64_t>(stage->focus.pointer_x) << view->quality);
    *y = static_cast<int32_t>(static_cast<int64_t>(stage->focus.pointer_y) << view->quality);
    return true;
}

// "asfunction:name,argument": a call of the parent clip's function, queued like a handler.
void run_link(TextFieldObject* field, const ScriptString* url) {
    static const char kScheme[] = "asfunction:";
    constexpr size_t kSchemeLength = sizeof kScheme - 1;
    MovieClipObject* parent = field->clip.parent;
    StageContext* stage = field->clip.stage;
    if (url == nullptr || parent == nullptr || stage == nullptr || url->length < kSchemeLength ||
        std::strncmp(string_bytes(url), kScheme, kSchemeLength) != 0) {
        return;
    }
    EngineHeap* heap = player_heap(player_of(field));
    const char* rest = string_bytes(url) + kSchemeLength;
    const uint32_t rest_length = url->length - static_cast<uint32_t>(kSchemeLength);
    const char* comma = static_cast<const char*>(std::memchr(rest, ',', rest_length));
    const uint32_t name_length = comma != nullptr ? static_cast<uint32_t>(comma - rest) : rest_length;
    StringRef name(string_new(rest, name_length, heap));
    if (!name) return;
    ValueGuard function;
    object_get_member(&parent->header, &parent->header, string_bytes(name.get()), function.get(), nullptr);
    if (function.get()->tag != VALUE_OBJECT || function.get()->object->call == nullptr) return;
    ActionQueue* queue = &stage->queues.queues[STAGE_QUEUE_DEFAULT];
    if (comma == nullptr) {
        action_queue_push_call(queue, &parent->header, function.get()->object);
        return;
    }
    StringRef argument(string_new(comma + 1, rest_length - name_length - 1, heap));
    if (!argument) return;
    ValueGuard value;
    value_set_string(value.get(), argument.get());
    action_queue_push_call_arg(queue, &parent->header, function.get()->object, value.get());
}

}  // namespace

void textfield_begin_input(TextFieldObject* field) {
    if (field == nullptr || field->clip.display == nullptr || (field->model.flags & TEXT_FLAG_READ_ONLY) != 0) return;
    RenderView* view = view_of(field);
    if (view == nullptr) return;
    DisplayObject* d = field->clip.display;
    display_update_transform(d);
    // Only a field that shows on the stage can be edited there.
    const BoundsRect stage_area{0, 0, view->canvas.width << view->quality, view->canvas.height << view->quality};
    if (!rect_overlaps(d->bounds, stage_area)) return;
    textfield_forget_entry_text(field);
    view->edited_field = d;
    // The host's control is hidden and only collects keystrokes: the engine goes on drawing the
    // field it edits, caret and selection included.
    view->draw_edited_field = 1;
    display_invalidate(d);
    const int32_t answer = text_input_begin(&field->model, field->input_type);
    if (answer == -1) {
        view->edited_field = nullptr;
        return;
    }
    if (answer == LQ_INPUTTEXT_STARTED || answer == LQ_INPUTTEXT_STARTED_ALT) {
        field->caret.caret_style = field->clip.stage->focus.caret_style;
        field->caret.editing = 1;
        field->caret.begin = 0;
        field->caret.end = 0;
        // The host's control starts with its caret where the field shows it, so typing goes
        // where the user sees the caret.
        host_input_text_set_selection(player_of(field), 0, 0);
    }
}

void textfield_set_pointer_state(ScriptObject* o, uint32_t state) {
    TextFieldObject* field = textfield_live(o);
    if (field == nullptr) return;
    const uint32_t old = field->clip.pointer_state;
    RenderView* view = view_of(field);
    const bool read_only = (field->model.flags & TEXT_FLAG_READ_ONLY) != 0;
    const bool selectable = (field->model.flags & TEXT_FLAG_NOT_SELECTABLE) == 0;
    if (state == CLIP_POINTER_DOWN && view != nullptr) {
        // A press ends the host's editing of another field first.
        if (view->edited_field != nullptr && view->edited_field != field->clip.display) {
            textfield_entry_stop(field->clip.stage);
        }
        if (view->edited_field == nullptr) textfield_begin_input(field);
    }
    int32_t x = 0;
    int32_t y = 0;
    const bool pointer = pointer_sub_pixels(field, &x, &y);
    if (read_only) {
        if (state == CLIP_POINTER_DOWN && selectable && pointer) {
            const int32_t index = text_char_at_point(&field->model, x, y);
            if (index >= 0) {
                field->caret.end = static_cast<uint32_t>(index);
                if (old != CLIP_POINTER_DOWN && old != CLIP_POINTER_OUTSIDE) field->caret.begin = field->caret.end;
                field->caret.editing = 1;
            }
            display_invalidate(field->clip.display);
            field->clip.pointer_state = state;
            return;
        }
        if (old == CLIP_POINTER_DOWN && state == CLIP_POINTER_OVER && pointer) {
            run_link(field, text_link_at_point(&field->model, x, y));
            if (selectable) text_scroll_to_caret(&field->model, field->caret.end, 0);
        }
    } else if (state == CLIP_POINTER_DOWN && selectable && pointer) {
        const int32_t index = text_char_at_point(&field->model, x, y);
        const int32_t anchor =
            old == CLIP_POINTER_DOWN || old == CLIP_POINTER_OUTSIDE ? static_cast<int32_t>(field->caret.begin) : index;
        if (index >= 0 && anchor >= 0 &&
            host_input_text_set_selection(player_of(field), anchor < index ? anchor : index,
                                          anchor < index ? index : anchor)) {
            field->caret.begin = static_cast<uint32_t>(anchor);
            field->caret.end = static_cast<uint32_t>(index);
        }
    }
    if (state != old) display_invalidate(field->clip.display);
    field->clip.pointer_state = state;
}

bool textfield_caret_active(ScriptObject* focused) {
    const TextFieldObject* field = textfield_live(focused);
    if (field == nullptr || field->caret.editing == 0 || field->caret.begin != field->caret.end) return false;
    return (field->model.flags & TEXT_FLAG_READ_ONLY) == 0 || text_caret_in_read_only(&field->model);
}

void textfield_drag_select_step(StageContext* stage, ScriptObject* focused) {
    TextFieldObject* field = textfield_live(focused);
    if (field == nullptr || stage == nullptr || field->clip.pointer_state != CLIP_POINTER_DOWN ||
        (field->model.flags & TEXT_FLAG_NOT_SELECTABLE) != 0 || stage->focus.pointer_x == FOCUS_NO_POINTER) {
        return;
    }
    text_drag_select_step(&field->model, &field->caret, stage->focus.pointer_x, stage->focus.pointer_y);
}

ScriptObject* textfield_host_edited(StageContext* stage) {
    const RenderView* view = stage != nullptr ? static_cast<const RenderView*>(stage->render_view) : nullptr;
    return view != nullptr && view->edited_field != nullptr ? view->edited_field->script_object : nullptr;
}
