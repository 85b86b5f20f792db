#include "player/import_load.h"

#include "player/dictionary.h"
#include "player/movie_stream.h"
#include "player/player.h"
#include "player/stage_context.h"
#include "player/url_request.h"

namespace {

void import_complete(UrlRequest* r, int success) {
    if (success == 0 || r->importing == nullptr) return;
    uint32_t length = 0;
    uint8_t* data = request_take_data(r, &length);
    if (data == nullptr) return;
    const ImportList list{r->import_list, r->import_list_length};
    // The data are handed over in every case.
    import_source_loaded(r->importing, &list, data, static_cast<int32_t>(length), r->url, r->target, r->stage->player);
}

}  // namespace

void import_load(MovieStream* movie, const char* url, const ImportList* list, lqCore* player) {
    StageContext* stage = player != nullptr ? player->stage : nullptr;
    if (movie == nullptr || stage == nullptr || list == nullptr) return;
    UrlRequest* r = request_create(REQUEST_ASSETS, url, movie->root_script, import_complete, player);
    if (r == nullptr) return;
    if (import_bind_loaded_source(movie, r->url, list, player)) {
        request_complete(stage, r, 0);
        return;
    }
    // Only a local source is read, and at once: a request left waiting would outlive the movie
    // it points into.
    if ((r->flags & REQUEST_FLAG_LOCAL) == 0 || player_is_aborted(player)) {
        request_complete(stage, r, 0);
        return;
    }
    r->importing = movie;
    r->import_list = list->data;
    r->import_list_length = list->length;
    r->level = LEVEL_ASSET;
    const uint8_t was = stage->no_delay_loading;
    stage->no_delay_loading = 1;
    request_run_immediately(stage, r);
    stage->no_delay_loading = was;
}
