// The art of the tuning sub-screens, drawn by code: the chart backgrounds
// with their grids, the point markers, the row labels (a plain and a lit
// twin each), the row panels, the car pictures of the weights screen, the
// two lane pictures, the race-start panel and its buttons, the crew chief's
// glows, and the two pictures the introduction text shows inline: a strip
// of tuning icons and a stopwatch.
#include <algorithm>
#include <cmath>
#include <string>

#include "contentgen/generators.h"
#include "contentgen/picture.h"

namespace contentgen {

namespace {

constexpr const char* tuning = "art/menus/tuning/";
constexpr const char* generic = "art/menus/generic/";

const Rgba panelTop{30, 38, 66, 230};
const Rgba panelBottom{8, 10, 22, 230};
const Rgba gridLine{70, 90, 130, 255};
const Rgba axis{200, 210, 230, 255};
const Rgba amber{250, 176, 40, 255};
const Rgba labelGrey{200, 205, 215, 255};
const Rgba white{255, 255, 255, 255};
const Rgba clear{0, 0, 0, 0};
// The height of the labels of a panel's rows (the meters' labels are 20).
constexpr int rowLabelHeight = 17;

void save(Context& context, const std::string& path, const Picture& p)
{
    context.out.writePng(path, static_cast<unsigned>(p.width), static_cast<unsigned>(p.height), p.bytes());
}

Picture panel(int w, int h, const Rgba& border)
{
    Picture p(w, h);
    for (int y = 0; y < h; ++y) {
        const Rgba row = mix(panelTop, panelBottom, static_cast<double>(y) / std::max(1, h - 1));
        for (int x = 0; x < w; ++x)
            p.at(x, y) = row;
    }
    frame(p, 2, border);
    return p;
}

// A chart of 320 x 220 whose origin stands at (44, 180) and whose plot runs
// 238 across and 156 up, with grid lines and the axis captions.
Picture chart(const std::string& across, const std::string& up, int columns, int rows)
{
    Picture p = panel(320, 220, Rgba{96, 120, 170, 255});
    const int ox = 44, oy = 180, w = 238, h = 156;
    for (int i = 1; i <= columns; ++i)
        fillRect(p, ox + w * i / columns, oy - h, ox + w * i / columns + 1, oy, gridLine);
    for (int i = 1; i <= rows; ++i)
        fillRect(p, ox, oy - h * i / rows, ox + w, oy - h * i / rows + 1, gridLine);
    fillRect(p, ox - 1, oy - h, ox + 1, oy + 1, axis);
    fillRect(p, ox - 1, oy - 1, ox + w, oy + 1, axis);
    drawText(p, across, ox + w / 2.0, 202.0, 14, 230, labelGrey);
    drawText(p, up, 22.0, 40.0, 12, 40, labelGrey);
    return p;
}

Picture marker(int w, int h, const Rgba& colour)
{
    Picture p(w, h, clear);
    fillDisc(p, w * 0.5, h * 0.5, std::min(w, h) * 0.5 - 0.5, Rgba{20, 20, 24, 255});
    fillDisc(p, w * 0.5, h * 0.5, std::min(w, h) * 0.5 - 2.0, colour);
    return p;
}

// A label at the size the screens draw it (scaled, thin strokes drop out):
// the caption on a clear ground, grey or lit, in one lettering size for every
// label so that rows side by side match. Captions over a meter are centred;
// those of a panel's rows start at its left edge, lined up under each other.
Picture label(const std::string& text, int w, int h, bool lit)
{
    Picture centred(w, h, clear);
    drawText(centred, text, w * 0.5, h * 0.5, 13, w - 4, lit ? amber : labelGrey);
    if (h != rowLabelHeight)
        return centred;
    int inked = w;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < inked; ++x) {
            if (centred.at(x, y)[3] != 0)
                inked = x;
        }
    }
    const int shift = std::max(0, inked - 2);
    Picture p(w, h, clear);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x + shift < w; ++x)
            p.at(x, y) = centred.at(x + shift, y);
    }
    return p;
}

