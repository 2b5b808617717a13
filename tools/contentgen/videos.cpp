// The short videos of the game's tables, drawn frame by frame and encoded with
// the project's video writer: the logo and notice videos that play full
// screen at start-up, and the loops the menu panels show (title, menu
// backgrounds, shop montages, driver and sponsor clips, tutorials). They are
// kept small: a quarter of the screen, a few seconds, flat colours.
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "contentgen/generators.h"
#include "contentgen/picture.h"
#include "contentgen/tracks.h"
#include "videowriter/video_writer.h"

namespace contentgen {

namespace {

constexpr double pi = 3.14159265358979323846;

// Full-screen videos are scaled up to the screen; panel loops fill a panel.
constexpr int screenWidth = 320;
constexpr int screenHeight = 240;
constexpr int screenRate = 15;
// Both sizes have the same 4:3 shape. noticeCard and logoCard paint at either size because they
// take their positions from the picture's width and height.
constexpr int panelWidth = 256;
constexpr int panelHeight = 192;
constexpr int panelRate = 12;
// Samples per second. synthesise and the writer's options both use this value, and they must agree
// or the sound would play at the wrong speed.
constexpr int soundRate = 22050;

const Rgba white{255, 255, 255, 255};
const Rgba black{0, 0, 0, 255};
const Rgba zeptRed{214, 32, 40, 255};
const Rgba zeptBlue{20, 70, 160, 255};
const Rgba amber{255, 176, 0, 255};

// None makes encode pass a sound rate of 0 to the writer and skip addSound.
enum class Sound { None, Chime, Engine };

// Paints frame f of n.
using Painter = std::function<void(Picture& p, int f, int n)>;

// One clip is encoded once, and the same bytes are written under each of its paths.
struct Clip {
    // Must hold at least one entry, because encode names the first in its error messages. The
    // extension has no influence on how the clip is encoded.
    std::vector<std::string> paths;  // as the tables name them
    int width, height, rate;
    // The frame count is seconds times rate, rounded down: 2.5 s at 15 frames a second gives 37
    // frames. Painters that divide by n - 1 need at least two.
    double seconds;
    Sound sound;
    // Called for each frame with the same Picture, which still holds the previous frame, so a
    // painter has to cover the whole area before it draws details.
    Painter paint;
};

// Smooth step from 0 to 1, flat at both ends: 0.25 gives 0.156, 0.5 gives 0.5. Input outside 0 to
// 1 is clamped, and callers depend on that to hold a movement before its start and after its end,
// as with ease((t - 0.3) * 2.0).
double ease(double t)
{
    t = std::clamp(t, 0.0, 1.0);
    return t * t * (3.0 - 2.0 * t);
}

// Sets every pixel, so painters call it first to wipe the previous frame.
void gradient(Picture& p, const Rgba& top, const Rgba& bottom)
{
    for (int y = 0; y < p.height; ++y) {
        // Dividing by height - 1 brings the weight to exactly 1 on the last row. The picture must
        // be at least two rows high.
        const Rgba c = mix(top, bottom, static_cast<double>(y) / (p.height - 1));
        for (int x = 0; x < p.width; ++x)
            p.at(x, y) = c;
    }
}

// A bright band that sweeps across the picture once, between t0 and t1.
void sweep(Picture& p, double t, double t0, double t1)
{
    if (t < t0 || t > t1)
        return;
    // The centre runs from -height at t0 to width at t1, so from -240 to 320 on a full-screen
    // card.
    const double centre = (t - t0) / (t1 - t0) * (p.width + p.height) - p.height;
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            // Adding half of y slants the band: each row down, its middle lies half a pixel
            // further left.
            const double d = std::abs(x + y * 0.5 - centre);
            // Strength falls off linearly from 0.35 in the middle to nothing 14 pixels away; at 7
            // pixels it is 0.175.
            if (d < 14.0)
                blendPixel(p, x, y, white, 0.35 * (1.0 - d / 14.0));
        }
}

// A car seen from the side, facing right, its body in the colour.
void car(Picture& p, double x, double y, double scale, const Rgba& body)
{
    // x is the rear end and y the underside of the body; the wheels reach below it. At scale 1 the
    // car is 60 long and its body 8 high. Callers park cars at negative x to hide them, so the
    // fill helpers must cope with coordinates outside the picture.
    const int x0 = static_cast<int>(x);
    const int yb = static_cast<int>(y);
    const int len = static_cast<int>(60 * scale);
    const int h = static_cast<int>(8 * scale);
    fillRect(p, x0, yb - h, x0 + len, yb, body);
    fillRect(p, x0 + len / 8, yb - 2 * h, x0 + len / 3, yb - h, body);  // wing
    fillRect(p, x0 + len / 3, yb - h - h / 2, x0 + len / 2, yb - h, shade(body, 0.6));  // cockpit
    fillDisc(p, x0 + len * 0.16, yb, 7.0 * scale, black);
    fillDisc(p, x0 + len * 0.16, yb, 3.0 * scale, Rgba{150, 150, 150, 255});
    fillDisc(p, x0 + len * 0.92, yb + 2 * scale, 3.5 * scale, black);
}

// A strip seen from the stands: sky, two lanes, the far wall.
void stripScene(Picture& p, double t, double carA, double carB, const Rgba& colourA = zeptRed,
                const Rgba& colourB = zeptBlue)
{
    // t moves the distance boards and nothing else; the cars stand where carA and carB put their
    // rear ends. A caller that wants fewer cars passes -200, which leaves the car wholly off the
    // left edge.
    gradient(p, Rgba{90, 150, 220, 255}, Rgba{190, 220, 250, 255});
    const int horizon = p.height * 45 / 100;
    // Grass goes down first over the whole lower part. The wall and track painted over it leave 8
    // rows of grass above the wall and 20 at the bottom.
    fillRect(p, 0, horizon, p.width, p.height, Rgba{90, 130, 60, 255});
    fillRect(p, 0, horizon + 8, p.width, horizon + 18, Rgba{215, 215, 205, 255});
    fillRect(p, 0, horizon + 18, p.width, p.height - 20, Rgba{70, 70, 74, 255});
    // The lane line lies midway between the track's edges: at height 192 the horizon is 86, the
    // track spans 104 to 172 and the line starts at 138.
    fillRect(p, 0, (horizon + 18 + p.height - 20) / 2, p.width, (horizon + 18 + p.height - 20) / 2 + 2,
             Rgba{230, 230, 230, 255});
    // Distance boards pass by as the view follows the cars.
    for (int k = 0; k < 6; ++k) {
        // fmod keeps the sign of its first argument, so 540 is added before the integer modulo
        // below to keep that from going negative. Six boards 90 apart fill the 540 cycle exactly.
        // For k = 0 and t = 0.5, -200 becomes 340 and the board spans 280 to 300.
        const int bx = static_cast<int>(std::fmod(k * 90 - t * 400.0, 540.0)) + 540;
        // The shift by 60 hides the wrap: a board leaves at -60 to -40 and comes back at about
        // 480, beyond the right edge at both picture widths.
        fillRect(p, bx % 540 - 60, horizon - 10, bx % 540 - 40, horizon + 8, Rgba{250, 250, 250, 255});
    }
    const double s = p.height / 240.0;
    // The far car is drawn first so that the nearer one, lower and a tenth larger, covers it where
    // they overlap.
    car(p, carA, horizon + 45 * s, s, colourA);
    car(p, carB, p.height - 32 * s, s * 1.1, colourB);
}

// The start tree: stage lamps, three ambers, green, for lane lights on.
void tree(Picture& p, double cx, double top, double scale, int lit)
{
    fillRect(p, static_cast<int>(cx - 4 * scale), static_cast<int>(top), static_cast<int>(cx + 4 * scale),
             static_cast<int>(top + 150 * scale), Rgba{40, 40, 40, 255});
    // Rows from top to bottom. lit counts how many are on from the top, the same in both lanes: 0
    // leaves all dark, 5 lights the ambers, and 6 or more adds the green.
    const Rgba colours[] = {amber, amber, amber, amber, amber, Rgba{30, 220, 60, 255}};
    for (int i = 0; i < 6; ++i) {
        // Rows sit 22 apart from 12 to 122, so with a radius of 8 the last lamp ends at 130,
        // inside the 150 long post.
        const double y = top + (12 + i * 22) * scale;
        for (int side : {-1, 1}) {
            const Rgba on = colours[i];
            fillDisc(p, cx + side * 12 * scale, y, 8 * scale, i < lit ? on : shade(on, 0.2));
        }
    }
}

// A fixed string rather than the clock's year, so the notice reads the same on every run.
std::string year()
{
    return "2026";
}

// The cards of the start-up: a name revealed letter by letter with a light
// sweep, a line under it.
Painter logoCard(const std::string& name, const std::string& line, Rgba top, Rgba bottom, Rgba lettering)
{
    // Captures by value, as the other painters here do, because the painter is called long after
    // this function's arguments are gone.
    return [=](Picture& p, int f, int n) {
        const double t = static_cast<double>(f) / (n - 1);
        gradient(p, top, bottom);
        // All letters are out by t = 0.625. At t = 0.25 ease(0.4) is 0.352, which for the 11
        // characters of "ZEPT ENGINE" makes 3.87, rounded up to 4. As ease stays at or below 1,
        // shown cannot exceed the name's length, which the subtraction below needs.
        const auto shown = static_cast<std::size_t>(std::ceil(ease(t * 1.6) * static_cast<double>(name.size())));
        std::string visible = name.substr(0, shown);
        // Spaces stand in for the letters still to come, so drawText gets a string of the same
        // length in every frame.
        visible.append(name.size() - shown, ' ');
        drawText(p, visible, p.width / 2.0, p.height * 0.45, p.height / 5, p.width * 9 / 10, lettering);
        // The line grows outwards from the middle between t = 0.3 and 0.8, to 112 pixels each way
        // at width 320.
        const int half = static_cast<int>(ease((t - 0.3) * 2.0) * p.width * 0.35);
        fillRect(p, p.width / 2 - half, static_cast<int>(p.height * 0.58), p.width / 2 + half,
                 static_cast<int>(p.height * 0.58) + 2, lettering);
        if (t > 0.5)
            drawText(p, line, p.width / 2.0, p.height * 0.68, p.height / 16, p.width * 9 / 10,
                     mix(top, lettering, ease((t - 0.5) * 3.0)));
        // Drawn last so that the light passes over the lettering as well as the background.
        sweep(p, t, 0.45, 0.8);
    };
}

Painter noticeCard(const std::vector<std::string>& lines)
{
    // The frame number is ignored: the card is a still picture, so its clip can have any length.
    return [=](Picture& p, int, int) {
        gradient(p, Rgba{10, 10, 14, 255}, Rgba{30, 30, 40, 255});
        // Rows stand at 2 to size + 1 steps out of size + 3, which leaves two steps free above and
        // below and centres the block. Four lines at height 240 give a step of 34.3, with rows
        // from 68.6 to 171.4.
        const double step = p.height / (lines.size() + 3.0);
        for (std::size_t i = 0; i < lines.size(); ++i)
            drawText(p, lines[i], p.width / 2.0, step * (i + 2.0), p.height / 18, p.width * 9 / 10,
                     i == 0 ? amber : white);
    };
}

// Two cars down the strip, then the title.
Painter gameIntro()
{
    return [](Picture& p, int f, int n) {
        const double t = static_cast<double>(f) / (n - 1);
        // The cars wait until t = 0.2 and finish at 0.7. synthesise raises the engine's pitch over
        // the same span, so change the two together.
        const double run = ease((t - 0.2) / 0.5);
        // The power makes the second car trail on the way while both end 10 pixels past the right
        // edge. At width 320 and run = 0.5 they are at 130 and about 110.
        stripScene(p, t, -70 + run * (p.width + 80), -70 + std::pow(run, 1.15) * (p.width + 80));
        if (t < 0.25)
            tree(p, p.width * 0.12, p.height * 0.05, p.height / 400.0, static_cast<int>(t / 0.25 * 6.0));
        if (t > 0.7) {
            const double a = ease((t - 0.7) / 0.2);
            // The alpha stops at 200, so the scene stays faintly visible behind the title. ease
            // keeps a within 0 to 1, so the casts to a byte here and below cannot overflow.
            fillRect(p, 0, 0, p.width, p.height, Rgba{0, 0, 0, static_cast<std::uint8_t>(a * 200)});
            drawText(p, "ZEPT", p.width / 2.0, p.height * 0.45, p.height / 4, p.width * 8 / 10,
                     Rgba{zeptRed[0], zeptRed[1], zeptRed[2], static_cast<std::uint8_t>(a * 255)});
            drawText(p, "DRAG RACING", p.width / 2.0, p.height * 0.66, p.height / 12, p.width * 8 / 10,
                     Rgba{255, 255, 255, static_cast<std::uint8_t>(a * 255)});
        }
    };
}

// Slow diagonal streaks over a gradient, seamless from the last frame to
// the first: the menus' backgrounds.
Painter streaks(Rgba top, Rgba bottom, Rgba streak, const std::string& title)
{
    return [=](Picture& p, int f, int n) {
        gradient(p, top, bottom);
        // Divided by n, not n - 1: phase 1 would repeat frame 0, so the last frame stops one step
        // short of it and the loop plays on evenly.
        const double phase = static_cast<double>(f) / n;
        for (int k = 0; k < 5; ++k) {
            // Each streak makes two whole passes per loop, so it is back at its start when phase
            // reaches 1. The factor must stay a whole number. At panel size the offset runs from
            // -96 to 352.
            const double offset = std::fmod(phase * 2 + k / 5.0, 1.0) * (p.width + p.height) - p.height / 2.0;
            for (int y = 0; y < p.height; ++y)
                for (int dx = 0; dx < 10; ++dx)
                    blendPixel(p, static_cast<int>(offset + y * 0.6) + dx + k * 7, y, streak, 0.12);
        }
        // The title is drawn with a low alpha, as a faint mark on the streaks.
        if (!title.empty())
            drawText(p, title, p.width / 2.0, p.height / 2.0, p.height / 4, p.width * 8 / 10,
                     Rgba{255, 255, 255, 60});
    };
}

// The title page: the name over cars that pass again and again.
Painter titleLoop()
{
    return [](Picture& p, int f, int n) {
        const double phase = static_cast<double>(f) / n;
        // Both cars start wholly off the left edge, the second 70 pixels behind. At phase 1 they
        // would be at width + 70 and width, both past the right edge, so the jump back to frame 0
        // is not seen.
        stripScene(p, phase, -70 + phase * (p.width + 140), -140 + phase * (p.width + 140) * 1.0);
        fillRect(p, 0, 0, p.width, p.height / 3, Rgba{0, 0, 0, 150});
        drawText(p, "ZEPT", p.width / 2.0, p.height / 6.0, p.height / 6, p.width * 8 / 10, zeptRed);
    };
}

// A turning gear: the tuning pages.
Painter gearLoop()
{
    return [](Picture& p, int f, int n) {
        gradient(p, Rgba{30, 34, 40, 255}, Rgba{60, 66, 76, 255});
        const double turn = 2.0 * pi * f / n / 12.0;  // one tooth a loop, so it joins up
        const double cx = p.width / 2.0, cy = p.height / 2.0, r = p.height * 0.3;
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x) {
                const double dx = x - cx, dy = y - cy;
                const double d = std::sqrt(dx * dx + dy * dy);
                // The gear is tested pixel by pixel in polar form. Subtracting turn from the angle
                // rotates the shape.
                const double a = std::atan2(dy, dx) - turn;
                // The angle is counted in teeth, and the first half of each count is a tooth, the
                // second a gap. The count can fall to about -7 and fmod would keep the minus sign,
                // so 100 is added first. At height 192 the rim is at 57.6 and a tooth reaches 68.
                const double edge = r + (std::fmod(a * 12.0 / (2.0 * pi) + 100.0, 1.0) < 0.5 ? r * 0.18 : 0.0);
                // Leaves the gradient showing through a hole of 0.35 r in the middle.
                if (d < edge && d > r * 0.35)
                    p.at(x, y) = mix(Rgba{200, 200, 210, 255}, Rgba{120, 120, 130, 255}, d / edge);
            }
        drawText(p, "TUNING", cx, p.height * 0.9, p.height / 10, p.width, amber);
    };
}

