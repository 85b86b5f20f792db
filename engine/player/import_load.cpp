/*
 * Loads hidden child movies of the root movie: ImportAssets sources and PXExt asset movies. Each
 * entry point creates an assets request whose URL the request resolves, and it completes at once
 * with no load for a duplicate, a non-local file or an aborted player. Otherwise it runs
 * immediately with no_delay_loading forced on and then restored to its earlier value. Import
 * completion hands the fetched data to import_source_loaded. Asset completion builds a LEVEL_ASSET
 * stream, links it to the root's child list and parses it with abort notifications suppressed.
 */
#include "player/import_load.h"

#include <string.h>

#include "player/dictionary.h"
#include "player/movie_stream.h"
#include "player/player.h"
#include "player/stage_context.h"
#include "player/url_request.h"

namespace {

// Only a successful request made by import_load (importing set) goes on. The import list is
// rebuilt from the fields import_load stored on the request.
void import_complete(UrlRequest* r, int success) {
    if (success == 0 || r->importing == nullptr) return;
    uint32_t length = 0;
    uint8_t* data = request_take_data(r, &length);
    if (data == nullptr) return;
    const ImportList list{r->import_list, r->import_list_length};
    // The data are handed over in every case.
    import_source_loaded(r->importing, &list, data, static_cast<int32_t>(length), r->url, r->target, r->stage->player);
}

// Gives up unless the root is still a movie and the fetched length fits the stream's signed
// length.
void asset_load_complete(UrlRequest* r, int success) {
    if (success == 0) return;
    StageContext* stage = r->stage;
    lqCore* player = stage->player;
    MovieStream* root = stage->streams;
    if (root == nullptr || root->kind != STREAM_KIND_MOVIE || r->data == nullptr || r->bytes_read > INT32_MAX) return;
    // Suppression is saved and forced on, so a failing parse of the asset raises no abort notice;
    // the earlier setting is restored at the end.
    const uint8_t was_suppressed = player->runtime.abort_notify_suppressed;
    player_set_abort_notify_suppressed(player, true);
    MovieStream* asset = stage_movie_stream_alloc(stage, LEVEL_ASSET, r->data, static_cast<int32_t>(r->bytes_read), 1);
    if (asset != nullptr) {
        // The data are taken from the request only once the stream exists, so a failed allocation
        // leaves them with the request.
        request_take_data(r, nullptr);
        asset->load_kind = MOVIE_LOAD_ASSET;
        asset->root_script = r->target;
        movie_set_url(asset, r->url, player);
        // New assets join at the head of the root's child list.
        asset->next = root->child_movies;
        root->child_movies = asset;
        // data_complete parses the asset, which defines its exported characters before this
        // function returns.
        asset->data_complete(asset, 0);
    }
    // A broken asset stays on the child list with what it defined; the player runs on.
    if (player_is_aborted(player)) player_clear_abort(player);
    player_set_abort_notify_suppressed(player, was_suppressed != 0);
}

}  // namespace

void movie_add_asset(StageContext* stage, const char* url) {
    MovieStream* root = stage != nullptr ? stage->streams : nullptr;
    if (root == nullptr || root->kind != STREAM_KIND_MOVIE) return;
    lqCore* player = stage->player;
    UrlRequest* r = request_create(REQUEST_ASSETS, url, root->root_script, asset_load_complete, player);
    if (r == nullptr) return;
    for (MovieStream* child = root->child_movies; child != nullptr; child = child->next) {
        // Compares against r->url, the URL as the request resolved it, so two spellings of one
        // file count as one asset.
        if (child->url != nullptr && strcmp(child->url, r->url) == 0) {
            request_complete(stage, r, 0);
            return;
        }
    }
    if ((r->flags & REQUEST_FLAG_LOCAL) == 0 || player_is_aborted(player)) {
        request_complete(stage, r, 0);
        return;
    }
    r->level = LEVEL_ASSET;
    // Immediate loading is forced on only around the run, and the caller's value is put back
    // afterwards.
    const uint8_t was = stage->no_delay_loading;
    stage->no_delay_loading = 1;
    request_run_immediately(stage, r);
    stage->no_delay_loading = was;
}

void import_load(MovieStream* movie, const char* url, const ImportList* list, lqCore* player) {
    StageContext* stage = player != nullptr ? player->stage : nullptr;
    if (movie == nullptr || stage == nullptr || list == nullptr) return;
    UrlRequest* r = request_create(REQUEST_ASSETS, url, movie->root_script, import_complete, player);
    if (r == nullptr) return;
    // When the source is already loaded, the request is completed without data and nothing is read
    // again.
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
    // These fields are what import_complete reads back to know which movie and which list the
    // loaded data serve.
    r->importing = movie;
    r->import_list = list->data;
    r->import_list_length = list->length;
    r->level = LEVEL_ASSET;
    const uint8_t was = stage->no_delay_loading;
    stage->no_delay_loading = 1;
    request_run_immediately(stage, r);
    stage->no_delay_loading = was;
}
