#include "platform/desktop/desktop_platform.h"

#include <SDL.h>

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "platform/device_settings.h"
#include "platform/messages.h"
#include "platform/utf.h"

namespace platform {

namespace {

// Room left on the screen for the window's frame and title bar.
constexpr int kWindowFrame = 48;
// A canvas turned by the content a quarter to the right is shown turned back to the left.
constexpr double kTurnBackDegrees = -90.0;
// The soft-key bar's colours.
constexpr uint16_t kBarBackground = rgb565(0x2B, 0x33, 0x40);
constexpr uint16_t kBarPressed = rgb565(0x4A, 0x58, 0x6E);
constexpr uint16_t kBarRule = rgb565(0x8A, 0x96, 0xA8);

}  // namespace

DesktopWindowSystem::DesktopWindowSystem(Clock& clock) : QueuedWindowSystem(clock) {
    const char* display = std::getenv("DISPLAY");
    const std::string where = display != nullptr && *display != '\0' ? std::string(" ") + display : std::string();
    // Only the drivers of the session the user has are tried: a Wayland one is not asked for an
    // X display (its library would complain on standard error).
    const char* chosen = std::getenv("SDL_VIDEODRIVER");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if (chosen == nullptr || *chosen == '\0')
        SDL_SetHint(SDL_HINT_VIDEODRIVER, wayland != nullptr && *wayland != '\0' ? "wayland,x11" : "x11");
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        error_ = "cannot open the display" + where + " (" + SDL_GetError() + ")";
        return;
    }
    // Without a server behind DISPLAY, SDL may still settle on a driver that shows nothing a
    // user sees; only the drivers of a desktop session count, unless the user chose one.
    const char* driver = SDL_GetCurrentVideoDriver();
    const std::string name = driver != nullptr ? driver : "";
    if ((chosen == nullptr || *chosen == '\0') && name != "x11" && name != "wayland") {
        error_ = "cannot open the display" + where + " (no X or Wayland server answers" +
                 (name.empty() ? std::string(")") : "; SDL found only its " + name + " driver)");
        return;
    }
    wake_event_ = SDL_RegisterEvents(1);
    ready_ = wake_event_ != static_cast<uint32_t>(-1);
    if (!ready_) error_ = "no SDL user event left";
}

DesktopWindowSystem::~DesktopWindowSystem() {
    for (auto& [handle, screen] : screens_) {
        if (screen.bar_texture != nullptr) SDL_DestroyTexture(screen.bar_texture);
        if (screen.texture != nullptr) SDL_DestroyTexture(screen.texture);
        if (screen.renderer != nullptr) SDL_DestroyRenderer(screen.renderer);
        if (screen.window != nullptr) SDL_DestroyWindow(screen.window);
    }
    screens_.clear();
    SDL_Quit();
}

bool DesktopWindowSystem::make_texture(Screen& screen, int32_t width, int32_t height) {
    if (screen.texture != nullptr) SDL_DestroyTexture(screen.texture);
    screen.texture =
        SDL_CreateTexture(screen.renderer, SDL_PIXELFORMAT_RGB565, SDL_TEXTUREACCESS_STREAMING, width, height);
    screen.canvas_width = width;
    screen.canvas_height = height;
    fit(screen);
    return screen.texture != nullptr;
}

DesktopWindowSystem::Picture DesktopWindowSystem::picture_of(const Screen& screen) {
    Picture picture;
    picture.content_width = screen.turned ? screen.canvas_height : screen.canvas_width;
    picture.content_height = screen.turned ? screen.canvas_width : screen.canvas_height;
    picture.bar_height = screen.bar ? menu_bar_height_for(picture.content_width) : 0;
    picture.width = picture.content_width;
    picture.height = picture.content_height + picture.bar_height;
    return picture;
}

void DesktopWindowSystem::fit(Screen& screen) {
    // Applied when the window is next shown: a bar replaced by the next screen's one, or taken
    // away and given back, leaves the window as it was.
    screen.layout_pending = true;
}

