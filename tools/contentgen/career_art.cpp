// The career pages' pictures, drawn by code: the event bracket's panels,
// banners and lane arrow, the round and season banners, the track and event
// pictures, the sponsors' logos, the drivers' portraits and bio name plates,
// the winner pictures, the yes/no confirmation and the pages' headers. The
// sponsors and events come from content/career.txt, the tracks from
// content/tracks.txt.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "car/parts/roster_names.h"
#include "contentgen/generators.h"
#include "contentgen/picture.h"
#include "contentgen/tracks.h"

namespace contentgen {

namespace {

// Ends in a slash because paths are made by plain concatenation.
const std::string menus = "art/menus/";
const Rgba white{255, 255, 255, 255};
const Rgba gold{240, 190, 60, 255};
const Rgba night{10, 14, 30, 255};
const Rgba steel{48, 60, 92, 255};
const Rgba clear{0, 0, 0, 0};

// One sponsor or event row of career.txt. The index equals the row's position in the vector
// readNamed returns.
struct Named {
    int index = 0;
    std::string name;
    Rgba colour{}, lettering{};
};

// Wants exactly seven characters and three two-digit hex fields: #f0be3c gives 240, 190, 60. The
// alpha is fixed at 255, so the table cannot ask for a see-through colour.
Rgba parseColour(const TableRow& row, std::size_t cell)
{
    const std::string& t = row.text(cell);
    unsigned r = 0, g = 0, b = 0;
    if (t.size() != 7 || t[0] != '#' || std::sscanf(t.c_str() + 1, "%2x%2x%2x", &r, &g, &b) != 3)
        row.fail("a colour is written #rrggbb");
    return Rgba{static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g), static_cast<std::uint8_t>(b), 255};
}

// The rows of one kind, checked to run 0 to count - 1 in order.
std::vector<Named> readNamed(const Context& context, const char* kind, std::size_t count)
{
    std::vector<Named> out;
    for (const TableRow& row : readTable(context.content / "career.txt")) {
        if (row.text(0) != kind)
            continue;
        Named n;
        n.index = static_cast<int>(row.integer(1));
        // Comparing with the rows kept so far catches gaps, repeats and swapped rows alike: after
        // 0 and 1 the next must be 2. Rows of other kinds may stand in between, since they are
        // passed over before this test.
        if (n.index != static_cast<int>(out.size()))
            row.fail("rows must be numbered from 0 in order");
        n.name = row.text(2);
        n.colour = parseColour(row, 3);
        // The fifth cell is optional, and lettering is white without it.
        n.lettering = row.size() > 4 ? parseColour(row, 4) : white;
        out.push_back(n);
    }
    // The order test cannot notice rows missing at the end, so the total is checked as well.
    if (out.size() != count)
        throw ContentError(std::string("career.txt: expected ") + std::to_string(count) + " " + kind + " rows");
    return out;
}

void save(Context& context, const std::string& path, const Picture& p)
{
    context.out.writePng(path, static_cast<unsigned>(p.width), static_cast<unsigned>(p.height), p.bytes());
}

// Rows are blended from top to bottom, and the last one gets exactly the bottom colour: with h =
// 80, row 79 is 79 / 79 = 1. The max keeps a picture one row high from dividing by zero.
Picture gradient(int w, int h, const Rgba& top, const Rgba& bottom)
{
    Picture p(w, h);
    for (int y = 0; y < h; ++y) {
        const Rgba row = mix(top, bottom, static_cast<double>(y) / std::max(1, h - 1));
        for (int x = 0; x < w; ++x)
            p.at(x, y) = row;
    }
    return p;
}

// A framed plate with lettering: headers, banners, name plates.
Picture plate(int w, int h, const Rgba& colour, const Rgba& border, const std::string& text, int letters,
              const Rgba& lettering = white)
{
    // One colour gives the whole plate its raised look, lighter at the top and darker at the
    // bottom.
    Picture p = gradient(w, h, shade(colour, 1.25), shade(colour, 0.55));
    frame(p, 2, border);
    // Callers that want a bare panel, or draw their own lettering on it, pass an empty text with
    // letter size 0.
    if (!text.empty())
        drawText(p, text, w * 0.5, h * 0.5, letters, w - 16, lettering);
    return p;
}

// A head and shoulders on a backdrop, varied by a seed.
Picture portrait(int w, int h, std::uint32_t seed, const Rgba& backdrop)
{
    static const Rgba skins[4] = {{236, 200, 170, 255}, {198, 150, 112, 255}, {150, 104, 70, 255}, {96, 66, 46, 255}};
    static const Rgba hairs[4] = {{60, 40, 24, 255}, {20, 18, 16, 255}, {200, 160, 80, 255}, {120, 50, 30, 255}};
    static const Rgba suits[5] = {{190, 40, 40, 255}, {40, 90, 190, 255}, {230, 170, 30, 255}, {40, 140, 80, 255},
                                  {120, 120, 130, 255}};
    // The seed is read as three digits of base 4, 4 and 5, so looks repeat after 80 seeds. Seed
    // 360 takes skin 0, hair 90 % 4 = 2 and suit 22 % 5 = 2.
    const Rgba skin = skins[seed % 4], hair = hairs[(seed / 4) % 4], suit = suits[(seed / 16) % 5];
    Picture p = gradient(w, h, shade(backdrop, 1.3), shade(backdrop, 0.5));
    // Sizes are written for a picture 100 pixels on its shorter side; a 200 by 240 photo doubles
    // them.
    const double cx = w * 0.5, s = std::min(w, h) / 100.0;
    // Painted from back to front, so the order of these calls matters. The suit's disc is centred
    // below the bottom edge, and just its upper part shows as shoulders.
    fillDisc(p, cx, h + 10.0 * s, 48.0 * s, suit);
    fillRect(p, static_cast<int>(cx - 8 * s), static_cast<int>(h * 0.55), static_cast<int>(cx + 8 * s),
             static_cast<int>(h * 0.75), shade(skin, 0.85));
    fillDisc(p, cx, h * 0.42, 24.0 * s, hair);
    // Smaller than the hair's disc and a little lower, so a cap of hair stays visible above the
    // forehead while the chin covers the hair below.
    fillDisc(p, cx, h * 0.47, 21.0 * s, skin);
    fillDisc(p, cx - 7.0 * s, h * 0.46, 2.2 * s, night);
    fillDisc(p, cx + 7.0 * s, h * 0.46, 2.2 * s, night);
    fillRect(p, static_cast<int>(cx - 5 * s), static_cast<int>(h * 0.55), static_cast<int>(cx + 5 * s),
             static_cast<int>(h * 0.55 + 2 * s), shade(skin, 0.6));
    frame(p, 2, shade(backdrop, 1.6));
    return p;
}

// A drag strip seen from behind the start line, in the track's colours.
Picture trackPicture(const Track& track, int w, int h)
{
    const Rgba soil{track.soil[0], track.soil[1], track.soil[2], 255};
    const Rgba asphalt{track.asphalt[0], track.asphalt[1], track.asphalt[2], 255};
    const Rgba wall{track.wall[0], track.wall[1], track.wall[2], 255};
    const Rgba stripe{track.stripe[0], track.stripe[1], track.stripe[2], 255};
    Picture p = gradient(w, h, Rgba{90, 150, 220, 255}, Rgba{200, 225, 245, 255});
    // The sky takes the upper two fifths: 64 of 160 rows.
    const int horizon = h * 2 / 5;
    fillRect(p, 0, horizon, w, h, soil);
    for (int y = horizon; y < h; ++y) {
        // t runs from 0 at the horizon to nearly 1 at the bottom and drives the perspective. The
        // strip's half width grows from 6 pixels to about 113 in a picture 256 wide, which leaves
        // room for the walls on both sides.
        const double t = static_cast<double>(y - horizon) / (h - horizon);
        const double half = 6.0 + t * w * 0.42;
        const int x0 = static_cast<int>(w * 0.5 - half), x1 = static_cast<int>(w * 0.5 + half);
        fillRect(p, x0, y, x1, y + 1, asphalt);
        fillRect(p, x0 - 3 - static_cast<int>(t * 6), y, x0, y + 1, wall);
        fillRect(p, x1, y, x1 + 3 + static_cast<int>(t * 6), y + 1, wall);
        // Splits the depth into 40 bands and paints the even ones, which makes a dashed centre
        // line.
        if (static_cast<int>(t * 40) % 2 == 0)
            fillRect(p, w / 2 - 1, y, w / 2 + 1, y + 1, stripe);
        // Half of the half width is the middle of a lane, so the two dark tracks follow the
        // perspective. A rubber value of 0 leaves the asphalt's own colour, and 1 halves its
        // brightness.
        const double groove = half * 0.5;
        fillRect(p, static_cast<int>(w * 0.5 - groove - 2), y, static_cast<int>(w * 0.5 - groove + 2), y + 1,
                 shade(asphalt, 1.0 - 0.5 * track.rubber));
        fillRect(p, static_cast<int>(w * 0.5 + groove - 2), y, static_cast<int>(w * 0.5 + groove + 2), y + 1,
                 shade(asphalt, 1.0 - 0.5 * track.rubber));
    }
    // The first stands[0] blocks go in from the left edge and the rest in from the right. Blocks
    // are 16 wide on a step of 18: the first left one starts at x = 4, the first right one ends 6
    // short of the edge.
    for (int k = 0; k < track.stands[0] + track.stands[1]; ++k) {
        const bool left = k < track.stands[0];
        const int x = left ? 4 + k * 18 : w - 22 - (k - track.stands[0]) * 18;
        fillRect(p, x, horizon - 14, x + 16, horizon, Rgba{150, 150, 160, 255});
    }
    frame(p, 2, gold);
    return p;
}

// Points right. Column 0 fills the full 11 rows, column 7 reaches 35 / 14 = 2 rows either side of
// the middle, and column 14 is a single pixel.
Picture laneArrow()
{
    Picture p(15, 11, clear);
    for (int y = 0; y < 11; ++y)
        for (int x = 0; x < 15; ++x)
            if (std::abs(y - 5) <= (14 - x) * 5 / 14)
                p.at(x, y) = gold;
    return p;
}

// A border that fades inward, measured from the nearest edge: alpha 220 on the outermost pixel,
// 110 three pixels in, and nothing from the sixth on, so the panel beneath stays readable.
Picture glow(int w, int h)
{
    Picture p(w, h, clear);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const double dx = std::min(x, w - 1 - x), dy = std::min(y, h - 1 - y);
            const double d = std::min(dx, dy);
            const double a = d < 6.0 ? (1.0 - d / 6.0) : 0.0;
            p.at(x, y) = Rgba{255, 210, 80, static_cast<std::uint8_t>(220.0 * a)};
        }
    }
    return p;
}

