// The art of the shell pages, drawn by code: the main menu's logo and
// buttons, the big buttons and headers of the race, career, extras, driver
// bio, records and options pages, the option labels, the credits logos, the
// headers of the extras lists and the key mappings, the gallery's background
// and stills; and the credits text the roll reads.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "contentgen/generators.h"
#include "contentgen/menu_paint.h"
#include "contentgen/picture.h"

namespace contentgen {

namespace {

// Turns tables of folders, file names and texts into pictures, then writes the credits text.
// generateMenuPageArt goes through the tables in turn, painting each button and label twice, plain
// and selected, and each header once. The slab, header and label painters stand outside the
// unnamed namespace, so other sources can call them too; the logo and the stills are drawn by
// helpers private to this one. Nothing is kept between pictures, so a new row in a table is enough
// to add one.
const Rgba steel{48, 60, 92, 255};
// This and amberLight are a little brighter than the colours of the same names in menu_art.cpp.
// Both sets sit in unnamed namespaces, so changing one leaves the other alone.
const Rgba steelLight{110, 136, 190, 255};
const Rgba amber{250, 176, 40, 255};
const Rgba amberLight{255, 226, 130, 255};
const Rgba edge{16, 20, 32, 255};
const Rgba white{255, 255, 255, 255};
const Rgba ink{20, 22, 30, 255};
const Rgba clear{0, 0, 0, 0};
const Rgba zeptRed{214, 32, 40, 255};

void save(Context& context, const std::string& path, const Picture& p)
{
    context.out.writePng(path, static_cast<unsigned>(p.width), static_cast<unsigned>(p.height), p.bytes());
}

// The game's name over a strip that fades out to the right.
Picture logo(int w, int h)
{
    Picture p(w, h, clear);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Falls from 1 at the left edge to almost 0 at the right, so in a logo 320 wide column
            // 160 has an alpha of 100.
            const double fade = 1.0 - static_cast<double>(x) / w;
            p.at(x, y) = Rgba{10, 14, 30, static_cast<std::uint8_t>(200.0 * fade)};
        }
    // Whole-number division sets the bar's height: 10 rows at h = 120, 5 at h = 64. Below h = 12
    // there would be no bar.
    fillRect(p, 0, h - h / 12, w, h, zeptRed);
    // Sizes and positions are all fractions of w and h, so the logo scales with its picture. The
    // centre at 0.3 of the width keeps both texts towards the left, where the strip is densest.
    drawText(p, "ZEPT", w * 0.3, h * 0.42, h * 6 / 10, w / 2, white);
    drawText(p, "DRAG RACING", w * 0.3, h * 0.78, h / 6, w / 2, amber);
    return p;
}

// A still of the gallery: sky, the strip towards the horizon and a caption.
Picture still(int w, int h, const Rgba& sky, const std::string& caption)
{
    Picture p(w, h);
    // Multiplied before dividing, to keep the precision in whole numbers: h = 384 gives row 172.
    const int horizon = h * 45 / 100;
    for (int y = 0; y < h; ++y) {
        // The sky goes at most 60 percent of the way to white at the horizon. The ground starts a
        // blend of its own there, from lighter to darker grey.
        const Rgba row = y < horizon ? mix(sky, white, static_cast<double>(y) / horizon * 0.6)
                                     : mix(Rgba{60, 64, 70, 255}, Rgba{28, 30, 34, 255},
                                           static_cast<double>(y - horizon) / (h - horizon));
        for (int x = 0; x < w; ++x)
            p.at(x, y) = row;
    }
    // The lanes narrow towards the horizon.
    for (int y = horizon; y < h; ++y) {
        const double t = static_cast<double>(y - horizon) / (h - horizon);
        // Half the width between the outer lines: 4 percent of the picture at the horizon, growing
        // to nearly half at the bottom. For w = 512 that is about 20 pixels and then 255, so the
        // outer lines end at the lower corners.
        const double half = w * (0.04 + 0.46 * t);
        for (const double lane : {-1.0, 0.0, 1.0}) {
            // Each row gets three pixels per line, so the lines stay equally thick from the
            // horizon to the bottom; only their spacing shows the distance.
            const int x = static_cast<int>(w / 2.0 + lane * half);
            fillRect(p, x - 1, y, x + 2, y + 1, white);
        }
    }
    // The caption sits in the sky, a fifth of the way down. Its size is a twelfth of the height,
    // 32 for h = 384, and not below 12 in a small picture.
    drawText(p, caption, w / 2.0, h * 0.2, std::max(12, h / 12), w - 40, ink);
    return p;
}

// One button in its two states. The folder lies under art/menus/, the two names lack their
// extension, and both pictures share one text and one size.
struct ButtonArt {
    const char* folder;
    const char* normal;
    const char* selected;
    const char* text;
    int w, h;
};

// The selected names follow no single pattern ("-select", "-sel-button", "_sel", "-selected"), so
// each row spells its name out in full.
const ButtonArt buttons[] = {
    {"main menu", "race-button", "race-button-select", "RACE", 165, 44},
    {"main menu", "options-button", "options-button-select", "OPTIONS", 162, 45},
    {"main menu", "zept-extras-button", "zept-extras-button-select", "EXTRAS", 162, 45},
    {"main menu", "quit-game-button", "quit-game-button-select", "QUIT", 162, 45},
    {"race", "quick-race-button", "quick-race-sel-button", "QUICK RACE", 196, 57},
    {"race", "single-event-button", "single-event-sel-button", "SINGLE EVENT", 196, 57},
    {"race", "career-button", "career-sel-button", "CAREER", 196, 57},
    {"race", "online-button", "online-sel-button", "ONLINE", 196, 57},
    {"driver bios", "top-fuel-button", "top-fuel-sel-button", "TOP FUEL", 196, 57},
    {"driver bios", "funny-car-button", "funny-car-sel-button", "FUNNY CAR", 196, 57},
    {"driver bios", "pro-stock-button", "pro-stock-sel-button", "PRO STOCK", 196, 57},
    {"options", "general-options", "general-options-sel", "GENERAL", 196, 57},
    {"options", "player-1-options", "player-1-options-sel", "PLAYER", 196, 57},
    {"options", "ControllerOptions", "ControllerOptions_sel", "CONTROLLER", 196, 57},
    {"options", "GraphicsOptions", "GraphicsOptions_sel", "GRAPHICS", 196, 57},
    {"career", "create-driver-button", "create-driver-selected", "CREATE DRIVER", 196, 57},
    {"career", "load-game-button", "load-game-selected", "LOAD GAME", 196, 57},
    {"zept extras", "driver-photos-button", "driver-photos-sel-button", "DRIVER BIOS", 196, 57},
    {"zept extras", "records-button", "records-sel-button", "RECORDS", 196, 57},
    {"zept extras", "ZEPT-credits-button", "ZEPT-credits-sel-button", "CREDITS", 240, 80},
};

// The name only decides where the file goes; the title is what gets painted, and the two need not
// agree, as "zept-shop-header" with "VIDEOS" shows.
const struct {
    const char* folder;
    const char* name;
    const char* title;
} headers[] = {
    {"race", "race-header", "RACE"},
    {"driver bios", "driver-photos-header", "DRIVER BIOS"},
    {"records", "records-header", "WORLD RECORDS"},
    {"options", "options-header", "OPTIONS"},
    {"career", "career-header", "CAREER"},
    {"zept extras", "zept-extras-header", "EXTRAS"},
    {"general options", "general-options-header", "GENERAL OPTIONS"},
    {"graphics options", "Graphics-Options-Header", "GRAPHICS OPTIONS"},
    {"P1-P2 options", "player-1-options-header", "PLAYER 1 OPTIONS"},
    {"P1-P2 options", "player-2-options-header", "PLAYER 2 OPTIONS"},
    {"key mappings", "key-mappings-header", "KEY MAPPINGS"},
    {"zept shop", "zept-shop-header", "VIDEOS"},
    {"tutorial", "tutorial_header", "TUTORIALS"},
};

// Only the width varies, since paintLabel fixes the height. The name of the selected picture isn't
// listed but made by selectedName.
const struct {
    const char* folder;
    const char* name;
    const char* text;
    int w;
} labels[] = {
    {"general options", "difficulty", "Difficulty", 200},
    {"general options", "music", "Music", 200},
    {"general options", "sound", "Sound Effects", 200},
    {"general options", "driver-chal", "Driver Challenge", 200},
    {"general options", "confirm-options", "Confirm", 200},
    {"general options", "confirm-save-options", "Confirm and Save", 259},
    {"general options", "load-options", "Load Options", 200},
    {"P1-P2 options", "announcer", "Announcer", 200},
    {"P1-P2 options", "display-rt", "Reaction Time", 200},
    {"P1-P2 options", "power-curve", "Power Curve", 200},
    {"P1-P2 options", "shift-light", "Shift Light", 200},
    {"P1-P2 options", "line-up-ind", "Line-up Indicator", 200},
    {"P1-P2 options", "tire-grip-meters", "Tire Grip Meters", 200},
    {"P1-P2 options", "text-help", "Text Help", 200},
    {"P1-P2 options", "christmas", "Start Tree", 200},
    {"P1-P2 options", "staging-bar", "Staging Bar", 200},
    {"P1-P2 options", "line-lock", "Line Lock", 200},
    {"graphics options", "Resolution", "Resolution", 200},
    {"graphics options", "FullScreen", "Full Screen", 200},
    {"graphics options", "Particles", "Particles", 200},
    {"graphics options", "HiResCarTextures", "Detailed Car Textures", 200},
    {"graphics options", "WaterReflection", "Water Reflections", 200},
};

// Graphics labels name their selected pictures with "_Sel", the others with
// "-sel".
std::string selectedName(const std::string& folder, const std::string& name)
{
    // The test is on the folder, not the label, and is exact as to case: "Particles" becomes
    // "Particles_Sel" and "music" becomes "music-sel". Labels in a new folder get "-sel".
    return name + (folder == "graphics options" ? "_Sel" : "-sel");
}

// The roll's lines: "#" a heading, "$" a name, others plain.
const char* const creditsLines[] = {
    "#ZEPT",
    "",
    "For everyone who ever rolled into the beams",
    "and waited for the last amber.",
    "",
    "#Game Design",
    "$The ZEPT design team",
    "",
    "#Game Programming",
    "$Race simulation",
    "$Menus and interface",
    "$Career and tuning",
    "",
    "#3D Engine",
    "$Rendering",
    "$Worlds and models",
    "$Animation",
    "",
    "#Networking",
    "$Transport",
    "$Duplicated objects",
    "$Online services",
    "",
    "#Content",
    "$Tracks, cars and art drawn by code",
    "$Sounds synthesised",
    "$Fonts from a free font",
    "",
    "#Testing",
    "$Every build, every run",
    "",
    "#Production",
    "$The ZEPT project",
    "",
    "Thanks for playing.",
};

}  // namespace

