extern int kitFrame;

void renderFrame()
{
    kitFrame = 0;  // the engine may not use the game
}
