// CLumiqHalWin32: the engine library's host class on this system's platform layer. It owns at
// most one player at a time, an RGB565 canvas the renderer draws into and the window's paint
// handler copies out, the engine lock that serialises every entry into the engine, the one-shot
// engine timer that drives the frame steps, an idle pause, the hidden edit control for text
// input, the data-interface callbacks and the shared-bitmap list. The application derives its own
// host from it and calls its public methods from its window procedure.
//
// The platform (window system with timers, clock, files, device fonts, debug output, edit
// control) is borrowed and must outlive the host. Everything runs on the thread that owns the
// window; the engine lock is still taken around every entry (recursive for its owner, never held
// longer than kEngineLockTimeoutMs by a waiter), because engine callbacks re-enter the host.
#pragma once

#include <cstdint>

#include "lumiq/data_interface.h"
#include "lumiq/export.h"
#include "lumiq/hal.h"
#include "lumiq/pxs.h"

namespace platform {
struct Platform;
struct Canvas565;
enum class WindowHandle : uintptr_t;
}  // namespace platform

// One row of KEYPAIRLIST: a host key code and the engine key it becomes.
struct KEYPAIR {
    int32_t host_key;
    int32_t engine_key;
};
constexpr int KEYPAIR_COUNT = 14;
// Searched from the first row, first match wins (so 0x23 always gives 0x23 and 0x1B gives 32).
extern LUMIQ_API const KEYPAIR KEYPAIRLIST[KEYPAIR_COUNT];

// Canvas-mode word of setCanvasMode (scale bits 0x101, alignment bits 0xF0).
typedef uint32_t _lqCanvasMode;

// The message the host posts to its window when a timer-driven engine step faults: wParam is
// the player's abort reason (0 when it is not marked aborted), lParam 0.
constexpr uint32_t kEngineFaultMessage = 0x700;
// Longest wait for the engine lock, whatever a caller asks for.
constexpr uint32_t kEngineLockTimeoutMs = 5000;
// Wait of GetAccessRightToEngine meaning "as long as allowed".
constexpr uint32_t kWaitInfinite = 0xFFFFFFFFu;

struct SharedBitmapNatives;

class LUMIQ_API CLumiqHalWin32 : public CLumiqHal {
    friend struct SharedBitmapNatives;

public:
    // `canvas` is the canvas rectangle in client pixels of `window`; its size is the canvas size.
    CLumiqHalWin32(const platform::Platform& platform, platform::WindowHandle window, const _lqRect* canvas,
                   uint32_t initial_heap, uint32_t maximum_heap);
    ~CLumiqHalWin32() override;

    // Content. Each open replaces the player. 0, 2 (lock or player not had), -1 (null path, data
    // under 10 bytes), or the engine's result (the new player then stays without content).
    _lqResult OpenFile(const char16_t* path);
    _lqResult OpenBuffer(const uint8_t* data, int32_t size, int32_t copy, const char16_t* url);
    _lqResult Play();
    _lqResult Pause();
    int32_t IsPaused();
    int32_t IsContentLoaded() const;
    void PauseOnIdle(int32_t enable, int32_t timeout_ms);
    void WakeUpFromIdlePause();

    // Input. `message` is WM_MOUSEMOVE, WM_LBUTTONDOWN or WM_LBUTTONUP; (x, y) in client pixels.
    _lqResult MouseEvent(uint32_t message, int32_t x, int32_t y);
    _lqResult KeyDown(int32_t key);
    // One argument per format letter: 's' a zero-ended UTF-16 text, 'd' an int. At most 15
    // letters; any other letter or a longer format answers -1 and sends nothing. The engine's
    // result: 0 taken, 3 not taken.
    _lqResult SendEvent(const char16_t* format, ...);

