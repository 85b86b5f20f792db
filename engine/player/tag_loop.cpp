#include "player/tag_loop.h"

#include <array>

#include "player/bit_reader.h"
#include "player/button_tags.h"
#include "player/content_header.h"
#include "player/define_tags.h"
#include "player/dictionary.h"
#include "player/frame_tags.h"
#include "player/movie_stream.h"
#include "player/player.h"
#include "player/record_reader.h"
#include "player/sprite_definition.h"
#include "runtime/work_meter.h"

namespace {

// An empty JPEG (start and end of image): what an empty JPEGTables tag stands for.
constexpr uint8_t kEmptyJpegTables[4] = {0xFF, 0xD8, 0xFF, 0xD9};

void show_frame(MovieStream*, SpriteDefinition* sprite, lqCore*, uint32_t) {
    if (sprite != nullptr && sprite->frames_loaded < UINT16_MAX) sprite->frames_loaded += 1;
}

// Only the first JPEGTables tag of a movie counts.
void jpeg_tables(MovieStream* stream, SpriteDefinition*, lqCore*, uint32_t) {
    if (stream->jpeg_tables != nullptr) return;
    const size_t length = bit_reader_remaining(&stream->cursor);
    if (length == 0) {
        stream->jpeg_tables = kEmptyJpegTables;
        stream->jpeg_tables_length = sizeof kEmptyJpegTables;
    } else {
        stream->jpeg_tables = stream->cursor.cursor;
        stream->jpeg_tables_length = static_cast<uint32_t>(length);
    }
}

// The fourth byte of the background is never written by content.
void set_background_color(MovieStream* stream, SpriteDefinition*, lqCore*, uint32_t) {
    BitReader* r = &stream->cursor;
    if (bit_reader_remaining(r) < 3) return;
    stream->background[0] = bytes_read_u8(r);
    stream->background[1] = bytes_read_u8(r);
    stream->background[2] = bytes_read_u8(r);
}

void export_assets(MovieStream* stream, SpriteDefinition*, lqCore* player, uint32_t) {
    BitReader* r = &stream->cursor;
    uint32_t count = bytes_read_u16(r);
    while (count-- > 0 && !player_is_aborted(player)) {
        const uint16_t id = bytes_read_u16(r);
        const char* name = bytes_read_cstring(r, nullptr);
        if (name == nullptr || bit_reader_past_end(r)) return;
        export_add(stream, id, name, player);
    }
}

void import_assets_tag(MovieStream* stream, SpriteDefinition*, lqCore* player, uint32_t variant) {
    import_assets(stream, player, variant);
}

// Only sprites take a nine-slice grid; any other character, or none, ignores the tag.
void define_scaling_grid(MovieStream* stream, SpriteDefinition*, lqCore*, uint32_t) {
    BitReader* r = &stream->cursor;
    const uint16_t id = bytes_read_u16(r);
    CharacterRecord* character = dict_lookup(stream, id);
    if (character == nullptr || character->type != CHARACTER_SPRITE || bit_reader_past_end(r)) return;
    auto* sprite = reinterpret_cast<SpriteDefinition*>(character);
    BoundsRect grid;
    if (!read_rect(r, &grid)) return;
    sprite->grid = grid;
    sprite->has_grid = 1;
}

void file_attributes(MovieStream* stream, SpriteDefinition*, lqCore* player, uint32_t) {
    const int32_t rc = content_apply_file_attributes(stream, bytes_read_u32(&stream->cursor));
    if (rc != 0) player_abort(player, rc);
}

void required_version(MovieStream* stream, SpriteDefinition*, lqCore* player, uint32_t) {
    BitReader* r = &stream->cursor;
    const uint8_t major = bytes_read_u8(r);
    const uint8_t minor = bytes_read_u8(r);
    const uint16_t build = bytes_read_u16(r);
    const int32_t rc = content_check_engine_version(major, minor, build);
    if (rc != 0) player_abort(player, rc);
}

using TagTable = std::array<TagDispatchEntry, TAG_CODE_COUNT>;

constexpr void handle(TagTable& t, uint16_t code, TagHandler handler, uint32_t variant = 0) {
    t[code] = {TagAction::Handle, variant, handler};
}

// Every code the engine knows. Handlers of the definition, button, placement, action and frame
// tags fill their slots here as they are built; a slot still null skips its tag without effect.
constexpr TagTable build_tag_table() {
    TagTable t{};
    for (TagDispatchEntry& e : t) e = {TagAction::AskHost, 0, nullptr};
    t[TAG_END] = {TagAction::End, 0, nullptr};
    t[TAG_OWN_END_OF_DATA] = {TagAction::EndOfData, 0, nullptr};

    handle(t, TAG_SHOW_FRAME, show_frame);
    handle(t, TAG_JPEG_TABLES, jpeg_tables);
    handle(t, TAG_SET_BACKGROUND_COLOR, set_background_color);
    handle(t, TAG_EXPORT_ASSETS, export_assets);
    handle(t, TAG_IMPORT_ASSETS, import_assets_tag, 1);
    handle(t, TAG_IMPORT_ASSETS2, import_assets_tag, 2);
    handle(t, TAG_FILE_ATTRIBUTES, file_attributes);
    handle(t, TAG_DEFINE_SCALING_GRID, define_scaling_grid);
    handle(t, TAG_OWN_REQUIRED_VERSION, required_version);

    // Shapes: the variant is the shape kind.
    handle(t, TAG_DEFINE_SHAPE, shape_define_tag, 1);
    handle(t, TAG_DEFINE_SHAPE2, shape_define_tag, 2);
    handle(t, TAG_DEFINE_SHAPE3, shape_define_tag, 3);
    handle(t, TAG_DEFINE_SHAPE4, shape_define_tag, 4);
    handle(t, TAG_OWN_SHAPE, shape_define_own_tag, 1);   // one leading byte
    handle(t, TAG_OWN_SHAPE2, shape_define_own_tag, 2);  // one leading byte
    handle(t, TAG_OWN_SHAPE3, shape_define_own_tag, 3);  // one leading byte
    handle(t, TAG_DEFINE_MORPH_SHAPE, morph_shape_define_tag, 1);
    handle(t, TAG_DEFINE_MORPH_SHAPE2, morph_shape_define_tag, 2);

    // Bitmaps: the variant is the BitmapFormat.
    handle(t, TAG_DEFINE_BITS, bitmap_define_tag, 1);
    handle(t, TAG_DEFINE_BITS_JPEG2, bitmap_define_tag, 2);
    handle(t, TAG_DEFINE_BITS_JPEG3, bitmap_define_tag, 3);
    handle(t, TAG_DEFINE_BITS_LOSSLESS, bitmap_define_tag, 11);
    handle(t, TAG_DEFINE_BITS_LOSSLESS2, bitmap_define_tag, 12);
    handle(t, TAG_OWN_BITMAP, bitmap_define_tag, 6);
    handle(t, TAG_OWN_BITMAP_16, bitmap_define_tag, 16);
    handle(t, TAG_OWN_BITMAP_18, bitmap_define_tag, 18);
    handle(t, TAG_OWN_BITMAP_50, bitmap_define_tag, 50);
    handle(t, TAG_OWN_BITMAP_AFTER_CONTENT_16, bitmap_define_after_content_tag, 16);
    handle(t, TAG_OWN_BITMAP_AFTER_CONTENT_50, bitmap_define_after_content_tag, 50);

    // Fonts and texts: the variant is the font form (1 DefineFont, 2 DefineFont2, 3 DefineFont3
    // with font flag 0x1000) or whether text colours carry alpha.
    handle(t, TAG_DEFINE_FONT, font_define_tag, 1);
    handle(t, TAG_DEFINE_FONT2, font_define_tag, 2);
    handle(t, TAG_DEFINE_FONT3, font_define_tag, 3);
    handle(t, TAG_OWN_FONT, font_define_own_tag, 1);   // one leading byte
    handle(t, TAG_OWN_FONT2, font_define_own_tag, 2);  // one leading byte
    handle(t, TAG_DEFINE_FONT_INFO, font_info_define_tag, 1);
    handle(t, TAG_DEFINE_FONT_INFO2, font_info_define_tag, 2);
    handle(t, TAG_DEFINE_TEXT, static_text_define_tag, 0);
    handle(t, TAG_DEFINE_TEXT2, static_text_define_tag, 1);
    handle(t, TAG_DEFINE_EDIT_TEXT, edit_text_define_tag);

    // Sounds.
    handle(t, TAG_DEFINE_SOUND, sound_define_tag);
    handle(t, TAG_OWN_SOUND, sound_define_own_codec_tag);
    handle(t, TAG_OWN_SOUND_AFTER_CONTENT, sound_define_after_content_tag);

    // Buttons.
    handle(t, TAG_DEFINE_BUTTON, button_define_tag, 1);
    handle(t, TAG_DEFINE_BUTTON2, button_define_tag, 2);
    handle(t, TAG_DEFINE_BUTTON_SOUND, button_sound_define_tag);
    handle(t, TAG_DEFINE_BUTTON_CXFORM, button_cxform_define_tag);

    // Placement, action and frame tags; the variant is the frame command kind.
    handle(t, TAG_PLACE_OBJECT, place_object, 0);
    handle(t, TAG_PLACE_OBJECT2, place_object2, 1);
    handle(t, TAG_PLACE_OBJECT3, place_object3, 2);
    handle(t, TAG_REMOVE_OBJECT, remove_object, 3);
    handle(t, TAG_REMOVE_OBJECT2, remove_object2, 4);
    handle(t, TAG_DO_ACTION, do_action, 5);
    handle(t, TAG_START_SOUND, start_sound, 7);
    handle(t, TAG_OWN_VIBRATION_START, vibration_start, 8);
    handle(t, TAG_OWN_VIBRATION_STOP, vibration_stop, 9);
    handle(t, TAG_FRAME_LABEL, frame_label_tag);
    handle(t, TAG_DO_INIT_ACTION, do_init_action);
    handle(t, TAG_DEFINE_SPRITE, sprite_define);

    // Sound streams, protection, debugger, script limits, font alignment, text settings, metadata,
    // font names and two more the engine never used: read past.
    for (uint16_t code : {18, 19, 24, 25, 41, 45, 58, 63, 64, 65, 73, 74, 77, 88, 127, 700}) {
        t[code] = {TagAction::Skip, 0, nullptr};
    }
    return t;
}

constexpr TagTable kTagTable = build_tag_table();

// Marks the place of the first failure of the stream and aborts the player with `code`.
void tag_fail(MovieStream* stream, lqCore* player, int32_t code, uint16_t tag, const uint8_t* at) {
    if (stream->has_error == 0) {
        stream->has_error = 1;
        stream->error_tag = tag;
        stream->error_offset = static_cast<uint32_t>(at - stream->data);
    }
    player_abort(player, code);
}

uint16_t read_le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t read_le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

}  // namespace

