/*
 * Returns interface text by number from a constant table of string literals. A caller passes an
 * index to getMessageString, which checks the range and hands back the table's own pointer, with
 * nothing copied or formatted. Position is the only key, so the numbers after the entries have to
 * stay true: a string inserted in the middle moves each later one, and loadingTipMessages counts
 * on the titles at 259 and 298 and on the runs that follow them. Some texts carry printf
 * conversions or inline FONT tags, and these come back raw for the caller to fill in or the text
 * drawing to interpret.
 */
#include "kit/draw2d/message_table.h"

namespace {

// Entries 260-297 are the loading screen's tips, 299-314 its trivia, 315 and
// 316 the two pages of the tuning introduction.
const char* const messageTable[messageTableSize] = {
    "",  // 0
    "Steer Left",  // 1
    "Steer Right",  // 2
    "Accelerate",  // 3
    "Brake",  // 4
    "Chute",  // 5
    "Shift Up",  // 6
    "Shift Down",  // 7
    "Shift Toggle",  // 8
    "Line Loc",  // 9
    "Pause",  // 10
    "Camera Zoom In",  // 11
    "Camera Zoom Out",  // 12
    "Camera Rotate Left",  // 13
    "Camera Rotate Right",  // 14
    "Camera Next Left",  // 15
    "Camera Previous Left",  // 16
    "Camera Next Right",  // 17
    "Camera Previous Right",  // 18
    "Camera Reset",  // 19
    "Data Log Toggle",  // 20
    "Data Log Next",  // 21
    "Data Log Previous",  // 22
    "Data Log Zoom In",  // 23
    "Data Log Zoom Out",  // 24
    "Data Log Left",  // 25
    "Data Log Right",  // 26
    "Menu Accept",  // 27
    "Menu Cancel",  // 28
    "Menu Up",  // 29
    "Menu Down",  // 30
    "Menu Left",  // 31
    "Menu Right",  // 32
    "Menu Page Up",  // 33
    "Menu Page Down",  // 34
    "Menu Home",  // 35
    "Menu End",  // 36
    "Menu Scroll Up",  // 37
    "Menu Scroll Down",  // 38
    "Menu Scroll Left",  // 39
    "Menu Scroll Right",  // 40
    "Steer your car to the left.",  // 41
    "Steer your car to the right.",  // 42
    "Accelerate your car.",  // 43
    "Apply the brakes.",  // 44
    "Deploy the chute.",  // 45
    "Shift into forward gear.",  // 46
    "Shift into reverse gear.",  // 47
    "Toggle between forward and reverse gears (and neutral in Pro Stock).",  // 48
    "Engage the line loc. (Pro Stock only)",  // 49
    "Pause and unpause the game.",  // 50
    "Zoom the camera in.",  // 51
    "Zoom the camera out.",  // 52
    "Rotate the camera left.",  // 53
    "Rotate the camera right.",  // 54
    "Cycle to the next camera in the left lane.",  // 55
    "Cycle to the previous camera in the right lane.",  // 56
    "Cycle to the next camera in the right lane.",  // 57
    "Cycle to the previous camera in the right lane.",  // 58
    "Reset the camera.",  // 59
    "Toggle data log graph during replay.",  // 60
    "Display next data log graph.",  // 61
    "Display previous data log graph.",  // 62
    "Zoom in the data log graph.",  // 63
    "Zoom out the data log graph.",  // 64
    "Scroll the data log graph left.",  // 65
    "Scroll the data log graph right.",  // 66
    "Accept the current menu selection.",  // 67
    "Cancel the current menu selection.",  // 68
    "Move the menu selection up.",  // 69
    "Move the menu selection down.",  // 70
    "Move the menu selection left.",  // 71
    "Move the menu selection right.",  // 72
    "Move the menu selection up one page.",  // 73
    "Move the menu selection down one page.",  // 74
    "Select the first menu item.",  // 75
    "Select the last menu item.",  // 76
    "Scroll up.",  // 77
    "Scroll down.",  // 78
    "Scroll left.",  // 79
    "Scroll right.",  // 80
    "Keyboard",  // 81
    "Mouse",  // 82
    "Joy",  // 83
    "Key",  // 84
    "B",  // 85
    "Hat",  // 86
    "X",  // 87
    "Y",  // 88
    "Z",  // 89
    "XRot",  // 90
    "YRot",  // 91
    "ZRot",  // 92
    "Slider",  // 93
    "the %s key",  // 94
    "left mouse button",  // 95
    "right mouse button",  // 96
    "middle mouse button",  // 97
    "mouse button %d",  // 98
    "mouse X- axis",  // 99
    "mouse X+ axis",  // 100
    "mouse Y- axis",  // 101
    "mouse Y+ axis",  // 102
    "mouse wheel-",  // 103
    "mouse wheel+",  // 104
    "joystick button %d",  // 105
    "joystick hat %d %s",  // 106
    "up",  // 107
    "down",  // 108
    "left",  // 109
    "right",  // 110
    "joystick slider %d-",  // 111
    "joystick slider %d+",  // 112
    "joystick X- axis",  // 113
    "joystick X+ axis",  // 114
    "joystick Y- axis",  // 115
    "joystick Y+ axis",  // 116
    "joystick Z- axis",  // 117
    "joystick Z+ axis",  // 118
    "joystick X- rotation",  // 119
    "joystick X+ rotation",  // 120
    "joystick Y- rotation",  // 121
    "joystick Y+ rotation",  // 122
    "joystick Z- rotation",  // 123
    "joystick Z+ rotation",  // 124
    "640x480",  // 125
    "800x600",  // 126
    "1024x768",  // 127
    "Login",  // 128
    "New Account",  // 129
    "Lost Password",  // 130
    "User Name",  // 131
    "Password (case sensitive)",  // 132
    "Save password",  // 133
    "Logging in...",  // 134
    "Logged in successfully.",  // 135
    "Please enter your user name and password.",  // 136
    "Confirm Password",  // 137
    "Email Address (optional)",  // 138
    "Create Account",  // 139
    "Creating account...",  // 140
    "Account created successfully.",  // 141
    "Please fill in all required information.",  // 142
    "Password and confirmed password don't match.",  // 143
    "Exit Online Mode",  // 144
    "refresh",  // 145
    "join",  // 146
    "Stats for %s",  // 147
    "Wins",  // 148
    "Losses",  // 149
    "DQs",  // 150
    "Crashes",  // 151
    "Best ET",  // 152
    "Best RT",  // 153
    "%.03fsec",  // 154
    "Conditions for %s",  // 155
    "Time",  // 156
    "Cloud Cover",  // 157
    "Air Temp.",  // 158
    "Surface Temp.",  // 159
    "Humidity",  // 160
    "%d\xB0",  // 161
    "%d%%",  // 162
    "PW",  // 163
    "Game Name",  // 164
    "Location",  // 165
    "create",  // 166
    "Refreshing...",  // 167
    "Not Available",  // 168
    "Enter Password:",  // 169
    "User name not found.",  // 170
    "User has no stats for this class.",  // 171
    "Function",  // 172
    "Key %d",  // 173
    "defaults",  // 174
    "Press a key or button, or move an axis or hat.",  // 175
    "The game name cannot be blank.",  // 176
    "The password must be at least %d characters long.",  // 177
    "Creating a match...",  // 178
    "Are you sure you want to cancel this match?",  // 179
    "Are you sure you want to leave this match?",  // 180
    "The host has cancelled the match.",  // 181
    "The challenger has left the match.",  // 182
    "Waiting for challenger...",  // 183
    "Challenger is joining...",  // 184
    "Challenger has joined the match. Select START to begin.",  // 185
    "Connecting to host...",  // 186
    "Waiting for host to start the game...",  // 187
    "Match cancelled.  Connection with other player timed out.",  // 188
    "#",  // 189
    "Name",  // 190
    "Wins",  // 191
    "Losses",  // 192
    "DQs",  // 193
    "Crashes",  // 194
    "Avg ET",  // 195
    "Best ET",  // 196
    "Top Speed",  // 197
    "Best RT",  // 198
    "Rating",  // 199
    "sort",  // 200
    "look up",  // 201
    "User name to look up:",  // 202
    "Nickname:",  // 203
    "Car Class:",  // 204
    "Season:",  // 205
    "Event:",  // 206
    "Date:",  // 207
    "Time:",  // 208
    "Invalid career file",  // 209
    "Invalid tuning file",  // 210
    "day",  // 211
    "night",  // 212
    "clear",  // 213
    "fair",  // 214
    "cloudy",  // 215
    "overcast",  // 216
    "Loading...",  // 217
    "Start Game",  // 218
    "accept",  // 219
    "decline",  // 220
    "continue",  // 221
    "select",  // 222
    "back",  // 223
    "cancel",  // 224
    "auto tune",  // 225
    "start career",  // 226
    "yes",  // 227
    "no",  // 228
    "ok",  // 229
    "start",  // 230
    "back out",  // 231
    "exit",  // 232
    "An update is requred to play online. Do you want to close the game and download the update?",  // 233
    "A valid internet connection is required to race online.  Please check your network/internet settings.",  // 234
    // 235
    "The user name '%s' is not a valid ZEPT Online account. Please make sure you have entered it correctly and try again.",
    // 236
    "The password you have entered is not valid. Please make sure you have entered it correctly and try again.",
    "An account with user name '%s' already exists. Please try another name.",  // 237
    "The account with user name '%s' has been disabled.",  // 238
    "The account with user name '%s' has expired. Would you like to create a new account?",  // 239
    // 240
    "User name '%s' is already logged in. If you recently were disconnected, you may have to wait a while before logging in again.",
    "There are currently too many users logged in to ZEPT Online. Please try again later.",  // 241
    "Connection has been cancelled due to an encryption failure.",  // 242
    "Connection has been cancelled due to an invalid User ID.",  // 243
    "Connection has been cancelled due to an authentication failure.",  // 244
    "Network operation failed due to an unexpected error.",  // 245
    "Network connection could not be established.",  // 246
    "Network operation failed due to a timeout.",  // 247
    "Connection to ZEPT Online was lost.",  // 248
    "Unable to connect to the game's backend services.",  // 249
    "Unable to initialize the network.",  // 250
    "Incorrect password. Try Again?",  // 251
    "Unable to join. The host has left the match, or is no longer logged in.",  // 252
    "Unable to join . The match has already started.",  // 253
    "Unable to join match. The host computer could not be reached.",  // 254
    "Unable to join. The match has either already started, or is no longer available.",  // 255
    "Unable to join due to a timeout.",  // 256
    "Unable to join match.",  // 257
    "Unable to create match.",  // 258
    "ZEPT Drag Racing Tip",  // 259
    "Do a short burnout before every run: warm tires grip far better off the line.",  // 260
    "Go fast !",  // 261
    "Make sure to tune your car for the local conditions.",  // 262
    "Roll into the beams slowly; a car that creeps too far goes past the staged light.",  // 263
    "Light the pre-stage bulb first and wait for your opponent before you stage.",  // 264
    "Staging shallow gives you a little more run-up before the timing starts.",  // 265
    "Watch the lights, not your opponent: react to the last amber on a full tree.",  // 266
    "A red light loses the round no matter how quick the rest of the run is.",  // 267
    "If the tires break loose, ease off the throttle and get back on it smoothly.",  // 268
    "Pedaling the throttle through tire shake can save a run that would otherwise be lost.",  // 269
    "More wing angle pushes the car down for grip but costs top speed.",  // 270
    "Ballast over the rear axle helps traction on a slippery track.",  // 271
    "Heavier clutch weights lock the clutch sooner: more bite, more risk of smoke.",  // 272
    "A lighter clutch setting slips longer and softens the launch on a cold track.",  // 273
    "Hot, humid air makes less power; lean the fuel mixture a touch to match.",  // 274
    "Cool, dry air is dense air: expect more power and tune the clutch to handle it.",  // 275
    "High altitude thins the air and costs horsepower on every pass.",  // 276
    "A hot track surface gives more grip; a cold one needs a gentler launch.",  // 277
    "In Pro Stock, hold the Line-loc to keep the car still while you stage.",  // 278
    "Release the Line-loc as the tree comes down, not after the green.",  // 279
    "Shift at the top of the power band; over-revving can hurt the engine.",  // 280
    "In Pro Stock every shift is yours: a missed gear is a lost round.",  // 281
    "Deploy the chute once you are through the traps, not before.",  // 282
    "Keep the car straight: steering corrections scrub speed.",  // 283
    "Tire pressure changes the contact patch: lower pressure, more bite.",  // 284
    "Gear ratios decide where the engine lives on the track; match them to the strip.",  // 285
    "Your crew chief's advice is based on the conditions: follow it when unsure.",  // 286
    "A better crew chief gives better suggested tunes for every track.",  // 287
    "Save a tune that works so you can load it at the next event.",  // 288
    "Check the time slip: the 60-foot time tells you how good your launch was.",  // 289
    "A poor 60-foot time with a good finish usually means too much tire spin.",  // 290
    "Big speed with a slow elapsed time points to a soft launch.",  // 291
    "Engine damage adds up between rounds; repair it before it costs you a race.",  // 292
    "In qualifying, a safe clean run beats a fast run that never finishes.",  // 293
    "Reaction time counts in head-to-head racing, but not for your elapsed time.",  // 294
    "The quicker car does not always win: a good light can steal a round.",  // 295
    "Timing advance adds power but makes the engine more fragile.",  // 296
    "Watch the track conditions between rounds; they change through the day.",  // 297
    "ZEPT Drag Racing Trivia",  // 298
    // 299
    "Early drag races were run on disused airfields, where a quarter mile of straight pavement was easy to find.",
    "The quarter mile, 1320 feet, became the standard length of a drag strip and has stayed so for decades.",  // 300
    "The starting-line light tree replaced the flagman, who once started races by waving a flag.",  // 301
    "Top Fuel dragsters burn a fuel blend that is mostly nitromethane rather than gasoline.",  // 302
    "A Top Fuel engine can make several thousand horsepower for the few seconds of a run.",  // 303
    "Funny Cars got their name from their bodies, which looked oddly stretched next to street cars.",  // 304
    "Pro Stock cars must run on gasoline and look like production cars.",  // 305
    "The reaction time measures how quickly a driver leaves after the green light comes on.",  // 306
    "Elapsed time starts when the car leaves the starting beam, not when the light turns green.",  // 307
    "Trap speed is measured over the last stretch before the finish line.",  // 308
    "Parachutes are used to slow the fastest cars, which cross the line at over 300 mph.",  // 309
    "Rear-engine dragsters became the norm because they keep the driver away from the engine.",  // 310
    "Racers who lose in eliminations are out of the event: every round is win or go home.",  // 311
    "Qualifying decides the ladder: the quickest car meets the slowest qualifier in round one.",  // 312
    "National records must be backed up by a second run within one percent.",  // 313
    "A burnout cleans the tires and heats them for grip; the water box helps start it.",  // 314
    // 315
    "Welcome to the Tuning Menu.\n\n"
    "This introduction covers:\n\n"
    "<FONT+ COLOR RED 255 GREEN 200 BLUE 0>Auto Tune<FONT- COLOR RED 255 GREEN 255 BLUE 255>\nPress "
    "<FONT+ COLOR GREEN 200 BLUE 80 RED 200>%s<FONT- COLOR GREEN 255 BLUE 255 RED 255> to let your crew chief "
    "set up the car for the current track and weather. The suggested tune is a good starting point for every "
    "run; press <FONT+ COLOR GREEN 200 BLUE 80 RED 200>%s<FONT- COLOR GREEN 255 BLUE 255 RED 255> on any "
    "screen for help with its setting.\n\n"
    "<FONT+ COLOR RED 255 GREEN 200 BLUE 0>Moving Around<FONT- COLOR RED 255 GREEN 255 BLUE 255>\nUse "
    "the menu keys or the mouse to pick a tuning screen by its icon <FONT IMAGE SPRITE -1 WIDTH 96 HEIGHT 24>, "
    "then the arrows to change a value. Each screen shows the allowed range of its setting.\n\n"
    "<FONT+ COLOR RED 255 GREEN 200 BLUE 0>Saving and Loading<FONT- COLOR RED 255 GREEN 255 BLUE "
    "255>\nSave a tune you like and load it again at any later event.\n\n"
    "<FONT+ COLOR RED 255 GREEN 200 BLUE 0>Time Limit<FONT- COLOR RED 255 GREEN 255 BLUE 255>\nBetween "
    "rounds the time to tune is limited; watch the clock <FONT IMAGE SPRITE -2 WIDTH 24 HEIGHT 24>.",
    // 316
    "Welcome to the Tuning Menu.\n\n"
    "This introduction covers:\n\n"
    "<FONT+ COLOR RED 255 GREEN 200 BLUE 0>How to Tune<FONT- COLOR RED 255 GREEN 255 BLUE 255>\nChange "
    "one setting at a time, make a run and read the time slip. Each tuning screen has its icon "
    "<FONT IMAGE SPRITE -1 WIDTH 96 HEIGHT 24>, and between rounds the clock "
    "<FONT IMAGE SPRITE -2 WIDTH 24 HEIGHT 24> limits the time to tune.\n\n"
    "<FONT+ COLOR RED 255 GREEN 200 BLUE 0>Clutch<FONT- COLOR RED 255 GREEN 255 BLUE 255>\nSets how "
    "quickly the clutch locks up. More lock-up means a harder launch.\n\n"
    "<FONT+ COLOR RED 255 GREEN 200 BLUE 0>Engine<FONT- COLOR RED 255 GREEN 255 BLUE 255>\nTiming and "
    "compression trade power against engine life.\n\n"
    "<FONT+ COLOR RED 255 GREEN 200 BLUE 0>Fuel<FONT- COLOR RED 255 GREEN 255 BLUE 255>\nThe mixture "
    "should follow the air: richer in cool air, leaner in hot air.\n\n"
    "<FONT+ COLOR RED 255 GREEN 200 BLUE 0>Gears<FONT- COLOR RED 255 GREEN 255 BLUE 255>\nRatios that "
    "keep the engine in its power band down the whole strip.\n\n"
    "<FONT+ COLOR RED 255 GREEN 200 BLUE 0>Tires<FONT- COLOR RED 255 GREEN 255 BLUE 255>\nPressure "
    "changes grip and how the tires grow at speed.\n\n"
    "<FONT+ COLOR RED 255 GREEN 200 BLUE 0>Weights<FONT- COLOR RED 255 GREEN 255 BLUE 255>\nBallast "
    "moves weight onto the rear tires for traction.\n\n"
    "<FONT+ COLOR RED 255 GREEN 200 BLUE 0>Wings<FONT- COLOR RED 255 GREEN 255 BLUE 255>\nMore angle "
    "means more down-force and grip, but more drag.",
    "%s<FONT- COLOR GREEN 255 BLUE 255 RED 255> or <FONT+ COLOR GREEN 200 BLUE 80 RED 200>%s",  // 317
};

}  // namespace

