/*
 * Keeps the menu's fixed English texts in one read-only array and hands them out by number through
 * a single lookup function. A text's number is simply its position in the array; the numbers in
 * the trailing comments are notes the compiler ignores, so inserting or deleting a row in the
 * middle shifts every later text to a different number. Some rows are finished sentences, while
 * others are printf-style templates, such as row 94 with %s or row 98 with %d, which come back
 * unfilled for the caller to format. Nothing here changes at run time, so lookups need no setup
 * and can come in any order.
 */
#include "menu/message_table.h"

namespace {

// Entries 260-297 (drive tips), 299-314 (trivia lines) and 315-316 (the
// tuning introduction) are texts of the menu's own; the tips and trivia lines
// are ours, the tuning introduction is still to be written.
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
    "The user name '%s' is not a valid ZEPT Online account. Please make sure you have entered it correctly and try again.",  // 235
    "The password you have entered is not valid. Please make sure you have entered it correctly and try again.",  // 236
    "An account with user name '%s' already exists. Please try another name.",  // 237
    "The account with user name '%s' has been disabled.",  // 238
    "The account with user name '%s' has expired. Would you like to create a new account?",  // 239
    "User name '%s' is already logged in. If you recently were disconnected, you may have to wait a while before logging in again.",  // 240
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
    "Stage shallow: roll in until the second stage lamp just lights, and you have the most room to launch.",  // 260
    "Go fast !",  // 261
    "Make sure to tune your car for the local conditions.",  // 262
    "Launch on the last amber. Waiting for the green costs a tenth of a second or more.",  // 263
    "A red light ends your run at once. A reaction a hair late is better than one too early.",  // 264
    "Do your burnout in the water box to heat the tires, then back up into your own tracks.",  // 265
    "Too much throttle off the line only spins the tires. Ease in, then go to full throttle.",  // 266
    "Shift when the shift light comes on. Shifting late costs more than shifting a little early.",  // 267
    "Keep the car straight: a small steering correction early saves a big one at the top end.",  // 268
    "Deploy the chute after the finish line, not before, or the run is slower than it should be.",  // 269
    "Hot asphalt gives less grip. Soften the launch when the track is hot.",  // 270
    "Cool night air makes more power. Expect quicker times after dark.",  // 271
    "At altitude the air is thin and the engine makes less power. Tune for it.",  // 272
    "The line lock holds the front brakes so the rear tires spin freely for the burnout.",  // 273
    "Watch the tachometer in the burnout: keep the revs up without hitting the limiter.",  // 274
    "A Pro Stock is driven with the clutch and the gears. Every shift counts.",  // 275
    "Top Fuel dragsters have one gear. Their race is won at the launch and with the throttle.",  // 276
    "Funny Cars are short and lively. Be ready to steer as soon as the car leaves.",  // 277
    "Your reaction time is measured from the green light to the moment the car leaves the stage beam.",  // 278
    "The elapsed time starts when your car leaves the line, not when the light turns green.",  // 279
    "A quicker elapsed time can still lose: the first car across the finish line wins.",  // 280
    "Check the weather on the track details page before you tune.",  // 281
    "More wing holds the car down at speed but slows it at the top end.",  // 282
    "Lower tire pressure gives a bigger contact patch and more grip at the launch.",  // 283
    "Gear ratios decide where the engine works: shorter gears pull harder, taller ones run faster.",  // 284
    "Save a tune that works, so you can load it again at the next track.",  // 285
    "Your crew chief can suggest a tune. The better the chief, the closer it is.",  // 286
    "In the career, winnings pay for better parts and a better crew.",  // 287
    "Qualify high to meet the slower cars in the first rounds of the eliminations.",  // 288
    "Watch the other lane only after the finish. Before it, watch your own car.",  // 289
    "A deep stage gives a shorter run to the beam but a slower start.",  // 290
    "Practice against the clock in a quick race before you enter an event.",  // 291
    "The replay shows your run from every camera. Watch where you lost time.",  // 292
    "Use the timing slip: the 60-foot time tells you how good your launch was.",  // 293
    "If the tires smoke during the run, take a little power out of the launch.",  // 294
    "A car that pulls to the wall needs steering, not less throttle.",  // 295
    "Online, a fair start is everything: both drivers see the same tree.",  // 296
    "Relax, watch the tree, and let your reactions do the rest.",  // 297
    "ZEPT Drag Racing Trivia",  // 298
    "A drag strip is a quarter mile long: 1,320 feet from the start line to the finish.",  // 299
    "The first organised drag races were run on dry lake beds and airfields.",  // 300
    "A Top Fuel dragster can reach over 300 miles an hour before the finish line.",  // 301
    "The top classes run only 1,000 feet today, for safety.",  // 302
    "A burnout is not for show: hot, clean tires grip far better.",  // 303
    "The start tree counts down with three amber lamps before the green.",  // 304
    "Two beams at the start line light the pre-stage and stage lamps.",  // 305
    "A red light goes to the driver who leaves the beam before the green.",  // 306
    "Dragster engines burn a fuel that needs far less air than petrol.",  // 307
    "Parachutes help stop the fastest cars after the finish line.",  // 308
    "Timing lights measure the speed over the last 66 feet before the finish.",  // 309
    "The 60-foot time is the best measure of a launch.",  // 310
    "Pro Stock cars look like road cars but share almost nothing with them.",  // 311
    "Funny Cars are named for their bodies, which were once stretched and odd-looking.",  // 312
    "Crews rebuild the top engines between rounds of a race day.",  // 313
    "The fastest runs take less time than it takes to read this line.",  // 314
    "",  // 315
    "",  // 316
    "%s<FONT- COLOR GREEN 255 BLUE 255 RED 255> or <FONT+ COLOR GREEN 200 BLUE 80 RED 200>%s",  // 317
};

}  // namespace

// Returns a pointer to the stored text itself, with no copy and no formatting. The texts are
// string literals that last for the whole run, so a caller may keep the pointer but must not free
// it or write through it. For a template, the caller has to supply arguments that match the
// placeholders in type and order: index 106 gives "joystick hat %d %s", and filling it with 1 and
// the text of index 107 produces "joystick hat 1 up". Changing the placeholders in a row therefore
// means changing the code that formats it too. Index 162 gives "%d%%", where the doubled sign
// prints as one, so 45 becomes "45%".
const char* getMessageString(std::int32_t index)
{
    // The index is signed, so both ends need a test: -1 would read before the array, and
    // messageTableSize itself is already one past the last row, which is why the second test uses
    // >= and not >. The negative test comes first and ends the check at once for such values. A
    // bad index yields a readable text instead of null, so a caller can't detect the failure with
    // a null test, and the words would show up wherever the message is displayed. That text has no
    // placeholders, so running it through a formatter leaves it unchanged.
    if (index < 0 || index >= messageTableSize)
        return "Invalid String";
    // By here the index lies between 0 and messageTableSize - 1, so the array access stays in
    // bounds. That holds no matter how many rows are written out above: the list runs from 0 to
    // 317, which is 318 rows, and the size constant has to move together with it. Adding rows
    // beyond the size fails to compile, but a size larger than the list compiles quietly and
    // leaves the extra slots null, and the range check would let those nulls through to the
    // caller. Equal texts still have separate numbers, such as "Wins" at 148 and 191, so one can
    // be reworded without touching the other.
    return messageTable[index];
}
