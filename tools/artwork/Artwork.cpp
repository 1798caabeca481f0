// Draws the control panel's images: the two backgrounds, the frame sheets of
// the combo boxes, the popup menu and the slider track, the product wordmark
// and picture, and the hardware and streaming indicators in their off and on
// states. Every image is drawn at its small size and, for the large skin, at
// twice that scale, so the two skins show the same artwork.
//
// Usage: velmora_artwork <output folder>
// The output is deterministic (no fonts: the wordmark is drawn from strokes),
// so running it again reproduces the committed files byte for byte on the same
// Cairo build.
#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

struct Colour {
    double r, g, b, a = 1.0;
};

constexpr Colour Rgb(unsigned rgb, double alpha = 1.0)
{
    return {((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0, alpha};
}

// The panel's palette. The red is the skin's "CorvaneRed" colorizer.
constexpr Colour kRed = Rgb(0xCC1F3E);
constexpr Colour kGreen = Rgb(0x2EAA4A);
constexpr Colour kIconOff = Rgb(0x8E9196);
constexpr Colour kInk = Rgb(0x3A3C41);
constexpr Colour kFrame = Rgb(0x9A9DA3);
constexpr Colour kWhite = Rgb(0xFFFFFF);

void SetColour(cairo_t* cr, Colour c) { cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a); }

void VerticalGradient(cairo_t* cr, double top, double bottom, Colour from, Colour to)
{
    cairo_pattern_t* gradient = cairo_pattern_create_linear(0, top, 0, bottom);
    cairo_pattern_add_color_stop_rgba(gradient, 0, from.r, from.g, from.b, from.a);
    cairo_pattern_add_color_stop_rgba(gradient, 1, to.r, to.g, to.b, to.a);
    cairo_set_source(cr, gradient);
    cairo_pattern_destroy(gradient);
}

void RoundedRect(cairo_t* cr, double x, double y, double w, double h, double radius)
{
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - radius, y + radius, radius, -M_PI / 2, 0);
    cairo_arc(cr, x + w - radius, y + h - radius, radius, 0, M_PI / 2);
    cairo_arc(cr, x + radius, y + h - radius, radius, M_PI / 2, M_PI);
    cairo_arc(cr, x + radius, y + radius, radius, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}

// One image file: its name, its size in pixels and what is drawn into it (in
// the small skin's units when `scale` is 2).
struct Image {
    std::string name;
    int width;
    int height;
    double scale;
    std::function<void(cairo_t*)> draw;
};

bool Write(const Image& image, const std::string& folder)
{
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, image.width, image.height);
    cairo_t* cr = cairo_create(surface);
    cairo_scale(cr, image.scale, image.scale);
    image.draw(cr);
    cairo_destroy(cr);
    const std::string path = folder + "/" + image.name;
    const cairo_status_t status = cairo_surface_write_to_png(surface, path.c_str());
    cairo_surface_destroy(surface);
    if (status != CAIRO_STATUS_SUCCESS) {
        std::fprintf(stderr, "velmora_artwork: cannot write %s: %s\n", path.c_str(), cairo_status_to_string(status));
        return false;
    }
    std::printf("%s %d x %d\n", path.c_str(), image.width, image.height);
    return true;
}

// --- Backgrounds -----------------------------------------------------------

// The main window's 324 x 219 background: a light body, a header band ruled
// off in red where the wordmark sits, and a footer rule above the version line.
void DrawBackground(cairo_t* cr)
{
    constexpr double width = 324, height = 219;
    VerticalGradient(cr, 0, height, Rgb(0xF5F5F6), Rgb(0xDADBDE));
    cairo_paint(cr);

    VerticalGradient(cr, 0, 44, Rgb(0xFFFFFF), Rgb(0xE6E7EA));
    cairo_rectangle(cr, 0, 0, width, 44);
    cairo_fill(cr);
    SetColour(cr, kRed);
    cairo_rectangle(cr, 0, 44, width, 2);
    cairo_fill(cr);

    // The settings area behind the driver's properties, slightly recessed.
    SetColour(cr, Rgb(0xFFFFFF, 0.55));
    RoundedRect(cr, 167.5, 69.5, 152, 86, 4);
    cairo_fill_preserve(cr);
    SetColour(cr, Rgb(0xC3C5CA));
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);

    // The footer rule lies in the free row between the streaming caption and
    // the version line, clear of both texts.
    SetColour(cr, Rgb(0xC3C5CA));
    cairo_rectangle(cr, 8, 199, width - 16, 1);
    cairo_fill(cr);
    SetColour(cr, Rgb(0x767779));
    cairo_rectangle(cr, 0, height - 1, width, 1);
    cairo_fill(cr);
}

