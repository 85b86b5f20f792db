/*
 * Gives the base host object the engine calls back into, with a default for each host operation
 * defined here. A derived host overrides only the operations it offers. The one piece of state is
 * m_engine, the engine this host owns. It starts null, and DeleteEngine clears it and deletes it.
 * The function table reaches these methods through the host object, so each default keeps its slot
 * even when it does nothing.
 */
#include "lumiq/hal.h"

#include "player/player.h"

// Every default is "not offered": nothing happens, or the fixed answer the engine treats as
// absence (0, null, -1 for text entry). The one exception, reserved sound slot 41, answers 1.

CLumiqHal::CLumiqHal() : m_engine(nullptr) {}

// A derived host that already deleted its engine leaves m_engine null here, so this call then
// deletes nothing.
CLumiqHal::~CLumiqHal() { DeleteEngine(); }

void CLumiqHal::DeleteEngine() {
    // m_engine is cleared before the deletion runs. A second DeleteEngine call, or any code
    // reached during the deletion, then finds no engine and cannot delete the same one twice.
    lqCore* engine = m_engine;
    m_engine = nullptr;
    // Deleting from inside one of the engine's own calls is deferred by the engine itself.
    if (engine != nullptr) player_delete(engine);
}

// A host that keeps this clock never sees time pass: every difference between two readings is 0.
uint32_t CLumiqHal::time_getTime() { return 0; }
void CLumiqHal::time_setTimer(uint32_t) {}
void CLumiqHal::time_killTimer() {}
void CLumiqHal::time_getDate(_lqDate*) {}

void* CLumiqHal::memory_alloc(uint32_t) { return nullptr; }
void CLumiqHal::memory_free(void*) {}

// No handle is ever given out, so the other file operations below are never reached with one from
// this host.
void* CLumiqHal::file_open(_lqString*, _lqHALFileOpenMode) { return nullptr; }
uint32_t CLumiqHal::file_getSize(void*) { return 0; }
uint8_t CLumiqHal::file_seek(void*, _lqHALFileOrigin, int32_t) { return 0; }
uint32_t CLumiqHal::file_read(void*, uint8_t*, uint32_t) { return 0; }
uint32_t CLumiqHal::file_write(void*, const uint8_t*, uint32_t) { return 0; }
void CLumiqHal::file_close(void*) {}
// Both file_loadData and file_saveData leave the caller's buffer pointer and size untouched. A
// caller must preset them to tell absence apart.
void CLumiqHal::file_loadData(const char*, _lqHALFileDataType, uint8_t**, int32_t*) {}
void CLumiqHal::file_saveData(const char*, _lqHALFileDataType, const uint8_t*, int32_t) {}

void CLumiqHal::canvas_get(_lqCanvas*) {}
void CLumiqHal::canvas_refresh(const _lqRect*) {}

// The reserved slots only hold their places in the table, which lists the slots counting up from
// 1. They take and return plain words and answer 0 or nothing.
lqWord CLumiqHal::reserved17(lqWord, lqWord, lqWord, lqWord) { return 0; }
void CLumiqHal::reserved18() {}
void CLumiqHal::reserved19() {}
void CLumiqHal::reserved20(lqWord) {}
lqWord CLumiqHal::reserved21(lqWord) { return 0; }

void* CLumiqHal::text_createFont(_lqHALTextFontInfo*) { return nullptr; }
void CLumiqHal::text_deleteFont(void*) {}
void CLumiqHal::text_getFontMetrics(void*, int32_t*, int32_t*) {}
int32_t CLumiqHal::text_getTextWidth(void*, _lqString*) { return 0; }
void CLumiqHal::text_drawText(_lqHALTextDrawInfo*) {}
void CLumiqHal::text_drawTextCanvas(_lqHALTextDrawInfo*, _lqCanvas*) {}

