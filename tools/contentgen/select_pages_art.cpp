// The art of the select, results and settings pages, drawn by code: the
// race results background and name plate, the class logos, the crew chiefs'
// portraits, the track select logos, the eight skies of the track settings,
// and the headers and option labels of these pages. The drivers' pictures,
// the track and event pictures and the main-menu confirmation are the career
// art's.
#include <cmath>
#include <cstdio>
#include <string>

#include "contentgen/generators.h"
#include "contentgen/menu_paint.h"
#include "contentgen/picture.h"

namespace contentgen {

namespace {

const Rgba steel{48, 60, 92, 255};
const Rgba steelLight{110, 136, 190, 255};
const Rgba amber{250, 176, 40, 255};
const Rgba white{255, 255, 255, 255};
const Rgba ink{20, 22, 30, 255};
// Ends in a slash, so callers append a folder name directly.
const std::string menus = "art/menus/";

void save(Context& context, const std::string& path, const Picture& p)
{
    context.out.writePng(path, static_cast<unsigned>(p.width), static_cast<unsigned>(p.height), p.bytes());
}

Picture vertical(int w, int h, const Rgba& top, const Rgba& bottom)
{
    Picture p(w, h);
    for (int y = 0; y < h; ++y) {
        // Dividing by h - 1 makes the last row exactly the bottom colour: with h = 5, row 2 is
        // mixed at 2/4 = 0.5. The max keeps a picture one row high from dividing by zero.
        const Rgba row = mix(top, bottom, static_cast<double>(y) / std::max(1, h - 1));
        for (int x = 0; x < w; ++x)
            p.at(x, y) = row;
    }
    return p;
}

// A framed plate with a line of text.
Picture plate(int w, int h, const std::string& text, const Rgba& colour, const Rgba& textColour)
{
    Picture p = vertical(w, h, shade(colour, 1.3), shade(colour, 0.7));
    frame(p, 2, amber);
    // Empty text gives a bare plate. classLogo relies on this to place its own text after the
    // flag.
    if (!text.empty())
        drawText(p, text, w / 2.0, h / 2.0, h * 5 / 10, w - 16, textColour);
    return p;
}

// A class logo: a plate with a chequered flag corner; brighter when selected.
// The plate leaves a clear band above and below, as the page stacks the
// three logos closer than their full heights.
Picture classLogo(int w, int h, const std::string& text, const Rgba& colour, bool selected)
{
    // The plate is made 12 rows shorter than the picture, so a logo 83 high holds a plate 71 high.
    // The height passed in must therefore be well above 12.
    const int band = 6;
    Picture p = plate(w, h - 2 * band, "", selected ? shade(colour, 1.4) : colour, white);
    // The flag is three rows of four 6-pixel squares, 24 by 18 pixels from (4, 4). Squares whose
    // column and row add up to an even number turn white; the others keep the plate's own colour.
    const int cell = 6;
    for (int y = 4; y < 4 + 3 * cell; ++y)
        for (int x = 4; x < 4 + 4 * cell; ++x)
            if (((x - 4) / cell + (y - 4) / cell) % 2 == 0)
                p.at(x, y) = white;
    // Centred at 60% of the plate's height rather than half, to sit lower than the flag. The text
    // size follows the full height h, not the shortened plate.
    drawText(p, text, w / 2.0, (h - 2 * band) * 0.6, h * 3 / 10, w - 16, selected ? amber : white);
    // Drawn last, so the white frame covers the thinner amber one that plate() drew.
    if (selected)
        frame(p, 3, white);
    // The bands are fully transparent. Copying row y to y + band leaves 6 clear rows above and,
    // since p is 12 rows shorter, 6 below.
    Picture banded(w, h, Rgba{0, 0, 0, 0});
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < w; ++x)
            banded.at(x, y + band) = p.at(x, y);
    return banded;
}

// A person in a driver's suit or a crew shirt; the seed picks the colours.
Picture person(int w, int h, unsigned seed, bool cap)
{
    static const Rgba skins[4] = {
        {236, 200, 170, 255}, {198, 150, 112, 255}, {150, 104, 70, 255}, {96, 66, 46, 255}};
    static const Rgba suits[6] = {{190, 40, 40, 255}, {40, 90, 190, 255}, {230, 170, 30, 255},
                                  {40, 140, 80, 255}, {120, 60, 160, 255}, {30, 30, 36, 255}};
    // The skin comes from the remainder by 4 and the suit from the quotient, so seeds 0 to 23 give
    // 24 different pairs and the pattern then repeats. Seed 18, for example, takes skin 18 % 4 = 2
    // and suit 4 % 6 = 4.
    const Rgba skin = skins[seed % 4], suit = suits[(seed / 4) % 6];
    Picture p = vertical(w, h, Rgba{80, 96, 136, 255}, Rgba{20, 24, 40, 255});
    const double cx = w / 2.0, head = w * 0.2;
    // The disc's centre lies just below the bottom edge, so only its upper part shows, as
    // shoulders. The order matters from here on: the neck covers the body, the head covers the
    // neck, and the cap or hair and the eyes come after.
    fillDisc(p, cx, h * 1.02, w * 0.48, suit);
    fillRect(p, static_cast<int>(cx - head * 0.45), static_cast<int>(h * 0.5), static_cast<int>(cx + head * 0.45),
             static_cast<int>(h * 0.62), shade(skin, 0.85));
    fillDisc(p, cx, h * 0.42, head, skin);
    const Rgba hair = shade(suit, 0.4);
    // The cap is a band across the full width of the head, with a brim from the middle out to one
    // and a half head radii on the right, so the face seems to look that way.
    if (cap) {
        fillRect(p, static_cast<int>(cx - head), static_cast<int>(h * 0.26), static_cast<int>(cx + head),
                 static_cast<int>(h * 0.34), suit);
        fillRect(p, static_cast<int>(cx), static_cast<int>(h * 0.31), static_cast<int>(cx + head * 1.5),
                 static_cast<int>(h * 0.34), suit);
    } else {
        // A hair disc, then a slightly smaller skin disc set lower: what remains uncovered of the
        // first is the hair on top. Swapping the two would hide most of the face.
        fillDisc(p, cx, h * 0.34, head * 0.9, hair);
        fillDisc(p, cx, h * 0.44, head * 0.85, skin);
    }
    fillDisc(p, cx - head * 0.35, h * 0.43, 1.5, ink);
    fillDisc(p, cx + head * 0.35, h * 0.43, 1.5, ink);
    frame(p, 2, steelLight);
    return p;
}

// Uses the same proportions for body and head as person(), in one dark colour, so the outline
// matches the portraits. The question mark is centred on the head.
Picture silhouette(int w, int h)
{
    Picture p = vertical(w, h, Rgba{60, 64, 76, 255}, Rgba{20, 22, 28, 255});
    fillDisc(p, w / 2.0, h * 1.02, w * 0.48, Rgba{8, 8, 10, 255});
    fillDisc(p, w / 2.0, h * 0.42, w * 0.2, Rgba{8, 8, 10, 255});
    drawText(p, "?", w / 2.0, h * 0.42, h / 5, w, Rgba{90, 90, 100, 255});
    frame(p, 2, steelLight);
    return p;
}

// A sky over the strip: by day blue, at night dark; clouds by cover.
Picture sky(int w, int h, bool day, int cover)
{
    const Rgba top = day ? Rgba{70, 130, 210, 255} : Rgba{6, 8, 24, 255};
    const Rgba low = day ? Rgba{190, 220, 245, 255} : Rgba{30, 36, 70, 255};
    Picture p = vertical(w, h, top, low);
    // The ground starts 62% of the way down: row 91 for a picture 147 high. The gradient still
    // runs over the full height, so the lowest sky row has not quite reached the low colour.
    const int horizon = h * 62 / 100;
    for (int y = horizon; y < h; ++y)
        for (int x = 0; x < w; ++x)
            p.at(x, y) = day ? Rgba{70, 74, 80, 255} : Rgba{20, 22, 26, 255};
    // Stars are placed above the horizon from i alone, so night pictures of one size share the
    // same stars. They go in before the clouds, which can then cover them.
    if (!day)
        for (int i = 0; i < 40; ++i)
            blendPixel(p, static_cast<int>(hash01(7, i, 0) * w), static_cast<int>(hash01(7, i, 1) * horizon), white);
    const Rgba cloud = day ? Rgba{250, 250, 255, 210} : Rgba{90, 96, 120, 200};
    // Cover 0 draws no clouds and cover 3 draws 15 pairs of discs. Cover also raises the radius by
    // 4 a step and feeds the hash, so each cover has its own arrangement, while day and night at
    // the same cover share one.
    for (int i = 0; i < cover * 5; ++i) {
        const double x = hash01(11, i, cover) * w, y = hash01(13, i, cover) * horizon * 0.8;
        const double r = 10.0 + 14.0 * hash01(17, i, cover) + 4.0 * cover;
        fillDisc(p, x, y, r, cloud);
        fillDisc(p, x + r * 0.8, y + 2, r * 0.7, cloud);
    }
    // Three lane lines drawn row by row. t runs from 0 at the horizon towards 1 at the bottom, and
    // the outer lines move from 5% to nearly 45% of the width away from the centre, which gives
    // the perspective: about 5 pixels to about 50 at a width of 113. The middle line stays put.
    for (int y = horizon; y < h; ++y) {
        const double t = static_cast<double>(y - horizon) / (h - horizon);
        for (const double lane : {-1.0, 0.0, 1.0}) {
            const int x = static_cast<int>(w / 2.0 + lane * w * (0.05 + 0.4 * t));
            fillRect(p, x - 1, y, x + 1, y + 1, white);
        }
    }
    frame(p, 2, steelLight);
    return p;
}

}  // namespace