// A rounded slab with a lit top, its label centred; the selected one glows
// amber.
Picture paintSlab(int w, int h, const std::string& label, bool selected)
{
    Picture p(w, h, clear);
    // Heights from about 32 up all have corners of radius 14; a lower slab has smaller ones, so
    // that the curves of top and bottom don't meet.
    const double radius = std::min(h * 0.45, 14.0);
    const Rgba top = selected ? amberLight : steelLight;
    const Rgba bottom = selected ? amber : steel;
    for (int y = 0; y < h; ++y) {
        // The blend is finished at 60 percent of the height: for h = 57 the rows from 35 down are
        // all in the bottom colour.
        const Rgba row = mix(top, bottom, std::min(1.0, static_cast<double>(y) / (h * 0.6)));
        for (int x = 0; x < w; ++x) {
            // Distance from the pixel's centre to the slab's inner rectangle, zero inside it. Both
            // parts are above zero only near a corner, and that is what rounds it.
            const double dx = std::max({0.0, radius - x - 0.5, x + 0.5 - (w - radius)});
            const double dy = std::max({0.0, radius - y - 0.5, y + 0.5 - (h - radius)});
            const double d = std::sqrt(dx * dx + dy * dy);
            // With radius 14, the corner pixel (0, 0) has a distance of about 19 and stays clear.
            if (d > radius)
                continue;
            // The outer two pixels all round take the dark edge: along a straight side the
            // distances are 13.5 and 12.5, both above 12, and the next pixel has 11.5.
            Rgba c = d > radius - 2.0 ? edge : row;
            // Straight sides stay opaque, as a distance of 13.5 still gives 1. Only curved corners
            // come nearer to the radius, where the alpha drops to about half.
            c[3] = static_cast<std::uint8_t>(255.0 * std::clamp(radius - d + 0.5, 0.0, 1.0));
            p.at(x, y) = c;
        }
    }
    // The label comes last, over the finished slab. Its size is 9/20 of the height, 25 for h = 57,
    // with a floor of 10; dark ink replaces white on the bright selected slab.
    drawText(p, label, w / 2.0, h / 2.0, std::max(10, h * 9 / 20), w - 24, selected ? ink : white);
    return p;
}