// --- Frame sheets ----------------------------------------------------------

enum class ComboState { Closed, Open, Disabled };

// A combo box face from `left` to `left + width`, `height` high from `top`,
// with the drop-down arrow centred at `arrowX`; `unit` is 1 for the small
// sheet and 2 for the large one.
void DrawComboFace(cairo_t* cr, double left, double top, double width, double height, double arrowX,
                   double buttonLeft, double unit, ComboState state)
{
    Colour fillTop = Rgb(0xFFFFFF), fillBottom = Rgb(0xE9EAED), border = Rgb(0xA0A3A8), arrow = Rgb(0x55585E);
    if (state == ComboState::Open) {
        fillTop = Rgb(0xE2E4E8);
        fillBottom = Rgb(0xCFD2D7);
        border = Rgb(0x7E8288);
        arrow = kRed;
    } else if (state == ComboState::Disabled) {
        fillTop = Rgb(0xF6F6F7);
        fillBottom = Rgb(0xF0F0F2);
        border = Rgb(0xD0D2D5);
        arrow = Rgb(0xBBBDC1);
    }
    cairo_set_line_width(cr, unit);
    VerticalGradient(cr, top, top + height, fillTop, fillBottom);
    RoundedRect(cr, left + unit / 2, top + unit / 2, width - unit, height - unit, 3 * unit);
    cairo_fill_preserve(cr);
    SetColour(cr, border);
    cairo_stroke(cr);

    // The button's separator and its arrow.
    cairo_rectangle(cr, buttonLeft, top + 3 * unit, unit, height - 6 * unit);
    cairo_fill(cr);
    SetColour(cr, arrow);
    const double half = 3.5 * unit, midY = top + height / 2;
    cairo_move_to(cr, arrowX - half, midY - half / 2);
    cairo_line_to(cr, arrowX + half, midY - half / 2);
    cairo_line_to(cr, arrowX, midY + half / 2 + unit / 2);
    cairo_close_path(cr);
    cairo_fill(cr);
}

// "Tandrel.png": the popup menu's frame at (0, 161), 82 x 74 (its bottom 12
// rows carry a shadow), and the three combo box faces from x 296, each
// 4 + 10 + 13 pixels wide and 20 high.
void DrawFrameSheet(cairo_t* cr)
{
    // Menu: white body with a 1-pixel border and rounded corners, and a soft
    // shadow under it.
    VerticalGradient(cr, 229, 235, Rgb(0x000000, 0.22), Rgb(0x000000, 0.0));
    cairo_rectangle(cr, 2, 229, 78, 6);
    cairo_fill(cr);
    SetColour(cr, kWhite);
    RoundedRect(cr, 0.5, 161.5, 81, 67.5, 3);
    cairo_fill_preserve(cr);
    SetColour(cr, kFrame);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);

    const ComboState states[] = {ComboState::Closed, ComboState::Open, ComboState::Disabled};
    for (int i = 0; i < 3; ++i) {
        const double left = 296 + 28 * i;
        DrawComboFace(cr, left, 0, 27, 20, left + 14 + 6.5, left + 14, 1, states[i]);
    }
}

// The large skin's combo box faces, 40 pixels high from y 5: the closed face
// from x 11 (its button from x 64), the open one from 96 (button from 149) and
// the disabled one from 181 (button from 234). The disabled face's filler
// column is taken at x 250, inside its button, so that arrow keeps left of it.
void DrawLargeComboSheet(cairo_t* cr)
{
    DrawComboFace(cr, 11, 5, 79, 40, 77, 64, 2, ComboState::Closed);
    DrawComboFace(cr, 96, 5, 79, 40, 162, 149, 2, ComboState::Open);
    DrawComboFace(cr, 181, 5, 79, 40, 243, 234, 2, ComboState::Disabled);
}

// "slider.png": the track, 77 x 12, and below it from y 12 the disabled
// track, faded as the disabled combo box face is; columns 0 and 76 are the
// end caps.
void DrawSliderTrack(cairo_t* cr)
{
    const auto track = [cr](double top, Colour border, Colour fillTop, Colour fillBottom) {
        SetColour(cr, border);
        cairo_rectangle(cr, 0, top + 3, 77, 6);
        cairo_fill(cr);
        VerticalGradient(cr, top + 4, top + 8, fillTop, fillBottom);
        cairo_rectangle(cr, 1, top + 4, 75, 4);
        cairo_fill(cr);
    };
    track(0, Rgb(0x8F9298), Rgb(0xB7BABF), Rgb(0xDCDEE1));
    track(12, Rgb(0xD0D2D5), Rgb(0xE9EAEC), Rgb(0xF3F3F5));
}

