// Cost of the text code: gl_text_measure and gl_text_geometry per glyph on (a) 32 dictionary
// words, each measured or laid out as its own call as the word field does, and (b) a
// 40,000-byte multi-line ASCII text in one call, with both fonts of the atlas; and the time to
// build the default atlas from the stand-in files (read, tables, bake) and from bytes already
// read (tables and bake only). With Debian's libimgui-dev present, Dear ImGui's CalcTextSizeA
// and ImDrawList::AddText run on the same texts with the monospace font at the same size, and
// ImGui builds its atlas from the same two files (read each time), the same 193 code points,
// the same pixel size and 2 x 2 oversampling, once on fresh memory as ours always is and once on
// a warm heap for reference (BM_ImGuiAtlasBuild says why). One host frame of the game (the
// frame loop's game_frame on the recorder, 32 words and a 2,000-byte poem) runs too. After the
// run a table sets each of ours beside its peer (or floor) with the ratio and the ratio we hold
// ourselves to, the frame beside its 5 us budget and its own write floor, and the kerning
// tables' add and build time against their size. Repetitions run
// interleaved (main says why). A hostile composite font of about 1 KB is refused, and its
// harmless twin baked, in the composite font rows.
//
// Measure in a build without the sanitizers:
//   cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUEN_SANITIZE=OFF
//   cmake --build build/bench --target text_bench && build/bench/tests/text/text_bench
#include "text_fixture.h"
#include "tiny_font.h"
#include "app/dictionary.h"
#include "app/frame.h"
#include "app/game.h"
#include "game_fixture.h"
#include "scripted_window.h"
#include "base/file.h"
#include "base/os.h"
#include "gl/text_geometry.h"
#include <benchmark/benchmark.h>
#include <algorithm>
#include <map>
#include <stdio.h>
#include <string.h>
#ifdef QUEN_BENCH_IMGUI
#include <imgui.h>
#include <float.h>
#include <malloc.h>
#endif

