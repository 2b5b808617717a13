// Hooks the kit declares.
#pragma once

struct Panel {
    int (*online)();
    void (*leave)();
};
using DrawCallback = void (*)(int layer);

extern void (*listedHook)();
// The declaration spans two lines; the checker's pattern needs only the opening parenthesis of the
// parameters.
extern void (*plantedHook)(int a,
                            int b);
extern Panel panelLink;
extern DrawCallback drawCallback;
extern void (*ownHook)();
extern int plainWord;