    // Copies the canvas block at (source_x, source_y) of the destination's size onto `target` at
    // the destination's top-left corner, clipped to both. 1 painted, 0 not (no canvas, no player
    // or content, lock).
    int32_t Paint(const platform::Canvas565& target, const _lqRect* destination, int32_t source_x, int32_t source_y);
    // Stretches the source rectangle of the canvas onto the destination, leaving out pixels of the
    // transparent RGB565 colour. 1 painted, 0 not, as for Paint.
    int32_t TransparentPaint(const platform::Canvas565& target, const _lqRect* destination, const _lqRect* source,
                             uint16_t transparent);
    // A rectangle of the same size only moves the canvas (0, even without a player); another size
    // replaces the canvas and tells the player. 2 when the lock is not had: the old canvas stays.
    _lqResult ResetCanvasArea(const _lqRect* canvas);
    _lqResult setCanvasMode(_lqCanvasMode mode);

    // Takes the engine lock for direct engine calls: 1 when held and a player exists (release it
    // with ReleaseAccessRightToEngine), 0 otherwise (nothing held).
    int32_t GetAccessRightToEngine(uint32_t timeout_ms);
    void ReleaseAccessRightToEngine();

    void SetFlashDataInterfaceCBs(const FlashDataInterfaceCallbacks* callbacks) { m_dataCallbacks = callbacks; }
    const FlashDataInterfaceCallbacks* GetFlashDataInterfaceCBs() const { return m_dataCallbacks; }

    // Shared bitmaps: defines "ShareBitmapData" and "UnshareBitmapData" on the content's _global
    // (1, or 0 without player, content or lock); the pixels shared under a name, read at the call
    // (null when none, or when the BitmapData has no pixels any more: the record is valid until
    // the next engine call); marks its BitmapData changed (0, -1 unknown name, 2 lock).
    int32_t PrepareSharingBitmap();
    const _PXSBitmap* GetTransferBitmap(const char16_t* name);
    _lqResult InvalidateBitmap(const char16_t* name);

    // The canvas rectangle and the canvas (tests and the paint handler read them).
    const _lqRect& CanvasRect() const { return m_canvasRect; }
    const platform::Canvas565& Canvas() const;
    // Data files (shared objects, "file://" variables) live here; the program folder until set.
    void SetDataFolder(const char* utf8_folder);
    // What one host call of the player may spend on script (px_player_set_host_call_limits), for
    // the player in use and every one an open makes.
    void SetHostCallLimits(uint32_t work, uint32_t cpu_ms);

    // Host operations of this class.
    uint32_t time_getTime() override;
    void time_setTimer(uint32_t delay_ms) override;
    void time_killTimer() override;
    void time_getDate(_lqDate* date) override;
    void* memory_alloc(uint32_t size) override;
    void memory_free(void* block) override;
    void* file_open(_lqString* path, _lqHALFileOpenMode mode) override;
    uint32_t file_getSize(void* file) override;
    uint8_t file_seek(void* file, _lqHALFileOrigin origin, int32_t offset) override;
    uint32_t file_read(void* file, uint8_t* buffer, uint32_t count) override;
    uint32_t file_write(void* file, const uint8_t* buffer, uint32_t count) override;
    void file_close(void* file) override;
    void file_loadData(const char* key, _lqHALFileDataType type, uint8_t** data, int32_t* size) override;
    void file_saveData(const char* key, _lqHALFileDataType type, const uint8_t* data, int32_t size) override;
    void canvas_get(_lqCanvas* canvas) override;
    void canvas_refresh(const _lqRect* rect) override;
    void* text_createFont(_lqHALTextFontInfo* info) override;
    void text_deleteFont(void* font) override;
    void text_getFontMetrics(void* font, int32_t* ascent, int32_t* descent) override;
    int32_t text_getTextWidth(void* font, _lqString* text) override;
    void text_drawText(_lqHALTextDrawInfo* info) override;
    void text_drawTextCanvas(_lqHALTextDrawInfo* info, _lqCanvas* target) override;
    _lqHALInputTextType inputtext_begin(_lqHALInputTextInfo* info) override;
    void inputtext_end(uint8_t flag) override;
    uint8_t inputtext_setSelection(int32_t start, int32_t end) override;
    void unicode_convertNativeToUTF16(const char* source, uint32_t source_length, char16_t* destination,
                                      uint32_t* length) override;
    void unicode_convertUTF16ToNative(const char16_t* source, uint32_t source_length, char* destination,
                                      uint32_t* length) override;
    uint8_t compression_decodeZlib(const uint8_t* source, uint32_t source_length, uint8_t* destination,
                                   uint32_t* length) override;
    uint8_t compression_decodeImage(const _lqImageData* request, _lqDecodedImage* image) override;
    // The engine's debug text (content traces, its own lines) formatted, turned from the device's
    // code page into UTF-16 and handed to LogMessage, where a subclass filters or redirects it.
    void misc_debugOut(uint8_t level, const char* format, uintptr_t a0, uintptr_t a1, uintptr_t a2,
                       uintptr_t a3) override;