// A header bar: a dark band with an amber rule and its title.
Picture paintHeader(const std::string& title)
{
    // The band fills rows 4 to 59 only; the four rows above and below it stay clear.
    Picture p(512, 64, clear);
    for (int y = 4; y < 60; ++y) {
        // Counted from the band's first row, so row 4 is exactly the upper colour and row 59 the
        // lower.
        const Rgba row = mix(Rgba{40, 52, 96, 235}, Rgba{10, 14, 30, 235}, (y - 4) / 55.0);
        for (int x = 0; x < 512; ++x)
            p.at(x, y) = row;
    }
    // Drawn after the band, over its lower part. The title is centred on row 30, not on the
    // picture's middle row 32, to make room for the rule.
    fillRect(p, 0, 54, 512, 57, amber);
    drawText(p, title, 256.0, 30.0, 34, 480, white);
    return p;
}

// An option label: its text on a faint bar; amber when selected.
Picture paintLabel(int w, const std::string& text, bool selected)
{
    // The height of 19 is fixed, and the text's centre at 9.5 is half of it.
    Picture p(w, 19, clear);
    // Only a selected label has a bar behind it; otherwise the text stands on a clear picture.
    if (selected)
        fillRect(p, 0, 0, w, 19, Rgba{250, 176, 40, 70});
    drawText(p, text, w / 2.0, 9.5, 15, w - 8, selected ? amberLight : white);
    return p;
}

