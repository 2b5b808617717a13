// The class and car the player races online with, kept with the options
// (and the difficulty beside them), so that a game started again searches
// and hosts as the player left it.
#pragma once

// At a login: the class and car last chosen made current (a class, and a car
// of it the player may choose), and the options file written when it does
// not hold them and the difficulty.
void netOnlineChoiceRestore();
// The online car chosen (the online options, or a match's creation): the
// class and car taken into the options and the file written.
void netOnlineChoiceKeep();
