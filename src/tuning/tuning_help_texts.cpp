// The crew chief's advice, one row per tuning row: what the row sets, the
// word of a chief who knows the area, the word of one who does not, and the
// weather's remarks (altitude, dry, humid, cold, mild, hot air).
#include "tuning/crew_chief_panel.h"

namespace {

// Shared by many rows as their third text. Texts are found by position, so a row must keep the
// order of columns, and a row inserted in the middle would shift the advice of all that follow
// away from their tuning rows. A row that lists fewer texts than helpTextCount has null pointers
// in the rest: row 1 gives three, so its weather columns are null, and row 19 gives only the
// first. Code reading the table has to allow for null there, which is not the same as an empty
// text written out to hold a column's place.
const char* const noviceGuess =
    "To be honest, this isn't my strong point. Make small changes and watch the time slip.";

}  // namespace

// clang-format off
const char* const tuningHelpTexts[helpRowCount][helpTextCount] = {
    // 0 the clutch
    {"The clutch ties the engine to the rear wheels. Its stages set how hard it locks up and when, "
     "from the hit at the launch to full lock-up down track.",
     "Lock it up too early and the tires go up in smoke; too late and the engine runs away from the car. "
     "Get the first stage right before anything else.",
     "The clutch is a bit of a black art to me. Small steps, and watch the 60-foot time.",
     "The air is thin up here, so the engine makes less power. The clutch can lock up a little sooner.",
     "The air is dry today and the engine will pull hard. Keep the first stage gentle or we'll spin.",
     "The air is heavy with moisture today, so the engine is down on power. A bit more clutch will help.",
     "Cold air means a strong engine. Ease the early lock-up or the tires won't hold it.",
     "",
     "Hot air takes the edge off the engine. We can afford to lock the clutch up sooner today."},
    // 1 clutch stage 1
    {"Stage 1 is the first hit of the clutch: how much it locks and for how long after the launch.",
     "A soft first stage lets the tires take a set before the full load comes in. Too soft and we bog.",
     noviceGuess},
    // 2 clutch stage 2
    {"Stage 2 carries the car from the first hit towards full lock-up.",
     "Bring the lock up steadily through stage 2; a big jump here is where most runs go up in smoke.",
     noviceGuess},
    // 3 the final clutch
    {"The final stage is when the clutch reaches full lock-up.",
     "Full lock-up too early shakes the tires; too late and we waste the engine at the top end.",
     noviceGuess},
    // 4 primary clutch weight
    {"The primary weights set how hard the clutch clamps as the revs build.",
     "More primary weight brings the clutch in harder at the hit. Add it a few grams at a time.",
     noviceGuess},
    // 5 secondary clutch weight
    {"The secondary weights add clamp later in the run.",
     "Secondary weight helps at the top end. Too much and the clutch locks before the tires are ready.",
     noviceGuess},
    // 6 anti-squat
    {"Anti-squat sets how the rear of the car settles as the power comes in.",
     "More anti-squat plants the tires harder at the launch, but too much makes the car hop.",
     noviceGuess},
    // 7 the engine
    {"The engine page sets the spark timing, the compression ratio and the supercharger's drive. "
     "The graph shows what the engine puts out across the revs.",
     "Chase the power, but watch the top of the curve: an engine tuned to the edge may not finish the run.",
     "I'm no engine builder. Keep close to the base settings and change one thing at a time.",
     "At this altitude the engine gasps for air. More timing will win some of it back.",
     "The air is dry, the engine will be strong. Don't lean on the timing.",
     "Humid air robs the engine of power. A touch more timing may help.",
     "Cold dense air today: the engine will make big power. Back the timing off a little to keep it alive.",
     "",
     "Hot air means less power. We can run a little more timing today."},
    // 8 spark timing
    {"Spark timing sets when the plugs fire before the top of the stroke.",
     "More advance makes more power up to a point, then it starts to hurt the engine.",
     noviceGuess},
    // 9 compression ratio
    {"The compression ratio sets how hard the charge is squeezed before it fires.",
     "Higher compression gives more power, but the engine gets touchy. Small changes make a big difference.",
     noviceGuess},
    // 10 supercharger pulley
    {"The supercharger pulley sets how fast the blower spins against the engine.",
     "More overdrive crams in more air and more power, but costs the engine some to drive it.",
     noviceGuess},
    // 11 fuel flow
    {"The fuel curve sets how much fuel the engine gets as the run goes on: four points of flow over time.",
     "Lean it out early so the tires can hold on, then bring the fuel in as the car gathers speed.",
     "Fuel curves are not my speciality. Follow the shape of the base curve."},
    // 12 initial fuel flow
    {"The initial fuel flow is what the engine gets at the launch.",
     "Less fuel at the hit tames the engine while the tires take hold.",
     noviceGuess},
    // 13 fuel flow level 1
    {"The first level of the fuel curve and when it comes in.",
     "",
     noviceGuess},
    // 14 fuel flow level 2
    {"The second level of the fuel curve and when it comes in.",
     "",
     noviceGuess},
    // 15 final fuel time
    {"The final fuel time is when the engine gets its full flow.",
     "Full fuel too soon and we'll lose traction; too late and we give away speed at the top end.",
     noviceGuess},
    // 16 gear tuning
    {"Gear tuning sets the ratios of the gearbox.",
     "Close ratios keep the engine in its power; the first gear decides how the car leaves.",
     noviceGuess},
    // 17 gear tuning
    {"Gear tuning sets the ratios of the gearbox.",
     "Close ratios keep the engine in its power; the first gear decides how the car leaves.",
     noviceGuess},
    // 18 the tires
    {"The tires are where the power meets the track. Their pressure sets how much rubber stands on it.",
     "Lower pressure gives a bigger footprint and more grip, until the tire starts to wrinkle and shake.",
     "Tires I can't read well. Leave the pressure near the middle.",
     "", "", "",
     "A cold track gives less grip. Drop the pressure a little.",
     "",
     "The track is hot and sticky today. We can run a little more pressure."},
    // 19 tire pressure
    {"Tire pressure, in pounds per square inch."},
    // 20 ballast
    {"Ballast is weight added to the car.",
     "Weight over the rear tires helps them hook up, but every pound slows the car down track.",
     noviceGuess},
    // 21 ballast position
    {"Where the ballast sits along the car.",
     "Ballast further back loads the rear tires at the launch.",
     ""},
    // 22 the wings (top fuel)
    {"The wings push the car onto the track at speed: the front wing keeps the nose down, the rear wing "
     "plants the rear tires.",
     "More wing means more grip and more drag. Set just enough to keep the car stable.",
     "Aerodynamics isn't my field. Keep the wings near their base settings.",
     "", "", "",
     "Cold dense air gives the wings more bite. We can take a little out.",
     "",
     "Hot thin air gives the wings less bite. Add a little."},
    // 23 the front wing
    {"The front wing holds the nose down at speed.",
     "Too little and the front goes light at the top end; too much and it drags.",
     noviceGuess},
    // 24 the rear wing
    {"The rear wing presses the rear tires onto the track at speed.",
     "The rear wing is what keeps the car straight at the top end. Don't starve it.",
     noviceGuess},
    // 25 the wings (funny car, pro stock)
    {"The rear wing and the wheelie bar: the wing plants the car at speed, the bar keeps the front end "
     "from climbing at the launch.",
     "Set the wheelie bar to let the nose rise a little, no more.",
     "These are not my area. Keep close to the base settings.",
     "", "", "",
     "Cold dense air gives the wing more bite. We can take a little out.",
     "",
     "Hot thin air gives the wing less bite. Add a little."},
    // 26 the rear wing
    {"The rear wing presses the rear tires onto the track at speed.",
     "The rear wing keeps the car straight at the top end. Don't starve it.",
     ""},
    // 27 the wheelie bar
    {"The wheelie bar height sets how far the front end can rise at the launch.",
     "A low bar keeps the nose down but can unload the rear tires; a high bar lets it wheelie.",
     noviceGuess},
    // 28 lane choice
    {"Choose the lane you will race in. Press <the START button> to see the track conditions."},
    // 29 lane choice
    {"Choose the lane you will race in. Press <the START button> to see the track conditions."},
    // 30 gears
    {"The gears page sets the launch revs, the shift points and the ratio of each gear.",
     "Shift at the top of the power, and choose ratios that land the engine back in it.",
     "Gearing isn't my strong suit. Keep close to the base ratios."},
    // 31 launch revs
    {"The launch revs are where the engine is held at the start.",
     "Too many revs spins the tires; too few and the car bogs off the line.",
     noviceGuess},
    // 32 first gear
    {"The first gear ratio and its shift point.",
     "A tall first gear is easy on the tires but slow away; a short one needs a careful launch.",
     noviceGuess},
    // 33 second gear
    {"The second gear ratio and its shift point.",
     "Keep second close to first so the engine doesn't fall out of its power.",
     noviceGuess},
    // 34 third and fourth gears
    {"The third and fourth gear ratios and their shift points.",
     "The middle gears carry the car through most of the run. Space them evenly.",
     noviceGuess},
    // 35 third and fourth gears
    {"The third and fourth gear ratios and their shift points.",
     "The middle gears carry the car through most of the run. Space them evenly.",
     noviceGuess},
    // 36 fifth gear
    {"The fifth gear ratio sets the top speed.",
     "Fifth should just run the engine out at the finish line.",
     noviceGuess},
    // 37 race start
    {"Ready to race? Start the race now, or go back and keep tuning while the clock runs. "
     "Press <the START button> for a last look at the track conditions.",
     "We're as ready as we'll ever be. Let's go.",
     "I think we're ready, but I'm never quite sure."},
    // 38 race start
    {"Ready to race? Start the race now, or go back and keep tuning while the clock runs.",
     "We're as ready as we'll ever be. Let's go.",
     "I think we're ready, but I'm never quite sure."},
    // 39 race start
    {"Ready to race? Start the race now, or go back and keep tuning while the clock runs.",
     "We're as ready as we'll ever be. Let's go.",
     "I think we're ready, but I'm never quite sure."},
};
// clang-format on