void generateMenuPageArt(Context& context)
{
    const std::string menus = "art/menus/";
    for (const ButtonArt& b : buttons) {
        // Both states are painted at the same size, so a page can swap one for the other without
        // anything moving.
        save(context, menus + b.folder + "/" + b.normal + ".png", paintSlab(b.w, b.h, b.text, false));
        save(context, menus + b.folder + "/" + b.selected + ".png", paintSlab(b.w, b.h, b.text, true));
    }
    for (const auto& h : headers)
        save(context, menus + h.folder + "/" + h.name + ".png", paintHeader(h.title));
    for (const auto& l : labels) {
        save(context, menus + l.folder + "/" + l.name + ".png", paintLabel(l.w, l.text, false));
        // The folder decides the suffix, so it must be the same string that the path uses.
        save(context, menus + l.folder + "/" + selectedName(l.folder, l.name) + ".png",
             paintLabel(l.w, l.text, true));
    }
    // Three sizes at the same ratio of 8 to 3, each half as wide as the number in its name.
    save(context, menus + "main menu/MainMenuLogo_640.png", logo(320, 120));
    save(context, menus + "main menu/MainMenuLogo_800.png", logo(400, 150));
    save(context, menus + "main menu/MainMenuLogo_1024.png", logo(512, 192));

    // No fill colour is given, as the loop sets every pixel. Dividing by 255 makes the last row
    // exactly the darker colour.
    Picture rollBackground(256, 256);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x)
            rollBackground.at(x, y) = mix(Rgba{20, 24, 52, 255}, Rgba{2, 2, 8, 255}, y / 255.0);
    save(context, menus + "credits/credits-background.png", rollBackground);

    // The credits' logos: the game's name, then one mark a department.
    save(context, menus + "credits/credits-logo-1.png", logo(256, 64));
    // Numbered from 2, because number 1 is the logo saved above: "CODE" goes to credits-logo-2 and
    // "ZEPT" to credits-logo-6.
    const char* marks[5] = {"CODE", "ENGINE", "NET", "CONTENT", "ZEPT"};
    for (int i = 0; i < 5; ++i) {
        Picture p(128, 32, clear);
        // The amber bar goes in first, so the word centred on it covers its middle and the bar
        // shows at either side.
        fillRect(p, 0, 14, 128, 18, amber);
        drawText(p, marks[i], 64, 16, 20, 120, white);
        save(context, menus + "credits/credits-logo-" + std::to_string(i + 2) + ".png", p);
    }

    // The repeated folder name is part of the path.
    const std::string gallery = menus + "extras/extras/";
    // The picture is 512 by 384; the numbers in its file name are not its size.
    Picture background(512, 384);
    for (int y = 0; y < 384; ++y)
        for (int x = 0; x < 512; ++x)
            background.at(x, y) = mix(Rgba{30, 36, 70, 255}, Rgba{6, 8, 18, 255}, y / 383.0);
    drawText(background, "GALLERY", 256, 36, 30, 400, amber);
    save(context, gallery + "extras_640x480.png", background);
    // Width and height are free for each still, because still works out the horizon, lanes and
    // caption from them. The tree's is upright, 384 by 512, with its horizon at row 230.
    const struct {
        const char* key;
        int w, h;
        Rgba sky;
        const char* caption;
    } stills[] = {
        {"still-strip", 512, 384, Rgba{90, 140, 210, 255}, "The strip"},
        {"still-topfuel", 600, 390, Rgba{230, 150, 80, 255}, "Top Fuel"},
        {"still-funnycar", 512, 384, Rgba{120, 170, 220, 255}, "Funny Car"},
        {"still-prostock", 512, 384, Rgba{160, 190, 230, 255}, "Pro Stock"},
        {"still-tree", 384, 512, Rgba{100, 150, 200, 255}, "The tree"},
        {"still-night", 512, 384, Rgba{20, 24, 60, 255}, "Night"},
        {"still-trophy", 512, 384, Rgba{200, 170, 90, 255}, "Trophy"},
    };
    for (const auto& s : stills)
        save(context, gallery + s.key + ".png", still(s.w, s.h, s.sky, s.caption));

    // Every line, the last included, ends in a carriage return and line feed. The "#" and "$"
    // marks are written as they stand, so whatever reads the file has to interpret them.
    std::string credits;
    for (const char* line : creditsLines)
        credits += std::string(line) + "\r\n";
    // The game asks for "SCRIPTS/CREDITS.TXT"; its file system finds names
    // whatever their case, and the scripts folder is lower case.
    context.out.writeText("scripts/CREDITS.TXT", credits);
}

}  // namespace contentgen