bool DesktopWindowSystem::apply_layout(Screen& screen) {
    screen.layout_pending = false;
    const Picture picture = picture_of(screen);
    if (picture.width <= 0 || picture.height <= 0) return false;
    // The window keeps the picture's own size when the screen has room for it (its frame
    // included); on a smaller screen it shrinks, keeping the picture's proportions.
    double scale = 1.0;
    SDL_Rect usable{0, 0, 0, 0};
    const int display = SDL_GetWindowDisplayIndex(screen.window);
    if (display >= 0 && SDL_GetDisplayUsableBounds(display, &usable) == 0) {
        const int width = usable.w - kWindowFrame;
        const int height = usable.h - kWindowFrame;
        if (width > 0 && height > 0)
            scale = std::min(
                {1.0, static_cast<double>(width) / picture.width, static_cast<double>(height) / picture.height});
    }
    const int width = std::max(1, static_cast<int>(picture.width * scale));
    const int height = std::max(1, static_cast<int>(picture.height * scale));
    int shown_width = 0, shown_height = 0;
    SDL_GetWindowSize(screen.window, &shown_width, &shown_height);
    const bool resized = shown_width != width || shown_height != height;
    if (resized) {
        SDL_SetWindowSize(screen.window, width, height);
        // Grown where it stands, the window could reach past the screen's edge: it moves back in.
        int x = 0, y = 0;
        SDL_GetWindowPosition(screen.window, &x, &y);
        if (usable.w > 0 && usable.h > 0) {
            const int inside_x = std::max(usable.x, std::min(x, usable.x + usable.w - width));
            const int inside_y = std::max(usable.y, std::min(y, usable.y + usable.h - height));
            if (inside_x != x || inside_y != y) SDL_SetWindowPosition(screen.window, inside_x, inside_y);
        }
        // A renderer keeps the drawable's old size until an event it may never get tells it
        // otherwise (the picture then lands off its place): a new one starts from the new size.
        if (screen.texture != nullptr) SDL_DestroyTexture(screen.texture);
        if (screen.bar_texture != nullptr) SDL_DestroyTexture(screen.bar_texture);
        screen.texture = nullptr;
        screen.bar_texture = nullptr;
        SDL_DestroyRenderer(screen.renderer);
        screen.renderer = SDL_CreateRenderer(screen.window, -1, 0);
        if (screen.renderer == nullptr) return false;
        screen.texture = SDL_CreateTexture(screen.renderer, SDL_PIXELFORMAT_RGB565, SDL_TEXTUREACCESS_STREAMING,
                                           screen.canvas_width, screen.canvas_height);
    }
    // The logical size scales the picture to the window and maps mouse positions back to pixels.
    SDL_RenderSetLogicalSize(screen.renderer, picture.width, picture.height);
    draw_bar(screen);
    return resized;
}

void DesktopWindowSystem::draw_bar(Screen& screen) {
    if (screen.bar_texture != nullptr) SDL_DestroyTexture(screen.bar_texture);
    screen.bar_texture = nullptr;
    const Picture picture = picture_of(screen);
    CanvasBuffer565 bar;
    if (!screen.bar || picture.bar_height <= 0 || !bar.reset(picture.width, picture.bar_height)) return;
    const Canvas565& canvas = bar.canvas();
    const int32_t half = picture.width / 2;
    for (int32_t y = 0; y < canvas.height; ++y) {
        uint16_t* row = canvas_row(canvas, y);
        for (int32_t x = 0; x < canvas.width; ++x) {
            const bool pressed = (screen.pressed_key == 1 && x < half) || (screen.pressed_key == 2 && x >= half);
            // A light rule on top, a divider between the keys.
            row[x] = y == 0                                                              ? kBarRule
                     : (x == half && y > canvas.height / 4 && y < canvas.height * 3 / 4) ? kBarRule
                     : pressed                                                           ? kBarPressed
                                                                                         : kBarBackground;
        }
    }
    DeviceFont* font =
        fonts_ != nullptr ? fonts_->create_font(u"NanumGothic", picture.bar_height * 2 / 5, true, false) : nullptr;
    if (font != nullptr) {
        int32_t ascent = 0, descent = 0;
        fonts_->metrics(font, &ascent, &descent);
        const TextClip clip{0, 0, canvas.width, canvas.height};
        for (int key = 1; key <= 2; ++key) {
            const SoftKey& soft = key == 1 ? screen.left : screen.right;
            if (soft.hidden || soft.label.empty()) continue;
            const int32_t width = fonts_->text_width(font, soft.label.data(), soft.label.size());
            const int32_t left = key == 1 ? 0 : half;
            fonts_->draw(font, soft.label.data(), soft.label.size(), left + (half - width) / 2,
                         (canvas.height - ascent - descent) / 2, clip, TextColour{255, 255, 255, 255}, canvas);
        }
        fonts_->destroy_font(font);
    }
    screen.bar_texture = SDL_CreateTexture(screen.renderer, SDL_PIXELFORMAT_RGB565, SDL_TEXTUREACCESS_STATIC,
                                           canvas.width, canvas.height);
    if (screen.bar_texture != nullptr) SDL_UpdateTexture(screen.bar_texture, nullptr, canvas.pixels, canvas.stride);
}