// A driver's card: helmet, number and the car's colour.
Painter driverCard(int number, Rgba colour)
{
    return [=](Picture& p, int f, int n) {
        gradient(p, shade(colour, 0.35), shade(colour, 0.1));
        // One full sine wave per loop, so the helmet rises and sinks by 3 pixels and ends where it
        // began. The visor is placed from cy too and moves with it.
        const double phase = std::sin(2.0 * pi * f / n);
        const double cx = p.width * 0.3, cy = p.height * 0.45 + phase * 3.0;
        fillDisc(p, cx, cy, p.height * 0.22, colour);
        fillRect(p, static_cast<int>(cx - p.height * 0.05), static_cast<int>(cy - p.height * 0.06),
                 static_cast<int>(cx + p.height * 0.2), static_cast<int>(cy + p.height * 0.04), Rgba{20, 20, 30, 255});
        drawText(p, std::to_string(number), p.width * 0.7, p.height * 0.42, p.height / 3, p.width / 3, white);
        drawText(p, "DRIVER", p.width * 0.7, p.height * 0.72, p.height / 12, p.width / 3, amber);
        car(p, std::fmod(f * 8.0, p.width + 60.0) - 60.0, p.height * 0.95, p.height / 300.0, colour);
    };
}

// The sponsors' names, one after another.
Painter sponsorLoop(std::vector<Sponsor> sponsors)
{
    return [=](Picture& p, int f, int n) {
        // The whole part picks the sponsor and the fraction is the progress within its turn. With
        // 4 sponsors and 72 frames, frame 27 gives 1.5: the second sponsor, its bar half across.
        // The list must not be empty, as its size is the divisor of the modulo below.
        const double at = static_cast<double>(f) / n * sponsors.size();
        const Sponsor& s = sponsors[static_cast<std::size_t>(at) % sponsors.size()];
        const double within = at - std::floor(at);
        // A fresh picture of the same size replaces the last frame. The size must not change,
        // since the writer was opened with it.
        p = Picture(p.width, p.height, rgba(s.background));
        drawText(p, s.name, p.width / 2.0, p.height / 2.0, p.height / 7, p.width * 9 / 10, rgba(s.lettering));
        fillRect(p, 0, p.height * 3 / 4, static_cast<int>(within * p.width), p.height * 3 / 4 + 4, rgba(s.accent));
    };
}

