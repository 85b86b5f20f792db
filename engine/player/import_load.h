// Loading the source movie of an ImportAssets tag: a request read at once (immediate loading is
// on for its duration), so the imported characters exist before the tag loop goes on.
#pragma once

struct ImportList;
struct MovieStream;
struct lqCore;

// The content hook behind ImportAssets: a source already loaded under the same resolved URL is
// bound again without a second load.
void import_load(MovieStream* movie, const char* url, const ImportList* list, lqCore* player);