DesktopWindowSystem::Screen* DesktopWindowSystem::screen_of(WindowHandle window) {
    auto it = screens_.find(static_cast<uintptr_t>(window));
    return it == screens_.end() ? nullptr : &it->second;
}

void DesktopWindowSystem::show_menu_bar(WindowHandle window, const SoftKey& left, const SoftKey& right) {
    Screen* screen = screen_of(window);
    if (screen == nullptr) return;
    screen->bar = true;
    screen->left = left;
    screen->right = right;
    screen->pressed_key = 0;
    fit(*screen);
    invalidate(window, nullptr);
}

void DesktopWindowSystem::hide_menu_bar(WindowHandle window) {
    Screen* screen = screen_of(window);
    if (screen == nullptr || !screen->bar) return;
    screen->bar = false;
    screen->pressed_key = 0;
    fit(*screen);
    invalidate(window, nullptr);
}

void DesktopWindowSystem::set_turned(WindowHandle window, bool turned) {
    Screen* screen = screen_of(window);
    if (screen == nullptr || screen->turned == turned) return;
    screen->turned = turned;
    fit(*screen);
    invalidate(window, nullptr);
}

bool DesktopWindowSystem::shown_size(WindowHandle window, int32_t* window_width, int32_t* window_height,
                                     int32_t* picture_width, int32_t* picture_height) const {
    auto it = screens_.find(static_cast<uintptr_t>(window));
    if (it == screens_.end()) return false;
    int width = 0, height = 0;
    SDL_GetWindowSize(it->second.window, &width, &height);
    const Picture picture = picture_of(it->second);
    *window_width = width;
    *window_height = height;
    *picture_width = picture.width;
    *picture_height = picture.height;
    return true;
}

bool DesktopWindowSystem::to_canvas(const Screen& screen, int32_t x, int32_t y, int32_t* cx, int32_t* cy) {
    if (screen.turned) {
        // Shown turned back a quarter to the left: the canvas's top edge is the picture's left.
        *cx = screen.canvas_width - 1 - y;
        *cy = x;
    } else {
        *cx = x;
        *cy = y;
    }
    return *cx >= 0 && *cy >= 0 && *cx < screen.canvas_width && *cy < screen.canvas_height;
}

int DesktopWindowSystem::soft_key_at(const Screen& screen, int32_t x, int32_t y) const {
    const Picture picture = picture_of(screen);
    if (!screen.bar || y < picture.content_height || y >= picture.height || x < 0 || x >= picture.width) return 0;
    return x < picture.width / 2 ? 1 : 2;
}

void DesktopWindowSystem::press_soft_key(WindowHandle window, const Screen& screen, int key) {
    if (!screen.bar || key == 0) return;
    const SoftKey& soft = key == 1 ? screen.left : screen.right;
    if (soft.hidden || soft.command == 0) return;
    if (debug_ != nullptr)
        debug_->write(std::string("[soft key] ") + (key == 1 ? "left " : "right ") + std::to_string(soft.command) +
                      " \"" + utf16_to_utf8(soft.label) + "\"");
    post_message(window, WM_COMMAND, soft.command, 0);
}

