// Hidden child movies of the root movie: the source of an ImportAssets tag and an asset movie
// (PXExt.addAsset). Each is a request read at once (immediate loading is on for its duration), so
// the exported characters exist before the tag loop or the script line goes on. A source that
// fails to parse never stops the player.
#pragma once

struct ImportList;
struct MovieStream;
struct StageContext;
struct lqCore;

// The content hook behind ImportAssets: a source already loaded under the same resolved URL is
// bound again without a second load.
void import_load(MovieStream* movie, const char* url, const ImportList* list, lqCore* player);

// Loads the asset movie at `url` as a child of the root movie, once per resolved URL. Only a
// local file is read; anything else is refused at once.
void movie_add_asset(StageContext* stage, const char* url);
