#pragma once

#include <cstddef>

#include "skin/skin_image.h"

// Decodes the PNG in data into image, by the skin's rules for each kind of
// source: a picture with transparency (an alpha channel, or a tRNS chunk)
// becomes 32-bit with straight alpha, RGB 24-bit, a palette without
// transparency an 8-bit image with its colour table, grey 32-bit without
// alpha. Sample depths of 8 (and 1, 2 and 4 for palettes and grey), without
// interlacing. Anything else, or any damage (a bad checksum, a truncated
// stream, a palette index past the palette), fails, leaving image empty.
bool DecodePng(const void* data, size_t size, CSkinImage& image);