// The montages: the strip, the tree and the title in turn.
Painter montage(Rgba tint)
{
    return [=](Picture& p, int f, int n) {
        const double t = static_cast<double>(f) / n;
        if (t < 0.4) {
            stripScene(p, t, -70 + t / 0.4 * (p.width + 80), -90 + t / 0.4 * (p.width + 60));
        } else if (t < 0.7) {
            gradient(p, Rgba{20, 20, 30, 255}, Rgba{50, 50, 60, 255});
            // A factor of 7 rather than 6 gives the green a share of its own: the sixth row comes
            // on at about t = 0.657, before this part ends at 0.7.
            tree(p, p.width / 2.0, p.height * 0.08, p.height / 190.0, static_cast<int>((t - 0.4) / 0.3 * 7.0));
        } else {
            gradient(p, shade(tint, 0.3), black);
            drawText(p, "ZEPT", p.width / 2.0, p.height / 2.0, p.height / 4, p.width * 8 / 10, tint);
        }
    };
}

// The tutorials: burnout, staging and a run, for a dragster or a Pro Stock.
Painter burnout(Rgba body)
{
    return [=](Picture& p, int f, int n) {
        // Time 0 keeps the distance boards still, and both of the scene's cars are off screen; the
        // car that is seen is drawn below, over the smoke.
        stripScene(p, 0.0, -200, -200, body);
        const double s = p.height / 200.0;
        const double x = p.width * 0.45 + std::sin(2.0 * pi * f / n) * 2.0;
        const double y = p.height * 0.75;
        for (int k = 0; k < 10; ++k) {
            // Ten puffs, evenly spaced in age, each living three whole lives per loop so that the
            // smoke joins up. With age a puff drifts back and up from the car's rear, grows from 6
            // to 28 and fades from alpha 200 to 0.
            const double age = std::fmod(static_cast<double>(f) / n * 3.0 + k / 10.0, 1.0);
            fillDisc(p, x - age * 110 * s, y - age * 40 * s, (6 + age * 22) * s,
                     Rgba{235, 235, 235, static_cast<std::uint8_t>((1.0 - age) * 200)});
        }
        car(p, x, y, s, body);
        drawText(p, "BURNOUT", p.width / 2.0, p.height * 0.1, p.height / 10, p.width, white);
    };
}

