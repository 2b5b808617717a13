// The menus' art, drawn by code: the background gradient, the mouse pointer,
// the three-part buttons and text fields in their normal, highlighted and
// selected states, the nine pieces of the dialog frame, the meter, the
// arrows, the controller button icons, the panels and the header images.
#include <algorithm>
#include <cmath>
#include <string>

#include "contentgen/generators.h"
#include "contentgen/picture.h"

namespace contentgen {

namespace {

// Paints each picture in memory and writes it out as a PNG through the context's output.
// generateMenuArt is the one entry point: it walks through fixed tables of names, calls a small
// painter for each picture and hands the result to save. The painters return a fresh Picture and
// share only the colours below, so pictures can be added or reordered freely. The dialog frame
// differs: it is painted whole and then cut into pieces. File names are put together from the
// folder constants and table entries, so an edited string moves the file.
constexpr const char* menus = "art/menus/";
constexpr const char* generic = "art/menus/generic/";

const Rgba steel{48, 60, 92, 255};
const Rgba steelLight{96, 120, 170, 255};
const Rgba amber{250, 176, 40, 255};
const Rgba amberLight{255, 220, 120, 255};
const Rgba edge{16, 20, 32, 255};
const Rgba white{255, 255, 255, 255};
const Rgba clear{0, 0, 0, 0};

// The size goes out as unsigned, so a picture must never have a negative width or height.
void save(Context& context, const std::string& path, const Picture& p)
{
    context.out.writePng(path, static_cast<unsigned>(p.width), static_cast<unsigned>(p.height), p.bytes());
}

// A vertical gradient from top to bottom colour.
Picture gradient(int w, int h, const Rgba& top, const Rgba& bottom)
{
    // Every pixel is set by the loop, so no fill colour is needed here.
    Picture p(w, h);
    for (int y = 0; y < h; ++y) {
        // Dividing by h - 1 makes the last row exactly the bottom colour: with h = 256, row 255
        // gives 1.0. The max keeps a one-row picture from dividing by zero; its only row gets the
        // top colour.
        const Rgba row = mix(top, bottom, static_cast<double>(y) / std::max(1, h - 1));
        for (int x = 0; x < w; ++x)
            p.at(x, y) = row;
    }
    return p;
}

// One piece of a rounded bar: the left cap (side -1), the middle (0) or the
// right cap (+1), 16 x 32 pixels, lit from above.
Picture barPiece(int side, const Rgba& body, const Rgba& light, int height)
{
    // The width is fixed; only the height comes from the caller, and it must be above 1 because
    // the shading divides by height - 1.
    const int w = 16;
    Picture p(w, height, clear);
    // One pixel less than half the height, so a 32-pixel bar has a radius of 15 and the left cap's
    // outermost column stays clear.
    const double radius = height * 0.5 - 1.0;
    for (int y = 0; y < height; ++y) {
        const double t = static_cast<double>(y) / (height - 1);
        // The factor 1.6 ends the lit part early: at height 32 the blend reaches the plain body
        // colour at t = 0.625, so from row 20 down the bar is flat.
        const Rgba colour = mix(light, body, std::min(1.0, t * 1.6));
        for (int x = 0; x < w; ++x) {
            // How much of the pixel the shape covers, from 0 to 1; it becomes the alpha below. The
            // middle piece is covered fully.
            double inside = 1.0;
            if (side != 0) {
                // The cap is a half disc centred on the piece's inner edge.
                const double cx = side < 0 ? w : -1.0;
                const double dx = x + 0.5 - cx, dy = y + 0.5 - height * 0.5;
                // Distances within half a pixel of the radius give a partial cover, which smooths
                // the curve. With radius 15, a distance of 14.5 or less counts as 1, 15 as 0.5,
                // and 15.5 or more as 0.
                inside = std::clamp(radius + 0.5 - std::sqrt(dx * dx + dy * dy), 0.0, 1.0);
            } else if (y == 0 || y == height - 1) {
                inside = 1.0;
            }
            if (inside <= 0.0)
                continue;
            Rgba c = colour;
            // The dark lines follow the rows, not the curve, so they run on from the caps into the
            // middle piece.
            if (y < 2 || y >= height - 2)
                c = edge;
            // Set after the colour is chosen, since edge brings its own alpha. Any alpha in the
            // body or light colour is replaced here too.
            c[3] = static_cast<std::uint8_t>(255.0 * inside);
            p.at(x, y) = c;
        }
    }
    return p;
}

// A text field piece: a dark well with a frame, 8 pixels wide.
Picture fieldPiece(int side, const Rgba& frameColour, int height)
{
    Picture p(8, height, Rgba{12, 14, 24, 230});
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < 8; ++x) {
            // Only the end pieces get a vertical line, on their outer side. The middle has just
            // the top and bottom lines, so the three pieces join into one frame with no bars
            // between them.
            const bool border = y < 2 || y >= height - 2 || (side < 0 && x < 2) || (side > 0 && x >= 6);
            if (border)
                p.at(x, y) = frameColour;
        }
    }
    return p;
}