    // The data file a key (code page 949 text) names: the key's text after its first "_" (the
    // whole key without one) plus ".dat", a UTF-16 name. False when that name holds "\", "/", ":"
    // or "..", is empty or too long, or when the key holds bytes that are no character of the code
    // page (each key names a file of its own).
    static bool DataFileName(const char* key, char16_t* name, int32_t capacity);
    // The same for data of `type`: a shared object's key is cut as above; a "file://" variable's
    // and a download's key, a name content gave, is kept whole.
    static bool DataFileName(const char* key, _lqHALFileDataType type, char16_t* name, int32_t capacity);

protected:
    // Slots 66-69. LogMessage writes the text as one line of the debug output (never as a format).
    virtual void LogMessage(const char16_t* text);
    // Reports the edit control's selection to the engine: (start, end), the caret at end.
    virtual void SetInputTextSelection();
    // Every event of the edit control: Enter or Escape typed, focus lost, text changed,
    // selection moved. Answers 1 when the event was consumed (a consumed character never reaches
    // the control).
    virtual intptr_t EditWndProcReal(uint32_t message, uintptr_t wparam, intptr_t lparam);
    // Gives the engine the edit text (its first `maximum` characters when 0 < maximum < length).
    virtual void ApplyInputTextValue(int32_t maximum);

    const platform::Platform& PlatformLayer() const { return m_platform; }
    platform::WindowHandle Window() const { return m_window; }

private:
    struct State;

    bool CreateResource(int32_t width, int32_t height);
    void DestroyResource();
    void DestroyResourceLocked(int32_t width, int32_t height);
    void DefineDataInterface();
    void ReleaseSharedBitmaps();
    void CreatePXEngine();
    void DestroyPXEngine();
    _lqResult OpenFlash(const char16_t* path, const uint8_t* data, int32_t size, int32_t copy, const char16_t* url);
    void OnAfterOpenFile();
    void RunEngineStep();
    bool Lock(uint32_t timeout_ms);
    void Unlock();
    static void engine_timer_proc(void* context, platform::WindowHandle window, uint32_t message, uintptr_t id,
                                  uint32_t tick);
    static void OnTimerIdlePause(void* context, platform::WindowHandle window, uint32_t message, uintptr_t id,
                                 uint32_t tick);
    static intptr_t EditEvent(void* context, uint32_t message, uintptr_t wparam, intptr_t lparam);
    static void ApplyValueAction(void* host, int32_t maximum);

    const platform::Platform& m_platform;
    platform::WindowHandle m_window;
    _lqRect m_canvasRect;
    uint32_t m_initialHeap;
    uint32_t m_maximumHeap;
    int32_t m_contentLoaded;
    const FlashDataInterfaceCallbacks* m_dataCallbacks;
    uint32_t m_idleTimeout;
    int32_t m_idlePaused;
    uint32_t m_idleArmedTick;
    uint32_t m_lastPressTick;
    State* m_state;
};
