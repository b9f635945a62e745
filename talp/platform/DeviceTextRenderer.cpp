#include "talp/platform/DeviceTextRenderer.h"

#include "talp/foundation/ThreadStart.h"

#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>
#include <sys/resource.h>

#include <atomic>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace talp {

namespace {

// A face found in fontconfig's list, in the terms Pango asks for.
struct InstalledFace
{
    std::string family;
    std::string style;
    int weight = FC_WEIGHT_REGULAR;
    int slant = FC_SLANT_ROMAN;
    int width = FC_WIDTH_NORMAL;
};

std::string stringOf(FcPattern* pattern, const char* object)
{
    FcChar8* value = nullptr;
    if (FcPatternGetString(pattern, object, 0, &value) != FcResultMatch || !value) return std::string();
    return reinterpret_cast<const char*>(value);
}

int intOf(FcPattern* pattern, const char* object, int fallback)
{
    int value = 0;
    return FcPatternGetInteger(pattern, object, 0, &value) == FcResultMatch ? value : fallback;
}

// How far a face is from the upright regular face of its family.
int distanceFromRegular(const InstalledFace& face)
{
    return std::abs(face.weight - FC_WEIGHT_REGULAR) + std::abs(face.slant - FC_SLANT_ROMAN) +
           std::abs(face.width - FC_WIDTH_NORMAL);
}

// Names are looked up as the platform's font-by-name does: a PostScript name
// ("DejaVuSans-Bold"), a full name ("DejaVu Sans Bold") or a family ("DejaVu Sans").
bool listFace(const std::string& name, InstalledFace* out)
{
    static const char* const objects[] = {FC_POSTSCRIPT_NAME, FC_FULLNAME, FC_FAMILY};
    for (int kind = 0; kind < 3; ++kind) {
        const char* object = objects[kind];
        const bool byFamily = kind == 2;
        FcPattern* pattern = FcPatternCreate();
        FcObjectSet* wanted = FcObjectSetBuild(FC_FAMILY, FC_STYLE, FC_WEIGHT, FC_SLANT, FC_WIDTH, nullptr);
        if (!pattern || !wanted) {
            if (pattern) FcPatternDestroy(pattern);
            if (wanted) FcObjectSetDestroy(wanted);
            return false;
        }
        FcPatternAddString(pattern, object, reinterpret_cast<const FcChar8*>(name.c_str()));
        FcFontSet* set = FcFontList(nullptr, pattern, wanted);
        FcObjectSetDestroy(wanted);
        FcPatternDestroy(pattern);
        if (!set) continue;
        bool found = false;
        for (int i = 0; i < set->nfont; ++i) {
            InstalledFace face;
            face.family = stringOf(set->fonts[i], FC_FAMILY);
            if (face.family.empty()) continue;
            face.style = stringOf(set->fonts[i], FC_STYLE);
            face.weight = intOf(set->fonts[i], FC_WEIGHT, FC_WEIGHT_REGULAR);
            face.slant = intOf(set->fonts[i], FC_SLANT, FC_SLANT_ROMAN);
            face.width = intOf(set->fonts[i], FC_WIDTH, FC_WIDTH_NORMAL);
            // A family name means its regular face; the listing order is the file system's.
            if (!found || distanceFromRegular(face) < distanceFromRegular(*out)) *out = face;
            found = true;
            if (!byFamily) break;
        }
        FcFontSetDestroy(set);
        if (found) return true;
    }
    return false;
}

// Listing the fonts costs far more than rendering a short label, and a screen of labels
// names a handful of fonts, so each name is listed once (misses too) for the process.
bool lookUpFace(const std::string& name, InstalledFace* out)
{
    if (name.empty()) return false;
    struct Entry
    {
        bool found;
        InstalledFace face;
    };
    static std::mutex mutex;
    static std::unordered_map<std::string, Entry> known;
    {
        std::lock_guard<std::mutex> lock(mutex);
        auto it = known.find(name);
        if (it != known.end()) {
            if (it->second.found) *out = it->second.face;
            return it->second.found;
        }
    }
    InstalledFace face;
    const bool found = listFace(name, &face);
    std::lock_guard<std::mutex> lock(mutex);
    known.emplace(name, Entry{found, face});
    if (found) *out = face;
    return found;
}

PangoStretch stretchOf(int fcWidth)
{
    static const struct
    {
        int width;
        PangoStretch stretch;
    } table[] = {
        {FC_WIDTH_ULTRACONDENSED, PANGO_STRETCH_ULTRA_CONDENSED},
        {FC_WIDTH_EXTRACONDENSED, PANGO_STRETCH_EXTRA_CONDENSED},
        {FC_WIDTH_CONDENSED, PANGO_STRETCH_CONDENSED},
        {FC_WIDTH_SEMICONDENSED, PANGO_STRETCH_SEMI_CONDENSED},
        {FC_WIDTH_NORMAL, PANGO_STRETCH_NORMAL},
        {FC_WIDTH_SEMIEXPANDED, PANGO_STRETCH_SEMI_EXPANDED},
        {FC_WIDTH_EXPANDED, PANGO_STRETCH_EXPANDED},
        {FC_WIDTH_EXTRAEXPANDED, PANGO_STRETCH_EXTRA_EXPANDED},
        {FC_WIDTH_ULTRAEXPANDED, PANGO_STRETCH_ULTRA_EXPANDED},
    };
    PangoStretch best = PANGO_STRETCH_NORMAL;
    int bestDistance = INT_MAX;
    for (const auto& row : table) {
        int d = std::abs(row.width - fcWidth);
        if (d < bestDistance) {
            bestDistance = d;
            best = row.stretch;
        }
    }
    return best;
}

PangoFontDescription* describe(const InstalledFace& face, int pixelSize)
{
    PangoFontDescription* desc = pango_font_description_new();
    pango_font_description_set_family(desc, face.family.c_str());
    pango_font_description_set_weight(desc, PangoWeight(int(std::lround(FcWeightToOpenTypeDouble(face.weight)))));
    pango_font_description_set_style(desc, face.slant == FC_SLANT_ITALIC    ? PANGO_STYLE_ITALIC
                                           : face.slant == FC_SLANT_OBLIQUE ? PANGO_STYLE_OBLIQUE
                                                                            : PANGO_STYLE_NORMAL);
    pango_font_description_set_stretch(desc, stretchOf(face.width));
    pango_font_description_set_absolute_size(desc, double(pixelSize) * PANGO_SCALE);
    return desc;
}

int pangoUnits(unsigned pixels)
{
    return (pixels == 0 || pixels > unsigned(INT_MAX / PANGO_SCALE)) ? -1 : int(pixels) * PANGO_SCALE;
}

} // namespace