// The dialog frame as one 48 x 48 picture cut into nine 16 x 16 pieces.
Picture dialogFrame()
{
    const int size = 48;
    Picture p(size, size, clear);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            // Distance to the core square of pixels 12 to 35, zero within it. The same measure on
            // both axes gives rounded corners of radius 12, which fit inside the 16-pixel corner
            // pieces. Between columns 16 and 31 it is zero, so all columns of the top, centre and
            // bottom pieces are alike.
            const double dx = std::max({0.0, 12.0 - x, x - 35.0});
            const double dy = std::max({0.0, 12.0 - y, y - 35.0});
            const double d = std::sqrt(dx * dx + dy * dy);
            // Only the corners lie this far out: pixel (0, 0) has a distance of about 17 and stays
            // clear.
            if (d > 12.0)
                continue;
            Rgba c = mix(Rgba{30, 38, 66, 235}, Rgba{14, 18, 34, 235}, y / 47.0);
            // The rim blends outwards from steel to amber: a distance of 10 is a third of the way,
            // 11 two thirds.
            if (d > 9.0)
                c = mix(steelLight, amber, (d - 9.0) / 3.0);
            // The last pixel fades out, so at distance 12, the middle of each side's outermost row
            // or column, alpha is 0. Further in, the colour's own alpha stays: 235 for the body,
            // 255 for the rim.
            c[3] = static_cast<std::uint8_t>(d > 11.0 ? 255.0 * (12.0 - d) : c[3]);
            p.at(x, y) = c;
        }
    }
    return p;
}

// Copies colour and alpha as they are, without blending. The rectangle must lie inside the source,
// as nothing here clips it.
Picture cut(const Picture& source, int x0, int y0, int w, int h)
{
    Picture p(w, h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x)
            p.at(x, y) = source.at(x0 + x, y0 + y);
    }
    return p;
}

// An arrow pointing right, filling the picture.
Picture arrow(int w, int h, const Rgba& colour)
{
    Picture p(w, h, clear);
    for (int y = 0; y < h; ++y) {
        // Comes down to the row's distance from the nearer of the top and bottom edges: for h =
        // 16, row 0 gives 0.5 and row 8 gives 7.5.
        const double half = (h * 0.5) * (1.0 - std::fabs(y + 0.5 - h * 0.5) / (h * 0.5));
        for (int x = 0; x < w; ++x) {
            // Scales x to the same range as half, so the arrow fills the picture at any ratio of
            // width to height. Row 0 keeps little more than its first pixel, while the middle rows
            // run to the right edge and form the tip.
            const double reach = (x + 0.5) / w * (h * 0.5);
            const double inside = std::clamp(half - reach + 0.5, 0.0, 1.0);
            if (inside > 0.0) {
                Rgba c = mix(colour, white, 0.25 * (1.0 - static_cast<double>(y) / h));
                c[3] = static_cast<std::uint8_t>(255.0 * inside);
                p.at(x, y) = c;
            }
        }
    }
    return p;
}