bool DesktopWindowSystem::on_window_created(WindowHandle window, const WindowParams& params) {
    if (!ready_) return false;
    Screen screen;
    const std::string title = utf16_to_utf8(params.title);
    screen.window = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, params.width,
                                     params.height, SDL_WINDOW_RESIZABLE);
    if (screen.window != nullptr) screen.renderer = SDL_CreateRenderer(screen.window, -1, 0);
    if (screen.renderer == nullptr || !make_texture(screen, params.width, params.height)) {
        error_ = SDL_GetError();
        if (screen.texture != nullptr) SDL_DestroyTexture(screen.texture);
        if (screen.renderer != nullptr) SDL_DestroyRenderer(screen.renderer);
        if (screen.window != nullptr) SDL_DestroyWindow(screen.window);
        return false;
    }
    screens_[static_cast<uintptr_t>(window)] = screen;
    return true;
}

void DesktopWindowSystem::on_window_resized(WindowHandle window, int32_t width, int32_t height) {
    auto it = screens_.find(static_cast<uintptr_t>(window));
    if (it == screens_.end()) return;
    make_texture(it->second, width, height);
}

void DesktopWindowSystem::on_window_destroyed(WindowHandle window) {
    auto it = screens_.find(static_cast<uintptr_t>(window));
    if (it == screens_.end()) return;
    if (it->second.bar_texture != nullptr) SDL_DestroyTexture(it->second.bar_texture);
    if (it->second.texture != nullptr) SDL_DestroyTexture(it->second.texture);
    if (it->second.renderer != nullptr) SDL_DestroyRenderer(it->second.renderer);
    if (it->second.window != nullptr) SDL_DestroyWindow(it->second.window);
    screens_.erase(it);
}

void DesktopWindowSystem::present(WindowHandle window, const Canvas565& surface, const Rect&) {
    auto it = screens_.find(static_cast<uintptr_t>(window));
    if (it == screens_.end() || !canvas_valid(surface) || surface.pixels == nullptr) return;
    Screen& screen = it->second;
    // A window resized now may drop what is drawn before the server has resized it: the next
    // paint shows the picture again.
    if (screen.layout_pending && apply_layout(screen)) invalidate(window, nullptr);
    if (screen.renderer == nullptr || screen.texture == nullptr) return;
    SDL_UpdateTexture(screen.texture, nullptr, surface.pixels, surface.stride);
    SDL_RenderClear(screen.renderer);
    const Picture picture = picture_of(screen);
    // A turned canvas is turned back about the centre of the area it is shown in.
    const SDL_Rect content{(picture.content_width - screen.canvas_width) / 2,
                           (picture.content_height - screen.canvas_height) / 2, screen.canvas_width,
                           screen.canvas_height};
    SDL_RenderCopyEx(screen.renderer, screen.texture, nullptr, &content, screen.turned ? kTurnBackDegrees : 0.0,
                     nullptr, SDL_FLIP_NONE);
    if (screen.bar_texture != nullptr) {
        const SDL_Rect bar{0, picture.content_height, picture.width, picture.bar_height};
        SDL_RenderCopy(screen.renderer, screen.bar_texture, nullptr, &bar);
    }
    SDL_RenderPresent(screen.renderer);
}

WindowHandle DesktopWindowSystem::handle_of(uint32_t sdl_window_id) const {
    SDL_Window* target = SDL_GetWindowFromID(sdl_window_id);
    for (const auto& [handle, screen] : screens_) {
        if (screen.window == target) return static_cast<WindowHandle>(handle);
    }
    return WindowHandle::none;
}

