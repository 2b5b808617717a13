/*
 * Carries the online class and car between the options record and the game's current choice. At a
 * login the kept pair is made current; after a choice the current pair goes into the options. Both
 * ways end in optionsKeepOnline, whose result is logged with the outcome.
 */
#include "online/online_choice.h"

#include <cstdint>

#include "car/setup/tuning.h"
#include "career/save_files.h"
#include "career/select_pages.h"
#include "kit/common/event_log.h"
#include "kit/settings/options_record.h"
#include "kit/state/career_record.h"
#include "kit/state/race_choice.h"

namespace {

void logChoice(const char* at, bool restored, std::int32_t kept)
{
    EventLine("onlineChoice")
        .add("at", at)
        .add("class", careerRecord.carClass)
        .add("car", laneCarNumber[0])
        .add("difficulty", optionsRecord.difficulty)
        .add("restored", restored ? 1 : 0)
        .add("kept", kept);
}

}  // namespace

void netOnlineChoiceRestore()
{
    const OptionsRecord& o = optionsRecord;
    bool restored = false;
    if (o.onlineChosen == 1) {
        const std::int32_t car = carSelectClassCar(o.onlineCarClass, o.onlineCar);
        // A negative number means the kept class and car cannot be used; the current ones then
        // stay.
        if (car >= 0) {
            // As the class select does: only a change of class resets the
            // class's crew chief and tunes.
            if (careerRecord.carClass != o.onlineCarClass) {
                carSelectSetClass(o.onlineCarClass);
                tuningSetClassDefaults();
            }
            carSelectSetLaneDriver(0, car);
            restored = true;
        }
    }
    // optionsKeepOnline runs even when nothing was restored.
    logChoice("login", restored, optionsKeepOnline());
}

void netOnlineChoiceKeep()
{
    optionsRecord.onlineChosen = 1;
    optionsRecord.onlineCarClass = careerRecord.carClass;
    optionsRecord.onlineCar = laneCarNumber[0];
    logChoice("chosen", false, optionsKeepOnline());
}