const TagDispatchEntry& tag_dispatch_entry(uint16_t code) {
    static constexpr TagDispatchEntry kBeyond{TagAction::AskHost, 0, nullptr};
    return code < TAG_CODE_COUNT ? kTagTable[code] : kBeyond;
}

void movie_parse_tags(MovieStream* stream, SpriteDefinition* sprite, lqCore* player) {
    if (stream == nullptr || player == nullptr || player_is_aborted(player)) return;
    // The loop keeps its range to itself: a handler may read another timeline of the same stream
    // (a sprite body made while init actions run), which moves the stream's cursor elsewhere.
    const uint8_t* const start = stream->cursor.start;
    const uint8_t* const end = stream->cursor.end;
    const uint8_t* pos = stream->cursor.cursor;
    if (start == nullptr || pos == nullptr || end == nullptr || pos > end) return;

    // Each tag is a step toward the CPU-time net, with a step more for every stretch of its bytes
    // (what its handler reads grows with them at most). A stop falls between two tags: the cursor
    // rests on the first tag not read, and no error place is marked (the data are not bad).
    WorkMeter meter(&player->runtime, "content.tags");
    for (;;) {
        const uint8_t* const tag_start = pos;
        const size_t left = static_cast<size_t>(end - pos);
        // A timeline must end with an End tag.
        if (left < 2) {
            tag_fail(stream, player, CONTENT_ERROR_BAD_DATA, TAG_CODE_NONE, tag_start);
            return;
        }
        const uint16_t head = read_le16(pos);
        const uint16_t code = static_cast<uint16_t>(head >> 6);
        uint64_t length = head & 63u;
        pos += 2;
        if (length == TAG_SHORT_LENGTH_LIMIT) {
            if (static_cast<size_t>(end - pos) < 4) {
                stream->cursor.cursor = tag_start;
                tag_fail(stream, player, CONTENT_ERROR_BAD_DATA, code, tag_start);
                return;
            }
            length = read_le32(pos);
            pos += 4;
        }
        if (length > static_cast<uint64_t>(end - pos)) {
            stream->cursor.cursor = tag_start;
            tag_fail(stream, player, CONTENT_ERROR_BAD_DATA, code, tag_start);
            return;
        }
        const uint8_t* const tag_end = pos + length;
        if (!meter.step(1 + static_cast<size_t>(length / WorkMeter::kPassBytesPerStep))) {
            stream->cursor.start = start;
            stream->cursor.end = end;
            stream->cursor.cursor = tag_start;
            return;
        }
        stream->tag_end = tag_end;

        const TagDispatchEntry& entry = kTagTable[code];
        switch (entry.action) {
            case TagAction::End:
                stream->cursor.start = start;
                stream->cursor.end = end;
                stream->cursor.cursor = tag_end;
                bits_align(&stream->cursor);
                return;
            case TagAction::EndOfData:
                tag_fail(stream, player, CONTENT_ERROR_BAD_DATA, code, tag_start);
                return;
            case TagAction::AskHost:
                // Hosts only tell zero from nonzero; the code goes along for their logs.
                if (host_seam_notify(&player->host, HOST_NOTIFY_MAY_CONTINUE, code) == 0) {
                    tag_fail(stream, player, CONTENT_ERROR_TAG_REFUSED, code, tag_start);
                    return;
                }
                break;
            case TagAction::Skip:
                break;
            case TagAction::Handle:
                if (entry.handler == nullptr) break;
                // The handler sees only its own tag: reads past the tag end get zeros and the
                // reader's overrun flag instead of the next tag's bytes.
                bit_reader_init(&stream->cursor, pos, length);
                stream->cursor.start = start;
                entry.handler(stream, sprite, player, entry.variant);
                break;
        }
        if (player_is_aborted(player)) {
            // The handler aborted; the place is this tag unless the handler named a finer one.
            if (stream->has_error == 0) {
                stream->has_error = 1;
                stream->error_tag = code;
                stream->error_offset = static_cast<uint32_t>(tag_start - stream->data);
            }
            return;
        }
        // The next tag starts at the tag end, whatever the handler read.
        pos = tag_end;
        stream->cursor.start = start;
        stream->cursor.end = end;
        stream->cursor.cursor = pos;
        stream->cursor.overrun = 0;
        bits_align(&stream->cursor);
    }
}

void movie_tag_loop(MovieStream* stream, lqCore* player) {
    if (stream == nullptr) return;
    SpriteDefinition* root = stream->root_sprite;
    movie_parse_tags(stream, root, player);
    // A root timeline that ends before its first frame, with data still left before the declared
    // end, is damaged (a body zeroed or overwritten after the header): it would only ever show an
    // empty stage.
    if (!player_is_aborted(player) && root != nullptr && root->frame_count > 0 && root->frames_loaded == 0 &&
        stream->cursor.cursor < stream->cursor.end) {
        tag_fail(stream, player, CONTENT_ERROR_BAD_DATA, TAG_END, stream->cursor.cursor);
    }
}

namespace {
void* find_export_hook(MovieStream* stream, const char* name) { return movie_find_export(stream, name); }
}  // namespace

void tag_loop_fill_content_hooks(PlayerContentHooks* hooks) {
    hooks->tag_loop = movie_tag_loop;
    hooks->movie_teardown = movie_destroy;
    hooks->root_sprite_create = sprite_root_create;
    hooks->movie_find_export = find_export_hook;
}
