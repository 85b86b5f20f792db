// Loads into clips and levels: movies into a level (loadMovieNum, GetURL to "_levelN"), movies
// into a clip (loadMovie, MovieClipLoader), variables into a clip (loadVariables, with the host
// data store behind "file://" names), and the load forms of the GetURL actions.
#pragma once

#include <cstdint>

#include "player/url_request.h"

struct ScriptObject;
struct StageContext;
struct lqCore;

// A request loading `url` into the clip: a clip with a parent gets a movie-into-clip request
// with `completion` (clip_movie_load_complete when null is not wanted); the root clip of a level
// gets a level request for its level. A pending load of the clip is cancelled first. An empty URL
// unloads. Null when nothing was made.
UrlRequest* clip_load_movie(ScriptObject* clip, const char* url, RequestCompletion completion, lqCore* player);
// Completion of a movie loaded into a clip.
void clip_movie_load_complete(UrlRequest* request, int success);
// The same, answering 1 when the clip now shows the loaded movie (0: the load failed, the clip
// is gone, or the data is no movie).
int clip_movie_load_finish(UrlRequest* request, int success);
// A level request for `url` (an empty URL unloads the level).
UrlRequest* request_create_load_level(const char* url, int32_t level, lqCore* player);
// A variables request into the clip.
UrlRequest* clip_load_variables(ScriptObject* clip, const char* url, lqCore* player);
// Steps the stage's newest clip once when it has neither a current nor a next frame and its
// timeline has a frame loaded (the step after a load served at once).
void clip_step_new_clip(StageContext* stage);
// The loads of GetURL and GetURL2 (flags: 0x100 GetURL, else the action's flag byte). True when
// the URL was a load (handled here), false when it is for the host to open.
bool geturl_load(ScriptObject* clip, uint32_t flags, const char* url, const char* window);
