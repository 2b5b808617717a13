/*
 * Draws a whole dialog into a pixel buffer in software. dialogPaint clears the canvas to the face
 * colour, then draws the controls in list order, so a later one covers an earlier one where they
 * overlap. Buttons, marks and frames are built from clipped rectangle fills and single pixels,
 * while text and the round radio mark are blended by coverage. Layout and drawing share the same
 * glyph advances, so dialogTextWidth and the unit conversions agree with what drawText puts on the
 * canvas.
 */
#include "platform/win32/dialog_paint.h"

#include <algorithm>
#include <cmath>

#include "platform/win32/dialog_font.h"

namespace {

constexpr std::uint32_t faceColour = 0xFFD4D0C8;
constexpr std::uint32_t lightColour = 0xFFFFFFFF;
constexpr std::uint32_t shadowColour = 0xFF808080;
constexpr std::uint32_t darkColour = 0xFF404040;
constexpr std::uint32_t textColour = 0xFF000000;
constexpr std::uint32_t fieldColour = 0xFFFFFFFF;

// The radio button's circle and the check box's square, and the gap to the label.
constexpr int markSize = 13;
constexpr int labelGap = 5;

// Pixels outside the canvas are dropped, so callers may pass coordinates that run over its
// borders.
void put(DialogCanvas& c, int x, int y, std::uint32_t colour)
{
    if (x >= 0 && y >= 0 && x < c.width && y < c.height)
        c.pixels[static_cast<std::size_t>(y) * c.width + x] = colour;
}

void blend(DialogCanvas& c, int x, int y, std::uint32_t colour, int alpha)
{
    if (x < 0 || y < 0 || x >= c.width || y >= c.height || alpha <= 0)
        return;
    std::uint32_t& d = c.pixels[static_cast<std::size_t>(y) * c.width + x];
    // Mixes one channel and rounds to nearest: black over 0xD4 (212) at alpha 128 gives (212 * 127
    // + 127) / 255 = 106. Alpha 255 yields exactly the new colour.
    const auto mix = [alpha](std::uint32_t under, std::uint32_t over, int shift) {
        const int a = static_cast<int>((under >> shift) & 0xFF);
        const int b = static_cast<int>((over >> shift) & 0xFF);
        return static_cast<std::uint32_t>((a * (255 - alpha) + b * alpha + 127) / 255) << shift;
    };
    d = 0xFF000000u | mix(d, colour, 16) | mix(d, colour, 8) | mix(d, colour, 0);
}

// right and bottom are exclusive. The loop bounds are clamped to the canvas, and an empty or
// inverted rectangle draws nothing.
void fill(DialogCanvas& c, int left, int top, int right, int bottom, std::uint32_t colour)
{
    for (int y = std::max(0, top); y < std::min(c.height, bottom); ++y)
        for (int x = std::max(0, left); x < std::min(c.width, right); ++x)
            c.pixels[static_cast<std::size_t>(y) * c.width + x] = colour;
}

void hLine(DialogCanvas& c, int left, int right, int y, std::uint32_t colour)
{
    fill(c, left, y, right, y + 1, colour);
}

void vLine(DialogCanvas& c, int x, int top, int bottom, std::uint32_t colour)
{
    fill(c, x, top, x + 1, bottom, colour);
}

// Top and left edges in one colour, bottom and right in another.
void edge(DialogCanvas& c, int left, int top, int right, int bottom, std::uint32_t topLeft, std::uint32_t bottomRight)
{
    // The top and left lines stop one pixel short, so the top right and bottom left corners take
    // the bottom and right colour.
    hLine(c, left, right - 1, top, topLeft);
    vLine(c, left, top, bottom - 1, topLeft);
    hLine(c, left, right, bottom - 1, bottomRight);
    vLine(c, right - 1, top, bottom, bottomRight);
}

// The dotted frame of the control that has the focus.
void focusFrame(DialogCanvas& c, int left, int top, int right, int bottom)
{
    for (int x = left; x < right; ++x) {
        if ((x - left) % 2 == 0) {
            put(c, x, top, textColour);
            put(c, x, bottom - 1, textColour);
        }
    }
    for (int y = top; y < bottom; ++y) {
        if ((y - top) % 2 == 0) {
            put(c, left, y, textColour);
            put(c, right - 1, y, textColour);
        }
    }
}

const DialogGlyph* glyphOf(char ch)
{
    // Going through unsigned char keeps bytes above 127 from turning negative. A code outside the
    // font becomes '?', which the font's range must therefore contain, or the index below would
    // leave the table.
    int code = static_cast<unsigned char>(ch);
    if (code < dialogFont.firstCode || code > dialogFont.lastCode)
        code = '?';
    return &dialogFont.glyphs[code - dialogFont.firstCode];
}

// The text with its line's top at y; the mnemonic's character underlined.
void drawText(DialogCanvas& c, int x, int y, const std::string& text)
{
    const int baseline = y + dialogFont.ascent;
    bool underline = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char ch = text[i];
        // "&&" draws a single "&"; a lone "&" draws nothing and marks the next character. In "A&&B
        // &C" the output is "A&B C" with the C underlined. dialogTextWidth must follow the same
        // rule, or centred labels and focus frames would be off.
        if (ch == '&') {
            if (i + 1 < text.size() && text[i + 1] == '&') {
                ++i;
            } else {
                underline = true;
                continue;
            }
        }
        const DialogGlyph* g = glyphOf(ch);
        for (int row = 0; row < g->height; ++row)
            for (int col = 0; col < g->width; ++col)
                blend(c, x + g->left + col, baseline - g->top + row, textColour,
                      dialogFont.coverage[g->offset + static_cast<std::size_t>(row) * g->width + col]);
        // The line spans the glyph's advance, not its ink, so it has to be drawn before x moves
        // on.
        if (underline)
            hLine(c, x, x + g->advance, baseline + 2, textColour);
        underline = false;
        x += g->advance;
    }
}