_lqHALInputTextType CLumiqHal::inputtext_begin(_lqHALInputTextInfo*) { return LQ_INPUTTEXT_NONE; }
void CLumiqHal::inputtext_end(uint8_t) {}
uint8_t CLumiqHal::inputtext_setSelection(int32_t, int32_t) { return 0; }

// A host without code-page conversion reports an empty result rather than leaving the count at
// the capacity the engine passed in.
void CLumiqHal::unicode_convertNativeToUTF16(const char*, uint32_t, char16_t*, uint32_t* length) {
    // A count pointer may be absent. Then there is nowhere to report the empty result, and nothing
    // is written.
    if (length != nullptr) *length = 0;
}
void CLumiqHal::unicode_convertUTF16ToNative(const char16_t*, uint32_t, char*, uint32_t* length) {
    if (length != nullptr) *length = 0;
}

uint8_t CLumiqHal::compression_decodeZlib(const uint8_t*, uint32_t, uint8_t*, uint32_t*) { return 0; }
uint8_t CLumiqHal::compression_decodeImage(const _lqImageData*, _lqDecodedImage*) { return 0; }
uint8_t CLumiqHal::compression_encodeImage(lqWord, lqWord, lqWord) { return 0; }

lqWord CLumiqHal::sound_reserved36(lqWord, lqWord) { return 0; }
void CLumiqHal::sound_reserved37(lqWord) {}
void CLumiqHal::sound_reserved38(lqWord, lqWord) {}
lqWord CLumiqHal::sound_reserved39(lqWord, lqWord, lqWord) { return 0; }
lqWord CLumiqHal::sound_reserved40(lqWord) { return 0; }
lqWord CLumiqHal::sound_reserved41() { return 1; }
lqWord CLumiqHal::sound_reserved42(lqWord, lqWord) { return 0; }
lqWord CLumiqHal::sound_startSound(uint32_t, _lqHALSoundInfo*) { return 0; }
lqWord CLumiqHal::sound_stopSound(int32_t) { return 0; }

lqWord CLumiqHal::reserved45(lqWord, lqWord, lqWord) { return 0; }
void CLumiqHal::reserved46(lqWord) {}
void CLumiqHal::reserved47(lqWord, lqWord, lqWord) {}

void CLumiqHal::command_fscommand(_lqString*, _lqString*) {}
void CLumiqHal::command_call(_lqString*, _lqString*, _lqString*) {}

// Each fscommand2 call answers 0 whatever its command number, so content cannot tell these
// commands apart.
int32_t CLumiqHal::fscommand2_get(int32_t, _lqString*, _lqString*) { return 0; }
int32_t CLumiqHal::fscommand2_set(int32_t, _lqString*) { return 0; }
int32_t CLumiqHal::fscommand2_getVars(int32_t, _lqString*, _lqString*) { return 0; }
int32_t CLumiqHal::fscommand2_setVars(int32_t, _lqString*) { return 0; }
int32_t CLumiqHal::fscommand2_send(int32_t, _lqString*) { return 0; }

int32_t CLumiqHal::misc_notify(_lqNotify) { return 0; }
// Debug output is dropped whatever its level and arguments.
void CLumiqHal::misc_debugOut(uint8_t, const char*, uintptr_t, uintptr_t, uintptr_t, uintptr_t) {}

lqWord CLumiqHal::reserved57() { return 0; }
lqWord CLumiqHal::reserved58() { return 0; }
lqWord CLumiqHal::reserved59(lqWord) { return 0; }
lqWord CLumiqHal::reserved60(lqWord) { return 0; }
lqWord CLumiqHal::reserved61(lqWord) { return 0; }
lqWord CLumiqHal::reserved62(lqWord) { return 0; }

// Opening a link does nothing, and the caller learns nothing of it since the call returns nothing.
void CLumiqHal::url_open(_lqString*) {}
lqWord CLumiqHal::url_reserved64(lqWord) { return 0; }
void CLumiqHal::url_reserved65(lqWord) {}