// A side view of a dragster of the class, 534 x 114: the plain picture, or
// the lit one with the front ballast drawn as a block over the front axle.
Picture carPicture(int carClass, bool ballast)
{
    Picture p(534, 114, clear);
    const Rgba body = ballast ? Rgba{250, 176, 40, 255} : Rgba{150, 160, 180, 255};
    const Rgba dark{30, 34, 44, 255};
    if (carClass == 0) {
        fillRect(p, 40, 62, 470, 74, body);   // the long rail
        fillRect(p, 380, 40, 470, 74, body);  // engine and cockpit
        fillRect(p, 470, 20, 520, 34, body);  // rear wing
        fillRect(p, 490, 34, 500, 62, body);
    } else {
        fillRect(p, 90, 44, 470, 80, body);  // the body shell
        fillRect(p, 200, 30, 360, 46, body);
        fillRect(p, 450, 26, 500, 36, body);
    }
    fillDisc(p, carClass == 0 ? 60.0 : 130.0, 88.0, carClass == 0 ? 12.0 : 20.0, dark);
    fillDisc(p, 440.0, 80.0, 32.0, dark);
    if (ballast)
        fillRect(p, carClass == 0 ? 50 : 110, 48, carClass == 0 ? 90 : 160, 62, Rgba{220, 60, 50, 255});
    return p;
}

// The strip seen from behind the line, the chosen lane lit.
Picture lanePicture(bool left)
{
    Picture p(320, 241, Rgba{16, 20, 34, 255});
    for (int y = 60; y < 241; ++y) {
        const double t = (y - 60) / 181.0;
        const int half = static_cast<int>(40 + 120 * t);
        const int centre = 160;
        fillRect(p, centre - half, y, centre + half, y + 1, Rgba{60, 62, 70, 255});
        fillRect(p, centre - 2, y, centre + 2, y + 1, white);
        const int x0 = left ? centre - half + 4 : centre + 3, x1 = left ? centre - 3 : centre + half - 4;
        fillRect(p, x0, y, x1, y + 1, Rgba{80, 120, 60, 120});
    }
    frame(p, 3, amber);
    drawText(p, left ? "LEFT LANE" : "RIGHT LANE", 160.0, 30.0, 26, 300, white);
    return p;
}

Picture roundButton(const std::string& text, const Rgba& colour, bool high)
{
    Picture p(57, 57, clear);
    fillDisc(p, 28.5, 28.5, 27.5, Rgba{20, 20, 24, 255});
    fillDisc(p, 28.5, 28.5, 25.0, high ? colour : shade(colour, 0.55));
    drawText(p, text, 28.5, 28.5, 18, 48, white);
    return p;
}

Picture glow(int w, int h)
{
    Picture p(w, h, clear);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const double dx = (x + 0.5 - w * 0.5) / (w * 0.5), dy = (y + 0.5 - h * 0.5) / (h * 0.5);
            const double a = std::clamp(1.0 - std::sqrt(dx * dx + dy * dy), 0.0, 1.0);
            p.at(x, y) = Rgba{255, 255, 255, static_cast<std::uint8_t>(255.0 * a)};
        }
    }
    return p;
}

// A stroke from (x0, y0) to (x1, y1) of the given width with a soft edge.
void stroke(Picture& p, double x0, double y0, double x1, double y1, double width, const Rgba& colour)
{
    const double dx = x1 - x0, dy = y1 - y0, length2 = std::max(dx * dx + dy * dy, 1e-9);
    for (int y = 0; y < p.height; ++y) {
        for (int x = 0; x < p.width; ++x) {
            const double px = x + 0.5 - x0, py = y + 0.5 - y0;
            const double t = std::clamp((px * dx + py * dy) / length2, 0.0, 1.0);
            const double ex = px - t * dx, ey = py - t * dy;
            const double cover = std::clamp(width * 0.5 + 0.5 - std::sqrt(ex * ex + ey * ey), 0.0, 1.0);
            if (cover > 0.0)
                blendPixel(p, x, y, colour, cover);
        }
    }
}