// --- Wordmark and product picture ------------------------------------------

// The letters of the wordmark as strokes in a unit box (x right, y down).
using Stroke = std::vector<std::pair<double, double>>;

std::vector<Stroke> Letter(char c)
{
    switch (c) {
    case 'V': return {{{0, 0}, {0.5, 1}, {1, 0}}};
    case 'E': return {{{1, 0}, {0, 0}, {0, 1}, {1, 1}}, {{0, 0.5}, {0.8, 0.5}}};
    case 'L': return {{{0, 0}, {0, 1}, {1, 1}}};
    case 'M': return {{{0, 1}, {0, 0}, {0.5, 0.6}, {1, 0}, {1, 1}}};
    case 'O': return {{{0.3, 0}, {0.7, 0}, {1, 0.3}, {1, 0.7}, {0.7, 1}, {0.3, 1}, {0, 0.7}, {0, 0.3}, {0.3, 0}}};
    case 'R': return {{{0, 1}, {0, 0}, {0.8, 0}, {1, 0.2}, {1, 0.32}, {0.8, 0.52}, {0, 0.52}}, {{0.45, 0.52}, {1, 1}}};
    case 'A': return {{{0, 1}, {0.5, 0}, {1, 1}}, {{0.22, 0.62}, {0.78, 0.62}}};
    default: return {};
    }
}

// "VELMORA" with a red mark before it, 172 x 14.
void DrawWordmark(cairo_t* cr)
{
    SetColour(cr, kRed);
    cairo_rectangle(cr, 1, 2, 4, 10);
    cairo_fill(cr);

    constexpr double letterWidth = 7.5, letterHeight = 9, gap = 3.5, top = 2.5;
    double x = 10.5;
    SetColour(cr, kInk);
    cairo_set_line_width(cr, 1.6);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_SQUARE);
    for (const char c : std::string("VELMORA")) {
        for (const Stroke& stroke : Letter(c)) {
            cairo_move_to(cr, x + stroke[0].first * letterWidth, top + stroke[0].second * letterHeight);
            for (std::size_t i = 1; i < stroke.size(); ++i)
                cairo_line_to(cr, x + stroke[i].first * letterWidth, top + stroke[i].second * letterHeight);
        }
        cairo_stroke(cr);
        x += letterWidth + gap;
    }
}

// The device seen from the front and above, 150 x 61: a dark body with a
// lighter top face, two knobs, four signal lights and the red stripe.
void DrawProductPicture(cairo_t* cr)
{
    // Shadow on the table.
    cairo_save(cr);
    cairo_translate(cr, 75, 54);
    cairo_scale(cr, 70, 5);
    cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
    cairo_restore(cr);
    SetColour(cr, Rgb(0x000000, 0.18));
    cairo_fill(cr);

    // Top face, then the front.
    VerticalGradient(cr, 8, 22, Rgb(0x6A6D73), Rgb(0x4A4D53));
    cairo_move_to(cr, 16, 8);
    cairo_line_to(cr, 134, 8);
    cairo_line_to(cr, 144, 22);
    cairo_line_to(cr, 6, 22);
    cairo_close_path(cr);
    cairo_fill(cr);
    VerticalGradient(cr, 22, 52, Rgb(0x3A3C41), Rgb(0x26272B));
    RoundedRect(cr, 6, 22, 138, 30, 2);
    cairo_fill(cr);
    SetColour(cr, kRed);
    cairo_rectangle(cr, 6, 47, 138, 2);
    cairo_fill(cr);

    // Knobs on the top face.
    for (const double kx : {104.0, 124.0}) {
        SetColour(cr, Rgb(0x1C1D20));
        cairo_arc(cr, kx, 15, 5, 0, 2 * M_PI);
        cairo_fill(cr);
        SetColour(cr, Rgb(0xB9BCC1));
        cairo_set_line_width(cr, 1.2);
        cairo_move_to(cr, kx, 15);
        cairo_line_to(cr, kx + 2.5, 11);
        cairo_stroke(cr);
    }
    // Signal lights and two jacks on the front.
    for (int i = 0; i < 4; ++i) {
        SetColour(cr, i < 3 ? kGreen : kRed);
        cairo_rectangle(cr, 16 + 8 * i, 30, 5, 3);
        cairo_fill(cr);
    }
    for (const double jx : {100.0, 122.0}) {
        SetColour(cr, Rgb(0x9FA2A7));
        cairo_arc(cr, jx, 36, 5, 0, 2 * M_PI);
        cairo_fill(cr);
        SetColour(cr, Rgb(0x141416));
        cairo_arc(cr, jx, 36, 2.5, 0, 2 * M_PI);
        cairo_fill(cr);
    }
}