// The result points at a string literal, so it stays valid for the whole run and must be neither
// freed nor written to. Several entries are printf formats whose arguments the caller must match
// in type and order: 106 takes an integer and then a string, 154 a floating-point value, 162 an
// integer followed by a literal percent sign, and 315 two strings. Entry 317 also takes two
// strings; it closes a FONT tag it never opened and leaves its last one open, so it fits where a
// %s already stands between an opening and a closing tag, as in 315.
const char* getMessageString(std::int32_t index)
{
    // The index is signed, so both ends need the test: -1 and 318 get the fallback text, while 0
    // and 317 go through. The fallback is an ordinary string, which means a bad index shows up as
    // words on the screen and not as a failure the caller could detect. The bound is the declared
    // array size and not the number of strings written in the table. Surplus strings would stop
    // the build, but raising messageTableSize without adding strings would leave null pointers at
    // the end that pass this test, so change the two together.
    if (index < 0 || index >= messageTableSize)
        return "Invalid String";
    // Equal texts under different numbers are separate entries: "Wins" is both 148 and 191, and
    // "Best ET" both 152 and 196. Rewording one leaves the other as it was, so look for a twin
    // before editing. The text is Latin-1, one byte per character; the degree sign in entry 161 is
    // the single byte B0 and would become two bytes if the string were turned into UTF-8.
    return messageTable[index];
}