// Draws the box with one answer lit. Comparing (k == 0) with yes lights the left square when yes
// is true and the right one when it is false.
Picture confirmBox(bool yes)
{
    Picture p = plate(232, 126, steel, gold, "", 0);
    drawText(p, "ARE YOU SURE?", 116.0, 26.0, 18, 210, white);
    for (int k = 0; k < 2; ++k) {
        // The squares are 58 wide, so both outer margins come to 43: 131 + 58 = 189, and 232 - 189
        // = 43.
        const int x = k == 0 ? 43 : 131;
        const bool chosen = (k == 0) == yes;
        Picture square = plate(58, 58, chosen ? Rgba{200, 140, 30, 255} : Rgba{40, 44, 60, 255}, white,
                               k == 0 ? "YES" : "NO", 18);
        for (int y = 0; y < 58; ++y)
            for (int xx = 0; xx < 58; ++xx)
                p.at(x + xx, 47 + y) = square.at(xx, y);
    }
    return p;
}

// The format must hold exactly one integer conversion. The longest name made here, the season
// champion header's, has 31 characters; snprintf would cut anything beyond 47.
std::string numbered(const char* format, int n)
{
    char text[48];
    std::snprintf(text, sizeof text, format, n);
    return text;
}

}  // namespace

// Reads the tables before the first save, so a wrong number of sponsor or event rows throws before
// any picture is written. The counts 20 and 23 must change together with career.txt.
void generateCareerArt(Context& context)
{
    const std::vector<Named> sponsors = readNamed(context, "sponsor", 20);
    const std::vector<Named> events = readNamed(context, "event", 23);
    const std::vector<Track> tracks = readTracks(context);

    // The event bracket.
    const std::string bracket = menus + "event bracket/";
    save(context, bracket + "event-bracket-match-panel.png", plate(220, 80, steel, Rgba{96, 120, 170, 255}, "", 0));
    save(context, bracket + "match-panel-glow.png", glow(220, 80));
    save(context, bracket + "lane-arrow.png", laneArrow());
    for (const Named& e : events)
        save(context, bracket + numbered("event-banner-%02d.png", e.index), plate(320, 40, e.colour, gold, e.name, 22));

    // Rounds and seasons.
    const char* const rounds[8][2] = {
        {"QUALIFYING-RND-1", "QUALIFYING ROUND 1"}, {"QUALIFYING-RND-2", "QUALIFYING ROUND 2"},
        {"QUALIFYING-RND-3", "QUALIFYING ROUND 3"}, {"QUALIFYING-RND-4", "QUALIFYING ROUND 4"},
        {"ELIMINATION-RND-1", "ELIMINATION ROUND 1"}, {"ELIMINATION-RND-2", "ELIMINATION ROUND 2"},
        {"SEMI-FINAL-ROUND", "SEMI-FINAL"},          {"FINAL-ROUND", "FINAL"},
    };
    // The first four rounds are qualifying and get blue; the four after them are eliminations and
    // get red.
    for (int k = 0; k < 8; ++k)
        save(context, menus + "qualifying/" + rounds[k][0] + ".png",
             plate(354, 135, k < 4 ? Rgba{40, 70, 140, 255} : Rgba{150, 40, 30, 255}, gold, rounds[k][1], 30));
    // Five seasons, 2006 to 2010; the champion headers further down run over the same years.
    for (int s = 0; s < 5; ++s)
        save(context, menus + "season intro/" + numbered("%d-season-logo.png", 2006 + s),
             plate(354, 135, Rgba{20, 30, 60, 255}, gold, numbered("%d SEASON", 2006 + s), 44, gold));

    // Tracks and events.
    for (std::size_t t = 0; t + 1 < tracks.size(); ++t)
        save(context, menus + "track select/" + numbered("track-%02d.png", static_cast<int>(t)),
             trackPicture(tracks[t], 256, 160));
    // The last track in the table is the challenge track, so the loop above stops one short of it
    // and it gets a name instead of a number. This needs at least one track.
    save(context, menus + "track select/track-challenge.png", trackPicture(tracks.back(), 256, 160));
    for (const Named& e : events) {
        Picture p = gradient(256, 128, shade(e.colour, 1.2), night);
        frame(p, 3, gold);
        // Players see events counted from 1 while the file names count from 0: event-00.png reads
        // EVENT 1.
        drawText(p, numbered("EVENT %d", e.index + 1), 128.0, 36.0, 20, 230, gold);
        drawText(p, e.name, 128.0, 80.0, 22, 236, white);
        save(context, menus + "event details/" + numbered("event-%02d.png", e.index), p);
    }

    // Sponsors' logos.
    for (const Named& s : sponsors) {
        Picture p = gradient(160, 100, shade(s.colour, 1.15), shade(s.colour, 0.7));
        frame(p, 3, s.lettering);
        // The underline, the frame and the name share the lettering colour, so a sponsor's row
        // needs just two colours.
        fillRect(p, 10, 64, 150, 68, s.lettering);
        drawText(p, s.name, 80.0, 40.0, 22, 144, s.lettering);
        save(context, menus + "car select/" + numbered("sponsor-logo-%02d.png", s.index), p);
    }

    // Portraits: the roster's named drivers, the shared pictures of the
    // others, the winner pictures of the eight faces.
    const std::string carSelect = menus + "car select/";
    // Both ends are included, which makes 17 + 14 + 10 = 41 portraits. No two of these ids are 80
    // apart and 7 has no factor in common with 80, so no two drivers get the same mix of skin,
    // hair and suit.
    const int named[][2] = {{0, 16}, {51, 64}, {101, 110}};
    for (const auto& range : named)
        for (int id = range[0]; id <= range[1]; ++id)
            save(context, carSelect + numbered("driver%03d.png", id),
                 portrait(96, 96, static_cast<std::uint32_t>(id * 7 + 3), Rgba{60, 70, 100, 255}));
    for (int k = 0; k < 8; ++k) {
        save(context, carSelect + numbered("generic%d.png", k),
             portrait(96, 96, static_cast<std::uint32_t>(k * 13 + 1), Rgba{70, 80, 90, 255}));
        save(context, carSelect + numbered("nickname%d.png", k),
             portrait(96, 96, static_cast<std::uint32_t>(k * 11 + 5), Rgba{90, 60, 60, 255}));
    }
    save(context, carSelect + "driver_unknown.png", portrait(96, 96, 0, Rgba{40, 40, 40, 255}));
    save(context, carSelect + "driver_silouette.png", plate(96, 96, Rgba{30, 30, 36, 255}, steel, "?", 48));
    const char* const faces[8] = {"male01", "male02", "male03", "male04", "female01", "female02", "female03", "female04"};
    for (int k = 0; k < 8; ++k) {
        Picture p = portrait(160, 160, static_cast<std::uint32_t>(k * 5 + 2), Rgba{120, 90, 20, 255});
        // Goes over the thinner frame that portrait has already drawn.
        frame(p, 4, gold);
        save(context, carSelect + "winner" + faces[k] + ".png", p);
    }

    // Driver bios: a name plate and a photo each, and the empty photo.
    const struct {
        const char* key;
        // Indexes rosterNames for the plate, and feeds the same id * 7 + 3 seed as the driver
        // pictures above, so the bio photo shows the same face at a larger size.
        int id;
    } bios[] = {{"marling", 0}, {"gallay", 1}, {"thorard", 51}, {"rendford", 52}, {"kilvale", 101}, {"thormere", 102}};
    const std::string biosFolder = menus + "driver bios/";
    for (const auto& b : bios) {
        save(context, biosFolder + "name" + b.key + ".png",
             plate(256, 68, Rgba{30, 40, 80, 255}, gold, rosterNames[b.id].name, 24));
        save(context, biosFolder + "photo" + b.key + ".png",
             portrait(200, 240, static_cast<std::uint32_t>(b.id * 7 + 3), Rgba{60, 70, 100, 255}));
    }
    // As large as the bio photos, so it can stand in their place.
    save(context, biosFolder + "blankImage.png", gradient(200, 240, Rgba{40, 44, 60, 255}, night));

    // The confirmation and the credits.
    save(context, menus + "player report/are_you_sure_yes.png", confirmBox(true));
    save(context, menus + "player report/are_you_sure_no.png", confirmBox(false));
    save(context, menus + "credits/credits-logo.png", plate(128, 32, Rgba{140, 20, 20, 255}, white, "ZEPT", 20));

    // Headers and labels.
    const struct {
        // Relative to the menus folder and without the extension, which the loop below adds.
        const char* path;
        const char* text;
    } headers[] = {
        {"track details/track-details-header", "TRACK DETAILS"},
        {"qualifying/qualifying-chart-header", "QUALIFYING"},
        {"event results/event-results-header", "EVENT RESULTS"},
        {"season results/season-results-header", "SEASON RESULTS"},
        {"winner circle/event-winner-header", "WINNER CIRCLE"},
        {"car damages/car-damage-header", "CAR DAMAGES"},
        {"driver create/driver-create-header", "DRIVER CREATE"},
        {"player report/player-report-header", "PLAYER REPORT"},
        {"player report/finalreport_header", "FINAL REPORT"},
        {"sponsorship/sponsor-award-header", "SPONSOR AWARD"},
        {"sponsorship/sponsor-loss-header", "SPONSOR NEWS"},
        {"sponsorship/sponsor-offer-header", "SPONSOR OFFERS"},
    };
    for (const auto& h : headers)
        save(context, menus + h.path + ".png", plate(512, 64, Rgba{40, 52, 96, 235}, gold, h.text, 34));
    for (int s = 0; s < 5; ++s)
        save(context, menus + "winner circle/" + numbered("%d-season-champion-header.png", 2006 + s),
             plate(512, 64, Rgba{100, 70, 10, 235}, white, numbered("%d SEASON CHAMPION", 2006 + s), 34));
    const std::string create = menus + "driver create/";
    for (const char* label : {"name", "nickname", "class", "face"}) {
        std::string text = label;
        // The file name doubles as the lettering, in capitals. The lambda takes an unsigned char
        // because std::toupper is undefined for negative values.
        std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
        save(context, create + label + ".png", plate(180, 36, steel, Rgba{96, 120, 170, 255}, text, 20));
        // Both states have the same size and text and differ in colour and border.
        save(context, create + label + "-selected.png", plate(180, 36, Rgba{200, 140, 30, 255}, white, text, 20));
    }
    save(context, create + "StartCareer.png", plate(200, 40, steel, gold, "START CAREER", 22));
    save(context, create + "StartCareer-selected.png", plate(200, 40, Rgba{200, 140, 30, 255}, white, "START CAREER", 22));
    save(context, create + "driver-create-window.png", plate(120, 60, steel, gold, "GO", 24));
}

}  // namespace contentgen