namespace {

const u32 pixel_size = 24;

// 32 words spread over the dictionary's random range, as the word field shows them.
const std::vector<std::string>& words()
{
    static std::vector<std::string> list;
    if (list.empty()) {
        for (u32 i = 0; i < 32; i++) {
            u32 entry = dic_random_first + (i * 37) % dic_random_count;
            list.push_back(std::string(dic_words[entry], dic_lengths[entry]));
        }
    }
    return list;
}

// 40,000 bytes of dictionary words, lines of at most 60 bytes ended by LF.
const std::string& long_text()
{
    static std::string text;
    if (text.empty()) {
        u32 line = 0, entry = 0;
        while (text.size() < 40000) {
            entry = (entry * 1103515245u + 12345u) % dic_random_count;
            std::string w(dic_words[dic_random_first + entry], dic_lengths[dic_random_first + entry]);
            if (line + w.size() + 1 > 60) {
                text += '\n';
                line = 0;
            } else if (line) {
                text += ' ';
                line++;
            }
            text += w;
            line += (u32)w.size();
        }
        text.resize(40000);
    }
    return text;
}

u64 glyphs_of(const std::string& text)
{
    u64 n = 0;
    for (char c : text) n += c != '\n' && c != '\r';
    return n;
}

void per_glyph(benchmark::State& state, u64 glyphs)
{
    state.counters["ns_per_glyph"] = benchmark::Counter((double)glyphs,
                                                        benchmark::Counter::kIsIterationInvariantRate |
                                                            benchmark::Counter::kInvert);
}

void BM_Measure(benchmark::State& state)
{
    gl_font_atlas_t* atlas = text_test_atlas();
    const gl_font_t* font = &atlas->fonts[state.range(0)];
    bool word_list = state.range(1) == 0;
    u64 glyphs = 0;
    if (word_list) {
        for (const std::string& w : words()) glyphs += glyphs_of(w);
        for (auto _ : state) {
            for (const std::string& w : words()) {
                gl_text_bounds_t b = gl_text_measure(font, text_view(w), codepoint_invalid, 0, 0);
                benchmark::DoNotOptimize(b);
            }
        }
    } else {
        const std::string& text = long_text();
        glyphs = glyphs_of(text);
        for (auto _ : state) {
            gl_text_bounds_t b = gl_text_measure(font, text_view(text), codepoint_invalid, 0, 0);
            benchmark::DoNotOptimize(b);
        }
    }
    per_glyph(state, glyphs);
}

// What every geometry row lays out with: the test atlas, the text format, white, and room for
// the 40,000-byte text.
struct GeometrySetup {
    gl_font_atlas_t* atlas = text_test_atlas();
    gl_vertex_format_t format = gl_vertex_format_from_u32(gl_vertex_format_text);
    f32 color[4] = {1, 1, 1, 1};
    std::vector<u8> vertices = std::vector<u8>(4 * 32 * 40000 + 4096);
    std::vector<u8> indices = std::vector<u8>(5 * 4 * 40000 + 4096);
};

// The 32 words laid out one call each, as the game lays them out; with `no_text` each call is
// given no bytes, which leaves what the calls cost by themselves.
void geometry_words(benchmark::State& state, u32 font, bool no_text)
{
    GeometrySetup s;
    u64 glyphs = 0;
    for (const std::string& w : words()) glyphs += glyphs_of(w);
    for (auto _ : state) {
        u8* v = s.vertices.data();
        u8* i = s.indices.data();
        u32 first = 0;
        for (const std::string& w : words()) {
            u32 n = gl_text_geometry((const u8*)w.data(), no_text ? 0 : w.size(), 100, 200,
                                     codepoint_invalid, s.atlas, font, v, i, first, s.color,
                                     s.format);
            v += 4 * 32 * n;
            i += 5 * 4 * n;
            first += 4 * n;
        }
        benchmark::ClobberMemory();
    }
    per_glyph(state, glyphs);
}

void BM_Geometry(benchmark::State& state)
{
    u32 font = (u32)state.range(0);
    if (state.range(1) == 0) {
        geometry_words(state, font, false);
        return;
    }
    GeometrySetup s;
    const std::string& text = long_text();
    for (auto _ : state) {
        u32 n = gl_text_geometry((const u8*)text.data(), text.size(), 0, 1000, codepoint_invalid,
                                 s.atlas, font, s.vertices.data(), s.indices.data(), 0, s.color,
                                 s.format);
        benchmark::DoNotOptimize(n);
        benchmark::ClobberMemory();
    }
    per_glyph(state, glyphs_of(text));
}

// The word calls without their glyphs, counted per glyph of the words: the share of the word
// row that no glyph loop can reach.
void BM_GeometryCallsAlone(benchmark::State& state)
{
    geometry_words(state, 0, true);
}

// A write-only pass of the geometry's 148 bytes per glyph (four 32-byte vertices and five
// 32-bit indices) over `glyphs` glyphs, timed: the floor for laying out as many.
void write_floor(benchmark::State& state, u64 glyphs)
{
    std::vector<u8> vertices(4 * 32 * glyphs + 4096), indices(5 * 4 * glyphs + 4096);
    for (auto _ : state) {
        f32* v = (f32*)vertices.data();
        u32* ix = (u32*)indices.data();
        for (u64 g = 0; g < glyphs; g++) {
            for (u32 k = 0; k < 32; k++) v[k] = (f32)k;
            for (u32 k = 0; k < 5; k++) ix[k] = (u32)(4 * g + k);
            v += 32;
            ix += 5;
        }
        benchmark::ClobberMemory();
    }
}

// The floor for the geometry of the 40,000-byte text.
void BM_GeometryWriteFloor(benchmark::State& state)
{
    u64 glyphs = glyphs_of(long_text());
    write_floor(state, glyphs);
    per_glyph(state, glyphs);
}

struct FontFiles {
    data_t mono, sans;
};

// Reads, builds the tables and bakes: the whole start-up cost of the atlas.
void BM_AtlasCreate(benchmark::State& state)
{
    for (auto _ : state) {
        i32 error = 0;
        gl_font_atlas_t* atlas = gl_font_atlas_create_from_files(
            DATA_LITERAL(TEXT_MONO_PATH), DATA_LITERAL(TEXT_SANS_PATH), pixel_size, &error);
        if (error || !atlas) {
            state.SkipWithError("atlas build failed");
            break;
        }
        state.PauseTiming();
        // The program keeps these for its life; the benchmark gives them back.
        for (u32 f = 0; f < 2; f++)
            os_memory_release(atlas->fonts[f].file.bytes, atlas->fonts[f].file.reserved);
        os_memory_release(atlas->memory.bytes, atlas->memory.reserved);
        state.ResumeTiming();
    }
}

// Tables and bake on fonts already read and parsed (gl_font_atlas_build rewinds its arena).
void BM_AtlasBuild(benchmark::State& state)
{
    gl_font_atlas_t* atlas = text_test_atlas();
    for (auto _ : state) {
        i32 error = 0;
        gl_font_atlas_build(atlas, &error);
        if (error) state.SkipWithError("atlas build failed");
    }
}

// The bake alone: packing and rasterising into a bitmap taken again where the last one was.
void BM_AtlasBake(benchmark::State& state)
{
    gl_font_atlas_t* atlas = text_test_atlas();
    for (auto _ : state) {
        atlas->memory.used -= atlas->bitmap.used;
        i32 error = 0;
        gl_font_atlas_bake(atlas, &error);
        if (error) state.SkipWithError("atlas bake failed");
    }
}

// A font of about 1 KB whose 'A' is a triangle under 8 levels of composites naming the level
// below k times: with k = 8 a tree of 8^8 leaves, which the check refuses (33) after looking at
// each of the 10 records once; with k = 1 a chain of 9 records, added, built and baked. Both
// are the whole add, build and bake of a one-code-point font on a fresh 1 MiB block.
void BM_CompositeFont(benchmark::State& state)
{
    u32 k = (u32)state.range(0);
    std::vector<u8> file = tiny_font_composite_tree(8, k);
    std::vector<u8> block(0x100000);
    i32 expected = k == 1 ? 0 : 33;
    for (auto _ : state) {
        data_t memory = {block.size(), 0, block.data()};
        gl_font_atlas_t* atlas = (gl_font_atlas_t*)data_alloc(&memory, sizeof(gl_font_atlas_t), 8);
        memset(atlas, 0, sizeof(*atlas));
        atlas->memory = memory;
        u32 codepoints[1] = {'A'};
        i32 error = 0;
        gl_font_add(atlas, data_t{file.size(), file.size(), file.data()}, 14, codepoints, 1, 0,
                    DATA_LITERAL("tree.ttf"), &error);
        gl_font_atlas_build(atlas, &error);
        if (error != expected) {
            state.SkipWithError("the composite font was not refused or baked as expected");
            break;
        }
    }
    state.counters["bytes"] = (double)file.size();
}

// Kerning tables (GPOS) that grow: add and build of the tiny font with the program's 193 code
// points ('A' is glyph 1, the rest glyph 0) on a fresh 1 MiB block. Shapes:
//   0  n lookup-list entries naming one lookup of n entries naming one class-based subtable
//      whose coverage has n ranges of every glyph (the shape that once took seconds at 400);
//   1  one lookup of n pair-set subtables that every row walks to the end (each finds nothing);
//   2  n subtables all naming one pair set of 1,000 pairs: the work grows with n x rows x
//      columns until the budget refuses the font (33), past n = 4.
// The time per byte of font stays flat as n doubles (linear), and a refused font costs at most
// the budget's worth of work.
std::vector<u8> kerning_font(u32 shape, u32 n)
{
    std::vector<u8> gpos = shape == 0 ? tiny_gpos_repeated(n, n, n, true, -50)
                         : shape == 1 ? tiny_gpos_pair_sets(n, 2, 0)
                                      : tiny_gpos_shared_set(n, 1000);
    return tiny_font_of({tiny_glyph({{0, 0, true}, {100, 0, true}, {50, 100, true}}, {2})}, 1, 0, &gpos);
}

void BM_KerningTable(benchmark::State& state)
{
    u32 shape = (u32)state.range(0), n = (u32)state.range(1);
    std::vector<u8> file = kerning_font(shape, n);
    std::vector<u8> block(0x100000);
    std::vector<u32> codepoints(gl_default_codepoints, gl_default_codepoints + gl_default_codepoint_count);
    i32 error = 0;
    for (auto _ : state) {
        data_t memory = {block.size(), 0, block.data()};
        gl_font_atlas_t* atlas = (gl_font_atlas_t*)data_alloc(&memory, sizeof(gl_font_atlas_t), 8);
        memset(atlas, 0, sizeof(*atlas));
        atlas->memory = memory;
        error = 0;
        gl_font_add(atlas, data_t{file.size(), file.size(), file.data()}, 14, codepoints.data(),
                    (u32)codepoints.size(), 0, DATA_LITERAL("kerning.ttf"), &error);
        gl_font_atlas_build(atlas, &error);
        if (error != 0 && error != 33) {
            state.SkipWithError("the kerning font was neither built nor refused as no usable font");
            break;
        }
    }
    state.counters["bytes"] = (double)file.size();
    state.counters["refused"] = error == 33;
}

// The sizes each shape runs at: shape 2 reaches the budget between 4 and 8.
std::vector<u32> kerning_sizes(u32 shape)
{
    if (shape == 2) return {2, 4, 8, 16, 32, 1600};
    return {100, 200, 400, 800, 1600};
}

void kerning_args(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"shape", "n"});
    for (u32 shape : {0u, 1u, 2u})
        for (u32 n : kerning_sizes(shape)) b->Args({shape, n});
}