struct DeviceTextRenderer::Impl
{
    PangoContext* context = nullptr;
    PangoLayout* layout = nullptr;
};

namespace {

// Only a user's limit refuses threads as a rule: a small thread count, or an address space
// that thread stacks may not fit in. Read once; without one no text pays for the check.
bool threadsMayBeRefused()
{
    static const bool limited = [] {
        struct rlimit threads, space;
        return (getrlimit(RLIMIT_NPROC, &threads) == 0 && threads.rlim_cur != RLIM_INFINITY &&
                threads.rlim_cur < 4096) ||
               (getrlimit(RLIMIT_AS, &space) == 0 && space.rlim_cur != RLIM_INFINITY);
    }();
    return limited;
}

} // namespace

bool DeviceTextRenderer::canStart(std::string* why)
{
    if (!threadsMayBeRefused()) return true;
    // Two threads that run at once now leave room for the library's own a moment later.
    std::atomic<bool> released{false};
    std::thread first = tryStartThread(why, [&released] {
        while (!released.load(std::memory_order_acquire))
            std::this_thread::yield();
    });
    if (!first.joinable()) return false;
    std::thread second = tryStartThread(why, [] {});
    released.store(true, std::memory_order_release);
    first.join();
    if (!second.joinable()) return false;
    second.join();
    return true;
}

DeviceTextRenderer::DeviceTextRenderer() : _impl(new Impl)
{
    // The font map is Pango's per-thread default, so renderers on different threads do not meet.
    _impl->context = pango_font_map_create_context(pango_cairo_font_map_get_default());
    // Grey antialiasing for alpha textures, and glyphs placed where their metrics put
    // them, not snapped to the pixel grid.
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    pango_cairo_context_set_font_options(_impl->context, options);
    cairo_font_options_destroy(options);
    pango_context_set_round_glyph_positions(_impl->context, FALSE);

    _impl->layout = pango_layout_new(_impl->context);
    // Left means left, whatever the script of the text.
    pango_layout_set_auto_dir(_impl->layout, FALSE);
    // Word boundaries first; a word longer than a line is broken between characters.
    pango_layout_set_wrap(_impl->layout, PANGO_WRAP_WORD_CHAR);
}

DeviceTextRenderer::~DeviceTextRenderer()
{
    if (_impl->layout) g_object_unref(_impl->layout);
    if (_impl->context) g_object_unref(_impl->context);
    delete _impl;
}

std::string DeviceTextRenderer::findInstalledFont(const std::string& name)
{
    InstalledFace face;
    if (!lookUpFace(name, &face)) return std::string();
    return face.style.empty() ? face.family : face.family + " " + face.style;
}