// --- Indicators ------------------------------------------------------------

// A cable plug standing upright in a `w` x `h` box: grey outline when no
// hardware is attached, filled green when it is.
void DrawPlug(cairo_t* cr, double w, double h, bool attached)
{
    const double headBottom = h * 0.45, unit = w / 10;
    cairo_set_line_width(cr, unit);
    // Contacts above the head.
    cairo_rectangle(cr, w * 0.25, 0, w * 0.15, h * 0.15);
    cairo_rectangle(cr, w * 0.6, 0, w * 0.15, h * 0.15);
    SetColour(cr, attached ? kGreen : kIconOff);
    cairo_fill(cr);
    // Head and neck.
    RoundedRect(cr, unit / 2, h * 0.15, w - unit, headBottom - h * 0.15, w * 0.15);
    if (attached) {
        cairo_fill(cr);
    } else {
        cairo_stroke(cr);
    }
    cairo_move_to(cr, w * 0.3, headBottom);
    cairo_line_to(cr, w * 0.7, headBottom);
    cairo_line_to(cr, w * 0.6, h * 0.65);
    cairo_line_to(cr, w * 0.4, h * 0.65);
    cairo_close_path(cr);
    cairo_fill(cr);
    // The cable.
    cairo_rectangle(cr, w * 0.42, h * 0.65, w * 0.16, h * 0.35);
    cairo_fill(cr);
}

// Three level bars in a 14 x 12 box: outlined grey while not streaming,
// filled while streaming (the tallest in red).
void DrawStreaming(cairo_t* cr, bool streaming)
{
    const double heights[] = {5, 11, 8};
    cairo_set_line_width(cr, 1);
    for (int i = 0; i < 3; ++i) {
        const double x = 1 + 4.5 * i, h = heights[i];
        if (streaming) {
            SetColour(cr, i == 1 ? kRed : kGreen);
            cairo_rectangle(cr, x, 12 - h, 3, h);
            cairo_fill(cr);
        } else {
            SetColour(cr, kIconOff);
            cairo_rectangle(cr, x + 0.5, 12 - h + 0.5, 2, h - 1);
            cairo_stroke(cr);
        }
    }
}

std::vector<Image> Images()
{
    return {
        {"control-panel-bg.png", 324, 219, 1, DrawBackground},
        {"backgroundLarge.png", 648, 437, 2, DrawBackground},
        {"Tandrel.png", 379, 235, 1, DrawFrameSheet},
        {"combobox-large.png", 260, 45, 1, DrawLargeComboSheet},
        {"slider.png", 77, 24, 1, DrawSliderTrack},
        {"productLogoSmall.png", 172, 14, 1, DrawWordmark},
        {"productLogoLarge.png", 344, 28, 2, DrawWordmark},
        {"productImageSmall.png", 150, 61, 1, DrawProductPicture},
        {"productImageLarge.png", 300, 122, 2, DrawProductPicture},
        {"hardware-off.png", 10, 18, 1, [](cairo_t* cr) { DrawPlug(cr, 10, 18, false); }},
        {"hardware-on.png", 8, 14, 1, [](cairo_t* cr) { DrawPlug(cr, 8, 14, true); }},
        {"hardware_off_large.png", 20, 36, 2, [](cairo_t* cr) { DrawPlug(cr, 10, 18, false); }},
        {"hardware_on_large.png", 16, 28, 2, [](cairo_t* cr) { DrawPlug(cr, 8, 14, true); }},
        {"streaming-off.png", 14, 12, 1, [](cairo_t* cr) { DrawStreaming(cr, false); }},
        {"streaming-on.png", 14, 12, 1, [](cairo_t* cr) { DrawStreaming(cr, true); }},
        {"streaming_off_large.png", 28, 24, 2, [](cairo_t* cr) { DrawStreaming(cr, false); }},
        {"streaming_on_large.png", 28, 24, 2, [](cairo_t* cr) { DrawStreaming(cr, true); }},
    };
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: velmora_artwork <output folder>\n");
        return 2;
    }
    for (const Image& image : Images()) {
        if (!Write(image, argv[1]))
            return 1;
    }
    return 0;
}
