// Writes the stand-in fonts' atlas as a PGM image to look at (convert it with ImageMagick:
// `convert atlas.pgm atlas.png`). The bitmap's first row is the bottom row of the glyphs, so the
// rows are written last first: the image shows the glyphs upright.
// It also lays a sample text out with gl_text_geometry in both fonts and draws the quads by
// sampling the bitmap (y up, as the projection maps them), into <output>.text.pgm: the check that
// quads, texture rows and the flip fit together.
// Usage: text_atlas_dump [pixel size] [output.pgm]
#include "text_fixture.h"
#include "gl/text_geometry.h"
#include "text/stb_scratch.h"
#include <stdio.h>
#include <stdlib.h>
#include <string>
#include <vector>

static void draw_sample(const gl_font_atlas_t* atlas, const std::string& path)
{
    const u32 w = 640, h = 160;
    std::vector<u8> image(w * h, 0);
    const char* lines[2] = {"Quenmira: AVATAR, Toy, caf\xC3\xA9\r\nW\xC3\xA4rme \xE2\x82\xAC 5\xE2\x80\xA6", "Quenmira: AVATAR, Toy, caf\xC3\xA9\nW\xC3\xA4rme \xE2\x82\xAC 5\xE2\x80\xA6"};
    const f32 white[4] = {1, 1, 1, 1};
    gl_vertex_format_t format = gl_vertex_format_from_u32(gl_vertex_format_text);
    for (u32 f = 0; f < 2; f++) {
        std::string text = lines[f];
        std::vector<f32> vertices(8 * 4 * text.size());
        std::vector<u32> indices(5 * text.size());
        u32 n = gl_text_geometry((const u8*)text.data(), text.size(), 8, (f32)(h - 30 - 70 * f),
                                 codepoint_invalid, atlas, f, vertices.data(), indices.data(), 0, white, format);
        for (u32 g = 0; g < n; g++) {
            const f32* v0 = &vertices[32 * g];       // bottom-left
            const f32* v3 = &vertices[32 * g + 24];  // top-right
            for (i32 py = (i32)v0[1]; py < (i32)v3[1] + 1; py++) {
                for (i32 px = (i32)v0[0]; px < (i32)v3[0] + 1; px++) {
                    f32 sx = ((f32)px + 0.5f - v0[0]) / (v3[0] - v0[0]);
                    f32 sy = ((f32)py + 0.5f - v0[1]) / (v3[1] - v0[1]);
                    if (sx < 0 || sx >= 1 || sy < 0 || sy >= 1 || px < 0 || py < 0 || px >= (i32)w || py >= (i32)h) continue;
                    f32 u = v0[6] + sx * (v3[6] - v0[6]), v = v0[7] + sy * (v3[7] - v0[7]);
                    u8 texel = atlas->bitmap.bytes[(size_t)(v * atlas->height) * atlas->width + (size_t)(u * atlas->width)];
                    u8& out = image[(size_t)(h - 1 - py) * w + px];  // y up: row 0 of the image is the top
                    if (texel > out) out = texel;
                }
            }
        }
    }
    FILE* file = fopen(path.c_str(), "wb");
    if (!file) return;
    fprintf(file, "P5\n%u %u\n255\n", w, h);
    fwrite(image.data(), 1, image.size(), file);
    fclose(file);
}

int main(int argc, char** argv)
{
    u32 pixels = argc > 1 ? (u32)atoi(argv[1]) : 24;
    const char* output = argc > 2 ? argv[2] : "atlas.pgm";
    i32 error = 0;
    gl_font_atlas_t* atlas = gl_font_atlas_create_from_files(DATA_LITERAL(TEXT_MONO_PATH),
                                                             DATA_LITERAL(TEXT_SANS_PATH), pixels, &error);
    if (!atlas) {
        fprintf(stderr, "atlas build failed: %d\n", error);
        return 1;
    }
    FILE* f = fopen(output, "wb");
    if (!f) return 1;
    fprintf(f, "P5\n%u %u\n255\n", atlas->width, atlas->height);
    for (u32 row = atlas->height; row-- > 0;)
        fwrite(atlas->bitmap.bytes + (size_t)row * atlas->width, 1, atlas->width, f);
    fclose(f);
    printf("%s: %u x %u, %llu of %llu atlas bytes used, rasteriser scratch peak %llu of %llu\n",
           output, atlas->width, atlas->height, (unsigned long long)atlas->memory.used,
           (unsigned long long)atlas->memory.reserved, (unsigned long long)text_stb_scratch_peak(),
           (unsigned long long)text_stb_scratch_size);
    draw_sample(atlas, std::string(output) + ".text.pgm");
    return 0;
}