// A toothed wheel centred on (cx, cy): the gears and the clutch.
void gearIcon(Picture& p, double cx, double cy)
{
    for (int y = 0; y < p.height; ++y) {
        for (int x = 0; x < p.width; ++x) {
            const double dx = x + 0.5 - cx, dy = y + 0.5 - cy, r = std::sqrt(dx * dx + dy * dy);
            const double outer = std::cos(8.0 * std::atan2(dy, dx)) > 0.0 ? 13.0 : 10.0;
            const double cover = std::clamp(outer + 0.5 - r, 0.0, 1.0) * std::clamp(r - 3.5, 0.0, 1.0);
            if (cover > 0.0)
                blendPixel(p, x, y, amber, cover);
        }
    }
}

// A dial with its scale and needle: the engine.
void gaugeIcon(Picture& p, double cx, double cy)
{
    fillDisc(p, cx, cy, 13.5, labelGrey);
    fillDisc(p, cx, cy, 11.5, Rgba{20, 24, 36, 255});
    for (int k = 0; k <= 4; ++k) {
        const double a = 3.14159265358979 * (1.25 - 0.375 * k);
        stroke(p, cx + 8.0 * std::cos(a), cy - 8.0 * std::sin(a), cx + 11.0 * std::cos(a), cy - 11.0 * std::sin(a),
               1.5, white);
    }
    stroke(p, cx, cy, cx + 7.0, cy - 6.0, 2.0, Rgba{230, 50, 40, 255});
    fillDisc(p, cx, cy, 2.0, white);
}

// A drop: the fuel.
void dropIcon(Picture& p, double cx, double cy)
{
    const Rgba blue{70, 150, 240, 255};
    fillDisc(p, cx, cy + 4.0, 8.5, blue);
    for (int y = static_cast<int>(cy) - 13; y < static_cast<int>(cy) + 4; ++y) {
        const double half = 8.5 * (y + 0.5 - (cy - 13.0)) / 17.0;
        fillRect(p, static_cast<int>(std::lround(cx - half)), y, static_cast<int>(std::lround(cx + half)), y + 1, blue);
    }
    fillDisc(p, cx - 3.0, cy + 3.0, 2.0, Rgba{220, 240, 255, 200});
}

// A tyre seen from the side, its rim lit.
void tireIcon(Picture& p, double cx, double cy)
{
    fillDisc(p, cx, cy, 13.5, Rgba{34, 34, 38, 255});
    fillDisc(p, cx, cy, 12.0, Rgba{60, 60, 66, 255});
    fillDisc(p, cx, cy, 7.0, labelGrey);
    fillDisc(p, cx, cy, 2.5, Rgba{34, 34, 38, 255});
}

// The tuning screens' icons side by side, 128 x 32.
Picture iconStrip()
{
    Picture p(128, 32, clear);
    gearIcon(p, 16.0, 16.0);
    gaugeIcon(p, 48.0, 16.0);
    dropIcon(p, 80.0, 16.0);
    tireIcon(p, 112.0, 16.0);
    return p;
}

// A stopwatch, 32 x 32: crown and button, a white face with its marks and
// a hand.
Picture stopwatch()
{
    Picture p(32, 32, clear);
    fillRect(p, 13, 1, 19, 4, labelGrey);
    fillRect(p, 15, 4, 17, 7, labelGrey);
    stroke(p, 24.0, 6.0, 26.5, 8.5, 3.0, labelGrey);
    fillDisc(p, 16.0, 18.5, 13.0, amber);
    fillDisc(p, 16.0, 18.5, 10.5, white);
    for (int k = 0; k < 12; ++k) {
        const double a = k * 3.14159265358979 / 6.0;
        stroke(p, 16.0 + 8.0 * std::cos(a), 18.5 + 8.0 * std::sin(a), 16.0 + 9.5 * std::cos(a),
               18.5 + 9.5 * std::sin(a), 1.0, Rgba{20, 24, 36, 255});
    }
    stroke(p, 16.0, 18.5, 20.5, 12.5, 1.6, Rgba{230, 50, 40, 255});
    fillDisc(p, 16.0, 18.5, 1.6, Rgba{20, 24, 36, 255});
    return p;
}

}  // namespace

