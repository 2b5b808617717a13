// The career's nicknames, by the career record's nickname index. Plain data
// without includes: the content generator speaks them for the announcer, so
// it says the nickname the player chose.
#pragma once

inline constexpr int careerNicknameCount = 33;

inline constexpr const char* careerNicknames[careerNicknameCount] = {
    "The Rookie",      "Lightning",     "The Rocket",     "Nitro",         "Thunder",
    "The Professor",   "Hot Rod",       "Burnout",        "The Comet",     "Quick Draw",
    "Redline",         "The Hammer",    "Smokey",         "Full Throttle", "The Bullet",
    "Wildcat",         "Afterburner",   "The Flash",      "Top Gear",      "Dragster",
    "The Outlaw",      "Cannonball",    "Iron Foot",      "The Shadow",    "Blue Streak",
    "The Jet",         "Sidewinder",    "Tailwind",       "The Tornado",   "Wheelstand",
    "The Arrow",       "Holeshot",      "The Legend",
};
