#include "player/input_dispatch.h"

#include "player/frame_step.h"
#include "player/player.h"
#include "player/stage_context.h"
#include "runtime/heap.h"
#include "runtime/process_tables.h"

namespace {

// Set once at start-up by the wiring of the layers above; read by every player.
const InputDispatchHooks* g_hooks = nullptr;

void free_list(InputEvent* list) {
    while (list != nullptr) {
        InputEvent* next = list->next;
        heap_free_block(list);
        list = next;
    }
}

}  // namespace

void input_dispatch_set_hooks(const InputDispatchHooks* hooks) {
    if (!process_tables_sealed()) g_hooks = hooks;
}

int stage_post_input_event(StageContext* stage, const InputEvent* event) {
    if (stage == nullptr || event == nullptr) return -1;
    auto* copy = static_cast<InputEvent*>(heap_alloc(player_heap(stage->player), sizeof(InputEvent)));
    if (copy == nullptr) return -1;
    *copy = *event;
    copy->next = nullptr;
    // Joining at the kept tail costs the same however many events wait (every focus change that
    // ends the host's editing posts one).
    if (stage->posted_input == nullptr)
        stage->posted_input = copy;
    else
        stage->last_posted_input->next = copy;
    stage->last_posted_input = copy;
    return 0;
}

int stage_dispatch_input(StageContext* stage, const InputEvent* event, int render) {
    if (stage == nullptr || event == nullptr || stage->first_step_pending != 0) return 1;
    // Keys render afterwards; pointer events only when a button changed its look.
    stage->render_after_input = 1;
    int result = 1;
    switch (event->type) {
        case INPUT_EVENT_MOVE:
        case INPUT_EVENT_DOWN:
        case INPUT_EVENT_UP:
        case INPUT_EVENT_WHEEL:
            stage->render_after_input = 0;
            if (g_hooks != nullptr && g_hooks->pointer != nullptr) g_hooks->pointer(stage, event);
            break;
        case INPUT_EVENT_KEY_DOWN:
        case INPUT_EVENT_KEY_UP:
            if (g_hooks != nullptr && g_hooks->key != nullptr) result = g_hooks->key(stage, event);
            break;
        default:
            break;
    }
    stage_run_action_queues(stage, 0);
    if (render != 0) {
        if (stage->render_after_input != 0) stage_render(stage);
        if (g_hooks != nullptr && g_hooks->service_requests != nullptr) g_hooks->service_requests(stage, 1);
    }
    return result;
}

void stage_dispatch_posted_input(StageContext* stage, InputEvent* list) {
    for (InputEvent* e = list; e != nullptr; e = e->next) stage_dispatch_input(stage, e, 0);
    free_list(list);
}

void stage_free_posted_input(StageContext* stage) {
    if (stage == nullptr) return;
    free_list(stage->posted_input);
    stage->posted_input = nullptr;
}