// A round controller button with a symbol drawn on it.
Picture buttonIcon(const Rgba& colour, int symbol)
{
    // The discs and strokes below use fixed coordinates about the centre at 15.5, so a new size
    // means new numbers throughout.
    const int size = 32;
    Picture p(size, size, clear);
    // Painted from back to front: the smaller coloured disc leaves a dark ring two pixels wide,
    // and the faint highlight sits up and to the left.
    fillDisc(p, 15.5, 15.5, 15.0, edge);
    fillDisc(p, 15.5, 15.5, 13.0, colour);
    fillDisc(p, 13.0, 11.0, 6.0, Rgba{255, 255, 255, 60});
    const Rgba mark{255, 255, 255, 230};
    switch (symbol) {
    case 0:  // a cross
        // Overlapping dots one pixel apart make each stroke. As i and 31 - i add up to 31, the two
        // diagonals cross at 15.5.
        for (int i = 9; i < 23; ++i) {
            fillDisc(p, i, i, 1.3, mark);
            fillDisc(p, i, 31 - i, 1.3, mark);
        }
        break;
    case 1:  // a triangle
        // The first dot of each round draws the base along y = 22; the other two climb from its
        // ends and meet at the apex (15.5, 9) when i is 13.
        for (int i = 0; i < 14; ++i) {
            fillDisc(p, 9 + i, 22, 1.2, mark);
            fillDisc(p, 9 + i * 0.5, 22 - i, 1.2, mark);
            fillDisc(p, 22 - i * 0.5, 22 - i, 1.2, mark);
        }
        break;
    case 2:  // a ring
        // The inside is painted over in the button's colour, which leaves a ring two pixels wide.
        // The square below is hollowed out the same way, so the order of the two fills matters.
        fillDisc(p, 15.5, 15.5, 7.0, mark);
        fillDisc(p, 15.5, 15.5, 5.0, colour);
        break;
    case 3:  // a square
        fillRect(p, 10, 10, 22, 22, mark);
        fillRect(p, 12, 12, 20, 20, colour);
        break;
    default:  // a bar, for the select and start buttons
        fillRect(p, 8, 14, 24, 18, mark);
        break;
    }
    return p;
}

// Two arrows back to back, across (leftRight) or up and down.
Picture doubleArrow(bool leftRight)
{
    Picture p(32, 32, clear);
    // One arrow pointing right serves all four directions through mirrored or swapped coordinates.
    const Picture a = arrow(12, 14, amber);
    for (int y = 0; y < 14; ++y) {
        for (int x = 0; x < 12; ++x) {
            const Rgba c = a.at(x, y);
            if (leftRight) {
                // The right-hand copy covers columns 18 to 29 and the mirrored one 13 down to 2,
                // which leaves a gap of four columns in the middle.
                blendPixel(p, 18 + x, 9 + y, c);
                blendPixel(p, 13 - x, 9 + y, c);
            } else {
                // Swapping x and y turns the arrow upright: its tip at x = 11 lands on row 2 above
                // and row 29 below.
                blendPixel(p, 9 + y, 13 - x, c);
                blendPixel(p, 9 + y, 18 + x, c);
            }
        }
    }
    return p;
}

Picture header(const std::string& text)
{
    Picture p = gradient(512, 64, Rgba{40, 52, 96, 235}, Rgba{10, 14, 30, 235});
    frame(p, 2, amber);
    drawText(p, text, 256.0, 32.0, 34, 480, white);
    return p;
}

// A dark framed panel of the load and save page.
Picture statusPanel(int w, int h)
{
    Picture p = gradient(w, h, Rgba{26, 32, 56, 215}, Rgba{8, 10, 20, 215});
    frame(p, 2, steelLight);
    return p;
}