const u64 host_frame_poem = 2000;

// The game as the host frame benchmarks run it, set up once: started on the render layer's
// recorder, with the 32 words and a poem of host_frame_poem bytes; null when it cannot start.
// `glyphs` is what one frame lays out (words and the visible poem), counted from the text
// batch's draw.
struct HostFrame {
    gl_fixture_t fixture;
    game_loop_t loop;
    u64 glyphs;
};

HostFrame* host_frame()
{
    static HostFrame frame;
    static int ready = -1;
    if (ready >= 0) return ready ? &frame : nullptr;
    ready = 0;
    if (!game_fixture_start(&frame.fixture, 0)) return nullptr;
    recorder.scribble = 0;  // a driver hands out mapped memory as it is
    scripted_window_reset();
    for (u32 i = 0; game.poem.used < host_frame_poem; ++i) poem_append(8 + i % dic_random_count);
    game.poem.used = host_frame_poem;
    frame.fixture.window.mouse_x = 5;  // over no word
    frame.fixture.window.mouse_y = 5;
    frame.fixture.window.running = 1;
    frame.loop = {&frame.fixture.window, &frame.fixture.gl, &frame.fixture.error, nullptr, nullptr,
                  0, 0};
    recorder_clear_calls();
    if (!game_frame(&frame.loop)) return nullptr;
    // Text quads take 5 indices each (4 vertices and the strip cut) in the 32-byte layout.
    u32 stride = 0;
    frame.glyphs = 0;
    for (u32 c = 0; c < recorder.call_count && c < recorder_max_calls; c++) {
        const recorder_call_t& call = recorder.calls[c];
        if (call.kind == rk_bind_batch) stride = call.u[0];
        if (call.kind == rk_draw_indexed && stride == 32) frame.glyphs += call.u[0] / 5;
    }
    recorder_clear_calls();
    ready = frame.glyphs > 0;
    return ready ? &frame : nullptr;
}