void DesktopWindowSystem::translate(const SDL_Event& event) {
    if (edit_ != nullptr && edit_->handle(event)) return;
    switch (event.type) {
        case SDL_QUIT:
            for (const auto& [handle, screen] : screens_)
                post_message(static_cast<WindowHandle>(handle), WM_CLOSE, 0, 0);
            break;
        case SDL_WINDOWEVENT: {
            const WindowHandle window = handle_of(event.window.windowID);
            if (event.window.event == SDL_WINDOWEVENT_CLOSE) {
                post_message(window, WM_CLOSE, 0, 0);
            } else if (event.window.event == SDL_WINDOWEVENT_FOCUS_GAINED ||
                       event.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
                // Keyboard focus is what the phone calls the active window.
                const uint32_t state = event.window.event == SDL_WINDOWEVENT_FOCUS_GAINED ? WA_ACTIVE : WA_INACTIVE;
                if (window != WindowHandle::none) post_message(window, WM_ACTIVATE, state, 0);
            } else if (event.window.event == SDL_WINDOWEVENT_EXPOSED ||
                       event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
                invalidate(window, nullptr);
            }
            break;
        }
        // The stylus only reports while it touches the screen: moves count with the button held.
        // A press on the soft-key bar is the bar's: its key acts when the button comes up on it.
        case SDL_MOUSEBUTTONDOWN: {
            const WindowHandle window = handle_of(event.button.windowID);
            Screen* screen = screen_of(window);
            if (event.button.button != SDL_BUTTON_LEFT || screen == nullptr) break;
            if (const int key = soft_key_at(*screen, event.button.x, event.button.y); key != 0) {
                screen->pressed_key = key;
                draw_bar(*screen);
                invalidate(window, nullptr);
                break;
            }
            int32_t x = 0, y = 0;
            if (!to_canvas(*screen, event.button.x, event.button.y, &x, &y)) break;
            stylus_down_ = true;
            post_message(window, WM_LBUTTONDOWN, MK_LBUTTON, make_lparam(x, y));
            break;
        }
        case SDL_MOUSEMOTION: {
            const WindowHandle window = handle_of(event.motion.windowID);
            const Screen* screen = screen_of(window);
            int32_t x = 0, y = 0;
            if (stylus_down_ && screen != nullptr && to_canvas(*screen, event.motion.x, event.motion.y, &x, &y))
                post_message(window, WM_MOUSEMOVE, MK_LBUTTON, make_lparam(x, y));
            break;
        }
        case SDL_MOUSEBUTTONUP: {
            const WindowHandle window = handle_of(event.button.windowID);
            Screen* screen = screen_of(window);
            if (event.button.button != SDL_BUTTON_LEFT || screen == nullptr) break;
            if (screen->pressed_key != 0) {
                const int key = screen->pressed_key;
                screen->pressed_key = 0;
                draw_bar(*screen);
                invalidate(window, nullptr);
                if (soft_key_at(*screen, event.button.x, event.button.y) == key) press_soft_key(window, *screen, key);
                break;
            }
            if (!stylus_down_) break;
            stylus_down_ = false;
            // The release ends the press wherever it happens: off the canvas it comes at the edge.
            int32_t x = 0, y = 0;
            to_canvas(*screen, event.button.x, event.button.y, &x, &y);
            x = std::clamp(x, 0, std::max(0, screen->canvas_width - 1));
            y = std::clamp(y, 0, std::max(0, screen->canvas_height - 1));
            post_message(window, WM_LBUTTONUP, 0, make_lparam(x, y));
            break;
        }
        case SDL_KEYDOWN: {
            if (event.key.repeat != 0) break;
            const WindowHandle window = handle_of(event.key.windowID);
            const Screen* screen = screen_of(window);
            const SDL_Keycode key = event.key.keysym.sym;
            if (screen != nullptr && (key == SDLK_F1 || key == SDLK_F2))
                press_soft_key(window, *screen, key == SDLK_F1 ? 1 : 2);
            // F3 turns the phone to the other of what the window shows, not of what it reported
            // last: a turn the content declined (rotation switched off in its settings) leaves the
            // screen upright, and the next press, with the switch on again, turns it.
            if (key == SDLK_F3 && motion_sensor_ != nullptr)
                motion_sensor_->turn(screen != nullptr && screen->turned ? 0 : 90);
            break;
        }
        default:
            break;
    }
}

bool DesktopWindowSystem::raise(WindowHandle window) {
    auto it = screens_.find(static_cast<uintptr_t>(window));
    if (it == screens_.end() || it->second.window == nullptr) return false;
    SDL_RestoreWindow(it->second.window);
    SDL_RaiseWindow(it->second.window);
    return true;
}