// A driver's portrait: shoulders, a head and hair on a lit backdrop. The
// first four are men, the others women (longer hair).
Picture face(int index)
{
    const int size = 96;
    static const Rgba skins[4] = {{236, 200, 170, 255}, {198, 150, 112, 255}, {150, 104, 70, 255}, {96, 66, 46, 255}};
    static const Rgba hairs[4] = {{60, 40, 24, 255}, {20, 18, 16, 255}, {200, 160, 80, 255}, {120, 50, 30, 255}};
    static const Rgba suits[4] = {{190, 40, 40, 255}, {40, 90, 190, 255}, {230, 170, 30, 255}, {40, 140, 80, 255}};
    const bool woman = index >= 4;
    // Index must not be negative. Multiplying by 3 runs the skins in the order 0, 3, 2, 1, and the
    // women's hair is moved on by two. So 1 and 5 share skin 3 and suit 1 but have hair 1 and hair
    // 3.
    const Rgba skin = skins[(index * 3) % 4], hair = hairs[(index + (woman ? 2 : 0)) % 4], suit = suits[index % 4];
    Picture p = gradient(size, size, Rgba{70, 84, 120, 255}, Rgba{24, 28, 44, 255});
    // The disc's centre lies below the picture, so only its upper part shows, as shoulders. From
    // here on each shape covers the ones before it, so the order of the calls makes the portrait.
    fillDisc(p, 48.0, 112.0, 44.0, suit);
    fillRect(p, 40, 62, 56, 76, shade(skin, 0.85));
    // Long hair goes in before the head, which then covers its middle and leaves it showing at the
    // sides.
    if (woman)
        fillRect(p, 24, 30, 72, 78, hair);
    fillDisc(p, 48.0, 44.0, 22.0, skin);
    fillDisc(p, 48.0, 32.0, 22.0 + (woman ? 2.0 : 0.0), hair);
    // Skin is painted again over the hair disc, smaller and lower, to bring the face back. The
    // hair rectangle that follows cuts it off straight at the forehead, above the eyes.
    fillDisc(p, 48.0, 48.0, 19.0, skin);
    fillRect(p, 27, 22, 69, 34 + (woman ? 4 : 0), hair);
    const Rgba eye{30, 30, 40, 255};
    fillDisc(p, 41.0, 47.0, 2.0, eye);
    fillDisc(p, 55.0, 47.0, 2.0, eye);
    fillRect(p, 43, 57, 53, 59, shade(skin, 0.6));
    frame(p, 2, steelLight);
    return p;
}

Picture mousePointer()
{
    Picture p(32, 32, clear);
    for (int y = 0; y < 24; ++y) {
        // Each row is two thirds as wide as its distance from the top, with the tip at (0, 0). Row
        // 23 ends at x = 15, so the shape takes 16 columns by 24 rows and the rest stays clear.
        for (int x = 0; x <= y * 2 / 3 && x < 16; ++x) {
            const bool border = x == 0 || x == y * 2 / 3 || y == 23;
            p.at(x, y) = border ? edge : white;
        }
    }
    return p;
}

}  // namespace