Painter staging(Rgba body)
{
    return [=](Picture& p, int f, int n) {
        gradient(p, Rgba{20, 22, 30, 255}, Rgba{60, 62, 70, 255});
        const double t = static_cast<double>(f) / n;
        // One row more for every eighth of the clip. All six are on from t = 0.75, and that state
        // holds for the last quarter.
        const int lit = std::min(6, static_cast<int>(t * 8.0));
        tree(p, p.width * 0.75, p.height * 0.06, p.height / 190.0, lit);
        // The car has rolled into place after a third of the clip, 64 pixels on at panel width.
        const double roll = ease(t * 3.0) * p.width * 0.25;
        car(p, p.width * 0.05 + roll, p.height * 0.85, p.height / 220.0, body);
        // The beam stands where the car's nose stops: start plus roll plus 60 times the car's
        // scale. It repeats the figures used above and the length in car(), so they must change
        // together.
        fillRect(p, static_cast<int>(p.width * 0.05 + p.width * 0.25 + 60 * p.height / 220.0), 0,
                 static_cast<int>(p.width * 0.05 + p.width * 0.25 + 60 * p.height / 220.0) + 2, p.height, amber);
        drawText(p, "STAGING", p.width * 0.35, p.height * 0.12, p.height / 10, p.width / 2, white);
    };
}