// One host frame of the game (game_frame: pump, update, record, submit) with the 32 words and a
// 2,000-byte poem, on the render layer's recorder: the frame's CPU time without the device.
void BM_HostFrame(benchmark::State& state)
{
    HostFrame* frame = host_frame();
    if (!frame) {
        state.SkipWithError("no font atlas or batch, or no frame drawn");
        return;
    }
    for (auto _ : state) {
        if (!game_frame(&frame->loop)) {
            state.SkipWithError("a frame was not drawn");
            break;
        }
        recorder_clear_calls();
    }
    state.counters["glyphs"] = (double)frame->glyphs;
}
BENCHMARK(BM_HostFrame)->ArgNames({"poem"})->Arg(host_frame_poem)->Unit(benchmark::kMicrosecond);

// The frame's own write floor: the write-only pass over as many glyphs as one host frame lays
// out, into buffers of that size (which stay in the processor's second-level cache, as the
// frame's mapped memory does here).
void BM_HostFrameWriteFloor(benchmark::State& state)
{
    HostFrame* frame = host_frame();
    if (!frame) {
        state.SkipWithError("no font atlas or batch, or no frame drawn");
        return;
    }
    write_floor(state, frame->glyphs);
    state.counters["glyphs"] = (double)frame->glyphs;
}
BENCHMARK(BM_HostFrameWriteFloor)->Unit(benchmark::kMicrosecond);

#ifdef QUEN_BENCH_IMGUI
ImFont* imgui_font()
{
    static ImFont* font;
    if (!font) {
        ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        font = io.Fonts->AddFontFromFileTTF(TEXT_MONO_PATH, (float)pixel_size);
        unsigned char* pixels;
        int w, h;
        io.Fonts->GetTexDataAsAlpha8(&pixels, &w, &h);
        io.DisplaySize = ImVec2(1920, 1080);
        io.DeltaTime = 1.0f / 60.0f;
        ImGui::NewFrame();
    }
    return font;
}