int averageCharWidth()
{
    // Worked out once, on the first call. The sum over 52 letters is divided by 26 to get twice
    // the average, then halved with rounding: a total of 338 gives 13, then 14 / 2 = 7.
    static const int width = [] {
        const std::string letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
        int total = 0;
        for (char ch : letters)
            total += glyphOf(ch)->advance;
        return (total / 26 + 1) / 2;
    }();
    return width;
}

void drawMark(DialogCanvas& c, const DialogControlLook& control, int left, int top)
{
    if (control.kind == DialogItemKind::CheckBox) {
        fill(c, left, top, left + markSize, top + markSize, fieldColour);
        edge(c, left, top, left + markSize, top + markSize, shadowColour, lightColour);
        edge(c, left + 1, top + 1, left + markSize - 1, top + markSize - 1, darkColour, faceColour);
        if (control.checked) {
            // A tick: down to the right, then up.
            for (int i = 0; i < 3; ++i)
                fill(c, left + 3 + i, top + 5 + i, left + 4 + i, top + 8 + i, textColour);
            for (int i = 0; i < 4; ++i)
                fill(c, left + 6 + i, top + 6 - i, left + 7 + i, top + 9 - i, textColour);
        }
        return;
    }
    // A sunken circle, lit from the top left, with a dot when checked.
    const double centre = (markSize - 1) / 2.0;
    for (int y = 0; y < markSize; ++y)
        for (int x = 0; x < markSize; ++x) {
            const double dx = x - centre;
            const double dy = y - centre;
            const double d = std::sqrt(dx * dx + dy * dy);
            // The centre is 6.0, so a pixel up to 5.5 away is opaque, one at 6 gets about half
            // coverage and one at 6.5 or more is skipped. This smooths the rim against whatever
            // lies beneath.
            const int outer = static_cast<int>(std::clamp(centre + 0.5 - d, 0.0, 1.0) * 255.0);
            if (outer <= 0)
                continue;
            const bool upperLeft = dx + dy < 0.0;
            // From the rim inwards: an outer ring beyond distance 5, an inner ring beyond 4, then
            // the field. Swapping the shades across the diagonal makes the circle look sunken.
            const std::uint32_t ring = d > centre - 1.0 ? (upperLeft ? shadowColour : lightColour)
                                       : d > centre - 2.0 ? (upperLeft ? darkColour : faceColour)
                                                          : fieldColour;
            blend(c, left + x, top + y, ring, outer);
            if (control.checked) {
                // The dot is solid to a distance of 1.6 and fades out at 2.6.
                const int dot = static_cast<int>(std::clamp(2.6 - d, 0.0, 1.0) * 255.0);
                blend(c, left + x, top + y, textColour, dot);
            }
        }
}