// seconds is the time the clock counts towards, not the clip's length: 4.6 is counted in a clip of
// 3 seconds.
Painter sampleRun(Rgba body, double seconds)
{
    return [=](Picture& p, int f, int n) {
        const double t = static_cast<double>(f) / n;
        stripScene(p, t, -70 + ease(t) * (p.width + 80), -200, body);
        char clock[32];
        // The clock runs evenly although the car's movement is eased. Halfway through a run of 4.6
        // it reads 2.300.
        std::snprintf(clock, sizeof clock, "%.3f", t * seconds);
        fillRect(p, p.width - 90, 6, p.width - 6, 30, Rgba{0, 0, 0, 180});
        drawText(p, clock, p.width - 48.0, 18.0, 16, 80, amber);
    };
}

std::vector<std::int16_t> synthesise(Sound sound, double seconds)
{
    std::vector<std::int16_t> out;
    if (sound == Sound::None)
        return out;
    const auto count = static_cast<std::size_t>(seconds * soundRate);
    out.resize(count);
    // A fixed seed, so the rumble is the same on each run.
    std::uint32_t noise = 0x12345678u;
    for (std::size_t i = 0; i < count; ++i) {
        const double t = static_cast<double>(i) / soundRate;
        double v = 0.0;
        if (sound == Sound::Chime) {
            // Three bells one after the other, each dying away.
            for (int k = 0; k < 3; ++k) {
                // The bells start at 0.15, 0.40 and 0.65 seconds and ring on over one another.
                const double start = 0.15 + k * 0.25;
                if (t < start)
                    continue;
                const double f = 523.25 * std::pow(1.25, k);
                const double d = t - start;
                // d is 0 when a bell starts, so its sines begin at zero and do not click. The
                // three together peak below 3 * 0.25 * 1.3 = 0.975, so the clamp does not cut
                // them.
                v += 0.25 * std::exp(-d * 3.0) * (std::sin(2 * pi * f * d) + 0.3 * std::sin(4 * pi * f * d));
            }
        } else {
            // An engine that revs up as the cars leave, with some rumble.
            noise = noise * 1664525u + 1013904223u;
            const double rev = 60.0 + 140.0 * ease((t / seconds - 0.2) / 0.5);
            // The fractional part of rev * t is a sawtooth, which the next line stretches to -1 to
            // 1.
            const double phase = std::fmod(rev * t, 1.0);
            // The upper 24 bits of the noise, scaled to -0.5 to 0.5, add at most 0.04 either way.
            v = 0.35 * (phase * 2.0 - 1.0) + 0.08 * (static_cast<double>(noise >> 8) / (1u << 24) - 0.5);
            // Fades the engine out over the last quarter of the clip.
            v *= 1.0 - ease((t / seconds - 0.75) / 0.25);
        }
        // Clamping before the scaling keeps the result within 26000 either way, which fits 16
        // bits.
        out[i] = static_cast<std::int16_t>(std::clamp(v, -1.0, 1.0) * 26000.0);
    }
    return out;
}