void DesktopWindowSystem::discard_input() {
    if (!ready_) return;
    // What the X server holds is fetched first, so the clicks of the blocked time are among what
    // goes; window, quit and wake events stay.
    SDL_PumpEvents();
    SDL_FlushEvents(SDL_KEYDOWN, SDL_MULTIGESTURE);
    // A soft key pressed before and released during the block was never completed.
    for (auto& [handle, screen] : screens_) {
        if (screen.pressed_key == 0) continue;
        screen.pressed_key = 0;
        draw_bar(screen);
        invalidate(static_cast<WindowHandle>(handle), nullptr);
    }
}

void DesktopWindowSystem::poll_input() {
    if (!ready_) return;
    SDL_Event event;
    while (SDL_PollEvent(&event) != 0) translate(event);
}

bool DesktopWindowSystem::wait_for_input(uint64_t deadline_ms) {
    if (!ready_) return false;
    SDL_Event event;
    int got = 0;
    if (deadline_ms == UINT64_MAX) {
        got = SDL_WaitEvent(&event);
    } else {
        const uint64_t now = clock().monotonic_ms();
        const uint64_t wait = deadline_ms > now ? deadline_ms - now : 0;
        got = SDL_WaitEventTimeout(&event, static_cast<int>(std::min<uint64_t>(wait, INT_MAX)));
    }
    if (got != 0) translate(event);
    return true;
}

void DesktopWindowSystem::wake() {
    if (!ready_) return;
    SDL_Event event{};
    event.type = wake_event_;
    SDL_PushEvent(&event);
}

DesktopPlatform::DesktopPlatform(std::unique_ptr<RegistryStore> store)
    : windows_(clock_), store_(std::move(store)), registry_(*store_, &windows_), debug_(stderr) {
    platform_.clock = &clock_;
    platform_.windows = &windows_;
    platform_.registry = &registry_;
    platform_.files = &files_;
    platform_.debug = &debug_;
    platform_.haptics = &haptics_;
    platform_.leds = &leds_;
    platform_.sounds = &sounds_;
    platform_.audio = &audio_;
    platform_.motion_sensor = &motion_sensor_;
    platform_.display = &display_;
    platform_.shell = &shell_;
    platform_.fonts = &fonts_;
    platform_.edit = &edit_;
    windows_.set_edit_control(&edit_);
    windows_.set_motion_sensor(&motion_sensor_);
    windows_.set_fonts(&fonts_);
    windows_.set_debug(&debug_);
    // The phone's own settings (volume, touch feedback) exist before the program first runs.
    seed_device_settings(registry_);
}

std::unique_ptr<DesktopPlatform> DesktopPlatform::create(DesktopStart* start) {
    std::string folder_error;
    const std::filesystem::path file = default_registry_file(&folder_error);
    std::string why;
    std::unique_ptr<SqliteRegistryStore> file_store = file.empty() ? nullptr : SqliteRegistryStore::open(file, &why);
    std::unique_ptr<RegistryStore> store;
    if (file_store != nullptr) {
        if (!file_store->problem().empty()) start->settings_problem = file.string() + ": " + file_store->problem();
        if (!file_store->repair().empty()) start->registry_repair = file.string() + ": " + file_store->repair();
        store = std::move(file_store);
    } else {
        // Nothing could be read: the run starts from the defaults, and the file is left as it is.
        if (!file.empty()) start->settings_problem = file.string() + ": " + why;
        store = std::make_unique<MemoryRegistryStore>();
    }
    // The display is checked first, so that the failures after it can be shown in a message box.
    std::unique_ptr<DesktopPlatform> desktop(new DesktopPlatform(std::move(store)));
    if (!desktop->windows_.ready()) {
        start->failure = DesktopStart::Failure::display;
        start->reason = desktop->windows_.error();
        return nullptr;
    }
    if (file.empty()) {
        start->failure = DesktopStart::Failure::data_folder;
        start->reason = "no data folder for the settings: " + folder_error;
        return nullptr;
    }
    return desktop;
}

}  // namespace platform
