// The art of the online pages, drawn by code: the headers of the login,
// new-account, online main menu, match browser and leaderboard pages, and
// the online main menu's three picture buttons.
#include <string>

#include "contentgen/generators.h"
#include "contentgen/menu_paint.h"
#include "contentgen/picture.h"

namespace contentgen {

namespace {

void save(Context& context, const std::string& path, const Picture& p)
{
    context.out.writePng(path, static_cast<unsigned>(p.width), static_cast<unsigned>(p.height), p.bytes());
}

}  // namespace

void generateOnlineArt(Context& context)
{
    const std::string menus = "art/menus/";
    const struct {
        const char* folder;
        const char* name;
        const char* title;
    } headers[] = {
        {"network login", "network-login-header", "ONLINE LOGIN"},
        {"network new account", "network-new-account-header", "NEW ACCOUNT"},
        {"Network Main Menu", "network-main-menu-header", "ZEPT ONLINE"},
        {"network match browser", "network-match-browser-header", "MATCH BROWSER"},
        {"network leaderboards", "network-leaderboards-header", "LEADERBOARDS"},
    };
    for (const auto& h : headers)
        save(context, menus + h.folder + "/" + h.name + ".png", paintHeader(h.title));
    const struct {
        const char* name;
        const char* label;
    } buttons[] = {{"Play", "PLAY"}, {"Options", "OPTIONS"}, {"Leaderboards", "LEADERBOARDS"}};
    for (const auto& b : buttons) {
        save(context, menus + "Network Main Menu/" + b.name + ".png", paintSlab(256, 48, b.label, false));
        save(context, menus + "Network Main Menu/" + b.name + "-sel.png", paintSlab(256, 48, b.label, true));
    }
}

}  // namespace contentgen
