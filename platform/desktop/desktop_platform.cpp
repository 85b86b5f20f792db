#include "platform/desktop/desktop_platform.h"

#include <SDL.h>

#include <algorithm>
#include <climits>

#include "platform/device_settings.h"
#include "platform/messages.h"
#include "platform/utf.h"

namespace platform {

DesktopWindowSystem::DesktopWindowSystem(Clock& clock) : QueuedWindowSystem(clock) {
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        error_ = SDL_GetError();
        return;
    }
    wake_event_ = SDL_RegisterEvents(1);
    ready_ = wake_event_ != static_cast<uint32_t>(-1);
    if (!ready_) error_ = "no SDL user event left";
}

DesktopWindowSystem::~DesktopWindowSystem() {
    for (auto& [handle, screen] : screens_) {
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
    // The logical size scales the picture to the window and maps mouse positions back to pixels.
    SDL_RenderSetLogicalSize(screen.renderer, width, height);
    return screen.texture != nullptr;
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
    SDL_SetWindowSize(it->second.window, width, height);
    make_texture(it->second, width, height);
}

void DesktopWindowSystem::on_window_destroyed(WindowHandle window) {
    auto it = screens_.find(static_cast<uintptr_t>(window));
    if (it == screens_.end()) return;
    if (it->second.texture != nullptr) SDL_DestroyTexture(it->second.texture);
    if (it->second.renderer != nullptr) SDL_DestroyRenderer(it->second.renderer);
    if (it->second.window != nullptr) SDL_DestroyWindow(it->second.window);
    screens_.erase(it);
}

void DesktopWindowSystem::present(WindowHandle window, const Canvas565& surface, const Rect&) {
    auto it = screens_.find(static_cast<uintptr_t>(window));
    if (it == screens_.end() || it->second.texture == nullptr || !canvas_valid(surface) || surface.pixels == nullptr)
        return;
    SDL_UpdateTexture(it->second.texture, nullptr, surface.pixels, surface.stride);
    SDL_RenderClear(it->second.renderer);
    SDL_RenderCopy(it->second.renderer, it->second.texture, nullptr, nullptr);
    SDL_RenderPresent(it->second.renderer);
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
        case SDL_MOUSEBUTTONDOWN:
            if (event.button.button == SDL_BUTTON_LEFT) {
                stylus_down_ = true;
                post_message(handle_of(event.button.windowID), WM_LBUTTONDOWN, MK_LBUTTON,
                             make_lparam(event.button.x, event.button.y));
            }
            break;
        case SDL_MOUSEMOTION:
            if (stylus_down_) {
                post_message(handle_of(event.motion.windowID), WM_MOUSEMOVE, MK_LBUTTON,
                             make_lparam(event.motion.x, event.motion.y));
            }
            break;
        case SDL_MOUSEBUTTONUP:
            if (event.button.button == SDL_BUTTON_LEFT && stylus_down_) {
                stylus_down_ = false;
                post_message(handle_of(event.button.windowID), WM_LBUTTONUP, 0,
                             make_lparam(event.button.x, event.button.y));
            }
            break;
        case SDL_KEYDOWN: {
            if (event.key.repeat != 0) break;
            const uint32_t command = event.key.keysym.sym == SDLK_F1   ? left_soft_key_
                                     : event.key.keysym.sym == SDLK_F2 ? right_soft_key_
                                                                       : 0;
            if (command != 0) post_message(handle_of(event.key.windowID), WM_COMMAND, command, 0);
            if (event.key.keysym.sym == SDLK_F3 && motion_sensor_ != nullptr) {
                reported_angle_ = reported_angle_ == 0 ? 90 : 0;
                motion_sensor_->turn(reported_angle_);
            }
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

DesktopPlatform::DesktopPlatform(std::unique_ptr<SqliteRegistryStore> store)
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
    // The phone's own settings (volume, touch feedback) exist before the program first runs.
    seed_device_settings(registry_);
}

std::unique_ptr<DesktopPlatform> DesktopPlatform::create(std::string* error) {
    std::string why;
    const std::filesystem::path file = default_registry_file(&why);
    std::unique_ptr<SqliteRegistryStore> store = file.empty() ? nullptr : SqliteRegistryStore::open(file, &why);
    if (store == nullptr) {
        if (error != nullptr) *error = "registry: " + why;
        return nullptr;
    }
    std::unique_ptr<DesktopPlatform> desktop(new DesktopPlatform(std::move(store)));
    if (!desktop->windows_.ready()) {
        if (error != nullptr) *error = "SDL: " + desktop->windows_.error();
        return nullptr;
    }
    return desktop;
}

}  // namespace platform
