// Text and fonts: the glyph atlas (text/font.h), UTF-8 decoding, glyph lookup and measurement
// (text/measure.h). The render layer lays text out into vertices with gl/text_geometry.h.
#pragma once
#include "text/font.h"
#include "text/measure.h"
