#include "platform/edit_control.h"

#include <algorithm>

#include "platform/messages.h"

namespace platform {

bool BasicEditControl::open(WindowHandle parent, const Rect& area, EditProc proc, void* context) {
    close();
    if (proc == nullptr) return false;
    open_ = true;
    parent_ = parent;
    area_ = area;
    proc_ = proc;
    context_ = context;
    return true;
}

void BasicEditControl::close() {
    compose_start_ = -1;
    compose_length_ = 0;
    open_ = false;
    focused_ = false;
    proc_ = nullptr;
    context_ = nullptr;
    text_.clear();
    sel_start_ = sel_end_ = 0;
    ++generation_;
}

void BasicEditControl::set_text(std::u16string_view text) {
    compose_start_ = -1;
    text_.assign(text);
    sel_start_ = sel_end_ = static_cast<int32_t>(text_.size());
}

void BasicEditControl::set_selection(int32_t start, int32_t end) {
    // A selection moved from outside keeps what was composed as it stands.
    compose_start_ = -1;
    const auto size = static_cast<int32_t>(text_.size());
    start = std::clamp(start, 0, size);
    end = std::clamp(end, 0, size);
    sel_start_ = std::min(start, end);
    sel_end_ = std::max(start, end);
}

void BasicEditControl::selection(int32_t* start, int32_t* end) const {
    if (start != nullptr) *start = sel_start_;
    if (end != nullptr) *end = sel_end_;
}

intptr_t BasicEditControl::send(uint32_t message, uintptr_t wparam, intptr_t lparam) {
    return proc_ != nullptr ? proc_(context_, message, wparam, lparam) : 0;
}

void BasicEditControl::changed() { send(WM_COMMAND, static_cast<uintptr_t>(EN_CHANGE) << 16, 0); }

void BasicEditControl::type(char16_t c) { type_units(&c, 1); }

void BasicEditControl::type(std::u16string_view text) {
    size_t i = 0;
    while (i < text.size()) {
        // A character beyond the 16-bit plane arrives as its two units at once, so the text
        // never holds half of it when the owner is told of the change.
        const bool pair = i + 1 < text.size() && text[i] >= 0xD800 && text[i] < 0xDC00 && text[i + 1] >= 0xDC00 &&
                          text[i + 1] < 0xE000;
        const size_t n = pair ? 2 : 1;
        type_units(text.data() + i, n);
        i += n;
    }
}

void BasicEditControl::type_units(const char16_t* units, size_t count) {
    if (!open_) return;
    if (compose_start_ >= 0) {
        // What the input method commits takes the composition's place.
        sel_start_ = compose_start_;
        sel_end_ = compose_start_ + compose_length_;
        compose_start_ = -1;
    }
    const uint32_t generation = generation_;
    for (size_t k = 0; k < count; ++k) {
        if (send(WM_CHAR, units[k], 0) != 0 || generation != generation_) return;
    }
    if (count == 1 && units[0] == u'\b') {
        if (sel_start_ == sel_end_ && sel_start_ > 0) --sel_start_;
        if (sel_start_ == sel_end_) return;
        text_.erase(static_cast<size_t>(sel_start_), static_cast<size_t>(sel_end_ - sel_start_));
    } else {
        text_.replace(static_cast<size_t>(sel_start_), static_cast<size_t>(sel_end_ - sel_start_), units, count);
        sel_start_ += static_cast<int32_t>(count);
    }
    sel_end_ = sel_start_;
    changed();
}

void BasicEditControl::compose(std::u16string_view text) {
    if (!open_) return;
    // An empty composition with none standing (input methods send one as text input starts and
    // after a commit) ends nothing: it must not take the selected text with it.
    if (text.empty() && compose_start_ < 0) return;
    const int32_t start = compose_start_ >= 0 ? compose_start_ : sel_start_;
    const int32_t end = compose_start_ >= 0 ? compose_start_ + compose_length_ : sel_end_;
    text_.replace(static_cast<size_t>(start), static_cast<size_t>(end - start), text);
    const auto length = static_cast<int32_t>(text.size());
    compose_start_ = length > 0 ? start : -1;
    compose_length_ = length;
    sel_start_ = start;
    sel_end_ = start + length;
    changed();
}

void BasicEditControl::select(int32_t start, int32_t end) {
    if (!open_) return;
    const uint32_t generation = generation_;
    if (send(EM_SETSEL, static_cast<uintptr_t>(start), end) != 0 || generation != generation_) return;
    set_selection(start, end);
}

void BasicEditControl::lose_focus() {
    if (!open_) return;
    focused_ = false;
    send(WM_KILLFOCUS, 0, 0);
}

}  // namespace platform