void BM_ImGuiCalcTextSize(benchmark::State& state)
{
    ImFont* font = imgui_font();
    bool word_list = state.range(0) == 0;
    u64 glyphs = 0;
    if (word_list) {
        for (const std::string& w : words()) glyphs += glyphs_of(w);
        for (auto _ : state) {
            for (const std::string& w : words()) {
                ImVec2 size = font->CalcTextSizeA((float)pixel_size, FLT_MAX, 0, w.data(), w.data() + w.size());
                benchmark::DoNotOptimize(size);
            }
        }
    } else {
        const std::string& text = long_text();
        glyphs = glyphs_of(text);
        for (auto _ : state) {
            ImVec2 size = font->CalcTextSizeA((float)pixel_size, FLT_MAX, 0, text.data(), text.data() + text.size());
            benchmark::DoNotOptimize(size);
        }
    }
    per_glyph(state, glyphs);
}

void BM_ImGuiAddText(benchmark::State& state)
{
    ImFont* font = imgui_font();
    bool word_list = state.range(0) == 0;
    ImDrawList list(ImGui::GetDrawListSharedData());
    u64 glyphs = 0;
    const std::string& text = long_text();
    if (word_list)
        for (const std::string& w : words()) glyphs += glyphs_of(w);
    else
        glyphs = glyphs_of(text);
    for (auto _ : state) {
        list._ResetForNewFrame();
        list.Flags |= ImDrawListFlags_AllowVtxOffset;
        // Nothing is clipped away: every glyph is laid out, as ours are.
        list.PushClipRect(ImVec2(-1e9f, -1e9f), ImVec2(1e9f, 1e9f));
        list.PushTextureID(font->ContainerAtlas->TexID);
        if (word_list) {
            for (const std::string& w : words())
                list.AddText(font, (float)pixel_size, ImVec2(100, 200), 0xFFFFFFFF, w.data(), w.data() + w.size());
        } else {
            list.AddText(font, (float)pixel_size, ImVec2(0, 0), 0xFFFFFFFF, text.data(), text.data() + text.size());
        }
        benchmark::DoNotOptimize(list.VtxBuffer.Data);
        benchmark::ClobberMemory();
    }
    per_glyph(state, glyphs);
}
// One ImGui atlas build of both files with the program's code points and the given oversampling.
bool imgui_atlas_build(ImFontAtlas* atlas, const ImFontConfig* config, const ImWchar* ranges,
                       u64* glyphs)
{
    ImFont* mono = atlas->AddFontFromFileTTF(TEXT_MONO_PATH, (float)pixel_size, config, ranges);
    ImFont* sans = atlas->AddFontFromFileTTF(TEXT_SANS_PATH, (float)pixel_size, config, ranges);
    if (!mono || !sans || !atlas->Build()) return false;
    *glyphs = (u64)(mono->Glyphs.Size + sans->Glyphs.Size);
    return true;
}

