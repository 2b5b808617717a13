// The race's side of the player cameras: a car attaches its lane's camera to
// its body, the race reset puts the players' camera modes back, and during a
// run the player moves the side and orbit cameras and steps through the race
// cameras.
#pragma once

struct CarData;

// At creation: a lane that has a viewport points its camera at the car.
void carAttachCamera(CarData* car);
// The race reset: each player's camera back to the default mode (the car
// camera for a player who chose the seat camera).
void raceCamerasReset();
// The side offset and shift of the player's view, from the camera zoom and
// rotate actions; the camera-reset button puts them back.
void carCameraActions(CarData* car);
// The camera buttons step the player's view through modes 15 to 27.
void carCameraButtons(CarData* car);