void generateTuningScreenArt(Context& context)
{
    const std::string t = tuning;
    save(context, t + "Fuel-Graph.png", chart("TIME (0-5 s)", "%", 5, 4));
    save(context, t + "gear-Graph.png", chart("ROAD SPEED", "RPM", 5, 5));
    save(context, t + "Engine-Graph.png", chart("RPM (0-10000)", "HP", 5, 4));
    save(context, t + "Engine-Graph-PS.png", chart("RPM (0-10000)", "HP", 5, 4));
    const struct {
        const char* name;
        Rgba colour;
    } markers[] = {{"red", {230, 50, 40, 255}},      {"yellow", {240, 210, 40, 255}}, {"blue", {50, 110, 235, 255}},
                   {"magenta", {215, 60, 200, 255}}, {"green", {60, 200, 70, 255}},   {"orange", {245, 140, 30, 255}}};
    for (const auto& m : markers)
        save(context, t + "Fuel-Graph_" + m.name + ".png", marker(19, 18, m.colour));

    // Each label and its lit twin, under the twin's name as the screens
    // load it.
    const struct {
        const char* name;
        const char* selected;
        const char* text;
        int width, height;
    } labels[] = {
        {"ClutchPrimaryWeight", "ClutchPrimaryWeight-selecte", "PRIMARY WEIGHT", 150, 20},
        {"ClutchSecondaryWeight", "ClutchSecondaryWeight-selec", "SECONDARY WEIGHT", 150, 20},
        {"ClutchClutch1", "ClutchClutch1-selected", "STAGE 1", 71, 17},
        {"ClutchClutch2", "ClutchClutch2-selected", "STAGE 2", 72, 17},
        {"ClutchFinalClutch", "ClutchFinalClutch-selected", "FINAL CLUTCH", 104, 17},
        {"AntiSquat", "AntiSquat-selected", "ANTI-SQUAT", 150, 20},
        {"EngineOverdrive", "EngineOverdrive-Selected", "BLOWER OVERDRIVE", 150, 20},
        {"EngineSpark", "EngineSpark-Selected", "IGNITION TIMING", 150, 20},
        {"EngineCompressionRatio", "EngineCompressionRatio-Sele", "COMPRESSION RATIO", 150, 20},
        {"FuelInitialFuelFlow", "FuelInitialFuelFlow-selecte", "INITIAL FLOW", 110, 17},
        {"FuelFuelFlow1", "FuelFuelFlow1-selected", "FLOW LEVEL 1", 110, 17},
        {"FuelFuelFlow2", "FuelFuelFlow2-selected", "FLOW LEVEL 2", 110, 17},
        {"FuelFinalFuelFlow", "FuelFinalFuelFlow-selected", "FINAL FLOW", 110, 17},
        {"launchRevs", "launchRevs-Selected", "LAUNCH", 80, 17},
        {"gear1", "gear1-Selected", "GEAR 1", 80, 17},
        {"gear2", "gear2-Selected", "GEAR 2", 80, 17},
        {"gear3", "gear3-Selected", "GEAR 3", 80, 17},
        {"gear4", "gear4-Selected", "GEAR 4", 80, 17},
        {"gear5", "gear5-Selected", "GEAR 5", 80, 17},
        {"TirePressure", "TirePressure-selected", "TIRE PRESSURE", 139, 20},
        {"FrontBallast", "FrontBallast-Selected", "FRONT BALLAST", 144, 20},
        {"FrontWingAngle", "FrontWingAngle-Selected", "FRONT WING ANGLE", 176, 20},
        {"RearWingAngle", "RearWingAngle-Selected", "REAR WING ANGLE", 176, 20},
        {"RearWingHeight", "RearWingHeight-Selected", "REAR WING HEIGHT", 176, 20},
        {"WheelieBarHeight", "WheelieBarHeight-Selected", "WHEELIE BAR HEIGHT", 176, 20},
    };
    for (const auto& l : labels) {
        save(context, t + l.name + ".png", label(l.text, l.width, l.height, false));
        save(context, t + l.selected + ".png", label(l.text, l.width, l.height, true));
    }
    save(context, t + "ClutchChart.png", panel(280, 140, Rgba{96, 120, 170, 255}));
    save(context, t + "FuelChart.png", panel(280, 140, Rgba{96, 120, 170, 255}));
    save(context, t + "gearChart.png", panel(280, 164, Rgba{96, 120, 170, 255}));

    const char* const classes[3] = {"TF", "FC", "PS"};
    for (int c = 0; c < 3; ++c) {
        save(context, t + classes[c] + "car_weight_01.png", carPicture(c, true));
        save(context, t + classes[c] + "car_weight_02.png", carPicture(c, false));
    }
    save(context, t + "lane_choice_left.png", lanePicture(true));
    save(context, t + "lane_choice_right.png", lanePicture(false));

    Picture start = panel(231, 125, amber);
    drawText(start, "START THE RACE?", 115.5, 22.0, 18, 210, white);
    save(context, t + "race_start.png", start);
    const Rgba yes{60, 180, 80, 255}, no{210, 60, 50, 255};
    save(context, t + "race_start_yes_High.png", roundButton("YES", yes, true));
    save(context, t + "race_start_yes_low.png", roundButton("YES", yes, false));
    save(context, t + "race_start_no_high.png", roundButton("NO", no, true));
    save(context, t + "race_start_no_low.png", roundButton("NO", no, false));

    // The header over each tuning screen (the two-player set's carry the
    // player), and each screen's tab, dim and lit. The words keep left of
    // the countdown drawn at the header's right.
    const struct {
        const char* key;
        const char* text;
    } headers[] = {
        {"tuning-clutch-header", "CLUTCH"},   {"tuning-engine-header", "ENGINE"},
        {"tuning-fuel-header", "FUEL FLOW"},  {"tuning-tires-header", "TIRES"},
        {"tuning-weights-header", "WEIGHTS"}, {"tuning-wings-header", "WINGS"},
        {"tuning-lane-choice-header", "LANE CHOICE"}, {"tuning-start-header", "RACE START"},
        {"tuning-gears-header", "GEARS"},
    };
    for (const auto& h : headers) {
        Picture plain = panel(512, 64, amber);
        drawText(plain, h.text, 216.0, 32.0, 34, 360, white);
        save(context, t + h.key + ".png", plain);
        for (const char* player : {"P1-", "P2-"}) {
            Picture own = panel(512, 48, amber);
            drawText(own, std::string(player[1] == '1' ? "PLAYER 1 " : "PLAYER 2 ") + h.text, 216.0, 24.0, 26, 360,
                     white);
            save(context, t + player + h.key + ".png", own);
        }
    }
    const struct {
        const char* key;
        const char* text;
    } tabs[] = {
        {"clutch_plate", "CLUTCH"}, {"engine", "ENGINE"}, {"fuel", "FUEL"},        {"tires", "TIRES"},
        {"weights", "WEIGHT"},      {"wings", "WINGS"},   {"lane_choice", "LANE"}, {"tree", "START"},
        {"gears", "GEARS"},         {"PS_clutch_spring", "CLUTCH"},
    };
    for (const auto& tab : tabs) {
        Picture dim = panel(64, 64, labelGrey);
        drawText(dim, tab.text, 32.0, 32.0, 11, 58, labelGrey);
        save(context, t + tab.key + "_01.png", dim);
        Picture lit = panel(64, 64, amber);
        drawText(lit, tab.text, 32.0, 32.0, 11, 58, amber);
        save(context, t + tab.key + "_02.png", lit);
    }

    save(context, t + "icons.png", iconStrip());
    save(context, t + "timer.png", stopwatch());

    save(context, std::string(generic) + "crewchief_graphglow.png", glow(64, 64));
    save(context, std::string(generic) + "crewchief_meterglow.png", glow(64, 32));
}

}  // namespace contentgen