// ImGui's whole atlas build as the game's start-up needs it: both files read, parsed, packed
// and rasterised with the given oversampling, into a fresh atlas each time. ImGui builds no
// kerning tables; ours come on top of the same work. Debian's libimgui.a leaves the stb_truetype
// calls to the program, so both sides run the one copy of the library that text/stb.cpp compiles.
//
// The memory a build touches costs as much as the build itself on this machine (a first touch
// of a page is a fault), so the benchmark says which memory ImGui gets:
//   fresh_memory:1  pages never touched, as at start-up and as ours get them every time (our
//                   atlas takes a new block from the system and gives it back): glibc is made
//                   to give its free pages back (malloc_trim) after each build, outside the time;
//   fresh_memory:0  a warm heap: each timed build reuses the pages an untimed build just freed
//                   (main fixes glibc's thresholds so that it keeps them).
void BM_ImGuiAtlasBuild(benchmark::State& state)
{
    // The program's code point set as inclusive ranges, sorted, zero-terminated.
    static std::vector<ImWchar> ranges;
    if (ranges.empty()) {
        std::vector<u32> set(gl_default_codepoints, gl_default_codepoints + gl_default_codepoint_count);
        std::sort(set.begin(), set.end());
        for (size_t i = 0; i < set.size(); i++) {
            if (i == 0 || set[i] != set[i - 1] + 1) {
                ranges.push_back((ImWchar)set[i]);
                ranges.push_back((ImWchar)set[i]);
            } else {
                ranges.back() = (ImWchar)set[i];
            }
        }
        ranges.push_back(0);
    }
    ImFontConfig config;
    config.OversampleH = (int)state.range(0);
    config.OversampleV = (int)state.range(1);
    config.PixelSnapH = false;
    bool fresh = state.range(2) != 0;
    u64 glyphs = 0;
    for (auto _ : state) {
        if (!fresh) {
            state.PauseTiming();
            bool built;
            {
                ImFontAtlas warm_up;
                built = imgui_atlas_build(&warm_up, &config, ranges.data(), &glyphs);
            }
            state.ResumeTiming();
            if (!built) {
                state.SkipWithError("ImGui atlas build failed");
                break;
            }
        }
        {
            ImFontAtlas atlas;
            if (!imgui_atlas_build(&atlas, &config, ranges.data(), &glyphs)) {
                state.SkipWithError("ImGui atlas build failed");
                break;
            }
            benchmark::DoNotOptimize(atlas.TexPixelsAlpha8);
            state.PauseTiming();
        }
        if (fresh) malloc_trim(0);
        state.ResumeTiming();
    }
    state.counters["glyphs"] = (double)glyphs;
}
BENCHMARK(BM_ImGuiAtlasBuild)
    ->ArgNames({"oversample_h", "oversample_v", "fresh_memory"})
    ->Args({2, 2, 1})
    ->Args({2, 2, 0})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImGuiCalcTextSize)->ArgNames({"long"})->Arg(0)->Arg(1);
BENCHMARK(BM_ImGuiAddText)->ArgNames({"long"})->Arg(0)->Arg(1);
#endif

}  // namespace

BENCHMARK(BM_Measure)->ArgNames({"font", "long"})->Args({0, 0})->Args({1, 0})->Args({0, 1})->Args({1, 1});
BENCHMARK(BM_Geometry)->ArgNames({"font", "long"})->Args({0, 0})->Args({1, 0})->Args({0, 1})->Args({1, 1});
BENCHMARK(BM_GeometryWriteFloor);
BENCHMARK(BM_GeometryCallsAlone);
BENCHMARK(BM_AtlasCreate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AtlasBuild)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AtlasBake)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompositeFont)->ArgNames({"k"})->Arg(8)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KerningTable)->Apply(kerning_args)->Unit(benchmark::kMillisecond);

namespace {

// Prints the runs as usual and keeps each one's CPU time per iteration (ns) or its ns per glyph.
struct SummaryReporter : benchmark::ConsoleReporter {
    std::map<std::string, std::vector<double>> values;
    std::map<std::string, bool> refused;
    void ReportRuns(const std::vector<Run>& runs) override
    {
        benchmark::ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
            auto glyph = run.counters.find("ns_per_glyph");
            double v = glyph != run.counters.end()
                           ? (double)glyph->second * 1e9
                           : run.GetAdjustedCPUTime() / benchmark::GetTimeUnitMultiplier(run.time_unit) * 1e9;
            values[run.benchmark_name()].push_back(v);
            auto refused = run.counters.find("refused");
            if (refused != run.counters.end()) this->refused[run.benchmark_name()] = (double)refused->second != 0;
        }
    }
    // The median of the repetitions of one benchmark, or a negative value when it did not run.
    double median(const std::string& name)
    {
        auto it = values.find(name);
        if (it == values.end() || it->second.empty()) return -1;
        std::vector<double> v = it->second;
        std::sort(v.begin(), v.end());
        size_t n = v.size();
        return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    }
};

void summary_row(SummaryReporter& r, const char* what, const char* ours, const char* peer,
                 double target, const char* unit)
{
    double a = r.median(ours), b = r.median(peer);
    if (a < 0 || b < 0) {
        printf("%-34s %12s %12s %8s   (not run)\n", what, "", "", "");
        return;
    }
    double scale = strcmp(unit, "ms") == 0 ? 1e-6 : strcmp(unit, "us") == 0 ? 1e-3 : 1.0;
    double ratio = a / b;
    if (target <= 0) {  // a reference row: no target
        printf("%-34s %9.3f %-2s %9.3f %-2s %7.2fx  (reference)\n", what, a * scale, unit,
               b * scale, unit, ratio);
        return;
    }
    printf("%-34s %9.3f %-2s %9.3f %-2s %7.2fx  <= %.2fx  %s\n", what, a * scale, unit, b * scale,
           unit, ratio, target, ratio <= target ? "ok" : "MISSED");
}

}  // namespace