// Every picture's path is built from the tables below, so folder and file names there must stay
// exactly as spelled, odd ones included. The text shown in a picture is a separate column and can
// change without touching the path.
void generateSelectPagesArt(Context& context)
{
    const struct {
        const char* folder;
        const char* name;
        const char* title;
    } headers[] = {
        {"race results", "race-results-header", "RACE RESULTS"},
        {"class select", "class-header", "CLASS SELECT"},
        {"car select", "carselectheader1", "CAR SELECT"},
        {"car select", "opponent-select-header", "OPPONENT SELECT"},
        {"crew chief", "hire-crew-chief-header", "HIRE A CREW CHIEF"},
        {"driver challenge", "driver-challenge-header", "DRIVER CHALLENGE"},
        {"driver challenge", "driver-challenge-results-he", "CHALLENGE RESULTS"},
        {"controller options", "controller-options-header", "CONTROLLER OPTIONS"},
        {"track select", "track-select-header", "TRACK SELECT"},
        {"track settings", "track-settings-header", "TRACK SETTINGS"},
    };
    for (const auto& h : headers)
        save(context, menus + h.folder + "/" + h.name + ".png", paintHeader(h.title));

    // Option labels: the selected picture's suffix is the page's own.
    const struct {
        const char* folder;
        const char* name;
        const char* selected;
        const char* text;
    } labels[] = {
        {"P1-P2 options", "acceleration-sens", "acceleration-sens-sel", "Acceleration"},
        {"P1-P2 options", "brake-sens", "brake-sens-sel", "Brake"},
        {"P1-P2 options", "steering-sens", "steering-sens-sel", "Steering"},
        {"controller options", "SteeringDeadband", "SteeringDeadband-SEL", "Steering Dead Band"},
        {"controller options", "ForceFeedback", "ForceFeedback-SEL", "Force Feedback"},
        {"controller options", "KeyMappings", "KeyMappings_Sel", "Key Mappings"},
        {"track settings", "GameName", "GameName-sel", "Game Name"},
        {"track settings", "PasswordProtected", "PasswordProtected-sel", "Password Protected"},
        {"track settings", "Password", "Password-sel", "Password"},
        {"track settings", "time-option", "time-option-sel", "Time of Day"},
        {"track settings", "cloud-cover-option", "cloud-cover-option-sel", "Cloud Cover"},
        {"track settings", "temp-option", "temp-option-sel", "Air Temperature"},
        {"track settings", "surface-temp-option", "surface-temp-option-sel", "Track Temperature"},
        {"track settings", "humidity-option", "humidity-option-sel", "Humidity"},
        {"track settings", "confirm-settings-option", "confirm-settings-option-sel", "Create Match"},
    };
    for (const auto& l : labels) {
        // Both pictures of a label get the same text and the same 180; only the last argument
        // tells them apart.
        save(context, menus + l.folder + "/" + l.name + ".png", paintLabel(180, l.text, false));
        save(context, menus + l.folder + "/" + l.selected + ".png", paintLabel(180, l.text, true));
    }

    const std::string results = menus + "race results/";
    save(context, results + "raceresultsbkd.png", vertical(256, 256, Rgba{30, 36, 70, 255}, Rgba{4, 4, 10, 255}));
    // Passed no text, so this is the framed plate alone.
    save(context, results + "race-results-name.png", plate(253, 47, "", steel, white));
    save(context, results + "race-results-vs.png", plate(128, 64, "VS", steel, amber));
    // Each class has its own picture size. The height includes the 12 transparent rows classLogo
    // adds, so the 113 of the first leaves a plate of 101.
    const struct {
        const char* name;
        const char* text;
        int w, h;
        Rgba colour;
    } classes[] = {
        {"top-fuel-logo", "TOP FUEL", 130, 113, Rgba{170, 30, 30, 255}},
        {"funny-car-logo", "FUNNY CAR", 170, 83, Rgba{30, 90, 170, 255}},
        {"pro-stock-logo", "PRO STOCK", 165, 90, Rgba{30, 130, 70, 255}},
    };
    // The records page loads its logos by the same names; a name is looked up
    // in the menu dictionary before any folder, so whichever page loads first
    // gives both its picture. One picture a name keeps the two pages alike.
    for (const char* folder : {"class select/", "records/"}) {
        // Two pictures for each of the three classes in both folders, twelve files in all. Both
        // folders get identical arguments, which is what keeps them alike.
        for (const auto& c : classes) {
            save(context, menus + folder + c.name + ".png", classLogo(c.w, c.h, c.text, c.colour, false));
            save(context, menus + folder + c.name + "-selected.png", classLogo(c.w, c.h, c.text, c.colour, true));
        }
    }

    // Room for the longest name made below, "crewchief_29.png", which takes 17 bytes with its
    // ending null.
    char key[32];
    save(context, menus + "crew chief/driver_silouette.png", silhouette(96, 128));
    for (int k = 0; k < 30; ++k) {
        std::snprintf(key, sizeof key, "crewchief_%d.png", k);
        // Since 13 shares no factor with 24, the first 24 chiefs each get a different pair of skin
        // and suit; number 24 has the colours of number 0 again. Changing either constant
        // recolours the portraits.
        save(context, menus + "crew chief/" + key, person(96, 96, static_cast<unsigned>(k) * 13u + 5u, true));
    }

    // Each key serves twice, as part of the file name and, in capitals, as the title. Its position
    // feeds the hash for the plate's colour, so reordering the list changes the colours. The loop
    // below repeats the count 19.
    static const char* const trackKeys[19] = {
        "palomar", "trailhead", "redmesa", "peachtree", "everglade", "northwood", "corvasse",
        "longhorn", "neonvalley", "badger", "oldhighway", "gatorland", "maplewood", "cascade",
        "crossroads", "cornfield", "empire", "delta", "saltbasin",
    };
    for (int t = 0; t < 19; ++t) {
        std::string title = trackKeys[t];
        // Plain arithmetic on the letters, right for a to z only: 'p' becomes 'P', but a digit or
        // a space would turn into some other character. Keys must stay lower-case letters.
        for (char& c : title)
            c = static_cast<char>(c - 'a' + 'A');
        // Halving the hash keeps the colour at most midway from steel to amber, so the plates vary
        // but remain related.
        save(context, menus + "track select/tslogo_" + trackKeys[t] + ".png",
             plate(256, 128, title, mix(steel, amber, hash01(29, t, 0) * 0.5), white));
    }
    // The order carries meaning: the first four are night, the last four day, and within each four
    // the cover rises from 0 to 3. Index 6, "medium_cloudy_day", is thus drawn by day (6 >= 4)
    // with cover 6 % 4 = 2.
    static const char* const skies[8] = {"clear_night", "light_clouds_night", "medium_cloudy_night",
                                         "cloudy_night", "clear_day", "light_clouds_day", "medium_cloudy_day",
                                         "cloudy_day"};
    for (int i = 0; i < 8; ++i)
        save(context, menus + "track settings/" + skies[i] + ".png", sky(113, 147, i >= 4, i % 4));
}

}  // namespace contentgen