void drawButton(DialogCanvas& c, const DialogControlLook& control)
{
    int left = control.rect.left;
    int top = control.rect.top;
    int right = control.rect.right;
    int bottom = control.rect.bottom;
    fill(c, left, top, right, bottom, faceColour);
    // The black frame takes one pixel on each side, and the bevel below then goes inside it, so
    // the button's outer size stays the same.
    if (control.isDefault || control.pressed) {
        edge(c, left, top, right, bottom, textColour, textColour);
        ++left, ++top, --right, --bottom;
    }
    if (control.pressed) {
        edge(c, left, top, right, bottom, shadowColour, shadowColour);
    } else {
        edge(c, left, top, right, bottom, lightColour, darkColour);
        edge(c, left + 1, top + 1, right - 1, bottom - 1, faceColour, shadowColour);
    }
    // A pressed button's label moves one pixel right and down. Centring uses the full rectangle:
    // edges 10 and 90 with a text 30 wide start it at (100 - 30) / 2 = 35.
    const int shift = control.pressed ? 1 : 0;
    const int textX = (control.rect.left + control.rect.right - dialogTextWidth(control.text)) / 2 + shift;
    const int textY = (control.rect.top + control.rect.bottom - dialogFont.lineHeight) / 2 + shift;
    drawText(c, textX, textY, control.text);
    if (control.focused)
        focusFrame(c, control.rect.left + 4, control.rect.top + 4, control.rect.right - 4, control.rect.bottom - 4);
}

}  // namespace

int dialogUnitsToPixelsX(int units)
{
    // units * average / 4, doubled above and below so that adding 4 rounds to nearest. With an
    // average of 7, 50 units are 704 / 8 = 88 pixels.
    return (units * averageCharWidth() * 2 + 4) / 8;
}

int dialogUnitsToPixelsY(int units)
{
    return (units * dialogFont.lineHeight + 4) / 8;
}

int dialogTextWidth(const std::string& text)
{
    int width = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '&') {
            // A lone "&" adds no width; for a pair, the index moves to the second one, which is
            // counted once.
            if (i + 1 >= text.size() || text[i + 1] != '&')
                continue;
            ++i;
        }
        width += glyphOf(text[i])->advance;
    }
    return width;
}

void dialogPaint(DialogCanvas& canvas, const std::vector<DialogControlLook>& controls)
{
    // Resizes the buffer as well as clearing it, so the caller only sets width and height. A
    // negative size counts as zero, and the product is taken in size_t.
    canvas.pixels.assign(static_cast<std::size_t>(std::max(0, canvas.width)) * std::max(0, canvas.height), faceColour);
    for (const DialogControlLook& control : controls) {
        const RECT& r = control.rect;
        switch (control.kind) {
        case DialogItemKind::Text:
            // Only the rectangle's top left corner matters here: text is neither wrapped nor cut
            // at its right edge.
            drawText(canvas, r.left, r.top, control.text);
            break;
        case DialogItemKind::PushButton:
        case DialogItemKind::DefaultPushButton:
            drawButton(canvas, control);
            break;
        case DialogItemKind::RadioButton:
        case DialogItemKind::CheckBox: {
            // Mark and label are centred on the same row. For a rectangle from 20 to 40 the middle
            // is 30, and the 13 rows of the mark run from 24 to 36.
            const int middle = (r.top + r.bottom) / 2;
            drawMark(canvas, control, r.left, middle - markSize / 2);
            const int textX = r.left + markSize + labelGap;
            const int textY = middle - dialogFont.lineHeight / 2;
            drawText(canvas, textX, textY, control.text);
            // The focus frame goes round the label alone, two pixels out at the sides and one
            // above and below.
            if (control.focused)
                focusFrame(canvas, textX - 2, textY - 1, textX + dialogTextWidth(control.text) + 2,
                           textY + dialogFont.lineHeight + 1);
            break;
        }
        }
    }
}