int main(int argc, char** argv)
{
#ifdef QUEN_BENCH_IMGUI
    // glibc gives freed memory back to the system by thresholds that move with the allocations
    // seen so far, so whether ImGui's next atlas build found warm pages depended on what ran
    // before it. Fixed thresholds keep freed memory for reuse: the warm-heap build is warm every
    // time, and the fresh-memory build gives its pages back itself (malloc_trim).
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
#endif
    // Repetitions run interleaved in random order unless the command line says otherwise: this
    // machine's speed changes from one period to the next, and a ratio of two benchmarks run
    // minutes apart measured the periods as much as the code.
    std::vector<char*> args(argv, argv + argc);
    static char interleave[] = "--benchmark_enable_random_interleaving=true";
    bool chosen = false;
    for (int i = 1; i < argc; i++)
        chosen |= strncmp(argv[i], "--benchmark_enable_random_interleaving", 38) == 0;
    if (!chosen) args.insert(args.begin() + 1, interleave);
    int count = (int)args.size();
    args.push_back(nullptr);
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printf("\n%-34s %12s %12s %8s   %s\n", "ours against the peer (CPU time)", "ours", "peer",
           "ratio", "target");
    summary_row(reporter, "atlas, both on fresh memory", "BM_AtlasCreate",
                "BM_ImGuiAtlasBuild/oversample_h:2/oversample_v:2/fresh_memory:1", 1.5, "ms");
    summary_row(reporter, "atlas, ImGui on a warm heap", "BM_AtlasCreate",
                "BM_ImGuiAtlasBuild/oversample_h:2/oversample_v:2/fresh_memory:0", 0, "ms");
    summary_row(reporter, "geometry, 32 words, monospace", "BM_Geometry/font:0/long:0",
                "BM_ImGuiAddText/long:0", 0.5, "ns");
    summary_row(reporter, "geometry, 40,000 bytes, monospace", "BM_Geometry/font:0/long:1",
                "BM_ImGuiAddText/long:1", 0.5, "ns");
    summary_row(reporter, "geometry, 32 words, to the floor", "BM_Geometry/font:0/long:0",
                "BM_GeometryWriteFloor", 1.5, "ns");
    summary_row(reporter, "geometry, 40,000 bytes, to floor", "BM_Geometry/font:0/long:1",
                "BM_GeometryWriteFloor", 1.5, "ns");
    summary_row(reporter, "word calls alone, to the words", "BM_GeometryCallsAlone",
                "BM_Geometry/font:0/long:0", 0, "ns");
    summary_row(reporter, "measure, 32 words, monospace", "BM_Measure/font:0/long:0",
                "BM_ImGuiCalcTextSize/long:0", 1.0, "ns");
    summary_row(reporter, "measure, 40,000 bytes, monospace", "BM_Measure/font:0/long:1",
                "BM_ImGuiCalcTextSize/long:1", 1.0, "ns");
    double frame = reporter.median("BM_HostFrame/poem:2000");
    if (frame >= 0)
        printf("%-34s %9.3f us %12s %8s   <= 5 us  %s\n", "host frame, 2,000-byte poem", frame * 1e-3,
               "", "", frame * 1e-3 <= 5.0 ? "ok" : "MISSED");
    summary_row(reporter, "host frame to its write floor", "BM_HostFrame/poem:2000",
                "BM_HostFrameWriteFloor", 0, "us");
    // Kerning tables as they grow: add + build time against the font's size.
    printf("\n%-34s %8s %10s %12s\n", "kerning table (add + build)", "bytes", "ms", "us per KB");
    for (u32 shape : {0u, 1u, 2u}) {
        for (u32 n : kerning_sizes(shape)) {
            char name[64];
            snprintf(name, sizeof(name), "BM_KerningTable/shape:%u/n:%u", shape, n);
            double ns = reporter.median(name);
            if (ns < 0) continue;
            u64 bytes = kerning_font(shape, n).size();
            char what[64];
            snprintf(what, sizeof(what), "shape %u, n = %u%s", shape, n,
                     reporter.refused[name] ? " (refused)" : "");
            printf("%-34s %8llu %10.3f %12.2f\n", what, (unsigned long long)bytes, ns * 1e-6,
                   ns * 1e-3 / ((double)bytes / 1024.0));
        }
    }
    benchmark::Shutdown();
    return 0;
}