void generateMenuArt(Context& context)
{
    save(context, std::string(menus) + "MenuGrad.png", gradient(256, 256, white, Rgba{70, 70, 70, 255}));
    save(context, std::string(menus) + "mousep.png", mousePointer());

    const std::string g = generic;
    const char* sides[3] = {"L", "M", "R"};
    // Index s picks the name's suffix, and s - 1 is the side the painter expects: -1, 0 or 1.
    for (int s = 0; s < 3; ++s) {
        save(context, g + "Blank_Button_" + sides[s] + ".png", barPiece(s - 1, steel, steelLight, 32));
        save(context, g + "Blank_Button_Sel_" + sides[s] + ".png", barPiece(s - 1, amber, amberLight, 32));
    }
    // The middle piece is called C here but M for the buttons, so the two lists of suffixes can't
    // be shared.
    const char* fieldSides[3] = {"L", "C", "R"};
    for (int s = 0; s < 3; ++s) {
        const int side = s - 1;
        save(context, g + "blank-text-field-" + fieldSides[s] + ".png", fieldPiece(side, steel, 28));
        save(context, g + "blank-text-field-hl-" + fieldSides[s] + ".png", fieldPiece(side, steelLight, 28));
        save(context, g + "blank-text-field-sel-" + fieldSides[s] + ".png", fieldPiece(side, amber, 28));
    }
    const Picture dialog = dialogFrame();
    // Listed row by row, since the loop takes the column from i % 3 and the row from i / 3. Entry
    // 5, "R", is cut at (32, 16).
    const char* pieces[9] = {"TL", "T", "TR", "L", "C", "R", "BL", "B", "BR"};
    for (int i = 0; i < 9; ++i)
        save(context, g + "BlankDialog" + pieces[i] + ".png", cut(dialog, (i % 3) * 16, (i / 3) * 16, 16, 16));

    Picture bar = gradient(150, 12, Rgba{90, 96, 110, 255}, Rgba{30, 34, 44, 255});
    frame(bar, 1, edge);
    save(context, g + "MeterBar.png", bar);
    Picture marker(11, 17, amber);
    frame(marker, 1, edge);
    save(context, g + "MeterMarker.png", marker);
    save(context, g + "MeterRightArrow.png", arrow(14, 16, amber));
    Picture box = gradient(73, 37, Rgba{235, 235, 225, 255}, Rgba{190, 190, 180, 255});
    frame(box, 2, steel);
    save(context, g + "MeterValueBox.png", box);
    save(context, g + "whitebox.png", Picture(64, 64, Rgba{255, 255, 255, 255}));

    // The symbol numbers are the cases of buttonIcon; 4 has no case of its own and falls to the
    // bar.
    const struct {
        const char* name;
        Rgba colour;
        int symbol;
    } icons[] = {
        {"xbutton", Rgba{60, 110, 220, 255}, 0},   {"trianglebutton", Rgba{40, 170, 120, 255}, 1},
        {"circlebutton", Rgba{210, 60, 60, 255}, 2}, {"squarebutton", Rgba{200, 90, 180, 255}, 3},
        {"selectbutton", Rgba{110, 110, 120, 255}, 4}, {"startbutton", Rgba{110, 110, 120, 255}, 4},
        {"analog_R_button", Rgba{70, 70, 80, 255}, 2},
    };
    for (const auto& icon : icons)
        save(context, g + icon.name + ".png", buttonIcon(icon.colour, icon.symbol));
    save(context, g + "updownarrow.png", doubleArrow(false));
    save(context, g + "leftrightarrow.png", doubleArrow(true));

    Picture panel = gradient(256, 256, Rgba{26, 32, 56, 225}, Rgba{8, 10, 20, 225});
    frame(panel, 3, amber);
    save(context, std::string(menus) + "tuning/crewchief_frame.png", panel);
    save(context, std::string(menus) + "tuning/intrototuning_header.png", header("INTRODUCTION TO TUNING"));
    save(context, std::string(menus) + "event bracket/event-bracket-header.png", header("EVENT BRACKET"));

    const std::string loadGame = std::string(menus) + "load game/";
    // Each key is a file name without its extension. Hyphens and underscores are mixed, and both
    // count as part of the path.
    const struct {
        const char* key;
        const char* text;
    } headers[] = {
        {"ghost-data-load-header", "LOAD GHOST DATA"}, {"ghost-data-save-header", "SAVE GHOST DATA"},
        {"load-game-header", "LOAD GAME"},             {"save-game-header", "SAVE GAME"},
        {"loadoptions_header", "LOAD OPTIONS"},        {"saveoptions_header", "SAVE OPTIONS"},
        {"tuning-load-header", "LOAD TUNING"},         {"tuning-save-header", "SAVE TUNING"},
    };
    for (const auto& h : headers)
        save(context, loadGame + h.key + ".png", header(h.text));
    save(context, loadGame + "preview-panel.png", statusPanel(240, 334));
    save(context, loadGame + "game-status-panel.png", statusPanel(366, 171));
    save(context, loadGame + "memcard-status-panel.png", statusPanel(366, 152));
    // The order is tied to face, which draws longer hair from index 4 on, so the male names must
    // keep the first four places.
    const char* const faces[8] = {"male01", "male02", "male03", "male04", "female01", "female02", "female03", "female04"};
    for (int i = 0; i < 8; ++i)
        save(context, std::string(menus) + "driver create/" + faces[i] + ".png", face(i));
}

}  // namespace contentgen
