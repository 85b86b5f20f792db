// Data that carries no content signature, shown as a movie of one frame: the host decodes it as an
// image (JPEG, PNG or BMP as the host knows them) and the stream becomes a movie whose dictionary
// holds the pixels as bitmap 1 and a rectangle of the image's size filled with them as shape 2,
// placed at depth 1 on the only frame. Levels, loadMovie and the stage then treat it as any movie.
//
// Ownership: the decoded pixel block comes from the host's memory and replaces the stream's data
// (the stream owns it from then on and gives it back through the host); the bitmap character
// points into it without owning it. The generated shape records are an engine-heap block kept in
// the stream's generated-shape fields and freed with the stream.
#pragma once

#include <cstdint>

struct MovieStream;
struct _lqDecodedImage;
struct lqCore;

// Image sides whose twips (20 per pixel) all fit the 16-bit fields of the fixed small shape form.
constexpr uint32_t IMAGE_MOVIE_SMALL_FORM_MAX_TWIPS = 32000;
// Frame rate of an image movie: 12 frames per second in 8.8 fixed point.
constexpr uint16_t IMAGE_MOVIE_FRAME_RATE = 3072;
// The version byte of an image movie: read as a signed byte it lies below every content version.
constexpr int8_t IMAGE_MOVIE_VERSION = -1;

// The header parser's path for data it does not recognise: asks the host to decode it; a refusal,
// an answer without pixels or an answer whose pixels cannot hold the image it describes aborts
// the player with the bad-data code. Otherwise creates the root sprite, places the root instance
// (level below 255) and wraps the image. The tag loop is not run. Has the shape of the content
// hooks' load_image entry; `apply_to_stage` is the header parser's business and unused here.
void movie_load_image(MovieStream* stream, int32_t apply_to_stage, lqCore* player);

// Builds the movie around a decoded image: takes the pixel block over as the stream's data, adds
// bitmap 1 and shape 2 to the dictionary, sets the stage rectangle, frame rate and version, and
// appends the placement of shape 2 to frame 0 of the root sprite. Pieces that find no engine
// memory are left out (the movie then shows less), never an abort.
void movie_wrap_image(MovieStream* stream, const _lqDecodedImage* image, lqCore* player);

// The shape records (style arrays and records, as a DefineShape body after its bounds) of a
// rectangle of w x h twips filled with bitmap 1 at 20 twips per pixel: the fixed 42-byte form
// when both sides are at most IMAGE_MOVIE_SMALL_FORM_MAX_TWIPS, else the packed form with edges
// of at most 3000 twips. An engine-heap block (free with heap_free_block), or null when memory
// ran out.
uint8_t* image_movie_shape_records(lqCore* player, uint32_t w_twips, uint32_t h_twips, uint32_t* length);