std::vector<std::uint32_t> argbPixels(const Picture& p)
{
    std::vector<std::uint32_t> out(p.pixels.size());
    for (std::size_t i = 0; i < out.size(); ++i) {
        const Rgba& c = p.pixels[i];
        // Packs the pixel as alpha, red, green, blue from the top byte down: zeptRed becomes
        // 0xFFD62028. The picture's own alpha is dropped, so it counts for blending while painting
        // but not in the video.
        out[i] = 0xFF000000u | std::uint32_t{c[0]} << 16 | std::uint32_t{c[1]} << 8 | c[2];
    }
    return out;
}

// The encoded file of a clip.
std::vector<std::uint8_t> encode(const Clip& clip)
{
    // The process id keeps runs at the same time from sharing a file. Within one run the clips
    // reuse the name, as each is read back and removed before the next is opened.
    const std::filesystem::path scratch = std::filesystem::temp_directory_path() /
                                          ("zept-contentgen-" + std::to_string(getpid()) + ".webm");
    VideoWriterOptions options;
    options.width = clip.width;
    options.height = clip.height;
    options.framesPerSecond = clip.rate;
    // Gives 25600 for a full-screen clip and 16384 for a panel loop.
    options.bitRate = clip.width * clip.height / 3;  // flat art needs little
    options.soundRate = clip.sound == Sound::None ? 0 : soundRate;
    options.soundQuality = 0;
    VideoWriter writer;
    if (!writer.open(scratch.string(), options))
        throw ContentError(clip.paths.front() + ": " + writer.error());
    const int frames = static_cast<int>(clip.seconds * clip.rate);
    Picture picture(clip.width, clip.height);
    for (int f = 0; f < frames; ++f) {
        clip.paint(picture, f, frames);
        if (!writer.addFrame(argbPixels(picture)))
            throw ContentError(clip.paths.front() + ": " + writer.error());
    }
    // The whole track is handed over in one call after the last frame. Its length comes from
    // seconds, not from the rounded frame count.
    if (options.soundRate && !writer.addSound(synthesise(clip.sound, clip.seconds)))
        throw ContentError(clip.paths.front() + ": " + writer.error());
    // Must come before the file is read back, since the writer may still have data to put out
    // until then.
    if (!writer.finish())
        throw ContentError(clip.paths.front() + ": " + writer.error());
    std::ifstream in(scratch, std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::filesystem::remove(scratch);
    return bytes;
}

std::vector<Clip> clips(const Context& context)
{
    const Rgba driverColours[8] = {zeptRed,
                                   zeptBlue,
                                   Rgba{240, 200, 20, 255},
                                   Rgba{30, 160, 70, 255},
                                   Rgba{150, 40, 170, 255},
                                   Rgba{240, 120, 20, 255},
                                   Rgba{200, 200, 210, 255},
                                   Rgba{30, 30, 35, 255}};
    // A template that card copies. Its size and rate carry over; paths, painter, length and sound
    // are replaced, so the null painter never reaches encode.
    const Clip logo{{}, screenWidth, screenHeight, screenRate, 2.5, Sound::Chime, nullptr};
    auto card = [&](std::vector<std::string> paths, Painter paint, double seconds, Sound sound) {
        Clip c = logo;
        c.paths = std::move(paths);
        c.paint = std::move(paint);
        c.seconds = seconds;
        c.sound = sound;
        return c;
    };
    // Panel loops are silent, including the ones that reuse a logo or notice painter.
    auto loop = [&](std::vector<std::string> paths, Painter paint, double seconds) {
        return Clip{std::move(paths), panelWidth, panelHeight, panelRate, seconds, Sound::None, std::move(paint)};
    };
    // noticeCard paints the first entry as the heading, in amber.
    const std::vector<std::string> legal = {"NOTICE", "Every driver, team, track and sponsor in this game",
                                            "is invented. Any likeness is chance.",
                                            "(c) " + year() + " the ZEPT developers"};
    std::vector<Clip> list = {
        // Full screen, by code.
        card({"videos/LEGAL.BIK"}, noticeCard(legal), 3.0, Sound::None),
        card({"videos/RENDER.BIK", "videos/ENGINELOGO.BIK"},
             logoCard("ZEPT ENGINE", "drawn by our own renderer", Rgba{10, 20, 40, 255}, Rgba{0, 0, 0, 255},
                      Rgba{120, 200, 255, 255}),
             2.5, Sound::Chime),
        card({"videos/TARSEL.BIK"},
             logoCard("TARSEL", "a games company of our own", Rgba{40, 10, 10, 255}, black, Rgba{255, 210, 120, 255}),
             2.5, Sound::Chime),
        card({"videos/KORMIVEX.BIK"},
             logoCard("KORMIVEX", "publishing", Rgba{5, 30, 20, 255}, black, Rgba{120, 255, 170, 255}), 3.0,
             Sound::Chime),
        card({"videos/GAME.BIK", "videos/GAMEINTRO.BIK"}, gameIntro(), 4.0, Sound::Engine),
        card({"videos/Palvento.bik"},
             logoCard("PALVENTO", "sound and music", Rgba{30, 20, 50, 255}, black, Rgba{230, 180, 255, 255}), 3.0,
             Sound::Chime),
        card({"videos/ESRB.bik"}, noticeCard({"CONTENT NOTICE", "Suitable for every age.", "Fast cars, loud engines."}),
             3.0, Sound::None),
        // The panels, by the path table.
        loop({"videos/ZEPT01.BIK"}, streaks(Rgba{16, 24, 90, 255}, Rgba{4, 6, 30, 255}, Rgba{120, 160, 255, 255}, ""),
             4.0),
        loop({"videos/MAINMENU.BIK"},
             streaks(Rgba{90, 14, 18, 255}, Rgba{20, 4, 6, 255}, Rgba{255, 150, 120, 255}, "ZEPT"), 4.0),
        loop({"videos/TITLE.BIK"}, titleLoop(), 4.0),
        loop({"videos/TUNING.BIK"}, gearLoop(), 2.0),
        loop({"videos/LEGALSCREEN.BIK"}, noticeCard(legal), 1.0),
        loop({"videos/BRIMHOLLOW.BIK"},
             logoCard("BRIMHOLLOW", "studio", Rgba{20, 40, 20, 255}, black, Rgba{200, 255, 160, 255}), 3.0),
        loop({"videos/MONTAGE.BIK"}, montage(zeptRed), 5.0),
        loop({"videos/DMONTAGE.BIK"}, montage(zeptBlue), 5.0),
        loop({"videos/SPONSOR.BIK"}, sponsorLoop(readSponsors(context)), 6.0),
        loop({"videos/TFBURN.BIK"}, burnout(zeptRed), 2.0),
        loop({"videos/TFSTAGE.BIK"}, staging(zeptRed), 3.0),
        loop({"videos/TFRUN.BIK"}, sampleRun(zeptRed, 4.6), 3.0),
        loop({"videos/PSBURN.BIK"}, burnout(zeptBlue), 2.0),
        loop({"videos/PSSTAGE.BIK"}, staging(zeptBlue), 3.0),
        loop({"videos/PSRUN.BIK"}, sampleRun(zeptBlue, 6.9), 3.0),
    };
    // Files and helmets are numbered from 1, the colours from 0. The bound must match the size of
    // driverColours.
    for (int d = 0; d < 8; ++d)
        list.push_back(
            loop({"videos/DRIVER" + std::to_string(d + 1) + ".BIK"}, driverCard(d + 1, driverColours[d]), 2.0));
    return list;
}

}  // namespace

void generateVideos(Context& context)
{
    for (const Clip& clip : clips(context)) {
        // Encoded before any of its paths is written, so a clip that fails leaves none of its own
        // files, while those of earlier clips are already out.
        const std::vector<std::uint8_t> bytes = encode(clip);
        for (const std::string& path : clip.paths)
            context.out.write(path, bytes);
    }
}

}  // namespace contentgen