bool DeviceTextRenderer::setFont(const std::string& name, int pixelSize)
{
    if (pixelSize <= 0) return false;
    InstalledFace face;
    if (!lookUpFace(name, &face)) face.family = "sans-serif";
    PangoFontDescription* desc = describe(face, pixelSize);
    PangoFont* font = pango_font_map_load_font(pango_context_get_font_map(_impl->context), _impl->context, desc);
    if (!font && face.family != "sans-serif") {
        pango_font_description_free(desc);
        desc = describe(InstalledFace{"sans-serif", "", FC_WEIGHT_REGULAR, FC_SLANT_ROMAN, FC_WIDTH_NORMAL}, pixelSize);
        font = pango_font_map_load_font(pango_context_get_font_map(_impl->context), _impl->context, desc);
    }
    if (!font) {
        pango_font_description_free(desc);
        return false;
    }
    g_object_unref(font);
    pango_layout_set_font_description(_impl->layout, desc);
    pango_font_description_free(desc);
    return true;
}

bool DeviceTextRenderer::setText(const char* utf8)
{
    if (!utf8 || !g_utf8_validate(utf8, -1, nullptr)) return false;
    pango_layout_set_text(_impl->layout, utf8, -1);
    return true;
}

void DeviceTextRenderer::measure(unsigned maxWidth, unsigned maxHeight, double* width, double* height)
{
    PangoLayout* layout = _impl->layout;
    pango_layout_set_alignment(layout, PANGO_ALIGN_LEFT);
    pango_layout_set_width(layout, pangoUnits(maxWidth));
    // Lines that do not fit the height are left out, the last visible one truncated.
    const int limit = pangoUnits(maxHeight);
    pango_layout_set_height(layout, limit);
    pango_layout_set_ellipsize(layout, limit > 0 ? PANGO_ELLIPSIZE_END : PANGO_ELLIPSIZE_NONE);
    PangoRectangle logical;
    pango_layout_get_extents(layout, nullptr, &logical);
    // The extent lies within the constraint: at least one line is always laid out,
    // and a glyph wider than the width is not broken further.
    *width = double(logical.width) / PANGO_SCALE;
    *height = double(logical.height) / PANGO_SCALE;
    if (maxWidth > 0 && *width > maxWidth) *width = maxWidth;
    if (maxHeight > 0 && *height > maxHeight) *height = maxHeight;
}

int DeviceTextRenderer::measuredLines() const
{
    return pango_layout_get_line_count(_impl->layout);
}

bool DeviceTextRenderer::draw(unsigned char* rgba, int width, int height, double top, Align align, const Pen& fill,
                              double strokeWidth, const Pen& stroke)
{
    if (!rgba || width <= 0 || height <= 0 || cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, width) != width * 4)
        return false;
    cairo_surface_t* surface = cairo_image_surface_create_for_data(rgba, CAIRO_FORMAT_ARGB32, width, height, width * 4);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return false;
    }
    cairo_t* cr = cairo_create(surface);
    PangoLayout* layout = _impl->layout;
    pango_cairo_update_context(cr, _impl->context);
    pango_layout_context_changed(layout);
    pango_layout_set_width(layout, pangoUnits(unsigned(width)));
    pango_layout_set_height(layout, -1);
    pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_NONE);
    pango_layout_set_alignment(layout, align == Align::Right    ? PANGO_ALIGN_RIGHT
                                       : align == Align::Centre ? PANGO_ALIGN_CENTER
                                                                : PANGO_ALIGN_LEFT);

    if (strokeWidth > 0) {
        cairo_move_to(cr, 0, top);
        pango_cairo_layout_path(cr, layout);
        cairo_set_source_rgb(cr, stroke.r / 255.0, stroke.g / 255.0, stroke.b / 255.0);
        cairo_set_line_width(cr, strokeWidth);
        cairo_stroke(cr);
    }
    cairo_move_to(cr, 0, top);
    cairo_set_source_rgb(cr, fill.r / 255.0, fill.g / 255.0, fill.b / 255.0);
    pango_cairo_show_layout(cr, layout);

    const bool ok = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    cairo_surface_destroy(surface);
    if (!ok) return false;

    // Cairo keeps each pixel as one native-endian word 0xAARRGGBB; textures want the bytes R, G, B, A.
    const size_t count = size_t(width) * size_t(height);
    for (size_t i = 0; i < count; ++i) {
        unsigned char* p = rgba + i * 4;
        uint32_t word;
        std::memcpy(&word, p, 4);
        p[0] = (unsigned char)(word >> 16);
        p[1] = (unsigned char)(word >> 8);
        p[2] = (unsigned char)word;
        p[3] = (unsigned char)(word >> 24);
    }
    return true;
}

} // namespace talp
